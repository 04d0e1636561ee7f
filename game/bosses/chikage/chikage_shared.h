// Small helpers chikage's character, forms and bullets share.
#pragma once

#include "game/framework/app.h"
#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
#include "game/framework/obj_manager.h"
#include "game/play/bullet.h"

#include <cstdint>

namespace chikage_shared {

inline int Below(unsigned n) {
    return static_cast<int>(g_pApp->random.NextBelow(n));
}

inline std::uint32_t Next() {
    return g_pApp->random.Next();
}

inline void Play(int id, bool force = true) {
    g_pApp->soundManager.RequestPlay(id, force);
}

inline void AddEffect(CObj* o) {
    g_pApp->objManager.AddObject(o, GROUP_EFFECT);
}

template <class T> bool Alive(const CHandle<T>& h) {
    return h.Get() && h.Get()->bValid;
}

// Puts a new object into a group and keeps a counted handle to it.
template <class H, class T> void AddKept(H& handle, T* object, int group) {
    CHandle<T> h(object);
    g_pApp->objManager.AddHandle(h, group);
    handle = h;
}

inline bool OutsideField(float x, float y, float mx, float my) {
    const App& a = *g_pApp;
    return x < static_cast<float>(a.nFieldLeft) - mx || x >= static_cast<float>(a.nFieldRight) + mx ||
           y < static_cast<float>(a.nFieldTop) - my || y >= static_cast<float>(a.nFieldBottom) + my;
}

// Break-up sparks flying apart at random.
inline void ScatterSparks(float x, float y, int count, float scale, float step) {
    for (int i = 0; i < count; ++i) {
        const float vx = static_cast<float>(Below(21) - 10) / 3.0f;
        const float vy = static_cast<float>(Below(21) - 10) / 3.0f;
        SpawnBreakSpark(x, y, vx, vy, scale, step);
    }
}

} // namespace chikage_shared
