// The stage controller: its built-in scripts (well formed, chained position
// to position up to the stage clear), the commands the scripts give, the
// stage resources of each start code, the field tint, the petal gust and the
// closing-scene picture, and a whole game played through from the first
// position in the running game.
#include "game/play/stage.h"

#include "engine/audio/audio.h"
#include "engine/core/object.h"
#include "engine/core/preparation.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/texture/texture.h"
#include "game/framework/script_ops.h"
#include "game/play/effects.h"
#include "game/play/player.h"
#include "game/play/stage_resources.h"
#include "tests/engine/model/model_state.h"
#include "tests/engine/texture/texture_state.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// --- Script tables ----------------------------------------------------------

// One instruction of a script.
struct Instr {
    int op;
    int a = 0, b = 0;
    std::size_t pos = 0;
};

bool IsWaitCommand(int id) {
    return id == CMD_WAIT_CHILD || (id >= CMD_SAYUKI_WAIT && id <= CMD_EXTRA_WAIT && id % 100 == 3);
}

// Decodes a script to its OP_END at the outer level, checking what the
// interpreter relies on; failures are reported with the code.
std::vector<Instr> Decode(const StageScriptEntry& e) {
    SCOPED_TRACE("code " + std::to_string(e.nCode));
    std::vector<Instr> out;
    int depth = 0;
    std::size_t i = 0;
    const auto& s = e.script;
    while (i < s.size()) {
        EXPECT_EQ(s[i].pTarget, nullptr) << "position word at " << i;
        const int op = s[i].nValue;
        const int len = ScriptOpLength(op);
        EXPECT_GT(len, 0) << "unknown opcode " << op << " at " << i;
        EXPECT_NE(op, OP_CALL) << "stage scripts call nothing";
        if (len <= 0 || i + static_cast<std::size_t>(len) > s.size()) return out;
        Instr in{op, len > 1 ? s[i + 1].nValue : 0, len > 2 ? s[i + 2].nValue : 0, i};
        out.push_back(in);
        if (op == OP_LOOP) ++depth;
        if (op == OP_LOOP_END) {
            --depth;
            EXPECT_GE(depth, 0) << "loop end without a loop at " << i;
        }
        EXPECT_LE(depth * 2, CScriptObj::kStackWords);
        i += static_cast<std::size_t>(len);
        if (op == OP_END) break;
    }
    EXPECT_EQ(i, s.size()) << "OP_END is not the last word";
    EXPECT_TRUE(!out.empty() && out.back().op == OP_END) << "no OP_END";
    EXPECT_EQ(depth, 0) << "unbalanced loops";
    return out;
}

bool IsGoto(const Instr& in) {
    return in.op == OP_COMMAND1 && in.a == CMD_GOTO;
}

// The goto that ends a script (the item right before OP_END), or 0.
int FinalGoto(const std::vector<Instr>& script) {
    if (script.size() < 2 || !IsGoto(script[script.size() - 2])) return 0;
    return script[script.size() - 2].b;
}

bool EndsIdle(const std::vector<Instr>& s) {
    const std::size_t n = s.size();
    return n >= 4 && s[n - 4].op == OP_LOOP && s[n - 4].a == 0 && s[n - 3].op == OP_WAIT && s[n - 3].a == 1 &&
           s[n - 2].op == OP_LOOP_END;
}

std::vector<StageScriptEntry> AllScripts() {
    std::vector<StageScriptEntry> all(CStage::GetStartScripts().begin(), CStage::GetStartScripts().end());
    all.insert(all.end(), CStage::GetContinuationScripts().begin(), CStage::GetContinuationScripts().end());
    return all;
}

TEST(StageScripts, WellFormedWaitsAreTheirOwnLoopsAndGotosNameContinuations) {
    for (const StageScriptEntry& e : AllScripts()) {
        SCOPED_TRACE("code " + std::to_string(e.nCode));
        const std::vector<Instr> s = Decode(e);
        for (std::size_t k = 0; k < s.size(); ++k) {
            const Instr& in = s[k];
            if (in.op == OP_COMMAND0 && IsWaitCommand(in.a)) {
                // OP_LOOP 0, the wait, OP_WAIT 1, OP_LOOP_END: BreakLoop finds its own loop end.
                ASSERT_GE(k, 1u);
                ASSERT_LT(k + 2, s.size());
                EXPECT_TRUE(s[k - 1].op == OP_LOOP && s[k - 1].a == 0) << "at " << in.pos;
                EXPECT_TRUE(s[k + 1].op == OP_WAIT && s[k + 1].a == 1) << "at " << in.pos;
                EXPECT_EQ(s[k + 2].op, OP_LOOP_END) << "at " << in.pos;
            }
            if (IsGoto(in)) {
                EXPECT_NE(CStage::FindContinuationScript(in.b), nullptr) << "goto " << in.b;
            }
            if (in.op == OP_COMMAND1 || in.op == OP_COMMAND0) {
                // The argument commands carry one, the others none.
                const bool takesArg = in.a == CMD_GOTO || in.a == CMD_DIALOGUE || in.a == CMD_SPAWN_WAVE ||
                                      in.a == CMD_BGM_PLAY || (in.a >= 30001 && in.a <= 30010) ||
                                      (in.a >= 20002 && in.a <= 20502 && in.a % 100 == 2);
                EXPECT_EQ(in.op == OP_COMMAND1, takesArg) << "command " << in.a << " at " << in.pos;
            }
        }
        // Every script either moves on to a position, idles, or (the last)
        // clears the stage and idles.
        EXPECT_TRUE(FinalGoto(s) != 0 || EndsIdle(s));
    }
}

TEST(StageScripts, SceneryAndBossCommandsBelongToTheStageOfTheirCode) {
    for (const StageScriptEntry& e : AllScripts()) {
        if (e.nCode == 0) continue;
        SCOPED_TRACE("code " + std::to_string(e.nCode));
        // The banner positions already belong to the next stage.
        const int stage = GetStageSet(e.nCode);
        std::set<int> allowed;
        if (stage == 1) allowed = {30001, 30002, 30003, 20001, 20002, 20003, 20101, 20102, 20103};
        if (stage == 2) allowed = {30004, 30005, 30006, 30010, 20201, 20202, 20203, 20301, 20302, 20303};
        if (stage == 3) allowed = {30007, 30008, 30009, 20401, 20402, 20403, 20404, 20501, 20502, 20503};
        for (const Instr& in : Decode(e)) {
            if ((in.op != OP_COMMAND0 && in.op != OP_COMMAND1) || in.a < 20001 || in.a > 30010) continue;
            EXPECT_TRUE(allowed.count(in.a)) << "command " << in.a << " at " << in.pos;
        }
    }
}

const std::vector<int> kChain = {10111, 10112, 10121, 10122, 10131, 10132, 10133, 10134, 10200, 10211,
                                 10221, 10222, 10231, 10241, 10242, 10243, 10244, 10300, 10311, 10312,
                                 10321, 10322, 10323, 10324, 10325, 10326, 10327, 10328, 10331};

TEST(StageScripts, ThePositionChainRunsFrom10111ToTheStageClear) {
    std::vector<int> visited;
    int code = 10111;
    while (code != 0 && visited.size() < 100) {
        visited.push_back(code);
        const ScriptWord* script = CStage::FindContinuationScript(code);
        ASSERT_NE(script, nullptr) << code;
        for (const StageScriptEntry& e : CStage::GetContinuationScripts())
            if (e.nCode == code) {
                code = FinalGoto(Decode(e));
                break;
            }
    }
    EXPECT_EQ(visited, kChain);
    // The last position clears the stage.
    for (const StageScriptEntry& e : CStage::GetContinuationScripts()) {
        if (e.nCode != 10331) continue;
        const std::vector<Instr> s = Decode(e);
        EXPECT_TRUE(std::any_of(s.begin(), s.end(), [](const Instr& in) {
            return in.op == OP_COMMAND0 && in.a == CMD_STAGE_CLEAR;
        }));
        EXPECT_TRUE(EndsIdle(s));
    }
}

TEST(StageScripts, EveryStartPositionPlaysOnFromItsOwnContinuation) {
    // The start codes: 0, the 27 of the title menu and the two banners.
    std::vector<int> codes;
    for (const StageScriptEntry& e : CStage::GetStartScripts())
        codes.push_back(e.nCode);
    std::vector<int> expected = kChain;
    expected.insert(expected.begin(), 0);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, expected);
    for (const StageScriptEntry& e : CStage::GetStartScripts()) {
        SCOPED_TRACE("code " + std::to_string(e.nCode));
        const int target = FinalGoto(Decode(e));
        if (e.nCode == 0)
            EXPECT_TRUE(EndsIdle(Decode(e)));
        else if (e.nCode == 10200 || e.nCode == 10300)
            EXPECT_EQ(target, e.nCode + 11); // past the banner
        else
            EXPECT_EQ(target, e.nCode);
    }
    EXPECT_EQ(CStage::FindStartScript(10110), nullptr);
    EXPECT_EQ(CStage::FindContinuationScript(0), nullptr);
}

TEST(StageResources, StageSetOfACode) {
    const std::pair<int, int> cases[] = {{0, 0},     {10111, 1}, {10199, 1}, {10200, 2}, {10299, 2},
                                         {10300, 3}, {10331, 3}, {10110, 3}, {1, 3},     {-5, 3}};
    for (auto [code, set] : cases)
        EXPECT_EQ(GetStageSet(code), set) << code;
}

// --- Running inside the game ------------------------------------------------

// The colours of the vertices queued so far in one normal batch.
std::vector<std::uint32_t> BatchColours(int layer, int table) {
    const VertexBatch& b = g_pApp->spriteManager.GetBatch(layer, table, false);
    std::vector<std::uint32_t> out;
    for (int i = 0; i < b.GetCount(); ++i)
        out.push_back(b.GetVertices()[i].colour);
    return out;
}

// Loads the common tables, then runs the body once in the first update.
class BodyScene : public CGameScene {
public:
    std::function<void()> body;
    bool* pRan = nullptr;
    void Init() override {
        const char* names[] = {"system", "system2", "system3", "table1"};
        for (int t = 0; t < 4; ++t) {
            const std::string name = names[t];
            g_pApp->spriteManager.LoadSpriteTable(t, "data\\sprite.qim", name.c_str(), true,
                                                  ("data\\" + name + ".spd").c_str());
        }
    }
    void Update() override {
        body();
        *pRan = true;
        RequestExit();
    }
    void Draw() override {}
};

void InGame(std::function<void()> body) {
    bool ran = false;
    harness::Options options;
    options.nMaxFrames = 10;
    options.makeFactory = [&] {
        struct Factory : CGameSceneFactory {
            std::function<void()> body;
            bool* pRan = nullptr;
            CGameScene* Create(int id) override {
                if (id != SCENE_LOGO) return nullptr;
                auto* s = new BodyScene;
                s->body = body;
                s->pRan = pRan;
                return s;
            }
        };
        auto* f = new Factory;
        f->body = body;
        f->pRan = &ran;
        return f;
    };
    harness::Run(options);
    EXPECT_TRUE(ran);
}

// A fresh play field and a new player in group 5, as the play scene makes them.
CPlayer* NewPlayer(int state) {
    App& app = *g_pApp;
    app.objManager.KillAll();
    app.objManager.Sweep();
    app.nFieldLeft = 120;
    app.nFieldRight = 520;
    app.nLives = 8;
    auto* player = new CPlayer;
    g_hPlayer = CHandle<CGameObj>(player);
    app.objManager.AddHandle(g_hPlayer, GROUP_PLAYER);
    player->SetState(state);
    return player;
}

// A stage of that start code in group 6, held by the returned handle.
CHandle<CStage> NewStage(int code) {
    g_pApp->nStartCode = code;
    CHandle<CStage> stage(new CStage);
    g_pApp->objManager.AddHandle(stage, GROUP_EFFECT);
    return stage;
}

template <class T> int CountInGroup(int group, std::function<bool(const T&)> pred = nullptr) {
    int n = 0;
    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(group)) {
        auto* o = dynamic_cast<const T*>(h.Get());
        if (o && o->bValid && (!pred || pred(*o))) ++n;
    }
    return n;
}

// Runs a hand-written script on a stage for one update.
void RunOnce(CStage& stage, const ScriptWord* script) {
    stage.pScript = script;
    stage.nStackPos = 0;
    stage.nWait = 0;
    stage.Update();
}

// A stand-in boss: its mode is what its state operation sets; with a busy
// time it goes back to its idle mode that many updates after a state (as a
// boss does once an entry or attack form has run its course), and kind 99
// makes it leave.
struct FakeBoss : CScriptObj {
    std::int32_t nMode = 1;
    std::int32_t nIdle = 1;
    std::int32_t nBusyFrames = 0; // 0: it stays busy until the test says
    std::int32_t nCount = 0;
    std::vector<int> states;
    CHandle<CScriptObj> hPartner;
    void Update() override {
        if (nBusyFrames > 0 && nMode != nIdle && ++nCount >= nBusyFrames) nMode = nIdle;
    }
    void Draw() override {}
};

// Installs stand-in bosses for the test's lifetime; `log` collects the
// states given to each kind, over all its instances.
struct FakeBosses {
    std::vector<int> log[NUM_STAGE_BOSSES];

    explicit FakeBosses(int busyFrames = 0) {
        for (int i = 0; i < NUM_STAGE_BOSSES; ++i) {
            StageBossHooks& h = CStage::BossHooks()[static_cast<std::size_t>(i)];
            const int idle = h.nIdleMode;
            h.create = [idle, busyFrames] {
                auto* b = new FakeBoss;
                b->nMode = idle;
                b->nIdle = idle;
                b->nBusyFrames = busyFrames;
                return b;
            };
            h.setState = [this, i](CScriptObj& b, int k) {
                auto& boss = static_cast<FakeBoss&>(b);
                boss.nMode = k;
                boss.nCount = 0;
                boss.states.push_back(k);
                log[i].push_back(k);
                if (k == 99) boss.Kill();
            };
            h.getMode = [](const CScriptObj& b) { return static_cast<const FakeBoss&>(b).nMode; };
            h.setPartner = [](CScriptObj& b, const CHandle<CScriptObj>& p) {
                static_cast<FakeBoss&>(b).hPartner = p;
            };
        }
    }
    ~FakeBosses() {
        for (StageBossHooks& h : CStage::BossHooks()) {
            const int idle = h.nIdleMode;
            h = StageBossHooks{};
            h.nIdleMode = idle;
        }
    }
    FakeBosses(const FakeBosses&) = delete;
    FakeBosses& operator=(const FakeBosses&) = delete;
};

constexpr int kNoScriptCode = 1; // the stage-3 set, no start script

TEST(StageStart, ConstructionLoadsTheSetOfTheCodeAndStartsItsScript) {
    InGame([] {
        App& app = *g_pApp;
        struct Case {
            int code;
            std::vector<int> tables;
            std::vector<int> music;
            std::vector<int> backgrounds; // indices in handle order
            int codeAfterFirstUpdate;
        };
        const Case cases[] = {
            {10111, {4, 5, 6}, {1, 2, 3}, {0, 1, 2}, 10111},
            {10131, {4, 5, 6}, {1, 2, 3}, {0, 1, 2}, 10131},
            // The banner positions load the next stage and play on past the banner.
            {10200, {4, 5, 6, 7}, {4, 5, 6, 7}, {3, 4, 5, 6}, 10211},
            {10211, {4, 5, 6, 7}, {4, 5, 6, 7}, {3, 4, 5, 6}, 10211},
            {10300, {4, 5}, {7, 8, 9, 10, 11, 12}, {7, 8, 9}, 10311},
            {10331, {4, 5}, {7, 8, 9, 10, 11, 12}, {7, 8, 9}, 10331},
            {kNoScriptCode, {4, 5}, {7, 8, 9, 10, 11, 12}, {7, 8, 9}, kNoScriptCode},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("code " + std::to_string(c.code));
            for (int t = 4; t < 16; ++t)
                app.spriteManager.ReleaseSpriteTable(t);
            NewPlayer(CPlayer::STATE_PARKED);
            CHandle<CStage> stage = NewStage(c.code);
            for (int t = 4; t < 16; ++t) {
                const bool want = std::find(c.tables.begin(), c.tables.end(), t) != c.tables.end();
                EXPECT_EQ(app.spriteManager.IsSpriteTableLoaded(t), want) << "table " << t;
            }
            for (int m = 0; m < 16; ++m) {
                const bool want = std::find(c.music.begin(), c.music.end(), m) != c.music.end();
                EXPECT_EQ(app.musicManager.GetTrack(m) != nullptr, want) << "slot " << m;
            }
            const std::span<const StageBackground> kinds = GetStageBackgrounds();
            for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
                const bool want =
                    std::find(c.backgrounds.begin(), c.backgrounds.end(), i) != c.backgrounds.end();
                CGameObj* scene = ((*stage.Get()).*(kinds[static_cast<std::size_t>(i)].pHandle)).Get();
                EXPECT_EQ(scene != nullptr, want) << "background " << i;
                if (scene) {
                    EXPECT_EQ(scene->nGroup, GROUP_EFFECT);
                }
            }
            EXPECT_EQ(stage->nAge, 0);
            EXPECT_FALSE(stage->bFinished);
            EXPECT_EQ(stage->pScript == nullptr, c.code == kNoScriptCode);
            stage->Update();
            EXPECT_EQ(app.nStartCode, c.codeAfterFirstUpdate);
            EXPECT_EQ(stage->nAge, 1);
            // No banner when a game starts at the banner position.
            EXPECT_EQ(CountInGroup<CFadeSprite>(GROUP_EFFECT), 0);
        }
    });
}

TEST(StageStart, CodeZeroLoadsEverythingAndIdlesForEver) {
    InGame([] {
        App& app = *g_pApp;
        CPlayer* player = NewPlayer(CPlayer::STATE_PARKED);
        CHandle<CStage> stage = NewStage(0);
        for (int t : {4, 5, 6, 7, 8, 9, 11, 12, 13})
            EXPECT_TRUE(app.spriteManager.IsSpriteTableLoaded(t)) << t;
        EXPECT_FALSE(app.spriteManager.IsSpriteTableLoaded(10));
        for (int m = 1; m <= 12; ++m)
            EXPECT_NE(app.musicManager.GetTrack(m), nullptr) << m;
        for (const StageBackground& b : GetStageBackgrounds())
            EXPECT_NE(((*stage.Get()).*(b.pHandle)).Get(), nullptr);
        for (int i = 0; i < 600; ++i) {
            app.objManager.UpdateAll();
            app.objManager.Sweep();
        }
        EXPECT_TRUE(stage->bValid);
        EXPECT_NE(stage->pScript, nullptr);
        EXPECT_EQ(app.nStartCode, 0);
        EXPECT_EQ(player->nState, CPlayer::STATE_PARKED);
        EXPECT_EQ(stage->nAge, 600);
    });
}

TEST(StageResources, ASecondSetUpKillsTheBackgroundsAndBuildsNewOnes) {
    InGame([] {
        App& app = *g_pApp;
        NewPlayer(CPlayer::STATE_PARKED);
        CHandle<CStage> stage = NewStage(10111);
        CHandle<CGameObj> sky = stage->hSky, forest = stage->hForest;
        stage->LoadStageResources(10111);
        EXPECT_FALSE(sky->bValid);
        EXPECT_FALSE(forest->bValid);
        ASSERT_NE(stage->hSky.Get(), nullptr);
        EXPECT_NE(stage->hSky.Get(), sky.Get());
        EXPECT_TRUE(stage->hSky->bValid);
        // On to stage 2: the stage-1 set goes, music slots 1-3 with it.
        CHandle<CGameObj> sky2 = stage->hSky;
        stage->LoadStageResources(10200);
        EXPECT_FALSE(sky2->bValid);
        EXPECT_EQ(stage->hSky.Get(), nullptr);
        EXPECT_EQ(stage->hForest.Get(), nullptr);
        EXPECT_NE(stage->hChurch.Get(), nullptr);
        EXPECT_EQ(app.musicManager.GetTrack(1), nullptr);
        EXPECT_NE(app.musicManager.GetTrack(4), nullptr);
    });
}

// Waits until the preparation thread has run everything queued so far.
void FinishQueuedPreparation() {
    std::packaged_task<void()> last([] {});
    std::future<void> done = last.get_future();
    preparation::Queue(std::move(last), true);
    done.wait();
}

// What a music slot's stream says of its file: opened, and its length.
std::vector<std::pair<int, LONGLONG>> MusicState() {
    std::vector<std::pair<int, LONGLONG>> state;
    for (int m = 0; m < kMusicSlotCount; ++m)
        if (CAudio* a = g_pApp->musicManager.GetTrack(m)) state.emplace_back(a->bOpened, a->llLatest);
    return state;
}

// Every texture and model in the game after a stage set is built (the
// sprite sheets, the backgrounds' meshes and pictures and all else), and
// every music stream, is the same whether what the set reads was prepared
// ahead or read as the set is built; with the preparation, the set-up reads
// and decodes none itself (sheet descriptions included), and its music files
// are taken opened.
TEST(StageResources, PreparedSetsBuildTheSameTexturesAndMusic) {
    struct Case {
        int code;
        int pictures; // archive textures the set builds (the material pictures' files are missing
                      // from the data set: each is looked up in the model-texture archive too)
        int models;   // model files it reads
        int files;    // image files it reads: the hex floor's, and those the materials name
        int music;    // music files it opens
        int sheets;   // sprite sheet descriptions it reads
    };
    const Case cases[] = {{10111, 3 + 6 + 4, 4, 4, 3, 3},
                          {10211, 4 + 9 + 12, 11, 2 + 12, 4, 4},
                          {10311, 2 + 5 + 4, 4, 4, 6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<texturetest::TextureState> built[2];
        std::vector<std::string> models[2];
        std::vector<std::pair<int, LONGLONG>> music[2];
        for (int prepared = 0; prepared < 2; ++prepared) {
            InGame([&] {
                NewPlayer(CPlayer::STATE_PARKED);
                DropPreparedTextures();
                DropOpenedMediaFiles();
                if (prepared) {
                    PrepareStageResources(c.code);
                    FinishTexturePreparation();
                    FinishQueuedPreparation();
                }
                const int pictures = CountPreparedTexturesTaken(), files = CountPreparedFileTexturesTaken(),
                          read = CountPreparedModelFilesTaken();
                const std::size_t opened = CountOpenedMediaFilesTaken();
                const int sheets = CountPreparedSpriteDefinitionsTaken();
                CHandle<CStage> stage = NewStage(c.code);
                EXPECT_EQ(prepared ? c.sheets : 0, CountPreparedSpriteDefinitionsTaken() - sheets);
                EXPECT_EQ(prepared ? c.pictures : 0, CountPreparedTexturesTaken() - pictures);
                EXPECT_EQ(prepared ? c.models : 0, CountPreparedModelFilesTaken() - read);
                EXPECT_EQ(prepared ? c.files : 0, CountPreparedFileTexturesTaken() - files);
                EXPECT_EQ(prepared ? c.music : 0, static_cast<int>(CountOpenedMediaFilesTaken() - opened));
                for (CZelkObject* o = GetFamilyList(FAMILY_TEXTURE).GetHead(); o; o = o->pNext)
                    built[prepared].push_back(texturetest::StateOf(static_cast<CTexture*>(o)));
                for (CZelkObject* o = GetFamilyList(FAMILY_MODEL).GetHead(); o; o = o->pNext)
                    models[prepared].push_back(modeltest::DescribeModel(static_cast<CModel*>(o)));
                music[prepared] = MusicState();
            });
        }
        EXPECT_EQ(built[0].size(), built[1].size());
        EXPECT_TRUE(built[0] == built[1]);
        EXPECT_EQ(models[0], models[1]);
        EXPECT_EQ(music[0].size(), static_cast<std::size_t>(c.music));
        EXPECT_EQ(music[0], music[1]);
    }
}

// What a set-up took is asked for again, for the next time the set is
// built, but not in the frames that build the set and open the stage: once
// the stage has run for two seconds.
TEST(StageResources, TheSetIsPreparedAgainTwoSecondsAfterItsSetUp) {
    InGame([] {
        NewPlayer(CPlayer::STATE_PARKED);
        DropPreparedTextures();
        const auto asked = [] { return CountPreparedTextures("data\\sprite.qim", "stage1", 1); };
        const auto update = [](CHandle<CStage>& stage, int times) {
            for (int i = 0; i < times; ++i)
                stage->Update();
        };
        CHandle<CStage> stage = NewStage(10111);
        EXPECT_EQ(asked(), 0);
        update(stage, CStage::kPrepareAgainAfter - 1);
        EXPECT_EQ(asked(), 0);
        stage->Update();
        EXPECT_EQ(asked(), 1);
        update(stage, CStage::kPrepareAgainAfter);
        EXPECT_EQ(asked(), 1) << "asked for once";
        // The same for a set-up by the script's command.
        stage->LoadStageResources(10111);
        EXPECT_EQ(asked(), 0) << "taken by the set-up";
        update(stage, CStage::kPrepareAgainAfter - 1);
        EXPECT_EQ(asked(), 0);
        stage->Update();
        EXPECT_EQ(asked(), 1);
    });
}

// The stairs darken the field at the full effects level and hiding them
// leaves it dark for the rose garden and the ball; the rose garden's own tint
// comes and goes with it. A tint still held when the next set-up comes ends
// there; one already fading out finishes its fade.
TEST(StageResources, TheStairsTintOutlastsTheStairsUntilTheNextSetUp) {
    InGame([] {
        App& app = *g_pApp;
        NewPlayer(CPlayer::STATE_PARKED);
        app.nEffectLevel = 2;
        CHandle<CStage> stage = NewStage(kNoScriptCode);
        const auto run = [&](int frames) {
            for (int i = 0; i < frames; ++i) {
                app.objManager.UpdateAll();
                app.objManager.Sweep();
            }
        };
        const auto tints = [](bool fading) {
            return CountInGroup<CFieldTint>(GROUP_EFFECT,
                                            [=](const CFieldTint& t) { return t.bVanishing == fading; });
        };
        const auto dark = [] {
            return CountInGroup<CFieldTint>(GROUP_EFFECT, [](const CFieldTint& t) {
                return !t.bVanishing && t.nAlpha == 128 && t.nRed == 0 && t.fLevel == 1.0f;
            });
        };
        static constexpr ScriptWord stairsIn[] = {
            OP_COMMAND1, CMD_SCENE_STAIRS, 0, OP_COMMAND1, CMD_SCENE_STAIRS, 101, OP_END};
        RunOnce(*stage.Get(), stairsIn);
        run(120);
        EXPECT_EQ(dark(), 1);
        static constexpr ScriptWord roses[] = {
            OP_COMMAND1, CMD_SCENE_STAIRS,     10, OP_COMMAND1, CMD_SCENE_ROSEGARDEN, 1,
            OP_COMMAND1, CMD_SCENE_ROSEGARDEN, 6,  OP_END};
        RunOnce(*stage.Get(), roses);
        run(300);
        EXPECT_EQ(dark(), 1);
        EXPECT_EQ(tints(false), 2);
        static constexpr ScriptWord ball[] = {
            OP_COMMAND1, CMD_SCENE_ROSEGARDEN, 3, OP_COMMAND1, CMD_SCENE_BALL, 1, OP_END};
        RunOnce(*stage.Get(), ball);
        run(65);
        static constexpr ScriptWord roseOff[] = {OP_COMMAND1, CMD_SCENE_ROSEGARDEN, 0, OP_END};
        RunOnce(*stage.Get(), roseOff);
        run(600);
        EXPECT_EQ(dark(), 1);
        EXPECT_EQ(tints(false), 1);
        EXPECT_EQ(tints(true), 0);

        // The rose garden shown again and dropped: its tint fades out; then
        // the next set-up.
        static constexpr ScriptWord roseBlink[] = {
            OP_COMMAND1, CMD_SCENE_ROSEGARDEN, 1, OP_COMMAND1, CMD_SCENE_ROSEGARDEN, 0, OP_END};
        RunOnce(*stage.Get(), roseBlink);
        run(1);
        EXPECT_EQ(tints(true), 1);
        stage->LoadStageResources(10111);
        EXPECT_EQ(tints(false), 0);
        EXPECT_EQ(tints(true), 1);
        run(60);
        EXPECT_EQ(tints(true), 0);
        EXPECT_EQ(tints(false), 0);
    });
}

TEST(StageCommands, GotoReplacesTheRunningScriptInTheSameFrame) {
    InGame([] {
        App& app = *g_pApp;
        NewPlayer(CPlayer::STATE_PARKED);
        CHandle<CStage> stage = NewStage(kNoScriptCode);
        static constexpr ScriptWord jump[] = {OP_COMMAND0, CMD_WHITEOUT_UP, OP_COMMAND1,     CMD_GOTO,
                                              10200,       OP_COMMAND0,     CMD_WHITEOUT_UP, OP_END};
        app.nWhiteOut = 0;
        RunOnce(*stage.Get(), jump);
        EXPECT_EQ(app.nWhiteOut, 13); // the rest of the old script never ran
        EXPECT_EQ(app.nStartCode, 10200);
        // The continuation of 10200 began at once: its first wait of 60.
        EXPECT_EQ(stage->pScript, CStage::FindContinuationScript(10200) + 2);
        EXPECT_EQ(stage->nWait, 60);
        EXPECT_TRUE(stage->bValid);

        // A code without a continuation is recorded, and the script goes on.
        static constexpr ScriptWord nowhere[] = {OP_COMMAND1, CMD_GOTO,        12345,
                                                 OP_COMMAND0, CMD_WHITEOUT_UP, OP_END};
        RunOnce(*stage.Get(), nowhere);
        EXPECT_EQ(app.nStartCode, 12345);
        EXPECT_EQ(app.nWhiteOut, 26);
        EXPECT_FALSE(stage->bValid); // its OP_END ended the stage
    });
}

TEST(StageCommands, WaitForTheChildLeavesItsLoopOnceTheChildIsGone) {
    InGame([] {
        App& app = *g_pApp;
        NewPlayer(CPlayer::STATE_PARKED);
        CHandle<CStage> stage = NewStage(kNoScriptCode);
        static constexpr ScriptWord wait[] = {OP_LOOP, 0,           OP_COMMAND0, CMD_WAIT_CHILD,  OP_WAIT,
                                              1,       OP_LOOP_END, OP_COMMAND0, CMD_WHITEOUT_UP, OP_LOOP,
                                              0,       OP_WAIT,     1,           OP_LOOP_END,     OP_END};
        // No child ever set: on in the same frame.
        app.nWhiteOut = 0;
        RunOnce(*stage.Get(), wait);
        EXPECT_EQ(app.nWhiteOut, 13);

        // A dialogue as the child: the loop holds while it lives.
        app.nWhiteOut = 0;
        ASSERT_TRUE(stage->Command(CMD_DIALOGUE, 101, 0));
        CObj* child = stage->hChild.Get();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->nGroup, GROUP_EFFECT);
        RunOnce(*stage.Get(), wait);
        stage->Update();
        EXPECT_EQ(app.nWhiteOut, 0);
        child->Kill();
        stage->Update();
        EXPECT_EQ(app.nWhiteOut, 13);
        EXPECT_EQ(stage->hChild.Get(), nullptr); // released once dead
    });
}

TEST(StageCommands, BossCommandsWithoutBossesMakeNothingAndTheirWaitsEndAtOnce) {
    InGame([] {
        App& app = *g_pApp;
        NewPlayer(CPlayer::STATE_PARKED);
        CHandle<CStage> stage = NewStage(kNoScriptCode);
        const std::size_t enemies = app.objManager.GetGroup(GROUP_ENEMY).size();
        for (int boss = 0; boss < NUM_STAGE_BOSSES; ++boss) {
            SCOPED_TRACE(boss);
            const int base = 20001 + boss * 100;
            const ScriptWord script[] = {OP_COMMAND0, base,        OP_COMMAND1, base + 1,        2,
                                         OP_LOOP,     0,           OP_COMMAND0, base + 2,        OP_WAIT,
                                         1,           OP_LOOP_END, OP_COMMAND0, CMD_WHITEOUT_UP, OP_LOOP,
                                         0,           OP_WAIT,     1,           OP_LOOP_END,     OP_END};
            app.nWhiteOut = 0;
            RunOnce(*stage.Get(), script);
            EXPECT_EQ(app.nWhiteOut, 13);
            EXPECT_EQ(stage->hBoss[boss].Get(), nullptr);
        }
        EXPECT_TRUE(stage->Command(CMD_AYAME_SET_PARTNER, 0, 0));
        EXPECT_EQ(app.objManager.GetGroup(GROUP_ENEMY).size(), enemies);
    });
}

TEST(StageCommands, BossWaitsEndWhenTheBossIsIdleAgainOrGone) {
    InGame([] {
        App& app = *g_pApp;
        FakeBosses fakes;
        NewPlayer(CPlayer::STATE_PARKED);
        CHandle<CStage> stage = NewStage(kNoScriptCode);
        for (int boss = 0; boss < NUM_STAGE_BOSSES; ++boss) {
            SCOPED_TRACE(boss);
            const int base = 20001 + boss * 100;
            const int idle = boss == STAGE_BOSS_EXTRA ? 0 : 1;
            const ScriptWord script[] = {OP_COMMAND0, base,        OP_COMMAND1, base + 1,        3,
                                         OP_LOOP,     0,           OP_COMMAND0, base + 2,        OP_WAIT,
                                         1,           OP_LOOP_END, OP_COMMAND0, CMD_WHITEOUT_UP, OP_LOOP,
                                         0,           OP_WAIT,     1,           OP_LOOP_END,     OP_END};
            app.nWhiteOut = 0;
            RunOnce(*stage.Get(), script);
            auto* first = static_cast<FakeBoss*>(stage->hBoss[boss].Get());
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->nGroup, GROUP_ENEMY);
            EXPECT_EQ(first->states, std::vector<int>{3});
            stage->Update();
            EXPECT_EQ(app.nWhiteOut, 0); // busy: still waiting
            first->nMode = idle;
            stage->Update();
            EXPECT_EQ(app.nWhiteOut, 13);

            // A second boss of the kind: the first lives on in group 2 while
            // commands address the new one, whose death also ends the wait.
            app.nWhiteOut = 0;
            RunOnce(*stage.Get(), script);
            auto* second = static_cast<FakeBoss*>(stage->hBoss[boss].Get());
            ASSERT_NE(second, first);
            EXPECT_TRUE(first->bValid);
            EXPECT_EQ(first->states, std::vector<int>{3});
            second->Kill();
            stage->Update();
            EXPECT_EQ(app.nWhiteOut, 13);
            EXPECT_EQ(stage->hBoss[boss].Get(), nullptr);
            first->Kill();

            // A wait given while the boss is idle ends at once.
            ASSERT_TRUE(stage->Command(base, 0, 0));
            app.nWhiteOut = 0;
            const ScriptWord waitOnly[] = {OP_LOOP, 0,           OP_COMMAND0, base + 2,        OP_WAIT,
                                           1,       OP_LOOP_END, OP_COMMAND0, CMD_WHITEOUT_UP, OP_END};
            RunOnce(*stage.Get(), waitOnly);
            EXPECT_EQ(app.nWhiteOut, 13);
        }
        // The stage-3 boss's partner is the extra boss.
        ASSERT_TRUE(stage->Command(CMD_AYAME_SET_PARTNER, 0, 0));
        auto* ayame = static_cast<FakeBoss*>(stage->hBoss[STAGE_BOSS_AYAME].Get());
        EXPECT_EQ(ayame->hPartner.Get(), stage->hBoss[STAGE_BOSS_EXTRA].Get());
        EXPECT_NE(ayame->hPartner.Get(), nullptr);
    });
}

TEST(StageCommands, PlayerStatesAndThePlayerCheck) {
    InGame([] {
        App& app = *g_pApp;
        const std::pair<int, int> states[] = {{CMD_PLAYER_FREEZE, CPlayer::STATE_HELD},
                                              {CMD_PLAYER_RELEASE, CPlayer::STATE_GLIDE},
                                              {CMD_PLAYER_CENTER, CPlayer::STATE_PARKED},
                                              {CMD_PLAYER_START, CPlayer::STATE_ENTRY}};
        for (auto [command, state] : states) {
            CPlayer* player = NewPlayer(CPlayer::STATE_PLAY);
            CHandle<CStage> stage = NewStage(kNoScriptCode);
            EXPECT_TRUE(stage->Command(command, 0, 0));
            EXPECT_EQ(player->nState, state) << command;
        }

        struct Case {
            int state;
            int lives;
            bool inPlay;
        };
        const Case cases[] = {
            {CPlayer::STATE_ENTRY, 0, true},      {CPlayer::STATE_GLIDE, 0, true},
            {CPlayer::STATE_PLAY, 0, true},       {CPlayer::STATE_DYING, 2, true},
            {CPlayer::STATE_DYING, 0, false},     {CPlayer::STATE_FINAL, 0, false},
            {CPlayer::STATE_PARKED, 0, true},     {CPlayer::STATE_HELD, 0, true},
            {CPlayer::STATE_GAME_OVER, 0, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("state " + std::to_string(c.state) + " lives " + std::to_string(c.lives));
            CPlayer* player = NewPlayer(CPlayer::STATE_PLAY);
            player->nState = c.state;
            app.nLives = c.lives;
            CHandle<CStage> stage = NewStage(kNoScriptCode);
            EXPECT_EQ(stage->Command(CMD_CHECK_PLAYER, 0, 0), c.inPlay);
            EXPECT_EQ(stage->bValid, c.inPlay);
        }
        // No player, or a dead one.
        NewPlayer(CPlayer::STATE_PLAY)->Kill();
        CHandle<CStage> stage = NewStage(kNoScriptCode);
        EXPECT_FALSE(stage->Command(CMD_CHECK_PLAYER, 0, 0));
        g_hPlayer.Release();
        stage = NewStage(kNoScriptCode);
        EXPECT_FALSE(stage->Command(CMD_CHECK_PLAYER, 0, 0));
        EXPECT_TRUE(stage->Command(CMD_PLAYER_START, 0, 0)); // no player: nothing to steer
        stage = NewStage(kNoScriptCode);
        // Unknown numbers do nothing and answer true; the end answers false.
        EXPECT_TRUE(stage->Command(10002, 0, 0));
        EXPECT_TRUE(stage->bValid);
        EXPECT_FALSE(stage->Command(CMD_END, 0, 0));
        EXPECT_FALSE(stage->bValid);
    });
}

TEST(StageCommands, WhiteOutScoreMusicAndTheStageClear) {
    InGame([] {
        App& app = *g_pApp;
        NewPlayer(CPlayer::STATE_PARKED);
        CHandle<CStage> stage = NewStage(kNoScriptCode);
        app.nWhiteOut = 0;
        for (int i = 0; i < 19; ++i)
            stage->Command(CMD_WHITEOUT_UP, 0, 0);
        EXPECT_EQ(app.nWhiteOut, 247);
        stage->Command(CMD_WHITEOUT_UP, 0, 0);
        EXPECT_EQ(app.nWhiteOut, 255);
        for (int i = 0; i < 256; ++i)
            stage->Command(CMD_WHITEOUT_DOWN, 0, 0);
        EXPECT_EQ(app.nWhiteOut, 0);

        for (bool normal : {true, false}) {
            app.bNormalMode = normal;
            app.nScore = 1234;
            stage->Command(CMD_PRACTICE_SCORE, 0, 0);
            EXPECT_EQ(app.nScore, normal ? 1234 : 0);
        }
        app.bNormalMode = true;

        stage->Command(CMD_BGM_PLAY, 8, 0);
        EXPECT_EQ(app.musicManager.GetCurrent(), 8);
        stage->Command(CMD_BGM_FADE, 0, 0);
        EXPECT_FLOAT_EQ(app.musicManager.GetFadeStep(), 2.0f);

        EXPECT_FALSE(stage->IsFinished());
        stage->Command(CMD_STAGE_CLEAR, 0, 0);
        EXPECT_TRUE(stage->IsFinished());

        const int before = CountInGroup<CFadeSprite>(GROUP_EFFECT);
        stage->Command(CMD_STAGE_BANNER, 0, 0);
        EXPECT_EQ(CountInGroup<CFadeSprite>(GROUP_EFFECT,
                                            [](const CFadeSprite& s) {
                                                return s.nSeq == 204 && s.nHold == 120 && s.fX == 320.0f &&
                                                       s.fY == 240.0f && s.nLayer == 6;
                                            }),
                  1);
        EXPECT_EQ(CountInGroup<CFadeSprite>(GROUP_EFFECT), before + 1);
    });
}

TEST(StageCommands, LastSceneBackdropPictureCaptionAndChange) {
    InGame([] {
        App& app = *g_pApp;
        NewPlayer(CPlayer::STATE_PARKED);
        CHandle<CStage> stage = NewStage(kNoScriptCode);
        stage->Command(CMD_LAST_SCENE, 0, 0);
        EXPECT_EQ(CountInGroup<CFadeSprite>(GROUP_EFFECT,
                                            [](const CFadeSprite& s) {
                                                return s.nSeq == 152 && s.nHold == 0 && s.nLayer == 0 &&
                                                       s.fY == 230.0f;
                                            }),
                  1);
        auto* picture = dynamic_cast<CLastScenePicture*>(stage->hLastScene.Get());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->nGroup, GROUP_EFFECT);
        EXPECT_EQ(picture->nSeq, 36);

        int sparkles = 0;
        for (int t = 0; t < 800; ++t) {
            const int before =
                CountInGroup<CParticle>(GROUP_EFFECT, [](const CParticle& p) { return p.nSeq == 163; });
            const bool caption = CountInGroup<CFadeSprite>(
                                     GROUP_EFFECT, [](const CFadeSprite& s) { return s.nSeq == 149; }) > 0;
            EXPECT_EQ(caption, t > 670) << t;
            picture->Update();
            if (CountInGroup<CParticle>(GROUP_EFFECT, [](const CParticle& p) { return p.nSeq == 163; }) >
                before)
                ++sparkles;
            if (t == 670) {
                EXPECT_TRUE(app.soundManager.GetSlot(9).bRequest);
                EXPECT_TRUE(app.soundManager.GetSlot(9).bForce);
            }
        }
        EXPECT_EQ(sparkles, 680);
        // It sank onto its shadow over 80 updates.
        EXPECT_FLOAT_EQ(picture->fShadowOffset, 3.0f);

        // The picture over its translucent shadow (sprite 36, table 5 in the
        // stage-3 set); after the change the other picture alone.
        const std::size_t shadows = BatchColours(1, 5).size(), pictures = BatchColours(3, 5).size();
        picture->Draw();
        EXPECT_EQ(BatchColours(1, 5).size(), shadows + 6);
        EXPECT_EQ(BatchColours(1, 5).back(), 0x50000000u);
        EXPECT_EQ(BatchColours(3, 5).size(), pictures + 6);
        EXPECT_EQ(BatchColours(3, 5).back(), 0xFFFFFFFFu);

        stage->Command(CMD_LAST_SCENE_CHANGE, 0, 0);
        EXPECT_EQ(picture->nSeq, 37);
        picture->Draw();
        EXPECT_EQ(BatchColours(1, 5).size(), shadows + 6);
        EXPECT_EQ(BatchColours(3, 5).size(), pictures + 12);
    });
}

TEST(StageCommands, GustShowsPetalsFor89FramesThickeningOverTheLast30) {
    InGame([] {
        App& app = *g_pApp;
        NewPlayer(CPlayer::STATE_PARKED);
        CHandle<CStage> stage = NewStage(kNoScriptCode);
        stage->Command(CMD_GUST, 0, 0);
        CGustEffect* gust = nullptr;
        for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT))
            if (auto* g = dynamic_cast<CGustEffect*>(h.Get())) gust = g;
        ASSERT_NE(gust, nullptr);
        auto petals = [] {
            return CountInGroup<CSpinParticle>(GROUP_EFFECT, [](const CSpinParticle& p) {
                return p.nSeq >= 141 && p.nSeq <= 145 && p.nLayer == 4 && !p.bAdditive;
            });
        };
        int total = 0;
        for (int u = 1; u <= 90; ++u) {
            const int before = petals();
            gust->Update();
            const int made = petals() - before;
            total += made;
            if (u <= 60) {
                EXPECT_EQ(made, 1) << u;
            } else if (u < 90) {
                EXPECT_TRUE(made >= 1 && made <= u - 60) << u;
            } else {
                EXPECT_EQ(made, 0);
            }
            if (u == 30) {
                EXPECT_TRUE(app.soundManager.GetSlot(23).bRequest && app.soundManager.GetSlot(23).bForce);
            }
            EXPECT_EQ(gust->bValid, u < 90) << u;
        }
        EXPECT_GT(total, 89);
        // The petals fly away from (320, 380).
        for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT)) {
            auto* p = dynamic_cast<CSpinParticle*>(h.Get());
            if (!p) continue;
            EXPECT_GE(p->fX, 130.0f);
            EXPECT_LT(p->fX, 510.0f);
            if (p->fVX != 0.0f) {
                EXPECT_EQ(p->fVX > 0.0f, p->fX > 320.0f);
            }
        }
    });
}

// --- The field tint ---------------------------------------------------------

TEST(FieldTint, ConstructionClampsFadesAndHold) {
    InGame([] {
        CFieldTint t(128, 1, 2, 3, 0, 0, -5);
        EXPECT_EQ(t.nFadeIn, 1);
        EXPECT_EQ(t.nFadeOut, 1);
        EXPECT_EQ(t.nHold, 0);
        EXPECT_EQ(t.nSeq, 230);
        EXPECT_FALSE(t.bCollide);
        EXPECT_EQ(t.fLevel, 0.0f);
        t.Update();
        EXPECT_EQ(t.fLevel, 1.0f); // full on its first update
        t.Vanish();
        t.Update();
        EXPECT_FALSE(t.bValid); // and gone on the first one after Vanish
    });
}

TEST(FieldTint, LevelsOfFadeInHoldAndFadeOut) {
    InGame([] {
        // Fade-out 255: 254/255 on the next update, killed on the 255th.
        CFieldTint forest(128, 0, 0, 0, 1, 255, 0);
        for (int i = 0; i < 1000; ++i)
            forest.Update();
        EXPECT_EQ(forest.fLevel, 1.0f);
        forest.Vanish();
        forest.Vanish(); // the second call changes nothing
        forest.Update();
        EXPECT_FLOAT_EQ(forest.fLevel, 254.0f / 255.0f);
        for (int i = 2; i < 255; ++i)
            forest.Update();
        EXPECT_TRUE(forest.bValid);
        EXPECT_FLOAT_EQ(forest.fLevel, 1.0f / 255.0f);
        forest.Update();
        EXPECT_FALSE(forest.bValid);

        // Fade-in 4, hold 6, fade-out 2.
        CFieldTint timed(100, 0, 0, 0, 4, 2, 6);
        const float levels[] = {0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 0.5f};
        for (float l : levels) {
            timed.Update();
            EXPECT_FLOAT_EQ(timed.fLevel, l);
        }
        EXPECT_TRUE(timed.bVanishing);
        timed.Update();
        EXPECT_FALSE(timed.bValid);
    });
}

TEST(FieldTint, PlacedOverTheFieldAndDrawnOnlyAtEffectsLevel2) {
    InGame([] {
        App& app = *g_pApp;
        struct Case {
            int left;
            float x, scaleX;
        };
        const Case cases[] = {{120, 116.0f, 1.0f}, {200, 116.0f, 1.0f}, {119, -4.0f, 1.6f}, {0, -4.0f, 1.6f}};
        for (const Case& c : cases) {
            app.nFieldLeft = c.left;
            CFieldTint t(160, 32, 0, 0, 1, 60, 0);
            t.Update();
            EXPECT_EQ(t.fX, c.x) << c.left;
            EXPECT_EQ(t.fY, -4.0f);
            EXPECT_EQ(t.fScaleX, c.scaleX);
            EXPECT_EQ(t.fScaleY, 1.0f);
        }
        app.nFieldLeft = 120;
        // Sprite 230 lives in table 2; the tint draws it on layer 1 with its
        // colour scaled by the level, and nothing below effects level 2.
        CFieldTint rose(160, 32, 0, 0, 1, 60, 0);
        rose.Update();
        for (int level = 0; level <= 2; ++level) {
            app.nEffectLevel = level;
            const std::vector<std::uint32_t> before = BatchColours(1, 2);
            rose.Draw();
            std::vector<std::uint32_t> drawn = BatchColours(1, 2);
            drawn.erase(drawn.begin(), drawn.begin() + static_cast<std::ptrdiff_t>(before.size()));
            EXPECT_EQ(drawn,
                      level < 2 ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>(6, 0xA0200000u));
        }
        rose.Vanish();
        rose.Update(); // 59/60: 157.33 and 31.47, truncated
        const std::size_t before = BatchColours(1, 2).size();
        rose.Draw();
        const std::vector<std::uint32_t> drawn = BatchColours(1, 2);
        ASSERT_EQ(drawn.size(), before + 6);
        EXPECT_EQ(drawn.back(), 0x9D1F0000u);
    });
}

// --- A whole game -----------------------------------------------------------

// The play scene's frame in small: the player and the stage in their groups,
// every group updated and drawn, the stage polled for its end.
// A stage that notes every position it moves to, also several in one frame.
class RecordingStage : public CStage {
public:
    std::vector<int>* pCodes = nullptr;
    bool Command(int id, int a, int b) override {
        if (id == CMD_GOTO && pCodes) pCodes->push_back(a);
        return CStage::Command(id, a, b);
    }
};

// What a game played from a start position did.
struct GameRun {
    std::vector<int> codes; // positions moved to, in order
    bool bFinished = false;
    bool bStopped = false; // the harness's safety stop ended it
    int nFrames = 0;
    int nMaxWhiteOut = 0;
    int nEndWhiteOut = -1;
};

// The play scene's frame in small: the player (invincible) and the stage in
// their groups, every group updated and drawn, the game over once the stage
// is finished or gone.
class StageRunScene : public CGameScene {
public:
    int nStartCode = 10111;
    GameRun* pRun = nullptr;
    std::function<void(CStage&, std::vector<CHandle<CGameObj>>& kept)> onMove;
    CHandle<CStage> hStage;
    // Objects the test looks at after the game has moved on; they go with
    // the scene, while the game's engine still runs.
    std::vector<CHandle<CGameObj>> kept;

    void Init() override {
        const char* names[] = {"system", "system2", "system3", "table1"};
        for (int t = 0; t < 4; ++t) {
            const std::string name = names[t];
            g_pApp->spriteManager.LoadSpriteTable(t, "data\\sprite.qim", name.c_str(), true,
                                                  ("data\\" + name + ".spd").c_str());
        }
        App& app = *g_pApp;
        app.nFieldTop = 0;
        app.nFieldBottom = 480;
        app.bInvincible = true;
        NewPlayer(CPlayer::STATE_PARKED);
        app.nStartCode = nStartCode;
        auto* stage = new RecordingStage;
        stage->pCodes = &pRun->codes;
        hStage = CHandle<CStage>(stage);
        app.objManager.AddHandle(hStage, GROUP_EFFECT);
        if (onMove) onMove(*stage, kept);
    }
    void Update() override {
        App& app = *g_pApp;
        const std::size_t moves = pRun->codes.size();
        app.objManager.UpdateAll();
        app.objManager.Sweep();
        ++pRun->nFrames;
        pRun->nMaxWhiteOut = std::max(pRun->nMaxWhiteOut, app.nWhiteOut);
        if (onMove && pRun->codes.size() != moves) onMove(*hStage.Get(), kept);
        if (hStage->IsFinished() || !hStage->bValid) {
            pRun->bFinished = hStage->IsFinished();
            pRun->nEndWhiteOut = app.nWhiteOut;
            RequestExit();
        }
    }
    void Draw() override {
        if (BeginRender()) {
            g_pApp->objManager.DrawAll();
            g_pApp->spriteManager.Render();
            EndRender();
        }
        PresentFrame();
    }
};

// Plays from a start position with an invincible bot (the real waves, the
// bosses only when a test installs them), until the stage clear.
GameRun PlayFrom(int code, std::function<void(CStage&, std::vector<CHandle<CGameObj>>&)> onMove = nullptr) {
    GameRun run;
    harness::Options options;
    options.nMaxFrames = 60000;
    // A bot: both buttons held (firing, balloons hurried), under the first
    // enemy of group 2.
    options.afterFrame = [](App& app, int) {
        harness::MouseInput& m = harness::Mouse();
        m.buttons = 3;
        m.nY = 420;
        for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_ENEMY)) {
            auto* e = dynamic_cast<CGameObj*>(h.Get());
            if (e && e->bValid && e->fY > 0.0f && e->fY < 400.0f) {
                m.nX = static_cast<int>(e->fX);
                break;
            }
        }
    };
    options.makeFactory = [&] {
        struct Factory : CGameSceneFactory {
            int code = 0;
            GameRun* pRun = nullptr;
            std::function<void(CStage&, std::vector<CHandle<CGameObj>>&)> onMove;
            CGameScene* Create(int id) override {
                if (id != SCENE_LOGO) return nullptr;
                auto* s = new StageRunScene;
                s->nStartCode = code;
                s->pRun = pRun;
                s->onMove = onMove;
                return s;
            }
        };
        auto* f = new Factory;
        f->code = code;
        f->pRun = &run;
        f->onMove = onMove;
        return f;
    };
    run.bStopped = harness::Run(options).bStopped;
    return run;
}

TEST(StageRun, From10111ThroughEveryPositionToTheStageClear) {
    bool swappedToStage2 = false, swappedToStage3 = false;
    // At each move: the stage-1 forest is killed at the move to stage 2, the
    // church at the move to stage 3, with the music slots of each stage.
    const GameRun run = PlayFrom(10111, [&](CStage& stage, std::vector<CHandle<CGameObj>>& kept) {
        App& app = *g_pApp;
        if (kept.empty()) kept = {stage.hForest, CHandle<CGameObj>()};
        if (app.nStartCode == 10211 && !kept[1].Get()) {
            swappedToStage2 = !kept[0]->bValid && stage.hChurch.Get() && !stage.hForest.Get() &&
                              app.musicManager.GetTrack(1) == nullptr &&
                              app.musicManager.GetTrack(4) != nullptr;
            kept[1] = stage.hChurch;
        }
        if (app.nStartCode == 10311)
            swappedToStage3 = kept[1].Get() && !kept[1]->bValid && !stage.hChurch.Get() &&
                              stage.hStairs.Get() && app.musicManager.GetTrack(4) == nullptr &&
                              app.musicManager.GetTrack(12) != nullptr;
    });
    EXPECT_FALSE(run.bStopped);
    EXPECT_TRUE(run.bFinished);
    EXPECT_EQ(run.codes, kChain);
    EXPECT_TRUE(swappedToStage2);
    EXPECT_TRUE(swappedToStage3);
    EXPECT_GT(run.nFrames, 10000); // every wait was waited
    // The white-outs went up to full white and came back down.
    EXPECT_EQ(run.nMaxWhiteOut, 255);
    EXPECT_EQ(run.nEndWhiteOut, 0);
}

TEST(StageRun, FromOtherStartPositionsOnToTheStageClear) {
    for (int code : {10131, 10134, 10200, 10222, 10241, 10244, 10300, 10321, 10325, 10331}) {
        SCOPED_TRACE("code " + std::to_string(code));
        const GameRun run = PlayFrom(code);
        EXPECT_FALSE(run.bStopped);
        EXPECT_TRUE(run.bFinished);
        // The banner positions play on from the position after the banner.
        const int first = code == 10200 || code == 10300 ? code + 11 : code;
        const std::vector<int> suffix(std::find(kChain.begin(), kChain.end(), first), kChain.end());
        EXPECT_EQ(run.codes, suffix);
        EXPECT_EQ(run.nEndWhiteOut, 0);
    }
}

TEST(StageRun, WithStandInBossesEveryBossGetsItsStatesInOrderAndEveryWaitWaits) {
    const int plainFrames = PlayFrom(10111).nFrames;
    FakeBosses bosses(40);
    CScriptObj* partner = nullptr;
    CScriptObj* extra = nullptr;
    const GameRun run = PlayFrom(10111, [&](CStage& stage, std::vector<CHandle<CGameObj>>&) {
        if (g_pApp->nStartCode == 10328) {
            auto* ayame = static_cast<FakeBoss*>(stage.hBoss[STAGE_BOSS_AYAME].Get());
            partner = ayame ? ayame->hPartner.Get() : nullptr;
            extra = stage.hBoss[STAGE_BOSS_EXTRA].Get();
        }
    });
    EXPECT_FALSE(run.bStopped);
    EXPECT_TRUE(run.bFinished);
    EXPECT_EQ(run.codes, kChain);
    const std::vector<int> expected[NUM_STAGE_BOSSES] = {
        {2, 3, 4, 5, 6, 5, 6},                       // two of the first boss: 10121 and 10134
        {2, 3, 4, 5, 6, 7, 8},                       //
        {2, 3, 4, 5, 6, 7, 8, 8, 9, 11, 10, 11},     // three: 10221, 10231, 10244
        {9, 4, 3, 5, 6, 7, 8, 10, 11},               //
        {2, 6, 11, 12, 13, 14, 4, 17, 6, 5, 18, 99}, // the last kind leaves
        {1, 3, 4, 2},
    };
    for (int i = 0; i < NUM_STAGE_BOSSES; ++i)
        EXPECT_EQ(bosses.log[i], expected[i]) << "boss " << i;
    EXPECT_NE(partner, nullptr);
    EXPECT_EQ(partner, extra);
    // Each boss wait waited for its boss: 40 frames a wait, at least 20 waits.
    EXPECT_GT(run.nFrames, plainFrames + 20 * 40);
}

} // namespace
