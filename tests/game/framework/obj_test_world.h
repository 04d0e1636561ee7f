// A stand-in for the running game in object-model tests: one 7-group object
// manager, sprite elements per sequence and frame, a player and the collected
// debugger output, behind the functions of game_world.h.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/game_world.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct ObjTestWorld {
    std::unique_ptr<CObjManager> manager = std::make_unique<CObjManager>(NUM_GROUPS);
    std::map<int, std::vector<CSpriteElement>> sequences; // frame i of sequence s shows sequences[s][i]
    CGameObj* player = nullptr;
    std::string debugText;
    int debugWrites = 0; // calls of OutputDebugText

    // A fresh world (the old manager kills, sweeps and frees its objects).
    static ObjTestWorld& Reset();
    static ObjTestWorld& Get();
};

#include <functional>

// A game object that counts its instances and records what happens to it.
class TestObj : public CGameObj {
public:
    static inline int live = 0;
    int updates = 0;
    int draws = 0;
    std::vector<std::int32_t> hitBy; // nID of every object OnHit reported, in order
    std::function<void(TestObj&)> onUpdate;
    std::function<void(TestObj&, CGameObj&)> onHit;
    std::vector<std::string>* log = nullptr; // shared record of events, when given
    std::string name;

    explicit TestObj(std::string objName = {}) : name(std::move(objName)) { ++live; }
    ~TestObj() override { --live; }

    void Update() override {
        ++updates;
        if (log) log->push_back("update " + name);
        if (onUpdate) onUpdate(*this);
    }
    void Draw() override {
        ++draws;
        if (log) log->push_back("draw " + name);
    }
    void OnHit(CGameObj& other) override {
        hitBy.push_back(other.nID);
        if (log) log->push_back("hit " + name);
        if (onHit) onHit(*this, other);
    }
};
