// Small helpers ayame's attack forms and their bullets share.
#pragma once

#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"
#include "game/framework/sprite_manager.h"

#include <cstdint>

namespace ayame_shared {

// Next() mod n (0 for n 0).
inline int Rand(int n) {
    return static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(n)));
}

inline float RandF(int n) {
    return static_cast<float>(Rand(n));
}

inline void AddEffect(CObj* obj) {
    g_pApp->objManager.AddObject(obj, GROUP_EFFECT);
}

inline void ElementSize(int seq, std::int32_t& w, std::int32_t& h) {
    const CSpriteElement* e = g_pApp->spriteManager.GetElement(seq, 0);
    w = e ? e->nWidth : 0;
    h = e ? e->nHeight : 0;
}

// Outside [left - w, right + w) x [top - h, bottom + h).
inline bool LeftField(float x, float y, float w, float h) {
    const App& app = *g_pApp;
    return x < static_cast<float>(app.nFieldLeft) - w || x >= static_cast<float>(app.nFieldRight) + w ||
           y < static_cast<float>(app.nFieldTop) - h || y >= static_cast<float>(app.nFieldBottom) + h;
}

} // namespace ayame_shared
