// The boss laser: a chain of nodes drawn as a strip of textured quads and
// hit-tested by a row of circles. The base holds the chain, draws it, tests
// collisions and breaks it up; each derived laser moves the nodes and keeps
// the edge points and circles up to date in its own Update.
//
// Also the helpers the boss bullet classes share.
#pragma once

#include "game/framework/game_obj.h"

#include <cstdint>

struct CLaserNode {
    float fX = 0.0f, fY = 0.0f;          // centre
    float fDepth = 0.0f;                 // below 0: drawn on layer 4, else layer 5
    std::int32_t nUser1 = 0, nUser2 = 0; // free for the derived laser
    std::int32_t nDir = 0;               // direction of the chain at this node
    float fAX = 0.0f, fAY = 0.0f;        // edge point A
    float fBX = 0.0f, fBY = 0.0f;        // edge point B
};

class CLaser : public CGameObj {
public:
    static constexpr int kMaxNodes = 38;
    // Below this many nodes every node has two circles.
    static constexpr int kDoubleCircleLimit = 19;

    CLaserNode nodes[kMaxNodes];
    std::int32_t nNodes = 1; // 1-38
    std::int32_t nHead = 0;  // ring index of the first node
    bool bDoubleCircles = false;
    float fOriginX = 0.0f, fOriginY = 0.0f;
    bool bSecondBlend = false;
    std::int32_t nNodeAngle = 0;
    float fHalfWidth = 0.0f;

    // Every node at (x, y) along nodeAngle; node counts outside 1-38 are
    // brought into it; every circle at (x, y) with radius 0.
    CLaser(int sequence, bool secondBlend, int nodeCount, float x, float y, int nodeAngle, int halfWidth);

    // The base only tests collisions of its group.
    void Update() override;
    // nNodes - 1 quads from the head to the tail.
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    // One spark from every node, then Kill.
    void Vanish() override;

    // The node i places from the head, around the ring.
    CLaserNode& NodeFromHead(int i) { return nodes[RingIndex(i)]; }
    int RingIndex(int i) const;
    // Circles the chain uses: 2 x nNodes or nNodes.
    int CircleCount() const { return bDoubleCircles ? 2 * nNodes : nNodes; }
};

// Helpers of the boss bullet classes.
// Whether the object is outside the play field widened by the margins.
bool OutsideField(const CGameObj& obj, float marginX, float marginY);
// The spawn look: for the first 15 frames of life (age below 15) scaled from
// 1.5 toward 1 with a glow over it at effect level 2; then plain and rotated.
// Stores the frame the last draw returned in nFrame.
void DrawSpawnLook(CGameObj& obj, int layer, int age);
// The break-up spark of the boss bullets and lasers: sequence 170 flying at
// (vx, vy), 42 frames, spinning.
void BreakUpSpark(float x, float y, float vx, float vy);
