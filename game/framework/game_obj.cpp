#include "game/framework/game_obj.h"

#include "game/framework/game_world.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Truncation toward zero to a 32-bit integer, held to the int32 range (and 0
// for NaN) so far-away objects never reach undefined conversions.
std::int64_t TruncToInt32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483648LL;
    return static_cast<std::int32_t>(v);
}

std::uint64_t Square(std::int64_t v) {
    const std::uint64_t m = static_cast<std::uint64_t>(v < 0 ? -v : v);
    return m * m;
}

} // namespace

bool CGameObj::HitTest(CGameObj&) {
    return false;
}

void CGameObj::OnHit(CGameObj&) {}

void CGameObj::Erase() {}

void CGameObj::Vanish() {
    Kill();
}

void CGameObj::UpdateHitCircles() {
    if (!bCollide) return;
    const CSpriteElement* element = GetSpriteElement(nSeq, nFrame);
    if (!element) {
        hitCircles.nCount = 0;
        return;
    }
    element->hitCircles.Transform(fX, fY, nAngle, fScaleX, fScaleY, hitCircles);
}

void CGameObj::UpdateHitCirclesFrom(const CHitCircleSet& offsets) {
    if (!bCollide) return;
    offsets.Transform(fX, fY, nAngle, fScaleX, fScaleY, hitCircles);
}

// Squares and their sum in 64 bits: the same answers as 32-bit arithmetic
// wherever that does not overflow, and no false hits where it would.
bool CGameObj::CirclesTouch(const CHitCircleSet& a, const CHitCircleSet& b) {
    const int countA = std::clamp<int>(a.nCount, 0, CHitCircleSet::kMaxCircles);
    const int countB = std::clamp<int>(b.nCount, 0, CHitCircleSet::kMaxCircles);
    for (int i = 0; i < countA; ++i) {
        const CHitCircle& o = a.circle[i];
        for (int j = 0; j < countB; ++j) {
            const CHitCircle& t = b.circle[j];
            const std::int64_t dx = TruncToInt32(t.fX - o.fX);
            const std::int64_t dy = TruncToInt32(t.fY - o.fY);
            const std::int64_t rr = TruncToInt32(o.fR + t.fR);
            if (Square(dx) + Square(dy) <= Square(rr)) return true;
        }
    }
    return false;
}

bool CGameObj::CollideWithGroup(int group) {
    if (!bCollide || !bValid) return false;
    CObjList& list = GetObjManager().GetGroup(group);
    bool result = false;
    // The end is compared anew at every step: objects appended during the
    // walk are tested too.
    for (auto it = list.begin(); it != list.end(); ++it) {
        CObj* entry = it->Get();
        if (!entry || !entry->bValid || entry == this) continue;
        auto* other = dynamic_cast<CGameObj*>(entry);
        if (!other || !other->bCollide) continue;

        bool hit = false;
        if (other->nHitKind == HITKIND_CUSTOM)
            hit = other->HitTest(*this);
        else if (other->nHitKind == HITKIND_CIRCLES && nHitKind == HITKIND_CIRCLES)
            hit = CirclesTouch(other->hitCircles, hitCircles);

        if (hit) {
            OnHit(*other);
            other->OnHit(*this);
            result = true;
        }
        if (!bValid) break;
    }
    return result;
}

void CGameObj::Collide() {
    switch (nGroup) {
    case GROUP_PLAYER_SHOT:
        CollideWithGroup(GROUP_ENEMY);
        break;
    case GROUP_PLAYER:
        CollideWithGroup(GROUP_ITEM);
        CollideWithGroup(GROUP_ENEMY_BULLET);
        CollideWithGroup(GROUP_ENEMY);
        break;
    default:
        break;
    }
}
