#include "tests/game/framework/obj_test_world.h"

#include "engine/core/angle.h"

namespace {
std::unique_ptr<ObjTestWorld> g_world;
}

ObjTestWorld& ObjTestWorld::Reset() {
    InitAngleTables();
    g_world.reset();
    g_world = std::make_unique<ObjTestWorld>();
    return *g_world;
}

ObjTestWorld& ObjTestWorld::Get() {
    if (!g_world) return Reset();
    return *g_world;
}

CObjManager& GetObjManager() {
    return *ObjTestWorld::Get().manager;
}

const CSpriteElement* GetSpriteElement(int nSeq, int nFrame) {
    auto& sequences = ObjTestWorld::Get().sequences;
    auto it = sequences.find(nSeq);
    if (it == sequences.end() || nFrame < 0 || nFrame >= static_cast<int>(it->second.size())) return nullptr;
    return &it->second[static_cast<std::size_t>(nFrame)];
}

CGameObj* GetPlayerObj() {
    return ObjTestWorld::Get().player;
}

void OutputDebugText(const std::string& text) {
    ObjTestWorld::Get().debugText += text;
    ++ObjTestWorld::Get().debugWrites;
}
