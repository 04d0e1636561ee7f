/*
 * Carries out the stage scripts' command words and runs two effects of the closing stages.
 * CStage::Command maps each id to one of several actions: a player state, a new effect in group 6,
 * a score or whiteout change, a music call, a jump to the next position, or a helper that reaches
 * the bosses and backgrounds. Those helpers go only through the hook tables, so a missing hook or
 * dead handle turns their command into nothing. Wait commands call BreakLoop once their object is
 * gone or idle. CGustEffect and CLastScenePicture then run on their own frame counters.
 */
#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/play/dialogue.h"
#include "game/play/effects.h"
#include "game/play/player.h"
#include "game/play/stage.h"
#include "game/play/stage_resources.h"

#include <cstdint>

namespace {

// The player of the current game, or null when the handle holds none.
CPlayer* GetPlayer() {
    // dynamic_cast also gives null when the handle holds an object that is not a CPlayer, and
    // every player command below then does nothing.
    return dynamic_cast<CPlayer*>(g_hPlayer.Get());
}

void SetPlayerState(int state) {
    if (CPlayer* player = GetPlayer()) player->SetState(state);
}

// Puts a new object into group 6; the group owns it.
void AddEffect(CObj* object) {
    g_pApp->objManager.AddObject(object, GROUP_EFFECT);
}

} // namespace

// Unknown ids fall to the default and are ignored. False comes only from the two cases that have
// just killed the stage, and b is never read.
bool CStage::Command(int id, int a, int /*b*/) {
    App& app = *g_pApp;
    switch (id) {
    case CMD_END:
        Kill();
        return false;

    case CMD_CHECK_PLAYER: {
        const CPlayer* player = GetPlayer();
        if (!player || !player->bValid || !player->IsInPlay()) {
            Kill();
            return false;
        }
        return true;
    }
    case CMD_PLAYER_FREEZE:
        SetPlayerState(CPlayer::STATE_HELD);
        return true;
    case CMD_PLAYER_RELEASE:
        SetPlayerState(CPlayer::STATE_GLIDE);
        return true;
    case CMD_PLAYER_CENTER:
        SetPlayerState(CPlayer::STATE_PARKED);
        return true;
    case CMD_PLAYER_START:
        SetPlayerState(CPlayer::STATE_ENTRY);
        return true;

    case CMD_GUST:
        AddEffect(new CGustEffect);
        return true;
    case CMD_STAGE_BANNER:
        AddEffect(new CFadeSprite(320.0f, 240.0f, 0.0f, 0.0f, 204, 120, 1.0f, 5, false, 6, false));
        return true;
    case CMD_LAST_SCENE:
        AddEffect(new CFadeSprite(320.0f, 230.0f, 0.0f, 0.0f, 152, 0, 1.0f, 1, false, 0, false));
        // This handle is what CMD_LAST_SCENE_CHANGE reaches later; a second CMD_LAST_SCENE
        // repoints it at the new picture.
        hLastScene = CHandle<CGameObj>(new CLastScenePicture);
        app.objManager.AddHandle(hLastScene, GROUP_EFFECT);
        return true;
    case CMD_LAST_SCENE_CHANGE:
        // Switching to sequence 37 also drops the shadow, since Draw draws a shadow only for
        // sequence 36.
        if (CGameObj* picture = hLastScene.Get()) picture->nSeq = 37;
        return true;
    case CMD_LIFE_BONUS:
        app.ConvertLivesToScore();
        return true;
    case CMD_PRACTICE_SCORE:
        if (!app.bNormalMode) app.nScore = 0;
        return true;

    case CMD_WAIT_CHILD: {
        // While the last wave or dialogue lives this changes nothing; once it is gone or invalid
        // the handle is emptied and BreakLoop ends the script's loop.
        CObj* child = hChild.Get();
        if (!child || !child->bValid) {
            hChild.Release();
            BreakLoop();
        }
        return true;
    }
    case CMD_SPAWN_WAVE:
        // The waves (CWave (k), put into group 6 in an owning handle that
        // becomes hChild) come here with the wave classes. Until then no wave
        // starts, the child stays empty and the wait after it ends at once.
        return true;
    case CMD_DIALOGUE:
        // Replacing hChild means a later CMD_WAIT_CHILD waits on this dialogue, not on any earlier
        // child.
        hChild = CreateDialogue(a); // already in group 6
        return true;

    case CMD_GOTO:
        // nStartCode is set before the jump, so a CMD_LOAD_RESOURCES in the new script loads this
        // code's set, e.g. a goto to a 102xx code loads stage 2.
        app.nStartCode = a;
        SetContinuationScript(a);
        return true;
    case CMD_LOAD_RESOURCES:
        LoadStageResources(app.nStartCode);
        return true;
    case CMD_STAGE_CLEAR:
        bFinished = true;
        return true;

    case CMD_SAYUKI_CREATE:
    case CMD_SAKU_CREATE:
    case CMD_SUMIRE_CREATE:
    case CMD_CHIKAGE_CREATE:
    case CMD_AYAME_CREATE:
    case CMD_EXTRA_CREATE:
        // The ids of each family must lie 100 apart in StageBoss order: an id 300 above
        // CMD_SAYUKI_CREATE gives 3, STAGE_BOSS_CHIKAGE.
        CreateBoss((id - CMD_SAYUKI_CREATE) / 100);
        return true;
    case CMD_SAYUKI_STATE:
    case CMD_SAKU_STATE:
    case CMD_SUMIRE_STATE:
    case CMD_CHIKAGE_STATE:
    case CMD_AYAME_STATE:
    case CMD_EXTRA_STATE:
        SetBossState((id - CMD_SAYUKI_STATE) / 100, a);
        return true;
    case CMD_SAYUKI_WAIT:
    case CMD_SAKU_WAIT:
    case CMD_SUMIRE_WAIT:
    case CMD_CHIKAGE_WAIT:
    case CMD_AYAME_WAIT:
    case CMD_EXTRA_WAIT:
        WaitBoss((id - CMD_SAYUKI_WAIT) / 100);
        return true;
    case CMD_AYAME_SET_PARTNER: {
        CScriptObj* ayame = hBoss[STAGE_BOSS_AYAME].Get();
        const StageBossHooks& hooks = BossHooks()[STAGE_BOSS_AYAME];
        // The extra boss's handle is passed as it stands, even when empty, so the extra boss
        // should be created first.
        if (ayame && hooks.setPartner) hooks.setPartner(*ayame, hBoss[STAGE_BOSS_EXTRA]);
        return true;
    }

    case CMD_SCENE_FOREST:
        // A background the current set did not build has an empty handle, and its command does
        // nothing.
        SetSceneState(hForest, a);
        return true;
    case CMD_SCENE_OVERLAY:
        SetSceneState(hOverlay, a);
        return true;
    case CMD_SCENE_SKY:
        SetSceneState(hSky, a);
        return true;
    case CMD_SCENE_CHURCH:
        SetSceneState(hChurch, a);
        return true;
    case CMD_SCENE_SANSKRIT:
        SetSceneState(hSanskrit, a);
        return true;
    case CMD_SCENE_HEXFLOOR:
        SetSceneState(hHexFloor, a);
        return true;
    case CMD_SCENE_STAIRS:
        SetSceneState(hStairs, a);
        return true;
    case CMD_SCENE_ROSEGARDEN:
        SetSceneState(hRoseGarden, a);
        return true;
    case CMD_SCENE_BALL:
        SetSceneState(hBall, a);
        return true;
    case CMD_SCENE_CIRCLES:
        SetSceneState(hCircles, a);
        return true;

    case CMD_WHITEOUT_UP:
        // Rises 13 per command but falls only 1: from 0 the 20th rise reaches 255 (19 × 13 = 247,
        // then clamped), while coming back down takes 255 falls.
        app.nWhiteOut = app.nWhiteOut + 13 > 255 ? 255 : app.nWhiteOut + 13;
        return true;
    case CMD_WHITEOUT_DOWN:
        app.nWhiteOut = app.nWhiteOut - 1 < 0 ? 0 : app.nWhiteOut - 1;
        return true;

    case CMD_BGM_PLAY:
        app.musicManager.PlayMusic(a, 100.0f);
        return true;
    case CMD_BGM_FADE:
        app.musicManager.FadeOutMusic(50, true);
        return true;
    case CMD_BGM_STOP:
        app.musicManager.StopMusic();
        return true;

    default:
        return true;
    }
}

void CStage::CreateBoss(int boss) {
    // A kind with no create hook, or whose hook returns null, leaves hBoss untouched, so its state
    // and wait commands still see the earlier boss, if any.
    const StageBossHooks& hooks = BossHooks()[static_cast<std::size_t>(boss)];
    if (!hooks.create) return;
    CScriptObj* created = hooks.create();
    if (!created) return;
    // The previous boss of this kind lives on in group 2 until it ends itself.
    CHandle<CScriptObj>& h = hBoss[boss];
    h = CHandle<CScriptObj>(created);
    g_pApp->objManager.AddHandle(h, GROUP_ENEMY);
}

void CStage::SetBossState(int boss, int k) {
    const StageBossHooks& hooks = BossHooks()[static_cast<std::size_t>(boss)];
    CScriptObj* object = hBoss[boss].Get();
    if (object && hooks.setState) hooks.setState(*object, k);
}

// The wait ends when the boss is gone or invalid, when there is no mode hook, or when the boss is
// back in its idle mode (0 for the extra boss).
void CStage::WaitBoss(int boss) {
    const StageBossHooks& hooks = BossHooks()[static_cast<std::size_t>(boss)];
    CHandle<CScriptObj>& h = hBoss[boss];
    CScriptObj* object = h.Get();
    if (!object || !object->bValid) {
        h.Release();
        BreakLoop();
        return;
    }
    if (!hooks.getMode || hooks.getMode(*object) == hooks.nIdleMode) BreakLoop();
}

void CStage::SetSceneState(CHandle<CGameObj>& scene, int k) {
    CGameObj* object = scene.Get();
    if (!object) return;
    for (const StageBackground& b : GetStageBackgrounds()) {
        // The table holds member pointers, so the entry is found by comparing the address each
        // resolves to on this stage; a handle with no entry, such as hLastScene, changes nothing.
        if (&(this->*(b.pHandle)) == &scene) {
            if (b.setState) b.setState(*object, k);
            return;
        }
    }
}

// --- CGustEffect ---

CGustEffect::CGustEffect() {
    fX = 0.0f;
    fY = 0.0f;
    nSeq = 0;
    bCollide = false;
}

namespace {

// A petal flying away from the bottom of the field, (320, 380).
void SpawnPetal() {
    CRandom& r = g_pApp->random;
    // Each petal flies along its offset from (320, 380): px 130 with fx 1.0 gives vx = (130 − 320)
    // × 1.0 / 30 ≈ −6.3.
    const float px = 130.0f + static_cast<float>(r.NextBelow(380));
    const float py = 20.0f + static_cast<float>(r.NextBelow(440));
    // Float factors: whole-number ones would leave three petals in four
    // standing still.
    const float fx = static_cast<float>(r.NextBelow(20)) / 15.0f;
    const float fy = static_cast<float>(r.NextBelow(20)) / 15.0f;
    const int spin = static_cast<int>(r.NextBelow(800)) - 400;
    // Only the low 16 bits are kept, the same 0..65535 angle range SinAngle is masked to below.
    const int angle = static_cast<int>(r.Next() & 0xFFFF);
    const float scale = static_cast<float>(r.NextBelow(20)) * 0.1f + 0.2f;
    const int fade = 45 + static_cast<int>(r.NextBelow(30));
    const int seq = 141 + static_cast<int>(r.NextBelow(5));
    AddEffect(new CSpinParticle(px, py, (px - 320.0f) * fx / 30.0f, (py - 380.0f) * fy / 30.0f, seq, fade,
                                scale, 0.05f, 0.98f, angle, spin, false, 4, 255, 255, 255));
}

} // namespace

void CGustEffect::Update() {
    // nTimer counts from 1: updates 1 to 59 spawn one petal each, with the wind sound at 30;
    // updates 60 to 89 spawn more; update 90 kills it.
    const int u = ++nTimer;
    if (u < 60) {
        SpawnPetal();
        if (u == 30) g_pApp->soundManager.RequestPlay(23, true);
    } else if (u < 90) {
        const int count =
            u == 60 ? 1 : 1 + static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(u - 60)));
        for (int i = 0; i < count; ++i)
            SpawnPetal();
    } else {
        Kill();
    }
}

// --- CLastScenePicture ---

CLastScenePicture::CLastScenePicture() {
    fX = 320.0f;
    fY = 180.0f;
    nSeq = 36;
    nFrame = 0;
    bCollide = false;
}

void CLastScenePicture::Update() {
    // t counts from 0 before the increment at the end. Sparkles and bobbing run to 679, with the
    // caption at 670; sinking runs from 680 to 759; after that the picture rests.
    const int t = nTimer;
    if (t == 670) {
        AddEffect(new CFadeSprite(fX, fY - 15.0f, 0.0f, -1.0f, 149, 20, 1.0f, 5, false, 6, false));
        g_pApp->soundManager.RequestPlay(9, true);
    }
    if (t < 680) {
        CRandom& r = g_pApp->random;
        const float vy = static_cast<float>(-5 - static_cast<int>(r.NextBelow(6))) * 0.1f;
        const float vx = static_cast<float>(static_cast<int>(r.NextBelow(11)) - 5) * 0.1f;
        const float y = fY + static_cast<float>(static_cast<int>(r.NextBelow(21)) - 10);
        const float x = fX + static_cast<float>(static_cast<int>(r.NextBelow(47)) - 23);
        // A fade of 23 frames: alpha 266 falling by 11.
        AddEffect(new CParticle(x, y, vx, vy, 163, 23, 0.5f, -0.02f, 1.1f, true, 5));
        // At 200 angle units per update, one bob takes about 65536 / 200 ≈ 328 updates.
        fY += 0.1f * SinAngle((t * 200) & 0xFFFF);
    } else if (t < 760) {
        // Picture and offset move by the same 0.5, so the shadow stays still on screen while the
        // picture sinks onto it. Over 80 updates the offset goes from 43 to 3.
        fY += 0.5f;
        fShadowOffset -= 0.5f;
    }
    ++nTimer;
}

void CLastScenePicture::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (nSeq == 36) {
        // The shadow is squashed to 0.9 × 0.5 in 0x50000000, black with alpha 0x50 in the
        // alpha-first layout the field tint also builds.
        sprites.DrawSpriteScaled(36, 1, 0, fX, fY + fShadowOffset, 0.9f, 0.5f, false, 0x50000000u);
        sprites.DrawSprite(36, 3, 0, fX, fY, false, 0xFFFFFFFFu);
    } else {
        sprites.DrawSprite(nSeq, 3, 0, fX, fY, false, 0xFFFFFFFFu);
    }
}
