/*
 * A scripted boss body: Update runs its script, refreshes hit circles while collidable, checks
 * collisions and ages it, and Command turns script ids into actions. It keeps handles to a form
 * object and an aura emitter, releases both in its destructor, and replaces either through
 * CreateForm and CreateAura. MakeForm and MakeTitle return null here, so commands 101 and 100 add
 * nothing unless objects are supplied elsewhere. FollowForm copies the form's position each call
 * and breaks the script loop once the form is gone.
 */
#include "game/bosses/common/boss.h"

#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/effects.h"

namespace {

int Rand(int n) {
    return static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(n)));
}

} // namespace

CBoss::CBoss(int sequence) {
    fX = 320.0f;
    fY = -32.0f;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = sequence;
    nFrame = 0;
    bCollide = false;
}

CBoss::~CBoss() {
    hForm.Release();
    hAura.Release();
}

void CBoss::Update() {
    RunScript();
    if (bCollide) UpdateHitCircles();
    Collide();
    ++nAge;
}

// Three sparks within 16 units; vertical speeds run -2.0 to 3.8, so more fall than rise.
void CBoss::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    for (int i = 0; i < 3; ++i) {
        const float x = fX + static_cast<float>(Rand(33) - 16);
        const float y = fY + static_cast<float>(Rand(33) - 16);
        const float vx = static_cast<float>(Rand(41) - 20) * 0.2f;
        const float vy = static_cast<float>(Rand(30) - 10) * 0.2f;
        const int fade = 15 + Rand(5);
        g_pApp->objManager.AddObject(new CParticle(x, y, vx, vy, 163, fade, 1.0f, -0.05f, 0.95f, true, 5),
                                     GROUP_EFFECT);
    }
}

void CBoss::Erase() {}

bool CBoss::Command(int id, int /*a*/, int /*b*/) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 1:
        CreateAura();
        break;
    case 10:
        bCollide = true;
        break;
    case 11:
        bCollide = false;
        break;
    case 100:
        ShowTitle();
        break;
    case 101:
        CreateForm();
        break;
    case 102:
        FollowForm();
        break;
    default:
        break;
    }
    return true;
}

void CBoss::SetState(int /*kind*/) {}

bool CBoss::FormAlive() const {
    const CObj* form = hForm.Get();
    return form && form->bValid;
}

void CBoss::StartState(int kind, const ScriptWord* script) {
    nMode = kind;
    StartScript(script);
}

CGameObj* CBoss::MakeForm(float /*x*/, float /*y*/) {
    return nullptr;
}

CGameObj* CBoss::MakeTitle() {
    return nullptr;
}

// Maps nMode in first to last onto a title: first 2, firstTitle 50 and nMode 3 give 51; other
// modes give null.
CGameObj* CBoss::TitleOfModes(int first, int last, int firstTitle) const {
    if (nMode < first || nMode > last) return nullptr;
    return new CAttackName(firstTitle + nMode - first, false);
}

// A dead aura's handle is dropped; a live aura stays unless bAuraReplace is set, when it vanishes
// and a new emitter bound to this boss replaces it.
void CBoss::CreateAura() {
    CObj* aura = hAura.Get();
    if (aura && !aura->bValid) {
        hAura.Release();
        aura = nullptr;
    }
    if (aura) {
        if (!bAuraReplace) return;
        static_cast<CGameObj*>(aura)->Vanish();
        hAura.Release();
    }
    auto* emitter = new CAuraEmitter(nAuraSeq, g_pApp->objManager.FindHandle(this));
    g_pApp->objManager.AddObject(emitter, GROUP_EFFECT);
    hAura = g_pApp->objManager.FindHandle(emitter);
}

void CBoss::CreateForm() {
    CGameObj* form = MakeForm(fX, fY);
    // With no new form the old one is kept; otherwise a live old form vanishes.
    if (!form) return;
    if (CObj* old = hForm.Get(); old && old->bValid) static_cast<CGameObj*>(old)->Vanish();
    hForm.Release();
    g_pApp->objManager.AddObject(form, GROUP_ENEMY);
    hForm = g_pApp->objManager.FindHandle(form);
}

void CBoss::ShowTitle() {
    if (CGameObj* title = MakeTitle()) g_pApp->objManager.AddObject(title, GROUP_EFFECT);
}

void CBoss::FollowForm() {
    FollowHeld(hForm);
}

void CBoss::FollowHeld(CHandle<CObj>& handle) {
    CObj* form = handle.Get();
    if (form && !form->bValid) {
        handle.Release();
        form = nullptr;
    }
    // BreakLoop ends the current script loop once the followed object is gone.
    if (!form) {
        BreakLoop();
        return;
    }
    const auto* obj = static_cast<const CGameObj*>(form);
    fX = obj->fX;
    fY = obj->fY;
}

void CBoss::EaseToward(float x, float y, float fraction) {
    fX += (x - fX) * fraction;
    fY += (y - fY) * fraction;
}

void CBoss::FadeOut() {
    // From 255 alpha the body dies on the 64th call.
    nAlpha -= 4;
    if (nAlpha <= 0) Kill();
}

void CBoss::DrawBody(float shadowOffset) {
    CSpriteManager& sprites = g_pApp->spriteManager;
    // A squashed 0.9 × 0.5 translucent dark shadow, offset below by shadowOffset.
    sprites.DrawSpriteScaled(nSeq, 1, nFrame, fX, fY + shadowOffset, 0.9f, 0.5f, false, 0x50000000u);
    nFrame = sprites.DrawSprite(nSeq, 3, nFrame, fX, fY, false, 0xffffffffu);
}

void CBoss::DrawPose(int poseSeq, int layer, int frame) {
    const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha & 0xff) << 24) | 0xffffffu;
    g_pApp->spriteManager.DrawSprite(poseSeq, layer, frame, fX, fY, false, colour);
}
