#include "game/bosses/sumire/sumire.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/framework/sprite_def.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

namespace {

constexpr int kBlockSeq = 8;
constexpr int kGlowSeq = 10;
constexpr int kGhostBladeSeq = 11;
constexpr int kSolidBladeSeq = 12;
constexpr int kBlockLayer = 3;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

int Below(int n) {
    return static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(n)));
}

int RandomAngle() {
    return static_cast<int>(g_pApp->random.Next() & 0xFFFFu);
}

void Spark(float x, float y, float vx, float vy) {
    g_pApp->objManager.AddObject(new CSpinParticle(x, y, vx, vy, 170, 42, 1.0f, -0.025f, 1.0f, RandomAngle(), 4096,
                                                   true, 5, 255, 255, 255),
                                 GROUP_EFFECT);
}

void ElementSize(int seq, std::int32_t& width, std::int32_t& height) {
    const CSpriteElement* e = GetSpriteElement(seq, 0);
    width = e ? e->nWidth : 0;
    height = e ? e->nHeight : 0;
}

// Blade scripts: A turns steadily, B in three quick jerks.
constexpr ScriptWord kBladeScriptA[] = {
    OP_LOOP, 120, OP_COMMAND0, 100, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 101, OP_WAIT, 60,
    OP_LOOP, 180, OP_COMMAND0, 102, OP_WAIT, 1, OP_LOOP_END, OP_WAIT, 10,
    OP_LOOP, 30,  OP_COMMAND0, 103, OP_WAIT, 1, OP_LOOP_END, OP_END,
};
constexpr ScriptWord kBladeScriptB[] = {
    OP_LOOP, 120, OP_COMMAND0, 100, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 101, OP_WAIT, 60,
    OP_LOOP, 10,  OP_COMMAND0, 102, OP_WAIT, 1, OP_LOOP_END, OP_WAIT,     30,
    OP_LOOP, 10,  OP_COMMAND0, 102, OP_WAIT, 1, OP_LOOP_END, OP_WAIT,     30,
    OP_LOOP, 10,  OP_COMMAND0, 102, OP_WAIT, 1, OP_LOOP_END, OP_WAIT,     10,
    OP_LOOP, 30,  OP_COMMAND0, 103, OP_WAIT, 1, OP_LOOP_END, OP_END,
};

} // namespace

void SumireShieldSparks(const CGameObj& shot) {
    for (int i = 0; i < 3; ++i) {
        const float x = shot.fX + static_cast<float>(Below(21) - 10);
        const float y = shot.fY + static_cast<float>(Below(13) - 6);
        const float vx = static_cast<float>(Below(41) - 20) * 0.2f;
        const float vy = static_cast<float>(Below(18) + 2) * 0.2f;
        const int fade = 15 + Below(5);
        g_pApp->objManager.AddObject(new CParticle(x, y, vx, vy, 163, fade, 1.5f, -0.05f, 0.95f, true, 5),
                                     GROUP_EFFECT);
    }
}

// --- CSumireBlock ---

CSumireBlock::CSumireBlock(float x, float y, float vx, float vy) : fVX(vx), fVY(vy) {
    fX = x;
    fY = y;
    nAngle = 16384; // the sprite lies across the field
    fScaleX = fScaleY = 1.0f;
    nSeq = kBlockSeq;
    nFrame = 0;
    bCollide = true;
    ElementSize(kBlockSeq, nElemWidth, nElemHeight);
}

void CSumireBlock::Update() {
    fX += fVX;
    fY += fVY;
    ++nAge;
    // Rows run off the sides and come back in: only the floor removes a block.
    if (fY >= static_cast<float>(g_pApp->nFieldBottom + nElemHeight)) {
        Kill();
        return;
    }
    if (bCollide) UpdateHitCircles();
    Collide();
}

void CSumireBlock::Draw() {
    App& app = *g_pApp;
    if (!(static_cast<float>(app.nFieldLeft - nElemWidth) < fX && fX < static_cast<float>(app.nFieldRight + nElemWidth)))
        return;
    if (nAge < 15) {
        const float s = 1.0f + static_cast<float>(15 - nAge) / 30.0f;
        nFrame = app.spriteManager.DrawSpriteRotatedScaled(kBlockSeq, kBlockLayer, nFrame, fX, fY, nAngle, s, s,
                                                           false, kWhite);
        if (app.nEffectLevel >= 2) {
            const auto glow = static_cast<std::uint32_t>(static_cast<float>(15 - nAge) / 15.0f * 255.0f);
            nFrame = app.spriteManager.DrawSpriteRotatedScaled(kGlowSeq, kBlockLayer, nFrame, fX, fY, nAngle, s, s,
                                                               true, (glow << 24) | 0xFFFFFFu);
        }
    } else {
        nFrame = app.spriteManager.DrawSpriteRotated(kBlockSeq, kBlockLayer, nFrame, fX, fY, nAngle, false, kWhite);
    }
}

void CSumireBlock::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) SumireShieldSparks(other);
}

void CSumireBlock::Erase() {
    BulletErase(*this);
}

void CSumireBlock::Vanish() {
    const int step = nElemWidth / 9;
    for (int i = 1; i <= 7; ++i) {
        const float vx = fVX + static_cast<float>(Below(21) - 10) * 0.2f;
        Spark(fX, fY + static_cast<float>(step * i), vx, fVY);
    }
    Kill();
}

// --- CSumireBlade ---

CSumireBlade::CSumireBlade(int kind, int orbitAngle, int targetRadius, int drawingAngle)
    : nOrbitAngle(orbitAngle), nTargetRadius(targetRadius) {
    fX = -300.0f;
    fY = -300.0f;
    nAngle = drawingAngle;
    fScaleX = fScaleY = 1.0f;
    nSeq = kGhostBladeSeq;
    nFrame = 0;
    bCollide = false;
    nKind = kind;
    CSumireBlade::Command(kind, 0, 0);
    ElementSize(kGhostBladeSeq, nElemWidth, nElemHeight);
}

bool CSumireBlade::Command(int id, int, int) {
    switch (id) {
    case 0:
    case 1:
    case 2:
    case 3: {
        static constexpr int kSpins[] = {278, -278, 1468, -1468};
        nSpin = kSpins[id];
        pScript = id < 2 ? kBladeScriptA : kBladeScriptB;
        nStackPos = 0;
        nWait = 0;
        break;
    }
    case 100: {
        if (nAlpha < 128) nAlpha += 2;
        nRadius = static_cast<int>(static_cast<float>(nRadius) + static_cast<float>(nTargetRadius - nRadius) * 0.025f);
        // Without a player there is nothing to circle: the blade stays put.
        if (const CGameObj* player = GetPlayerObj()) {
            fX = player->fX + CosAngle(nOrbitAngle) * static_cast<float>(nRadius);
            fY = player->fY + SinAngle(nOrbitAngle) * static_cast<float>(nRadius);
        }
        break;
    }
    case 101:
        nSeq = kSolidBladeSeq;
        nAlpha = 255;
        bCollide = true;
        break;
    case 102:
        nAngle += nSpin;
        break;
    case 103:
        nAlpha -= 10;
        bCollide = false;
        if (nAlpha < 0) {
            nAlpha = 0;
            Kill();
        }
        break;
    case -1:
        Kill();
        break;
    default:
        break;
    }
    return true;
}

void CSumireBlade::Update() {
    ++nAge;
    RunScript();
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CSumireBlade::Draw() {
    const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu;
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (nAge <= 29) {
        const float s = 1.0f + static_cast<float>(30 - nAge) / 60.0f;
        nFrame = sprites.DrawSpriteRotatedScaled(nSeq, kBlockLayer, nFrame, fX, fY, nAngle, s, s, false, colour);
    } else {
        nFrame = sprites.DrawSpriteRotated(nSeq, kBlockLayer, nFrame, fX, fY, nAngle, false, colour);
    }
}

void CSumireBlade::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) SumireShieldSparks(other);
}

void CSumireBlade::Erase() {
    BulletErase(*this);
}

void CSumireBlade::Vanish() {
    const float d = static_cast<float>(nElemWidth / 9);
    for (int i = 1; i <= 7; ++i) {
        const float x = fX + CosAngle(nAngle) * d * static_cast<float>(i);
        const float y = fY + SinAngle(nAngle) * d * static_cast<float>(i);
        Spark(x, y, 0.0f, 0.0f);
    }
    Kill();
}
