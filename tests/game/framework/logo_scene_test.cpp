// The opening screens played in the real main loop: when the logo and the
// notice hand over, what a click changes and what it does not, and Esc.
#include "game/framework/logo_scene.h"

#include "game/play/effects.h"
#include "tests/game/harness/harness.h"
#include "win32/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The opening screens for 0 and 1; every other id is recorded and ends the run.
class OpeningFactory : public CGameSceneFactory {
public:
    explicit OpeningFactory(std::vector<int>* asked) : pAsked(asked) {}
    CGameScene* Create(int id) override {
        pAsked->push_back(id);
        if (id == SCENE_LOGO) return new CLogoScene;
        if (id == SCENE_NOTICE) return new CNoticeScene;
        return nullptr;
    }
    std::vector<int>* pAsked;
};

// What the current scene shows after a frame.
struct FrameState {
    int nId = -1;
    int nCount = 0;
    int nPhase = 0;
    int nFade = 0;
    int nSecondPictures = 0; // notice pictures of sequence 352
};

int CountFadeSprites(App& app, int sequence) {
    int n = 0;
    for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT)) {
        auto* sprite = dynamic_cast<CFadeSprite*>(h.pObject);
        if (sprite && sprite->bValid && sprite->nSeq == sequence) ++n;
    }
    return n;
}

// One left-button level from a frame on.
struct ButtonChange {
    int nFrame; // the level holds from this frame on
    unsigned buttons;
};

struct OpeningRun {
    std::vector<int> asked;
    std::vector<FrameState> frames; // [f - 1] after frame f
    harness::Result result;
    bool bQuit = false;

    // The first frame at which scene `id` is current, or 0.
    int FirstFrameOf(int id) const {
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i].nId == id) return static_cast<int>(i) + 1;
        return 0;
    }
    const FrameState& At(int frame) const { return frames.at(static_cast<std::size_t>(frame - 1)); }
};

// Runs the opening screens with the left button following `changes`; a
// change at frame 1 is a button already held when the game starts. Esc is
// pressed during the frame given, if any.
OpeningRun RunOpening(std::vector<ButtonChange> changes, int escapeFrame = 0) {
    OpeningRun run;
    harness::Options options;
    std::vector<int>* asked = &run.asked;
    unsigned startButtons = (!changes.empty() && changes.front().nFrame == 1) ? changes.front().buttons : 0u;
    options.makeFactory = [asked, startButtons] {
        // The factory is made before the first frame reads the mouse.
        harness::Mouse().buttons = startButtons;
        return new OpeningFactory(asked);
    };
    options.nMaxFrames = 2000;
    options.afterFrame = [&](App& app, int frame) {
        FrameState state;
        state.nId = app.sceneManager.nCurrentId;
        if (auto* scene = dynamic_cast<CFrontScene*>(app.sceneManager.hCurrent.pObject)) {
            state.nCount = scene->nCount;
            state.nPhase = scene->nPhase;
            state.nFade = scene->nFade;
        }
        state.nSecondPictures = CountFadeSprites(app, 352);
        run.frames.push_back(state);
        run.bQuit = app.bQuit;
        for (const ButtonChange& change : changes)
            if (change.nFrame == frame + 1) harness::Mouse().buttons = change.buttons;
        if (frame + 1 == escapeFrame) harness::PressKey(VK_ESCAPE);
    };
    run.result = harness::Run(options);
    return run;
}

// With no input: the logo is brighter by 5 a frame and full on its 52nd
// frame, waits until its frame counter passes 220, darkens by 10 a frame
// and hands over on the 26th darker frame; the notice does the same with 2,
// 580 and its second picture at frame 340.
TEST(OpeningScreensTest, WithoutInputEachScreenRunsItsWholeTime) {
    OpeningRun run = RunOpening({});
    EXPECT_FALSE(run.result.bStopped);
    EXPECT_EQ(run.asked, (std::vector<int>{SCENE_LOGO, SCENE_NOTICE, SCENE_TITLE}));

    // Logo: frame f is its update with nCount f - 1.
    EXPECT_EQ(run.At(1).nFade, 5);
    EXPECT_EQ(run.At(51).nFade, 255);
    EXPECT_EQ(run.At(51).nPhase, 0);
    EXPECT_EQ(run.At(52).nPhase, 1);
    EXPECT_EQ(run.At(52).nFade, 255);
    EXPECT_EQ(run.At(221).nPhase, 1); // nCount 220 does not pass the show time
    EXPECT_EQ(run.At(222).nPhase, 2); // nCount 221 does
    int logoLast = run.FirstFrameOf(SCENE_NOTICE) - 1;
    ASSERT_GT(logoLast, 0);
    EXPECT_EQ(run.At(logoLast).nFade, 0);
    // 26 darker frames: 255 - 25 * 10 = 5 is still shown, the next goes below 0.
    int firstDarker = 0;
    for (int f = 222; f <= logoLast; ++f)
        if (run.At(f).nFade < 255) {
            firstDarker = f;
            break;
        }
    ASSERT_GT(firstDarker, 0);
    EXPECT_EQ(run.At(firstDarker).nFade, 245);
    EXPECT_EQ(logoLast - firstDarker + 1, 26);
    EXPECT_EQ(run.At(logoLast - 1).nFade, 5);

    // Notice: created at frame n0 with nCount 0.
    int n0 = logoLast + 1;
    EXPECT_EQ(run.At(n0).nId, SCENE_NOTICE);
    EXPECT_EQ(run.At(n0).nFade, 2);
    EXPECT_EQ(run.At(n0 + 126).nPhase, 0); // 127 frames: 254
    EXPECT_EQ(run.At(n0 + 126).nFade, 254);
    EXPECT_EQ(run.At(n0 + 127).nPhase, 1); // the 128th frame passes 255
    EXPECT_EQ(run.At(n0 + 127).nFade, 255);
    EXPECT_EQ(run.At(n0 + 339).nSecondPictures, 0); // nCount 339
    EXPECT_EQ(run.At(n0 + 340).nSecondPictures, 1); // nCount 340
    EXPECT_EQ(run.At(n0 + 580).nPhase, 1);
    EXPECT_EQ(run.At(n0 + 581).nPhase, 2);
    int noticeLast = run.result.nFrames - 1; // the last frame only asks for the title
    EXPECT_EQ(run.At(noticeLast).nId, SCENE_NOTICE);
    EXPECT_EQ(noticeLast - (n0 + 581), logoLast - 222); // the same 26 darker frames
    EXPECT_EQ(run.At(noticeLast).nSecondPictures, 1);
}

// What each left-button script does to the logo.
struct LogoClickCase {
    const char* pName;
    std::vector<ButtonChange> changes;
    bool bSkips;        // the logo hands over before its show time ends
    int nPhaseTwoFrame; // the frame whose update starts the fade-out
};

TEST(OpeningScreensTest, OnlyAFreshClickAfterTheFadeInSkipsTheLogo) {
    const LogoClickCase cases[] = {
        {"held from the start", {{1, 1u}}, false, 222},
        {"held from the start, pressed again in phase 1", {{1, 1u}, {100, 0u}, {101, 1u}}, true, 101},
        {"clicked during the fade-in", {{10, 1u}, {11, 0u}}, false, 222},
        {"clicked in phase 1", {{80, 1u}, {81, 0u}}, true, 80},
        // Seen up at frame 1, so a press in the fade-in still held in phase 1 counts there.
        {"pressed during the fade-in and held", {{30, 1u}, {120, 0u}}, true, 53},
    };
    for (const LogoClickCase& c : cases) {
        SCOPED_TRACE(c.pName);
        OpeningRun run = RunOpening(c.changes);
        ASSERT_GE(run.frames.size(), 300u);
        int phaseTwo = 0;
        for (int f = 1; f <= 300; ++f)
            if (run.At(f).nId == SCENE_LOGO && run.At(f).nPhase == 2) {
                phaseTwo = f;
                break;
            }
        EXPECT_EQ(phaseTwo, c.nPhaseTwoFrame);
        EXPECT_EQ(run.FirstFrameOf(SCENE_NOTICE) < 222, c.bSkips);
    }
}

TEST(OpeningScreensTest, AClickBeforeFrame340SkipsTheNoticeWithoutItsSecondPicture) {
    // The notice starts at frame 249 (see above); its phase 1 begins 128 frames later.
    OpeningRun run = RunOpening({{249 + 200, 1u}, {249 + 201, 0u}});
    EXPECT_EQ(run.asked, (std::vector<int>{SCENE_LOGO, SCENE_NOTICE, SCENE_TITLE}));
    ASSERT_EQ(run.FirstFrameOf(SCENE_NOTICE), 249);
    EXPECT_EQ(run.At(249 + 200).nPhase, 2);
    EXPECT_EQ(run.result.nFrames, 249 + 200 + 27);
    for (const FrameState& s : run.frames)
        EXPECT_EQ(s.nSecondPictures, 0);
}

TEST(OpeningScreensTest, EscapeEndsTheGameOnTheLogoAndJumpsToTheTitleFromTheNotice) {
    OpeningRun onLogo = RunOpening({}, 10);
    EXPECT_TRUE(onLogo.bQuit);
    EXPECT_EQ(onLogo.result.nFrames, 10);
    EXPECT_EQ(onLogo.asked, (std::vector<int>{SCENE_LOGO}));

    OpeningRun onNotice = RunOpening({}, 300);
    EXPECT_FALSE(onNotice.bQuit);
    EXPECT_EQ(onNotice.asked, (std::vector<int>{SCENE_LOGO, SCENE_NOTICE, SCENE_TITLE}));
    EXPECT_EQ(onNotice.result.nFrames, 300); // the key comes before the frame's update
}

// Runs the first three frames with `Logo`, a probe in place of the logo
// scene that notes what it sees into `seen`.
template <typename Logo, typename Seen> void RunFirstFramesWith(std::vector<Seen>& seen) {
    struct ProbeFactory : CGameSceneFactory {
        std::vector<Seen>* pSeen = nullptr;
        CGameScene* Create(int id) override {
            if (id != SCENE_LOGO) return nullptr;
            auto* logo = new Logo;
            logo->pSeen = pSeen;
            return logo;
        }
    };
    harness::Options options;
    options.makeFactory = [&seen] {
        auto* factory = new ProbeFactory;
        factory->pSeen = &seen;
        return factory;
    };
    options.nMaxFrames = 3;
    harness::Run(options);
}

// The logo shows no text: its first frame goes on screen before the text font
// is made, and the font is there from the next frame on, long before the
// title needs it.
TEST(OpeningScreensTest, TheFirstFrameDoesNotWaitForTheTextFont) {
    struct FontProbeLogo : CLogoScene {
        std::vector<bool>* pSeen = nullptr;
        void Draw() override {
            pSeen->push_back(g_pApp->pFontSprite != nullptr);
            CLogoScene::Draw();
        }
    };
    std::vector<bool> seen;
    RunFirstFramesWith<FontProbeLogo>(seen);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
}

// The sound effects load once the first frame is on screen, and nothing asked
// for before is lost: a sound requested in the first frame is played at the
// start of the second, from the loaded table.
struct SoundSeen {
    int nCount;    // buffers of the slot when the frame is drawn
    int nNext;     // buffer the next play takes
    bool bRequest; // the request is still filed
};
TEST(OpeningScreensTest, TheFirstFrameDoesNotWaitForTheSoundEffects) {
    static constexpr int kSound = 0; // three buffers in the table
    struct SoundProbeLogo : CLogoScene {
        std::vector<SoundSeen>* pSeen = nullptr;
        void Update() override {
            if (pSeen->empty()) g_pApp->soundManager.RequestPlay(kSound, false);
            CLogoScene::Update();
        }
        void Draw() override {
            const CSoundSlot& slot = g_pApp->soundManager.GetSlot(kSound);
            pSeen->push_back(SoundSeen{slot.nCount, slot.nNext, slot.bRequest});
            CLogoScene::Draw();
        }
    };
    std::vector<SoundSeen> seen;
    RunFirstFramesWith<SoundProbeLogo>(seen);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].nCount, 0); // the table is not loaded yet
    EXPECT_TRUE(seen[0].bRequest);
    for (int frame : {1, 2}) {
        SCOPED_TRACE(frame + 1);
        EXPECT_EQ(seen[frame].nCount, 3);
        EXPECT_FALSE(seen[frame].bRequest); // played, with the first buffer
        EXPECT_EQ(seen[frame].nNext, 1);
    }
}

} // namespace
