/*
 * Provides the chain laser's shared base. The constructor puts every node and circle on the
 * origin. Draw walks the ring from nHead and joins each neighbouring pair's edge points into a
 * quad. Hits, erasure and break-up go through the shared bullet routines. Nodes sit in a fixed
 * array of kMaxNodes, of which nNodes are used, and RingIndex turns a position counted from the
 * head into an array index. The free helpers the boss bullets share follow the class.
 */
#include "game/bosses/common/laser.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_manager.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

CLaser::CLaser(int sequence, bool secondBlend, int nodeCount, float x, float y, int nodeAngle,
               int halfWidth) {
    fScaleX = fScaleY = 1.0f;
    fX = fY = 0.0f;
    nAngle = 0;
    nSeq = sequence;
    nFrame = 0;
    bCollide = true;
    nHitKind = HITKIND_CIRCLES;
    fOriginX = x;
    fOriginY = y;
    bSecondBlend = secondBlend;
    nNodeAngle = nodeAngle;
    fHalfWidth = static_cast<float>(halfWidth);
    nHead = 0;
    // A chain has at least one node and at most the ring's size.
    nNodes = nodeCount < 1 ? 1 : (nodeCount > kMaxNodes ? kMaxNodes : nodeCount);
    // For example, 10 nodes use 20 circles, while 19 or more use one each. A chain therefore never
    // needs more than 38 circles.
    bDoubleCircles = nNodes < kDoubleCircleLimit;
    // Unused slots beyond nNodes are set up too, so every entry of the array holds the origin.
    for (CLaserNode& node : nodes) {
        node.fX = node.fAX = node.fBX = x;
        node.fY = node.fAY = node.fBY = y;
        node.fDepth = 0.0f;
        node.nDir = nodeAngle;
    }
    hitCircles.nCount = CircleCount();
    for (int i = 0; i < hitCircles.nCount; ++i)
        hitCircles.circle[i] = CHitCircle{x, y, 0.0f};
}

int CLaser::RingIndex(int i) const {
    // C++ % keeps the sign of a negative i. The correction maps it back into range: with 10 nodes,
    // head 2 and i -5, the index -3 becomes 7.
    const int index = (nHead + i) % nNodes;
    return index < 0 ? index + nNodes : index;
}

void CLaser::Update() {
    Collide();
}

void CLaser::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    for (int i = 0; i < nNodes - 1; ++i) {
        const CLaserNode& a = nodes[RingIndex(i)];
        const CLaserNode& b = nodes[RingIndex(i + 1)];
        // Each quad's layer comes from the depth of the pair's first node.
        const int layer = a.fDepth < 0.0f ? 4 : 5;
        // The corners run A of a, A of b, B of b, B of a, so the quad goes around the strip's
        // outline.
        sprites.DrawSpriteQuad(nSeq, layer, i, a.fAX, a.fAY, b.fAX, b.fAY, b.fBX, b.fBY, a.fBX, a.fBY,
                               bSecondBlend, 0xffffffffu);
    }
}

void CLaser::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CLaser::Erase() {
    BulletErase(*this);
}

void CLaser::Vanish() {
    // The nodes are visited in array order, not from the head. Every used node still gives one
    // spark, moving 3 px per frame along its direction.
    for (int i = 0; i < nNodes; ++i) {
        const CLaserNode& node = nodes[i];
        BreakUpSpark(node.fX, node.fY, CosAngle(node.nDir) * 3.0f, SinAngle(node.nDir) * 3.0f);
    }
    Kill();
}

bool OutsideField(const CGameObj& obj, float marginX, float marginY) {
    const App& app = *g_pApp;
    return obj.fX < static_cast<float>(app.nFieldLeft) - marginX ||
           obj.fX > static_cast<float>(app.nFieldRight) + marginX ||
           obj.fY < static_cast<float>(app.nFieldTop) - marginY ||
           obj.fY > static_cast<float>(app.nFieldBottom) + marginY;
}

void DrawSpawnLook(CGameObj& obj, int layer, int age) {
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (age < 15) {
        // At age 0 the scale is 1.5; at age 14 it is 1 + 1/30.
        const float scale = 1.0f + static_cast<float>(15 - age) / 30.0f;
        int frame = sprites.DrawSpriteRotatedScaled(obj.nSeq, layer, obj.nFrame, obj.fX, obj.fY, obj.nAngle,
                                                    scale, scale, false, 0xffffffffu);
        if (g_pApp->nEffectLevel >= 2) {
            // The glow's alpha falls from 255 at age 0 to 17 at age 14.
            const auto alpha = static_cast<std::uint32_t>(static_cast<float>(15 - age) / 15.0f * 255.0f);
            // The glow's own next frame is the one kept.
            frame = sprites.DrawSpriteRotatedScaled(10, layer, frame, obj.fX, obj.fY, obj.nAngle, scale,
                                                    scale, true, (alpha << 24) | 0xffffffu);
        }
        obj.nFrame = frame;
        return;
    }
    obj.nFrame = sprites.DrawSpriteRotated(obj.nSeq, layer, obj.nFrame, obj.fX, obj.fY, obj.nAngle, false,
                                           0xffffffffu);
}

void BreakUpSpark(float x, float y, float vx, float vy) {
    // The low 16 bits give the spark's random starting angle.
    const int angle = static_cast<int>(g_pApp->random.Next() & 0xffffu);
    // Alpha 261 falling 6 a frame: the fade of a 42-frame particle.
    g_pApp->objManager.AddObject(
        new CSpinParticle(x, y, vx, vy, 170, 42, 1.0f, -0.025f, 1.0f, angle, 4096, true, 5, 255, 255, 255),
        GROUP_EFFECT);
}
