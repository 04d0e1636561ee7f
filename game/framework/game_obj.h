// The base of every visible or collidable game object: position, angle,
// scale, the sprite it shows and its hit circles, with the circle collision
// test between one object and a whole object group.
#pragma once

#include "game/framework/hit_circle.h"
#include "game/framework/obj.h"

#include <cstdint>

// Collision kinds (CGameObj::nHitKind).
enum HitKind : int {
    HITKIND_CIRCLES = 0, // hit circles against hit circles
    HITKIND_NEVER = 1,   // never hit, never hits
    HITKIND_CUSTOM = 2,  // HitTest decides when this object is the one tested against
};

class CGameObj : public CObj {
public:
    float fX = 0.0f; // centre in screen pixels, y down
    float fY = 0.0f;
    std::int32_t nAngle = 0; // drawing and hit-circle rotation, 65536 to the turn
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    std::int32_t nSeq = 0;   // sprite sequence shown
    std::int32_t nFrame = 0; // frame of nSeq; -1 once a one-shot sequence has ended
    bool bCollide = false;   // takes part in collisions (both sides of a test need it)
    std::int32_t nHitKind = HITKIND_CIRCLES;
    CHitCircleSet hitCircles; // screen circles of the current frame

    CGameObj() = default;

    // Added after the operations of CObj, in this order.
    virtual bool HitTest(CGameObj& other); // false
    virtual void OnHit(CGameObj& other);   // nothing
    virtual void Erase();                  // group-wide erase request: nothing
    virtual void Vanish();                 // Kill

    // When collidable: the circles of the shown element (sequence nSeq, frame
    // nFrame) placed at the object's position, angle and scale; no circles
    // when there is no such element.
    void UpdateHitCircles();
    // The same from a given set of offsets.
    void UpdateHitCirclesFrom(const CHitCircleSet& offsets);
    // Tests this object against every object of one group; true when at least
    // one hit happened. A bad group raises std::out_of_range.
    bool CollideWithGroup(int group);
    // The tests the object's own group makes: player shots against enemies;
    // the player against items, enemy bullets and enemies.
    void Collide();

    // Whether two sets of screen circles touch: truncated offsets and radius
    // sums compared squared, touching counts.
    static bool CirclesTouch(const CHitCircleSet& a, const CHitCircleSet& b);
};
