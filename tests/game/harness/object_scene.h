// A scene for tests of the game's objects: it loads the sprite tables a test
// names, runs the test's set-up once, then every frame updates all objects,
// hands the frame number to the test's step (false ends the run) and sweeps,
// and draws with an optional check between the objects' draw calls and the
// sprite render. Scene 0 of the factory is this scene.
#pragma once

#include "engine/graphics/render.h"
#include "tests/game/harness/harness.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

struct SpriteSheet {
    int nTable;
    std::string name; // loads data\<name>.spd from data\sprite.qim
};

// The four tables every object test draws from.
inline std::vector<SpriteSheet> CommonSheets() {
    return {{0, "system"}, {1, "system2"}, {2, "system3"}, {3, "table1"}};
}

class ObjectScene : public CGameScene {
public:
    static std::vector<SpriteSheet>& Sheets() {
        static std::vector<SpriteSheet> sheets = CommonSheets();
        return sheets;
    }
    static std::function<void()>& SetUp() {
        static std::function<void()> f;
        return f;
    }
    static std::function<bool(int)>& Step() {
        static std::function<bool(int)> f;
        return f;
    }
    static std::function<void()>& DrawCheck() {
        static std::function<void()> f;
        return f;
    }
    // Back to the common tables and no callbacks, for the next run.
    static void Reset() {
        Sheets() = CommonSheets();
        SetUp() = nullptr;
        Step() = nullptr;
        DrawCheck() = nullptr;
    }

    void Init() override {
        for (const SpriteSheet& s : Sheets()) {
            const std::string spd = "data\\" + s.name + ".spd";
            g_pApp->spriteManager.LoadSpriteTable(s.nTable, "data\\sprite.qim", s.name.c_str(), true,
                                                  spd.c_str());
        }
        if (SetUp()) SetUp()();
    }
    void Update() override {
        g_pApp->objManager.UpdateAll();
        if (!Step()(++nFrame)) RequestExit();
        g_pApp->objManager.Sweep();
    }
    void Draw() override {
        if (BeginRender()) {
            g_pApp->objManager.DrawAll();
            if (DrawCheck()) DrawCheck()();
            g_pApp->spriteManager.Render();
            EndRender();
        }
        PresentFrame();
    }
    int nFrame = 0;
};

class ObjectSceneFactory : public CGameSceneFactory {
public:
    CGameScene* Create(int id) override { return id == SCENE_LOGO ? new ObjectScene : nullptr; }
};

// Runs the game on ObjectScene with the given set-up and step until the step
// says stop or nMaxFrames pass (the result's bStopped), then resets the scene.
inline Result RunObjects(std::function<void()> setUp, std::function<bool(int)> step, int nMaxFrames = 5000) {
    ObjectScene::SetUp() = std::move(setUp);
    ObjectScene::Step() = std::move(step);
    Options options;
    options.makeFactory = [] { return new ObjectSceneFactory; };
    options.nMaxFrames = nMaxFrames;
    const Result result = Run(options);
    ObjectScene::Reset();
    return result;
}

// Runs body once, in the first frame after the game's start is done (the
// sheets and the sound effects loaded), inside the running game; with
// clearField the field is then emptied and the player handle dropped. Returns
// whether the body ran.
inline bool RunOnce(std::function<void()> body, bool clearField = true) {
    bool ran = false;
    RunObjects(nullptr, [&](int) {
        if (!g_pApp->bStarted) return true; // the first frame: the start goes on after it
        body();
        ran = true;
        if (clearField) {
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
            g_hPlayer.Release();
        }
        return false;
    });
    return ran;
}

} // namespace harness
