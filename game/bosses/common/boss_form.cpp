/*
 * Runs the attack form's life cycle. The constructor fills the state from a BossFormSetup, starts
 * the phase-0 script and creates the gauge. Each living frame then runs the script, AfterScript,
 * the hit circles and the collision tests. A player shot reaches TakeDamage through OnHit, which
 * either calls Die or walks the four thresholds and plays the phase-change effects once per hit.
 * Die sets nPhase to setup.nDyingPhase, which switches Update over to UpdateDeath until the timer
 * passes setup.nDeathFrames. Command holds the ids every form shares: the phase scripts and the
 * eased move.
 */
#include "game/bosses/common/boss_form.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"

namespace {

// Wraps the app generator's NextBelow as an int. Callers subtract half the range to centre a
// spread, as in Rand(33) - 16.
int Rand(int n) {
    return static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(n)));
}

constexpr int kSoundBigcrossLevelup = 3;
constexpr int kSoundExplosion2 = 7;

} // namespace

// From and target both start at (x, y), so an eased step taken before Command 100 or 101 leaves
// the form where it is.
CBossForm::CBossForm(float x, float y, const BossFormSetup& formSetup) : setup(formSetup) {
    fFromX = fToX = x;
    fFromY = fToY = y;
    fX = x;
    fY = y;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = 0;
    nFrame = 0;
    bCollide = true;
    // A negative setup.nHP starts the form at 0, which keeps nHP from ever beginning below 0.
    nHP = setup.nHP < 0 ? 0 : setup.nHP;
    nPhase = 0;
    nTimer = 0;
    CBossForm::Command(0, 0, 0);
    // The gauge is built with the starting nHP, so it opens full. TakeDamage lowers it with
    // SetValue.
    auto* gauge = new CLifeGauge(nHP, 6.0f);
    hGauge = CHandle<CLifeGauge>(gauge);
    g_pApp->objManager.AddHandle(hGauge, GROUP_EFFECT);
    // One circle at the object origin that does not rotate. Update maps it into hitCircles each
    // frame the form is collidable.
    localCircles.nCount = 1;
    localCircles.circle[0] = CHitCircle{0.0f, 0.0f, setup.fRadius};
    localCircles.bRotates = false;
    // Opens the bonus that DeathRewards later turns into medals through GetFormBonusMedals.
    g_pApp->BeginFormBonus();
}

CBossForm::~CBossForm() {
    hGauge.Release();
}

void CBossForm::Update() {
    // A dying form only plays its death sequence: no script, no circles and no collision tests.
    if (IsDying()) {
        UpdateDeath();
        return;
    }
    RunScript();
    AfterScript();
    if (bCollide) localCircles.Transform(fX, fY, nAngle, fScaleX, fScaleY, hitCircles);
    Collide();
}

void CBossForm::Draw() {}

void CBossForm::Erase() {}

void CBossForm::Vanish() {
    // A gauge left behind would stay on screen for the rest of the scene.
    DropGauge();
    Kill();
}

void CBossForm::DropGauge() {
    // The bValid check keeps a gauge that has already gone from being vanished again. The handle
    // is released either way.
    if (auto* gauge = hGauge.Get(); gauge && gauge->bValid) gauge->Vanish();
    hGauge.Release();
}

void CBossForm::OnHit(CGameObj& other) {
    // Hits from any other group are ignored and cost nothing.
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    if (setup.bSparksAtForm)
        SparksNear(fX, fY, 167);
    else
        HitSparks(other.fX, other.fY);
    TakeDamage(ShotDamage(other), &other);
}

// Example: thresholds 200 and 100, stride 1, and a hit taking nHP from 250 to 90. Phase 0 passes
// and nPhase becomes 1. In the same loop phase 1 also passes and nPhase becomes 2. EnterPhase is
// called twice, but the effects play once. With bOnePhasePerHit the loop stops after the first
// change.
bool CBossForm::TakeDamage(int damage, const CGameObj* shot) {
    nHP -= damage;
    if (nHP <= 0) {
        Die(setup.bDeathSound, shot);
        return true;
    }
    // The gauge is updated only on a surviving hit; Die removes it instead.
    if (auto* gauge = hGauge.Get()) gauge->SetValue(nHP);
    const auto passed = [this](int threshold) {
        return setup.bInclusiveThresholds ? nHP <= threshold : nHP < threshold;
    };
    const std::int32_t thresholds[4] = {setup.nThreshold1, setup.nThreshold2, setup.nThreshold3,
                                        setup.nThreshold4};
    bool bChanged = false;
    for (int phase = 0; phase < 4; ++phase) {
        if (bChanged && setup.bOnePhasePerHit) break;
        // A threshold is taken only from the phase just before it, so it cannot fire twice. A zero
        // threshold never fires here, because nHP is above 0 on this path.
        if (!passed(thresholds[phase]) || nPhase != phase * setup.nPhaseStride) continue;
        nPhase = (phase + 1) * setup.nPhaseStride;
        EnterPhase(phase + 1);
        nTimer = setup.nPhaseTimer;
        bChanged = true;
    }
    if (bChanged) PhaseChangeEffects();
    return false;
}

void CBossForm::Die(bool bSound, const CGameObj* shot) {
    // nHP is set to exactly 0 because the killing hit may have taken it below 0.
    nHP = 0;
    if (bSound) g_pApp->soundManager.RequestPlay(kSoundExplosion2, true);
    // Setting the dying phase is what switches Update to UpdateDeath on the next frame. Clearing
    // bCollide stops further hits.
    nPhase = setup.nDyingPhase;
    nTimer = 0;
    bCollide = false;
    ClearGroups(setup.deathGroups);
    if (auto* gauge = hGauge.Get()) {
        gauge->Vanish();
        hGauge.Release();
    }
    // Calls without a shot, such as TakeDamage with no shot, always drop the medals at the form.
    if (setup.bMedalsAtShot && shot)
        DeathRewards(shot->fX, shot->fY);
    else
        DeathRewards(fX, fY);
}

void CBossForm::DeathRewards(float x, float y) {
    SpawnBossMedals(x, y, g_pApp->GetFormBonusMedals());
    g_pApp->AwardOneUp();
}

void CBossForm::PhaseChangeRing(float x, float y) {
    g_pApp->objManager.AddObject(
        new CSpinParticle(x, y, 0.0f, 0.0f, 158, 60, 0.5f, 0.1f, 1.0f, 0, -1365, true, 4, 255, 255, 255),
        GROUP_EFFECT);
}

void CBossForm::AlarmRing(const CHandle<CObj>& target, int frames, float scaleStep, int spin) {
    FollowParticleParams ring;
    ring.hTarget = target;
    ring.nSequence = 158;
    ring.nFadeFrames = frames;
    ring.fScale = 6.5f;
    ring.fScaleStep = scaleStep;
    // Any starting angle, so repeated rings do not line up.
    ring.nAngle = Rand(65536);
    ring.nSpin = spin;
    ring.bAdditive = true;
    ring.nLayer = 4;
    g_pApp->objManager.AddObject(new CFollowParticle(ring), GROUP_EFFECT);
}

void CBossForm::PhaseChangeEffects() {
    // The flag only decides whether the clears come before or after the sound and the ring.
    if (setup.bClearBeforeRing) ClearGroups(setup.phaseGroups);
    g_pApp->soundManager.RequestPlay(kSoundBigcrossLevelup, true);
    PhaseChangeRing(fX, fY);
    if (!setup.bClearBeforeRing) ClearGroups(setup.phaseGroups);
}

void CBossForm::ClearGroups(const std::array<std::int32_t, 2>& groups) {
    // Entries below 0 mark an unused slot and are skipped.
    for (int group : groups)
        if (group >= 0) g_pApp->EraseGroup(group);
}

// Everything else keeps its defaults. With thresholds 3 and 4 at 0 the form has at most two phase
// changes, and phase 3 has no script.
BossFormSetup ThreePhaseSetup(int hp, int threshold1, int threshold2, int clearGroup,
                              const ScriptWord* script0, const ScriptWord* script1,
                              const ScriptWord* script2) {
    BossFormSetup setup;
    setup.nHP = hp;
    setup.nThreshold1 = threshold1;
    setup.nThreshold2 = threshold2;
    setup.deathGroups = {clearGroup, -1};
    setup.phaseGroups = {clearGroup, -1};
    setup.scripts = {script0, script1, script2};
    return setup;
}

void CBossForm::SparksNear(float x, float y, int sequence, int count) {
    for (int i = 0; i < count; ++i) {
        // Position within 16 px on each axis. vx lies in -4..4. vy lies in -2..3.8. Fade lasts
        // 15-19 frames.
        const float px = x + static_cast<float>(Rand(33) - 16);
        const float py = y + static_cast<float>(Rand(33) - 16);
        const float vx = static_cast<float>(Rand(41) - 20) * 0.2f;
        const float vy = static_cast<float>(Rand(30) - 10) * 0.2f;
        const int fade = 15 + Rand(5);
        g_pApp->objManager.AddObject(
            new CParticle(px, py, vx, vy, sequence, fade, 1.0f, -0.05f, 0.95f, true, 5), GROUP_EFFECT);
    }
}

void CBossForm::HitSparks(float x, float y, int sequence, float scale) {
    for (int i = 0; i < 3; ++i) {
        // A narrower spread than SparksNear: ±10 px across and ±6 px down. vy lies in 0.4..3.8,
        // never upward.
        const float px = x + static_cast<float>(Rand(21) - 10);
        const float py = y + static_cast<float>(Rand(13) - 6);
        const float vx = static_cast<float>(Rand(41) - 20) * 0.2f;
        const float vy = static_cast<float>(Rand(18) + 2) * 0.2f;
        const int fade = 15 + Rand(5);
        g_pApp->objManager.AddObject(
            new CParticle(px, py, vx, vy, sequence, fade, scale, -0.05f, 0.95f, true, 5), GROUP_EFFECT);
    }
}

int CBossForm::ShotDamage(CGameObj& shot) {
    // Only the player's shots carry damage; anything else in their group hurts nothing.
    if (auto* playerShot = dynamic_cast<CPlayerShot*>(&shot)) return playerShot->GetDamage();
    return 0;
}

void CBossForm::DeathBurstAt(float x, float y) {
    auto* burst = new CExplosionBurst();
    burst->fX = x;
    burst->fY = y;
    burst->fScaleX = burst->fScaleY = 1.0f;
    burst->nSeq = 174;
    burst->fScale = 0.2f;
    // The burst grows from 0.2 toward a random 2.0-2.9. Both tilts fall within ±15000.
    burst->fTargetScale = 2.0f + static_cast<float>(Rand(10)) * 0.1f;
    burst->nTiltA = static_cast<int>(g_pApp->random.Next() % 30000u) - 15000;
    burst->nTiltB = Rand(30000) - 15000;
    burst->nAlpha = 255;
    g_pApp->objManager.AddObject(burst, GROUP_EFFECT);
}

void CBossForm::UpdateDeath() {
    // Die reset nTimer to 0, so bursts come on death frames 5, 15, 25, 30 and 35, with the sound
    // on frame 15. With the default of 100, Kill comes on frame 101.
    ++nTimer;
    switch (nTimer) {
    case 5:
    case 15:
    case 25:
    case 30:
    case 35:
        DeathBurst();
        break;
    default:
        break;
    }
    if (nTimer == 15) g_pApp->soundManager.RequestPlay(kSoundBigcrossLevelup, true);
    if (nTimer > setup.nDeathFrames) Kill();
}

bool CBossForm::Command(int id, int /*a*/, int /*b*/) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 0:
    case 1:
    case 2:
        StartPhaseScript(id);
        break;
    case 100:
        // Restarts the eased move toward (320, 80) from the current position.
        fFromX = fX;
        fFromY = fY;
        fToX = 320.0f;
        fToY = 80.0f;
        fMoveT = 0.0f;
        break;
    case 101:
        fFromX = fX;
        fFromY = fY;
        // The target x lies 80-319 px right of the field's left edge, and the target y lies in
        // 60-159.
        fToX = static_cast<float>(g_pApp->nFieldLeft + 80 + Rand(240));
        fToY = static_cast<float>(60 + Rand(100));
        fMoveT = 0.0f;
        break;
    case 102:
        // Each call advances the move by one frame; the script calls it once per frame for the
        // whole move.
        EaseStep();
        break;
    default:
        break;
    }
    return true;
}

void CBossForm::StartPhaseScript(int phase) {
    // The phase indexes scripts directly, so it must be 0-3. Command passes only 0-2.
    StartScript(setup.scripts[static_cast<std::size_t>(phase)]);
}

void CBossForm::EaseStep() {
    // 0.02 per call reaches fMoveT 1 after 50 calls, then holds there.
    fMoveT += 0.02f;
    if (fMoveT > 1.0f) fMoveT = 1.0f;
    // f = (cos + 1) / 2 stays in 0..1. The angle sweeps from 32768 to 65536 as fMoveT goes from 0
    // to 1, so the move starts and ends slowly.
    const float f = (CosAngle(static_cast<int>(fMoveT * 32768.0f + 32768.0f)) + 1.0f) * 0.5f;
    fX = fFromX + f * (fToX - fFromX);
    fY = fFromY + f * (fToY - fFromY);
}
