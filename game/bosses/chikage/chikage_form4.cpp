// chikage's form 4: seed volleys, the spiral pens the seeds burst into and
// the trail bullets the pens drop.
#include "game/bosses/chikage/chikage.h"
#include "game/bosses/chikage/chikage_shared.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/framework/game_world.h"
#include "game/play/player.h"

using namespace chikage_shared;

// --- Form 4: seed volleys ---

namespace {

// A hop: fifty one-frame waits, each preceded by command 13, so the move planned by command 10, 11
// or 12 plays out over 50 frames.
#define CHIKAGE_HOP OP_LOOP, 50, OP_COMMAND0, 13, OP_WAIT, 1, OP_LOOP_END
#define CHIKAGE_CMD(n) OP_COMMAND0, n

// After a 60-frame opening: hop and throw seed 100, two hop-and-wait-50 rounds, hop and throw seed
// 101, two more rounds; the outer count-0 loop encloses this cycle.
constexpr ScriptWord kForm4Phase0[] = {
    OP_WAIT,     60,          OP_LOOP,         0,           CHIKAGE_CMD(10),  CHIKAGE_HOP, CHIKAGE_CMD(100),
    OP_WAIT,     30,          OP_LOOP,         2,           CHIKAGE_CMD(10),  CHIKAGE_HOP, OP_WAIT,
    50,          OP_LOOP_END, CHIKAGE_CMD(10), CHIKAGE_HOP, CHIKAGE_CMD(101), OP_WAIT,     30,
    OP_LOOP,     2,           CHIKAGE_CMD(10), CHIKAGE_HOP, OP_WAIT,          50,          OP_LOOP_END,
    OP_LOOP_END, OP_END};
// Same shape as phase 0 with seeds 200 and 201 and 20-frame waits.
constexpr ScriptWord kForm4Phase1[] = {
    OP_WAIT,     60,          OP_LOOP,         0,           CHIKAGE_CMD(10),  CHIKAGE_HOP, CHIKAGE_CMD(200),
    OP_WAIT,     30,          OP_LOOP,         2,           CHIKAGE_CMD(10),  CHIKAGE_HOP, OP_WAIT,
    20,          OP_LOOP_END, CHIKAGE_CMD(10), CHIKAGE_HOP, CHIKAGE_CMD(201), OP_WAIT,     30,
    OP_LOOP,     2,           CHIKAGE_CMD(10), CHIKAGE_HOP, OP_WAIT,          20,          OP_LOOP_END,
    OP_LOOP_END, OP_END};
// Four rounds of hops with seeds 300 and 301, then a 70-frame pause, both seeds in one frame, and
// a 120-frame rest.
constexpr ScriptWord kForm4Phase2[] = {OP_WAIT,
                                       60,
                                       OP_LOOP,
                                       0,
                                       OP_LOOP,
                                       4,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       CHIKAGE_CMD(300),
                                       OP_WAIT,
                                       20,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       25,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       CHIKAGE_CMD(301),
                                       OP_WAIT,
                                       20,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       20,
                                       OP_LOOP_END,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       70,
                                       CHIKAGE_CMD(300),
                                       CHIKAGE_CMD(301),
                                       OP_WAIT,
                                       20,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       120,
                                       OP_LOOP_END,
                                       OP_END};
// Each half hops with command 11, throws, hops again, makes a command-12 hop, waits 90, plays a
// sound via command 14 and waits 70; halves throw 400 then 401.
constexpr ScriptWord kForm4Phase3[] = {OP_WAIT,
                                       60,
                                       OP_LOOP,
                                       0,
                                       CHIKAGE_CMD(11),
                                       CHIKAGE_HOP,
                                       CHIKAGE_CMD(400),
                                       OP_WAIT,
                                       30,
                                       CHIKAGE_CMD(11),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       30,
                                       CHIKAGE_CMD(12),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       90,
                                       CHIKAGE_CMD(14),
                                       OP_WAIT,
                                       70,
                                       CHIKAGE_CMD(11),
                                       CHIKAGE_HOP,
                                       CHIKAGE_CMD(401),
                                       OP_WAIT,
                                       30,
                                       CHIKAGE_CMD(11),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       30,
                                       CHIKAGE_CMD(12),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       90,
                                       CHIKAGE_CMD(14),
                                       OP_WAIT,
                                       70,
                                       OP_LOOP_END,
                                       OP_END};

#undef CHIKAGE_HOP
#undef CHIKAGE_CMD

BossFormSetup Form4Setup() {
    BossFormSetup s;
    s.nHP = 3700;
    s.nThreshold1 = 3150;
    s.nThreshold2 = 2400;
    s.nThreshold3 = 1000;
    s.bOnePhasePerHit = true;
    s.deathGroups = {GROUP_ENEMY_BULLET, GROUP_ENEMY};
    s.phaseGroups = {GROUP_ENEMY_BULLET, -1};
    s.scripts = {kForm4Phase0, kForm4Phase1, kForm4Phase2, kForm4Phase3};
    s.fRadius = 14.0f;
    s.nDyingPhase = 4;
    return s;
}

} // namespace

CBossChikageForm4::CBossChikageForm4(float x, float y) : CBossForm(x, y, Form4Setup()) {}

// Ids -1 to 2 go to the base form; every other id, handled or not, returns true.
bool CBossChikageForm4::Command(int id, int a, int b) {
    switch (id) {
    case -1:
    case 0:
    case 1:
    case 2:
        return CBossForm::Command(id, a, b);
    case 3:
        StartPhaseScript(3);
        break;
    case 10:
    case 11:
    case 12: {
        // Plans a hop to within 100 units of the player's x, clamped 20 inside the field: a player
        // 10 from the left edge with offset -100 gives left edge + 20.
        fFromX = fX;
        fFromY = fY;
        // Without a player the hop stays about the form's own x.
        const CGameObj* player = GetPlayerObj();
        const float px = player ? player->fX : fX;
        fToX = px + static_cast<float>(Below(201) - 100);
        const float left = static_cast<float>(g_pApp->nFieldLeft) + 20.0f;
        const float right = static_cast<float>(g_pApp->nFieldRight) - 20.0f;
        if (fToX < left)
            fToX = left;
        else if (fToX > right)
            fToX = right;
        // Target heights: id 10 gives y 20 to 59, id 11 gives 20 to 44, id 12 gives 5 to 19.
        if (id == 10)
            fToY = static_cast<float>(20 + Below(40));
        else if (id == 11)
            fToY = static_cast<float>(20 + Below(25));
        else
            fToY = static_cast<float>(5 + Below(15));
        fMoveT = 0.0f;
        break;
    }
    case 13:
        EaseStep();
        break;
    case 14:
        Play(28);
        break;
    case 100:
    case 101:
    case 200:
    case 201:
    case 300:
    case 301:
    case 400:
    case 401:
        ThrowSeed(id);
        break;
    default:
        break;
    }
    return true;
}

void CBossChikageForm4::ThrowSeed(int id) {
    Play(16);
    // Each of seeds 300 and 301 redraws until the colour differs from the last, so the pair thrown
    // in one frame never match.
    if (id == 300 || id == 301) {
        int colour;
        do
            colour = Below(7);
        while (colour == nColour);
        nColour = colour;
    }
    // Defaults: hold 15 frames, target x left + 100 to 299, y top + 100 to 219; seeds 100 and 101
    // hold 30 frames.
    int kind = 0, hold = 15, seq = 312;
    int baseX = 100, rangeX = 200, baseY = 100, rangeY = 120;
    switch (id) {
    case 100:
        kind = 0;
        hold = 30;
        seq = 312;
        break;
    case 101:
        kind = 1;
        hold = 30;
        seq = 314;
        break;
    case 200:
        kind = 2;
        seq = 312;
        break;
    case 201:
        kind = 3;
        seq = 315;
        break;
    case 300:
    case 301:
        kind = id == 300 ? 4 : 5;
        seq = 312 + nColour;
        baseX = 50;
        rangeX = 300;
        baseY = 120;
        rangeY = 120;
        break;
    default: // 400, 401
        kind = id == 400 ? 6 : 7;
        seq = 320;
        baseX = 160;
        rangeX = 80;
        baseY = 210;
        rangeY = 80;
        break;
    }
    const float ty = static_cast<float>(g_pApp->nFieldTop + baseY + Below(static_cast<unsigned>(rangeY)));
    const float tx = static_cast<float>(g_pApp->nFieldLeft + baseX + Below(static_cast<unsigned>(rangeX)));
    g_pApp->objManager.AddObject(new CChikageSeedBullet(kind, seq, fX, fY, tx, ty, hold), GROUP_ENEMY_BULLET);
}

// --- Form 4's bullets ---

CChikageSeedBullet::CChikageSeedBullet(int kind, int firstSeq, float x, float y, float targetX, float targetY,
                                       int hold)
    : fTargetX(targetX), fTargetY(targetY), nKind(kind), nHold(hold), nBulletSeq1(firstSeq) {
    // The seed never collides; it spins and carries the three sequences for its pens.
    fX = x;
    fY = y;
    nAngle = static_cast<int>(Next() & 0xffff);
    nSeq = 252;
    bCollide = false;
    // The colours run 312-318 round; 320 is one colour for all three pens.
    // Any other first colour is used for all three too.
    if (firstSeq >= 312 && firstSeq <= 318) {
        // First 317 gives 318 and then 312, wrapping round the seven.
        nBulletSeq2 = 312 + (firstSeq - 312 + 1) % 7;
        nBulletSeq3 = 312 + (firstSeq - 312 + 2) % 7;
    } else {
        nBulletSeq2 = nBulletSeq3 = firstSeq;
    }
}

void CChikageSeedBullet::Burst() {
    CObjManager& om = g_pApp->objManager;
    // Odd kinds, from ids 101, 201, 301 and 401, spiral the other way.
    const int turn = (nKind & 1) ? -1 : 1;
    const int seqs[3] = {nBulletSeq1, nBulletSeq2, nBulletSeq3};
    auto pen = [&](int trail, int i, int radiusPerTurn, int angle, float speed) {
        om.AddObject(new CChikageSpiralPen(trail, seqs[i], fX, fY, 20, radiusPerTurn, angle, turn, speed),
                     GROUP_ENEMY_BULLET);
    };
    switch (nKind) {
    case 0:
    // Two pens half a turn (32768) apart, 150 units of radius per turn, speed 13.
    case 1: {
        const int m = static_cast<int>(Next() & 32767);
        pen(0, 0, 150, m, 13.0f);
        pen(0, 1, 150, m + 32768, 13.0f);
        break;
    }
    case 2:
    // Three pens a third of a turn (21845) apart from a random start below 21845, 180 per turn.
    case 3: {
        const int m = static_cast<int>(Next() % 21845);
        for (int i = 0; i < 3; ++i)
            pen(0, i, 180, m + 21845 * i, 13.0f);
        break;
    }
    // One pen on the first sequence at a random angle, 70 to 89 per turn and speed 18.
    case 4:
    case 5: {
        const int angle = static_cast<int>(Next() & 65535);
        const int radiusPerTurn = 70 + Below(20);
        pen(0, 0, radiusPerTurn, angle, 18.0f);
        break;
    }
    // Three pens as in kinds 2 and 3 but 200 per turn, dropping drift bullets instead of mines.
    case 6:
    case 7: {
        const int m = Below(21845);
        for (int i = 0; i < 3; ++i)
            pen(1, i, 200, m + 21845 * i, 13.0f);
        break;
    }
    default:
        break;
    }
}

void CChikageSeedBullet::Update() {
    // Each frame closes 5% of the gap, so after a 30-frame hold about 21% remains; after 15 frames
    // about 46%.
    fX += (fTargetX - fX) * 0.05f;
    fY += (fTargetY - fY) * 0.05f;
    nAngle += 3000;
    ++nAge;
    // On the hold's last frame the seed bursts into pens, plays its sound, leaves a spinning flash
    // and dies before the field check.
    if (nAge >= nHold) {
        Burst();
        Play((nKind & 1) ? 26 : 27);
        AddEffect(
            new CSpinParticle(fX, fY, 0, 0, 252, 30, 1.0f, 0.1f, 1.0f, nAngle, 3000, true, 5, 255, 255, 255));
        Kill();
        return;
    }
    if (OutsideField(fX, fY, 30.0f, 30.0f)) Kill();
}

void CChikageSeedBullet::Draw() {
    nFrame = g_pApp->spriteManager.DrawSpriteRotated(nSeq, 5, nFrame, fX, fY, nAngle, true, 0xffffffffu);
}

void CChikageSeedBullet::Erase() {
    BulletErase(*this);
}

void CChikageSeedBullet::Vanish() {
    ScatterSparks(fX, fY, 4, 1.5f, -0.04f);
    Kill();
}

CChikageSpiralPen::CChikageSpiralPen(int trailKind, int bulletSeq, float centreX, float centreY,
                                     int startRadius, int radiusPerTurn, int angle, int turn, float speed)
    : nTrailKind(trailKind), nBulletSeq(bulletSeq), fCentreX(centreX), fCentreY(centreY),
      fRadius(static_cast<float>(startRadius)), nSpiralAngle(angle), nTurn(turn),
      fRadiusPerTurn(static_cast<float>(radiusPerTurn)), fSpeed(speed) {
    nAngle = static_cast<int>(Next() & 0xffff);
    nSeq = 0;
    bCollide = true;
    // nProgress counts turns in units of 65536, and radius = nProgress / 65536 × fRadiusPerTurn:
    // radius 20 at 150 per turn gives 20 / 150 × 65536 ≈ 8738.
    nProgress = static_cast<int>(static_cast<float>(startRadius) / fRadiusPerTurn * 65536.0f);
    fX = centreX + CosAngle(angle) * fRadius;
    fY = centreY + SinAngle(angle) * fRadius;
}

void CChikageSpiralPen::Update() {
    // The step is the arc for fSpeed on a circle of radius fRadius: radius 20, speed 13 gives 13 ×
    // 65536 / 125.7 ≈ 6779, raising the radius by 6779 / 65536 × 150 ≈ 15.5. fRadius must stay
    // above zero; Burst starts it at 20.
    const int a = static_cast<int>(fSpeed * 65536.0f / (fRadius * 2.0f * std::numbers::pi_v<float>));
    nSpiralAngle += a * nTurn;
    nProgress += a;
    fRadius = static_cast<float>(nProgress) / 65536.0f * fRadiusPerTurn;
    fX = fCentreX + CosAngle(nSpiralAngle) * fRadius;
    fY = fCentreY + SinAngle(nSpiralAngle) * fRadius;
    // Travel runs along nSpiralAngle + nTurn × 16384, so d points roughly backward: each frame one
    // trail bullet leaves against the pen's motion.
    const int d = nSpiralAngle - nTurn * 16384;
    if (nTrailKind == 1)
        g_pApp->objManager.AddObject(new CChikageDriftBullet(fX, fY, d, nBulletSeq), GROUP_ENEMY_BULLET);
    else
        g_pApp->objManager.AddObject(new CChikageMineBullet(fX, fY, d, nBulletSeq), GROUP_ENEMY_BULLET);
    if (OutsideField(fX, fY, 300.0f, 300.0f)) {
        Kill();
        return;
    }
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CChikageSpiralPen::OnHit(CGameObj& other) {
    // Only player shots strike sparks; nothing here damages the pen.
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    CBossForm::SparksNear(fX, fY, 163, 2);
}

void CChikageSpiralPen::Erase() {
    BulletErase(*this);
}

void CChikageSpiralPen::Vanish() {
    ScatterSparks(fX, fY, 3, 1.0f, -0.025f);
    Kill();
}

namespace {

// Field margins of a trail bullet: the first element of its sequence.
void TrailMargins(int seq, std::int32_t& mx, std::int32_t& my) {
    // A missing element gives zero margins, so the bullet dies right at the field edge.
    const CSpriteElement* e = GetSpriteElement(seq, 0);
    mx = e ? e->nWidth : 0;
    my = e ? e->nHeight : 0;
}

int DrawTrailBullet(const CGameObj& b, int spawn, bool rotate, int dir, bool additive, std::uint32_t colour) {
    CSpriteManager& sm = g_pApp->spriteManager;
    // Spawn above 10 scales by spawn × 0.1, so 15 draws at 1.5 and shrinks as the bullet counts
    // down to 10, where it draws unscaled.
    if (spawn != 10) {
        const float s = static_cast<float>(spawn) * 0.1f;
        return rotate
                   ? sm.DrawSpriteRotatedScaled(b.nSeq, 5, b.nFrame, b.fX, b.fY, dir, s, s, additive, colour)
                   : sm.DrawSpriteScaled(b.nSeq, 5, b.nFrame, b.fX, b.fY, s, s, additive, colour);
    }
    return rotate ? sm.DrawSpriteRotated(b.nSeq, 5, b.nFrame, b.fX, b.fY, dir, additive, colour)
                  : sm.DrawSprite(b.nSeq, 5, b.nFrame, b.fX, b.fY, additive, colour);
}

} // namespace

CChikageDriftBullet::CChikageDriftBullet(float x, float y, int dir, int sequence) : nDir(dir) {
    fX = x;
    fY = y;
    nSeq = sequence;
    bCollide = true;
    fAccelX = CosAngle(dir) * fAccel;
    fAccelY = SinAngle(dir) * fAccel;
    TrailMargins(sequence, nMarginX, nMarginY);
}

void CChikageDriftBullet::Update() {
    // Position moves before velocity changes, so each change shows a frame later; acceleration
    // starts once nDelay reaches zero.
    fX += fVelX;
    fY += fVelY;
    if (nDelay < 1) {
        fVelX += fAccelX;
        fVelY += fAccelY;
    } else {
        --nDelay;
    }
    if (nSpawn > 10) --nSpawn;
    // The bullet lives until it is a sprite's width and height beyond the edges.
    if (OutsideField(fX, fY, static_cast<float>(nMarginX), static_cast<float>(nMarginY))) {
        Kill();
        return;
    }
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CChikageDriftBullet::Draw() {
    nFrame = DrawTrailBullet(*this, nSpawn, bRotate, nDir, bAdditive, 0xffffffffu);
}

void CChikageDriftBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CChikageDriftBullet::Erase() {
    BulletErase(*this);
}

void CChikageDriftBullet::Vanish() {
    SpawnBreakSpark(fX, fY, fVelX, fVelY, 1.0f, -0.025f);
    Kill();
}

CChikageMineBullet::CChikageMineBullet(float x, float y, int dir, int sequence) : nDir(dir) {
    fX = x;
    fY = y;
    nSeq = sequence;
    bCollide = true;
    fVelX = CosAngle(dir) * fSpeed;
    fVelY = SinAngle(dir) * fSpeed;
    TrailMargins(sequence, nMarginX, nMarginY);
}

void CChikageMineBullet::Update() {
    ++nAge;
    // After nLife frames the mine stops colliding and loses 12 alpha per frame; from 255 it goes
    // below zero on the 22nd frame and dies.
    if (nAge >= nLife) {
        bCollide = false;
        nAlpha -= 12;
        if (nAlpha < 0) {
            nAlpha = 0;
            Kill();
            return;
        }
    }
    fX += fVelX;
    fY += fVelY;
    if (nSpawn > 10) --nSpawn;
    if (OutsideField(fX, fY, static_cast<float>(nMarginX), static_cast<float>(nMarginY))) {
        Kill();
        return;
    }
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CChikageMineBullet::Draw() {
    // Alpha goes in the top byte over white, so the mine fades as nAlpha falls.
    const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha & 0xff) << 24) | 0xffffffu;
    nFrame = DrawTrailBullet(*this, nSpawn, bRotate, nDir, bAdditive, colour);
}

void CChikageMineBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CChikageMineBullet::Erase() {
    BulletErase(*this);
}

void CChikageMineBullet::Vanish() {
    SpawnBreakSpark(fX, fY, fVelX, fVelY, 1.0f, -0.025f);
    Kill();
}
