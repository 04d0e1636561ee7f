// The music room in the running game: track changes and their timing, the
// title music kept until a track is chosen, the way back to the title, the
// evening sky brightening and what it draws at each effects level.
#include "game/framework/music_room_scene.h"

#include "d3d8/record/record_device.h"
#include "engine/audio/audio.h"
#include "engine/graphics/render.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

namespace {

constexpr float kNextX = 200.0f, kPrevX = 80.0f, kReturnX = 539.0f, kButtonY = 435.0f;

// Plays the title's track as the title menu does, then opens the music room.
class TitleMusicScene : public CGameScene {
public:
    void Init() override {
        g_pApp->musicManager.LoadMusic(0, "data\\d00_window.mp3");
        g_pApp->musicManager.PlayMusic(0, 100.0f);
    }
    void Update() override { RequestChange(SCENE_MUSIC_ROOM); }
    void Draw() override { PresentFrame(); }
};

// The music room behind the title music; every other scene id ends the run
// and is noted.
class MusicRoomFactory : public CGameSceneFactory {
public:
    static std::vector<int>& Requested() {
        static std::vector<int> ids;
        return ids;
    }
    CGameScene* Create(int id) override {
        Requested().push_back(id);
        if (id == SCENE_LOGO) return new TitleMusicScene;
        if (id == SCENE_MUSIC_ROOM) return new CMusicRoomScene;
        return nullptr;
    }
};

CMusicRoomScene* Room(App& app) {
    return dynamic_cast<CMusicRoomScene*>(app.sceneManager.GetCurrentScene().pObject);
}

bool IsPlaying(App& app, int slot) {
    WaitAudioQueue(); // the audio thread has carried out every command so far
    return IsAudioPlaying(app.musicManager.GetTrack(slot)) != 0;
}

// Scripted clicks: each starts with the mouse resting on the point, then the
// left button goes down and up on the following frames.
class Clicks {
public:
    void Add(int frame, float x, float y) {
        steps[frame] = {static_cast<int>(x), static_cast<int>(y), 0u};
        steps[frame + 1] = {static_cast<int>(x), static_cast<int>(y), 1u};
        steps[frame + 2] = {static_cast<int>(x), static_cast<int>(y), 0u};
    }
    // Sets the mouse the given frame reads.
    void Apply(int frame) const {
        if (auto it = steps.find(frame); it != steps.end()) harness::Mouse() = it->second;
    }

private:
    std::map<int, harness::MouseInput> steps;
};

class MusicRoomTest : public testing::Test {
protected:
    void SetUp() override {
        MusicRoomFactory::Requested().clear();
        options.makeFactory = [] { return new MusicRoomFactory; };
        options.nMaxFrames = 2000;
    }

    harness::Options options;
};

TEST(MusicRoomTracks, EveryTrackOfTheRoomIsInTheDataSetAndPlaysInItsOwnSlot) {
    for (int i = 0; i < kMusicRoomTrackCount; ++i) {
        std::string file = kMusicRoomTracks[i].pFile;
        ASSERT_EQ(file.rfind("data\\", 0), 0u) << file;
        EXPECT_TRUE(std::filesystem::exists("data/" + file.substr(5))) << file;
        EXPECT_EQ(kMusicRoomTracks[i].nSlot, i);
    }
}

TEST_F(MusicRoomTest, NextAndPreviousWrapAroundTheFifteenTracks) {
    // Frame 2 opens the room. Previous from track 0, then next from there.
    Clicks clicks;
    clicks.Add(10, kPrevX, kButtonY);
    clicks.Add(20, kNextX, kButtonY);
    clicks.Add(30, kNextX, kButtonY);
    std::vector<int> indexAfterClick;
    int lastDelay = 0;
    options.afterFrame = [&](App& app, int frame) {
        if (CMusicRoomScene* room = Room(app)) {
            const CTrackSelector& selector = *room->hSelector.Get();
            if (selector.nDelay == 1 && lastDelay != 1) indexAfterClick.push_back(selector.nIndex);
            lastDelay = selector.nDelay;
        }
        clicks.Apply(frame + 1);
        if (frame == 40) harness::CloseWindow();
    };
    harness::Run(options);
    EXPECT_EQ(indexAfterClick, (std::vector<int>{14, 0, 1}));
}

TEST_F(MusicRoomTest, TheTitleMusicPlaysOnUntilOnlyTheLastOfQuickClicksStarts) {
    // Three clicks on "next", 10 frames apart: only track 3 is loaded and
    // played, 51 frames after the frame that took the last click.
    Clicks clicks;
    clicks.Add(100, kNextX, kButtonY);
    clicks.Add(110, kNextX, kButtonY);
    clicks.Add(120, kNextX, kButtonY);
    int lastClickFrame = -1;
    int startFrame = -1;
    bool titlePlayedUntilChosen = true;
    std::vector<int> requestedSounds;
    options.afterFrame = [&](App& app, int frame) {
        CMusicRoomScene* room = Room(app);
        if (room && room->hSelector->nDelay == 1) lastClickFrame = frame;
        if (frame >= 3 && frame < 100) {
            // The room leaves the title music alone.
            if (app.musicManager.GetCurrent() != 0 || !IsPlaying(app, 0) ||
                app.musicManager.GetVolume() != 100.0f)
                titlePlayedUntilChosen = false;
        }
        if (startFrame < 0 && app.musicManager.GetCurrent() != 0) {
            startFrame = frame;
            EXPECT_TRUE(IsPlaying(app, 3));
            EXPECT_FALSE(IsPlaying(app, 0));
            EXPECT_EQ(app.musicManager.GetVolume(), 100.0f);
            EXPECT_EQ(app.musicManager.GetFadeStep(), 0.0f);
            for (int slot : {1, 2})
                EXPECT_EQ(app.musicManager.GetTrack(slot), nullptr) << slot;
            EXPECT_EQ(room->hSelector->nDelay, 0);
        }
        if (lastClickFrame > 0 && frame == lastClickFrame + 1) {
            // The first click's fade keeps running; later clicks restart it.
            EXPECT_EQ(app.musicManager.GetFadeStep(), 2.0f);
            EXPECT_EQ(app.musicManager.GetCurrent(), 0);
        }
        clicks.Apply(frame + 1);
        if (frame == 250) harness::CloseWindow();
    };
    harness::Result r = harness::Run(options);
    EXPECT_FALSE(r.bStopped);
    EXPECT_TRUE(titlePlayedUntilChosen);
    ASSERT_GT(lastClickFrame, 120);
    EXPECT_EQ(startFrame, lastClickFrame + 51);
}

TEST_F(MusicRoomTest, TheReturnButtonFadesTheScreenAndTheMusicThenOpensTheTitle) {
    Clicks clicks;
    clicks.Add(80, kReturnX, kButtonY);
    int leaveFrame = -1;
    std::vector<int> fades;
    options.afterFrame = [&](App& app, int frame) {
        if (CMusicRoomScene* room = Room(app)) {
            if (room->bLeaving) {
                if (leaveFrame < 0) {
                    leaveFrame = frame;
                    EXPECT_EQ(app.musicManager.GetFadeStep(), 5.0f); // over 20 frames
                }
                fades.push_back(room->nFade);
            }
        }
        clicks.Apply(frame + 1);
    };
    harness::Result r = harness::Run(options);
    EXPECT_FALSE(r.bStopped);
    ASSERT_GT(leaveFrame, 0);
    // 255 when the click is taken, then 10 darker a frame; the title is
    // requested on the 26th frame of the fade and opens in the next frame.
    ASSERT_EQ(fades.size(), 27u);
    EXPECT_EQ(fades[0], 255);
    EXPECT_EQ(fades[1], 245);
    EXPECT_EQ(fades[25], 5);
    EXPECT_EQ(fades[26], 0);
    EXPECT_EQ(r.nFrames, leaveFrame + 27);
    EXPECT_EQ(MusicRoomFactory::Requested(), (std::vector<int>{SCENE_LOGO, SCENE_MUSIC_ROOM, SCENE_TITLE}));
}

TEST_F(MusicRoomTest, TheSkyBrightensOverAHundredFramesAndTheRoomFadesIn) {
    std::map<int, float> brightness;
    std::map<int, int> state;
    std::map<int, int> fade;
    options.afterFrame = [&](App& app, int frame) {
        if (CMusicRoomScene* room = Room(app)) {
            brightness[room->nCount] = room->hSky->fBrightness;
            state[room->nCount] = room->hSky->nState;
            fade[room->nCount] = room->nFade;
        }
        if (frame == 150) harness::CloseWindow();
    };
    harness::Run(options);
    EXPECT_FLOAT_EQ(brightness[1], 0.008f);
    EXPECT_FLOAT_EQ(brightness[50], 0.4f);
    EXPECT_EQ(state[99], SUNSET_BRIGHTENING);
    EXPECT_FLOAT_EQ(brightness[100], 0.8f);
    EXPECT_EQ(state[100], SUNSET_STEADY);
    EXPECT_EQ(brightness[140], 0.8f);
    EXPECT_EQ(fade[51], 255);
    EXPECT_EQ(fade[50], 250);
}

// What one frame of the room sends to the device.
struct FrameRecord {
    int nModelDraws = 0;  // draws through the model shaders
    int nSpriteDraws = 0; // pre-transformed draws
    std::vector<D3DCOLOR> clears;
};

FrameRecord RecordFrameAtEffectsLevel(int level) {
    harness::Options options;
    MusicRoomFactory::Requested().clear();
    options.makeFactory = [] { return new MusicRoomFactory; };
    FrameRecord record;
    float brightness = 0.0f;
    options.afterFrame = [&](App& app, int frame) {
        auto* device = d3d8record::AsRecordDevice(GetDevice());
        if (frame == 1) app.nEffectLevel = level;
        if (frame == 119) {
            device->ClearLog();
            device->SetRecording(true);
        }
        if (frame == 120) {
            brightness = Room(app)->hSky->fBrightness;
            for (const d3d8record::Draw& draw : device->Draws())
                ++(draw.declaration.empty() ? record.nSpriteDraws : record.nModelDraws);
            for (const d3d8record::DeviceCall& call : device->Calls())
                if (call.kind == d3d8record::CallKind::Clear && (call.a & D3DCLEAR_TARGET))
                    record.clears.push_back(call.b);
            device->SetRecording(false);
            harness::CloseWindow();
        }
    };
    harness::Run(options);
    EXPECT_FLOAT_EQ(brightness, 0.8f);
    return record;
}

TEST(MusicRoomSky, AtEffectsLevelZeroTheSkyIsOnlyItsClearColour) {
    // Full brightness 0.8: red trunc(96), blue trunc(16).
    const D3DCOLOR sunset = D3DCOLOR_ARGB(255, 96, 0, 16);
    FrameRecord plain = RecordFrameAtEffectsLevel(0);
    EXPECT_EQ(plain.nModelDraws, 0);
    EXPECT_GT(plain.nSpriteDraws, 0);
    EXPECT_EQ(plain.clears, std::vector<D3DCOLOR>{sunset});

    FrameRecord full = RecordFrameAtEffectsLevel(2);
    EXPECT_GE(full.nModelDraws, 3); // the dome twice and the halo
    EXPECT_EQ(full.clears, std::vector<D3DCOLOR>{sunset});
}

} // namespace
