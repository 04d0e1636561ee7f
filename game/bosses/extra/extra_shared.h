// Small helpers the extra enemy, its forms and their bullets share.
#pragma once

#include "game/framework/app.h"
#include "game/framework/obj_manager.h"

namespace extra_shared {

inline int R(unsigned n) {
    return static_cast<int>(g_pApp->random.NextBelow(n));
}

inline int RandomAngle() {
    return static_cast<int>(g_pApp->random.Next() & 0xffff);
}

inline void Sound(int id) {
    g_pApp->soundManager.RequestPlay(id, true);
}

inline void AddEffect(CObj* obj) {
    g_pApp->objManager.AddObject(obj, GROUP_EFFECT);
}

} // namespace extra_shared
