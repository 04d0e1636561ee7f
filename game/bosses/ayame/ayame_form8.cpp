// Ayame's form 8: the ring of ten orbs.
#include "game/bosses/ayame/ayame_forms.h"

#include "engine/core/angle.h"
#include "game/bosses/ayame/ayame_shared.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"

#include <algorithm>
#include <cstdlib>

using namespace ayame_shared;

namespace {

// Sound ids for the sound manager's RequestPlay; the form's Update and the orbs both use them.
constexpr int kSoundExplosion1 = 0;
constexpr int kSoundCrossbirdLevelup = 4;
constexpr int kSoundExplosion2Orb = 7;
constexpr int kSoundExplosion3 = 8;

// Where the orbs aim: the player, or straight below the orb without one.
int AimAtPlayer(float x, float y) {
    // The offset to the player is truncated to whole pixels before Atan2Angle. The fallback 16384
    // is a quarter of the 65536-unit turn these angles use.
    if (const CGameObj* player = g_hPlayer.Get())
        return Atan2Angle(static_cast<int>(player->fX - x), static_cast<int>(player->fY - y));
    return 16384;
}

} // namespace

// nPhaseOffset spaces indices 0..9 a tenth of a turn apart: index 3 gives 3 * 65535 / 10 = 19660.
// The orb waits off screen at (-100, -100) with collision off until mode 0 moves it onto its
// orbit.
CBossAyameForm8Orb::CBossAyameForm8Orb(int index) : nIndex(index), nPhaseOffset(index * 65535 / 10) {
    fX = fY = -100.0f;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = kSequence;
    nFrame = 0;
    bCollide = false;
}

void CBossAyameForm8Orb::OrbitPosition() {
    // Even indices wobble on a cosine and odd ones on a sine of the same clock, so neighbouring
    // orbs breathe out of step. With fWobble 0 the radius is just fRadius, truncated to an int.
    const float w = (nIndex % 2 == 0) ? CosAngle(nFrames * 440) : SinAngle(nFrames * 440);
    const int r = static_cast<int>(w * fWobble + fRadius);
    nOrbitAngle = (nPhaseOffset + nPhase) & 0xffff;
    fX = CosAngle(nOrbitAngle) * static_cast<float>(r) + static_cast<float>(nCentreX);
    fY = SinAngle(nOrbitAngle) * static_cast<float>(r) + static_cast<float>(nCentreY);
    // The facing is a quarter turn ahead of the orbit angle, so it points along the ring's
    // tangent. TrailSpark and the firing patterns depend on this.
    nAngle = (nOrbitAngle + 16384) & 0xffff;
}

// Each call drops one spark within 16 px of the orb, drifting 1 px a frame against its facing. The
// sequence changes once nHP has reached 0, so spent orbs trail differently.
void CBossAyameForm8Orb::TrailSpark() {
    const float px = fX + RandF(33) - 16.0f;
    const float py = fY + RandF(33) - 16.0f;
    const float vx = CosAngle(nAngle + 32768);
    const float vy = SinAngle(nAngle + 32768);
    const int fade = 10 + Rand(5);
    AddEffect(new CParticle(px, py, vx, vy, nHP > 0 ? 163 : 167, fade, 1.0f, -0.05f, 0.95f, true, 5));
}

void CBossAyameForm8Orb::TurnToward(float tx, float ty, int limit) {
    int h = nAngle & 0xffff;
    const int target = Atan2Angle(static_cast<int>(tx - fX), static_cast<int>(ty - fY)) & 0xffff;
    // d is folded into [-32768, 32768] so the turn takes the short way. With heading 60000 and
    // target 1000, d is -59000 + 65536 = 6536, so a limit of 400 turns the orb +400. The result is
    // not masked and can pass 65535.
    int d = target - h;
    if (d > 32768) d -= 65536;
    if (d < -32768) d += 65536;
    if (std::abs(d) < limit)
        h += d;
    else
        h += d > 0 ? limit : -limit;
    nAngle = h;
}

void CBossAyameForm8Orb::Update() {
    // The ring's rotation advances in every mode, including entry and the start of the return
    // home.
    nPhase = (nPhase + nPhaseStep) & 0xffff;
    switch (nMode) {
    case 0:
        // Entry is staggered in pairs: indices 0 and 5 start at frame 10, 1 and 6 at frame 40, and
        // so on up to 4 and 9 at frame 130.
        if (nFrames == (nIndex % 5) * 30 + 10) {
            nMode = 1;
            nModeTimer = 0;
            fRadius = 230.0f;
            fDepth = 20.0f;
            fDepthSpeed = 1.0f;
            fScaleX = fScaleY = 5.0f;
            nAlpha = 0;
            bCollide = false;
        }
        OrbitPosition();
        break;
    case 1:
        // Over 180 frames the radius closes from 230 to its floor of 180. fDepth stands for
        // distance: the drawn scale is 100 / fDepth, so depth 20 draws at 5x and depth 100 at 1x.
        fRadius = std::max(fRadius - 0.2777778f, 180.0f);
        if (nModeTimer > 80) {
            // A spring around the normal distance.
            if (fDepth > 100.0f) {
                fDepth -= 0.08f;
                fDepthSpeed -= 0.05f;
            } else {
                fDepth += 0.08f;
                fDepthSpeed += 0.05f;
            }
        }
        fDepth += fDepthSpeed;
        fScaleX = fScaleY = 100.0f / fDepth;
        // Alpha rises over depths 20 to 50. Depth 35 gives 15 * 255 / 30, about 127.
        nAlpha = fDepth < 50.0f ? static_cast<int>((fDepth - 20.0f) * 255.0f * 0.0333333f) : 255;
        // The orb is hittable only within 5 of the resting depth, so it can't be shot while it
        // looms in or springs away.
        bCollide = fDepth > 95.0f && fDepth < 105.0f;
        // On frame 181 the entry snaps to the resting values, wherever the spring had reached.
        if (++nModeTimer > 180) {
            nMode = 2;
            fRadius = 180.0f;
            fDepth = 100.0f;
            nAlpha = 255;
            fWobble = 0.0f;
            bCollide = true;
            nModeTimer = 0;
        }
        OrbitPosition();
        break;
    case 2:
    case 3:
        TrailSpark();
        OrbitPosition();
        break;
    case 4:
        // nModeTimer here is advanced by Fire, and only after the 180-frame cooldown. The wobble
        // therefore begins about 780 frames after the mode change.
        if (fRadius < 195.0f) fRadius += 0.1f;
        if (nModeTimer > 600 && fWobble < 16.0f) fWobble += 0.5f;
        OrbitPosition();
        break;
    case 5:
        if (fRadius < 210.0f) fRadius += 0.1f;
        if (fWobble < 35.0f) fWobble += 0.5f;
        OrbitPosition();
        break;
    case 10:
        GoHome();
        // GoHome can Kill the orb on arrival. Returning here skips firing and collision for an
        // object that is no longer valid.
        if (!bValid) return;
        break;
    default:
        break;
    }
    Fire();
    if (bCollide) UpdateHitCircles();
    Collide();
    ++nFrames;
}

void CBossAyameForm8Orb::GoHome() {
    TrailSpark();
    // The orb keeps orbiting for 189 frames. It then steers below the centre, then toward (320,
    // 100), with a wider turn limit and a growing speed at each stage.
    if (Rand(6) == 1) {
        const float px = fX + RandF(41) - 20.0f;
        const float py = fY + RandF(41) - 20.0f;
        const float vx = 2.0f * CosAngle(nAngle + 30768 + Rand(4000));
        const float vy = 2.0f * SinAngle(nAngle + 30768 + Rand(4000));
        AddEffect(new CAnimEffect(px, py, vx, vy, 0.8f, 236));
    }
    const int t = ++nModeTimer;
    if (t < 190) {
        OrbitPosition();
        return;
    }
    if (t < 350) {
        TurnToward(320.0f, 380.0f, 400);
    } else if (t < 450) {
        TurnToward(320.0f, 300.0f, 600);
    } else {
        if (fSpeed < 8.0f) fSpeed += 0.2f;
        TurnToward(320.0f, 100.0f, t < 650 ? 1000 : 1400);
        if (t >= 650) {
            // The last pull: 5 px a frame toward ayame on each axis.
            if (fX > 320.0f) fX -= 5.0f;
            if (fX < 320.0f) fX += 5.0f;
            if (fY > 100.0f) fY -= 5.0f;
            if (fY < 100.0f) fY += 5.0f;
        }
    }
    // The fixed-point sine and cosine are scaled so that 65536 means 1, hence the division.
    fX += static_cast<float>(CosAngleFixed(nAngle)) * fSpeed / 65536.0f;
    fY += static_cast<float>(SinAngleFixed(nAngle)) * fSpeed / 65536.0f;
    // Arrival is tested only after frame 450, inside the 80 x 80 box around (320, 100).
    if (t > 450 && fX > 280.0f && fX < 360.0f && fY > 60.0f && fY < 140.0f) Arrive();
}

// Bursts ride along the flight direction within 1500 units either side, at the orb's own speed.
// The Kill ends the orb, and the form's dying branch waits for this.
void CBossAyameForm8Orb::Arrive() {
    g_pApp->soundManager.RequestPlay(kSoundExplosion2Orb, true);
    const float scales[] = {0.8f, 1.0f, 1.5f};
    for (float scale : scales) {
        const float px = fX + RandF(41) - 20.0f;
        const float py = fY + RandF(41) - 20.0f;
        const float vx = CosAngle(nAngle - 1500 + Rand(3000)) * fSpeed;
        const float vy = SinAngle(nAngle - 1500 + Rand(3000)) * fSpeed;
        AddEffect(new CAnimEffect(px, py, vx, vy, scale, 290));
    }
    AddEffect(new CParticle(fX, fY, 0.0f, 0.0f, 174, 25 + Rand(10), 0.3f, 0.05f, 1.0f, true, 4));
    AddEffect(new CParticle(fX, fY, 0.0f, 0.0f, 174, 15 + Rand(10), 0.5f, 0.15f, 1.0f, true, 4));
    const float px = fX + RandF(33) - 16.0f;
    const float py = fY + RandF(33) - 16.0f;
    const float vx = (RandF(61) - 30.0f) * 0.1f;
    const float vy = (RandF(61) - 30.0f) * 0.1f;
    const int fade = 20 + Rand(15);
    const float scale = (RandF(10) + 10.0f) * 0.1f;
    AddEffect(new CParticle(px, py, vx, vy, 167, fade, scale, -0.05f, 0.95f, true, 5));
    Kill();
}

void CBossAyameForm8Orb::Fire() {
    // For 180 frames after each SetMode the orb neither fires nor advances nModeTimer.
    if (nCooldown > 0) {
        --nCooldown;
        return;
    }
    const int h = nAngle;
    switch (nMode) {
    case 2:
        // About one frame in twenty, the orb fires one slow bullet within a half turn of its
        // facing and three more spread over the 57344 units starting 20480 past it.
        if (Rand(20) == 15) {
            FireBullet(263, fX, fY, Rand(32768) + h, 1.0f, 0);
            for (int i = 0; i < 3; ++i)
                FireBullet(263, fX, fY, Rand(57344) + h + 20480, 1.0f, 0);
        }
        break;
    case 3: {
        const int t = nModeTimer;
        // A volley comes every tenth frame, on t % 10 == 9, from orb ((t / 10) * 3) % 10. t = 9
        // picks 0, 19 picks 3, 29 picks 6, 39 picks 9 and 49 picks 2, so the aimed fan hops around
        // the ring.
        if (((t / 10) * 3) % 10 == nIndex && t % 10 == 9) {
            const int a = AimAtPlayer(fX, fY);
            FireBullet(260, fX, fY, a, 3.0f, 0);
            for (int i = 1; i <= 3; ++i) {
                const float speed = 3.0f - 0.1f * static_cast<float>(i);
                FireBullet(260 + i, fX, fY, a - 200 * i, speed, 0);
                FireBullet(260 + i, fX, fY, a + 200 * i, speed, 0);
            }
        }
        // Every frame a fast stream swings up to 6000 units either side of 29768 past the facing.
        FireBullet(253, fX, fY, static_cast<int>(SinAngle(t * 200) * 6000.0f + static_cast<float>(h + 29768)),
                   7.0f, 0);
        ++nModeTimer;
        break;
    }
    case 4: {
        App& app = *g_pApp;
        // Each orb in this mode moves the field's side edges one pixel a frame toward 0 and 640,
        // so several orbs together open it faster.
        if (app.nFieldLeft > 0) --app.nFieldLeft;
        if (app.nFieldRight < 640) ++app.nFieldRight;
        // k flips every 300 frames. This swaps which parity of orb fires the three-bullet pattern
        // and which fires the single backward bullet.
        const int k = (nModeTimer / 300) % 2;
        const int p = nIndex % 2;
        if (nFrames % 6 == 1) {
            if (p == k) {
                FireBullet(p == 0 ? 263 : 261, fX, fY, h + 16384, 2.0f, 0);
                FireBullet(p == 0 ? 261 : 263, fX, fY, h + 8192, 2.0f, 0);
                FireBullet(265, fX, fY, h - 28672, 2.0f, 0);
            } else {
                FireBullet(264, fX, fY, h - 28672, 2.0f, 0);
            }
        }
        ++nModeTimer;
        break;
    }
    case 5: {
        // nSpread grows by 10 a frame, for about 1578 frames, up to 15784, widening both sweeps.
        // The second sweep uses two thirds of it at a different rate.
        nSpread = std::min(nSpread + 10, 15784);
        const int t = nModeTimer;
        if (t % 2 == 1) {
            const int a =
                static_cast<int>(SinAngle(t * 100) * static_cast<float>(nSpread) + static_cast<float>(h));
            FireBullet(263, fX, fY, a, 8.0f, 0);
            FireBullet(261, fX, fY, a + 32768, 8.0f, 0);
            const int b = static_cast<int>(SinAngle(t * 130) * static_cast<float>(nSpread) * 0.6666667f +
                                           static_cast<float>(h));
            FireBullet(262, fX, fY, b, 12.0f, 0);
            FireBullet(264, fX, fY, b + 32768, 12.0f, 0);
        }
        ++nModeTimer;
        break;
    }
    default:
        break;
    }
}

void CBossAyameForm8Orb::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (nMode == 0) return;
    if (nMode == 1) {
        // The alpha goes in the top byte over white.
        const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha & 0xff) << 24) | 0xffffffu;
        nFrame =
            sprites.DrawSpriteRotatedScaled(nSeq, 3, nFrame, fX, fY, nAngle, fScaleX, fScaleY, false, colour);
        return;
    }
    nFrame = sprites.DrawSpriteRotated(nSeq, 3, nFrame, fX, fY, nAngle, false,
                                       nHP > 0 ? 0xffffffffu : 0xffff8080u);
}

void CBossAyameForm8Orb::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    // A spent orb still blocks shots but only sparks.
    if (nHP <= 0) {
        CBossForm::SparksNear(fX, fY, 163);
        return;
    }
    CBossForm::SparksNear(fX, fY, 167);
    nHP -= CBossForm::ShotDamage(other);
    if (nHP > 0) return;
    // HP is clamped at 0 so the form's summed HP reaches exactly 0, which its dying branch tests
    // for.
    nHP = 0;
    g_pApp->soundManager.RequestPlay(kSoundExplosion1, true);
    for (int i = 1; i <= 3; ++i) {
        const float vx = (RandF(21) - 10.0f) * 0.1f;
        const float vy = (RandF(21) - 10.0f) * 0.1f;
        AddEffect(new CAnimEffect(fX, fY, vx, vy, static_cast<float>(i), 231));
    }
}

void CBossAyameForm8Orb::Erase() {}

void CBossAyameForm8Orb::SetMode(int mode) {
    // Modes 3 to 5 restart the attack with a 180-frame cooldown, a ring effect and a clear of
    // enemy bullets. Mode 10 starts the return home with collision off at speed 5. Other modes are
    // ignored.
    switch (mode) {
    case 3:
    case 4:
    case 5:
        nMode = mode;
        nCooldown = 180;
        nModeTimer = 0;
        nSpread = 0;
        AddEffect(new CSpinParticle(fX, fY, 0.0f, 0.0f, 158, 40, 0.6f, 0.07f, 1.0f,
                                    static_cast<int>(g_pApp->random.Next() & 0xffffu), -1024, true, 4, 255,
                                    255, 255));
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        break;
    case 10:
        nMode = 10;
        bCollide = false;
        nModeTimer = 0;
        fSpeed = 5.0f;
        break;
    default:
        break;
    }
}

CBossAyameForm8::CBossAyameForm8() {
    fX = 320.0f;
    fY = 100.0f;
    fScaleX = fScaleY = 1.0f;
    nAngle = 0;
    nSeq = 0;
    bCollide = false;
    // The life gauge is a separate effect-group object. The form keeps only its handle and feeds
    // it the orbs' summed HP each frame.
    auto* gauge = new CLifeGauge(5000, 6.0f);
    g_pApp->objManager.AddObject(gauge, GROUP_EFFECT);
    hGauge = g_pApp->objManager.FindHandle(gauge);
}

CBossAyameForm8::~CBossAyameForm8() {
    hGauge.Release();
    for (auto& orb : orbs)
        orb.Release();
}

CBossAyameForm8Orb* CBossAyameForm8::FirstOrb() const {
    return orbs.empty() ? nullptr : static_cast<CBossAyameForm8Orb*>(orbs.front().Get());
}

void CBossAyameForm8::SetAllModes(int mode) {
    for (auto& h : orbs)
        if (auto* orb = static_cast<CBossAyameForm8Orb*>(h.Get())) orb->SetMode(mode);
}

void CBossAyameForm8::Update() {
    CObjManager& objects = g_pApp->objManager;
    // The orbs are built on the first Update, and their handles are kept in index order.
    if (!bBuilt) {
        for (int i = 0; i < kOrbs; ++i) {
            auto* orb = new CBossAyameForm8Orb(i);
            objects.AddObject(orb, GROUP_ENEMY);
            orbs.push_back(objects.FindHandle(orb));
        }
        bBuilt = true;
    }
    // nRingRadius mirrors the first orb's radius. It stops changing once that orb's handle is
    // empty.
    if (const CBossAyameForm8Orb* first = FirstOrb()) nRingRadius = static_cast<int>(first->fRadius);
    if (nMode == kDyingMode) {
        // Dying waits until every orb handle is empty or invalid, that is, until every orb has
        // arrived home.
        for (auto& h : orbs)
            if (h.Get() && h->bValid) return;
        Kill();
        g_pApp->soundManager.RequestPlay(kSoundExplosion3, false);
        g_pApp->soundManager.RequestPlay(kSoundExplosion1, false);
        return;
    }
    int sum = 0;
    for (auto& h : orbs)
        if (auto* orb = static_cast<CBossAyameForm8Orb*>(h.Get())) sum += orb->nHP;
    if (auto* gauge = dynamic_cast<CLifeGauge*>(hGauge.Get())) gauge->SetValue(sum);
    // Higher modes are checked first and only one branch runs a frame. A sum that falls below 2000
    // while in mode 2 therefore steps to 3, 4 and 5 on three frames. A sum of 0 reaches the dying
    // branch only once mode 5 no longer matches the earlier branches.
    if (sum < 2000 && nMode == 4) {
        SetAllModes(5);
        nMode = 5;
        g_pApp->soundManager.RequestPlay(kSoundCrossbirdLevelup, true);
    } else if (sum < 3000 && nMode == 3) {
        SetAllModes(4);
        nMode = 4;
        g_pApp->soundManager.RequestPlay(kSoundCrossbirdLevelup, true);
    } else if (sum < 4000 && nMode == 2) {
        SetAllModes(3);
        nMode = 3;
        g_pApp->soundManager.RequestPlay(kSoundCrossbirdLevelup, true);
        g_pApp->nFieldMarginTarget = 0; // the play field opens to the full screen
    } else if (sum == 0) {
        SetAllModes(10);
        nMode = kDyingMode;
        // The gauge vanishes and its handle is released so later frames don't touch it.
        if (auto* gauge = static_cast<CGameObj*>(hGauge.Get())) {
            gauge->Vanish();
            hGauge.Release();
        }
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        g_pApp->EraseGroup(GROUP_ENEMY);
        SpawnBossMedals(320.0f, 100.0f, g_pApp->GetFormBonusMedals());
    }
}

void CBossAyameForm8::Draw() {}
void CBossAyameForm8::Erase() {}
