// Small helpers saku's character, forms and bullets share.
#pragma once

#include "engine/core/angle.h"
#include "game/bosses/common/boss_form.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/player.h"

#include <cstdint>

namespace saku_shared {

inline constexpr int kSoundLevelUp = 3; // bigcross_levelup
inline constexpr int kSoundShoot3 = 19;
inline constexpr int kSoundLaser = 20;
inline constexpr int kSoundKatana = 29;
inline constexpr int kSoundAlarm = 30;

inline App& TheApp() {
    return *g_pApp;
}

inline int Below(int n) {
    return static_cast<int>(TheApp().random.NextBelow(static_cast<std::uint32_t>(n)));
}

inline std::uint32_t Next() {
    return TheApp().random.Next();
}

inline void Play(int id) {
    TheApp().soundManager.RequestPlay(id, true);
}

inline void AddEffect(CObj* object) {
    TheApp().objManager.AddObject(object, GROUP_EFFECT);
}

inline CGameObj* LiveObject(const CHandle<CObj>& h) {
    CObj* o = h.Get();
    return (o && o->bValid) ? static_cast<CGameObj*>(o) : nullptr;
}

// The player while it exists; the bosses aim at it.
inline const CGameObj* Player() {
    const CGameObj* p = g_hPlayer.Get();
    return (p && p->bValid) ? p : nullptr;
}

// Width and height of frame 0 of a sequence; 0 when it has none.
inline void ElementSize(int sequence, std::int32_t& w, std::int32_t& h) {
    const CSpriteElement* e = TheApp().spriteManager.GetElement(sequence, 0);
    w = e ? e->nWidth : 0;
    h = e ? e->nHeight : 0;
}

} // namespace saku_shared
