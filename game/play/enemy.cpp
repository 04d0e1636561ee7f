/*
 * Carries out what every ordinary enemy shares. Free functions give the off-field test, the damage
 * a shot carries, hit sparks, the two built-in death sequences and the shadow, and CEnemyBase
 * strings them together. Each frame Update runs the script (scripted classes only), then Move, the
 * field rule and collision. OnHit lowers nHP and ends in OnDamage or Die, which picks its sequence
 * from the desc's death kind. CEnemy turns script commands into restarts, kills and fade steps,
 * and the template is compiled here for both bases.
 */
#include "game/play/enemy.h"

#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/framework/sprite_def.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"

namespace {

constexpr int kShadowLayer = 1;
constexpr int kBodyLayer = 3;
constexpr std::uint32_t kShadowColour = 0x50000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Every call draws from the app's one shared generator, so adding, removing or reordering calls
// changes every later random number.
int R(std::uint32_t n) {
    return static_cast<int>(g_pApp->random.NextBelow(n));
}

float Bound(std::int32_t v) {
    return static_cast<float>(v);
}

} // namespace

void GetElementSize(int sequence, std::int32_t& width, std::int32_t& height) {
    const CSpriteElement* e = GetSpriteElement(sequence, 0);
    // A sequence with no frame 0 gives zero margins, so the enemy goes as soon as its centre
    // crosses the edge its rule tests.
    width = e ? e->nWidth : 0;
    height = e ? e->nHeight : 0;
}

bool IsInsideFieldRule(float x, float y, EnemyFieldRule rule, int w, int h) {
    const App& app = *g_pApp;
    // Left and top are inclusive, right and bottom exclusive: with nFieldLeft 32 and w 16, an
    // enemy at x 16.0 stays and one at 15.9 is out.
    const bool insideX = Bound(app.nFieldLeft - w) <= x && x < Bound(app.nFieldRight + w);
    const bool aboveBottom = y < Bound(app.nFieldBottom + h);
    switch (rule) {
    case FIELD_RULE_FOUR_SIDES:
        return insideX && Bound(app.nFieldTop - h) <= y && aboveBottom;
    case FIELD_RULE_SIDES_AND_BOTTOM:
        return insideX && aboveBottom;
    case FIELD_RULE_BOTTOM_ONLY:
        return aboveBottom;
    case FIELD_RULE_NONE:
        return true;
    }
    // A value outside the four rules keeps the enemy.
    return true;
}

// Only the player's shots carry damage; anything else put into their group
// hurts nothing.
int GetShotDamage(CGameObj& shot) {
    const auto* playerShot = dynamic_cast<const CPlayerShot*>(&shot);
    return playerShot ? playerShot->GetDamage() : 0;
}

// Each spark draws its numbers last argument first: fade, vy, vx, y, x.
void SpawnHitSparks(float x, float y, float scale) {
    for (int i = 0; i < 3; ++i) {
        // Ranges per spark: fade 15 to 19 frames, vy -2.0 to 3.8 and vx -4.0 to 4.0 in steps of
        // 0.2, and a position within 16 pixels of (x, y) on each axis.
        const int fade = 15 + R(5);
        const float vy = static_cast<float>(R(30) - 10) * 0.2f;
        const float vx = static_cast<float>(R(41) - 20) * 0.2f;
        const float py = y + static_cast<float>(R(33) - 16);
        const float px = x + static_cast<float>(R(33) - 16);
        g_pApp->objManager.AddObject(new CParticle(px, py, vx, vy, 167, fade, scale, -0.05f, 0.95f, true, 5),
                                     GROUP_EFFECT);
    }
}

void PlayStandardDeath(float x, float y, int sound, int sequence, const float scales[3], int medals) {
    App& app = *g_pApp;
    app.soundManager.RequestPlay(sound, true);
    for (int i = 0; i < 3; ++i) {
        // Each explosion starts at (x, y) with its own velocity from -1.0 to 1.0 per axis in steps
        // of 0.1, and takes scales[i] in order.
        const float vy = static_cast<float>(R(21) - 10) * 0.1f;
        const float vx = static_cast<float>(R(21) - 10) * 0.1f;
        app.objManager.AddObject(new CAnimEffect(x, y, vx, vy, scales[i], sequence), GROUP_EFFECT);
    }
    if (medals > 0) SpawnMedals(x, y, medals);
}

void PlayLargeDeath(float x, float y, int medals) {
    App& app = *g_pApp;
    app.EraseGroup(GROUP_ENEMY_BULLET);
    app.soundManager.RequestPlay(8, true);
    const float scales[3] = {1.0f, 2.0f, 3.0f};
    // Five rounds of the three scales make fifteen explosions, each offset up to 16 pixels and
    // moving at -2.0 to 2.0 per axis.
    for (int n = 0; n < 5; ++n) {
        for (float scale : scales) {
            const float vy = static_cast<float>(R(21) - 10) * 0.2f;
            const float vx = static_cast<float>(R(21) - 10) * 0.2f;
            const float py = y + static_cast<float>(R(33) - 16);
            const float px = x + static_cast<float>(R(33) - 16);
            app.objManager.AddObject(new CAnimEffect(px, py, vx, vy, scale, 231), GROUP_EFFECT);
        }
    }
    SpawnMedals(x, y, medals);
}

void DrawEnemyShadow(const CGameObj& enemy, bool rotated) {
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (rotated)
        sprites.DrawSpriteRotatedScaled(enemy.nSeq, kShadowLayer, enemy.nFrame, enemy.fX, enemy.fY + 60.0f,
                                        enemy.nAngle, 0.9f, 0.5f, false, kShadowColour);
    else
        sprites.DrawSpriteScaled(enemy.nSeq, kShadowLayer, enemy.nFrame, enemy.fX, enemy.fY + 60.0f, 0.9f,
                                 0.5f, false, kShadowColour);
}

// --- CEnemyBase ---

template <class Base> CEnemyBase<Base>::CEnemyBase(const EnemyDesc& desc) : pDesc(&desc), nHP(desc.nHP) {
    // pDesc keeps the desc's address, so the EnemyDesc must outlive the enemy; the header's descs
    // are static constants.
    this->nAngle = 0;
    this->fScaleX = this->fScaleY = 1.0f;
    this->nSeq = desc.nSequence;
    this->nFrame = 0;
    // For bFading classes UpdateCollision overwrites this every frame; the others keep it.
    this->bCollide = true;
    GetElementSize(desc.nSequence, nElemWidth, nElemHeight);
}

template <class Base> void CEnemyBase<Base>::Update() {
    RunOwnScript();
    // The script may end and kill the enemy (command -1).
    if (!this->bValid) return;
    Move();
    // On the frame the rule kills, neither collision nor nAge runs, so nAge counts only frames the
    // enemy finished inside the field.
    if (!KeepInField()) return;
    UpdateCollision();
    ++nAge;
}

template <class Base> bool CEnemyBase<Base>::KeepInField() {
    if (IsInsideFieldRule(this->fX, this->fY, pDesc->nFieldRule, nElemWidth, nElemHeight)) return true;
    this->Kill();
    return false;
}

template <class Base> void CEnemyBase<Base>::UpdateCollision() {
    // Recomputed every frame from the alpha: at 190 the enemy is not collidable, at 195 it is.
    if (pDesc->bFading) this->bCollide = nAlpha > 192;
    // Hit circles are refreshed only while collidable, but Collide runs either way.
    if (this->bCollide) this->UpdateHitCircles();
    this->Collide();
}

template <class Base> void CEnemyBase<Base>::DrawBody() {
    if (pDesc->bFading) {
        // Alpha in the top byte over white: nAlpha 128 gives 0x80FFFFFF, drawn additively.
        const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu;
        this->nFrame = g_pApp->spriteManager.DrawSprite(this->nSeq, kBodyLayer, this->nFrame, this->fX,
                                                        this->fY, true, colour);
    } else {
        this->nFrame = g_pApp->spriteManager.DrawSprite(this->nSeq, kBodyLayer, this->nFrame, this->fX,
                                                        this->fY, false, kWhite);
    }
}

template <class Base> void CEnemyBase<Base>::Draw() {
    DrawEnemyShadow(*this, false);
    DrawBody();
}

template <class Base> void CEnemyBase<Base>::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    // Sparks come before the damage, so a killing shot shows them too.
    SpawnHitSparks(this->fX, this->fY, pDesc->fSparkScale);
    // A non-player object in the shot group deals 0, so an enemy with hit points left still gets
    // OnDamage.
    nHP -= GetShotDamage(other);
    if (nHP > 0) {
        OnDamage();
        return;
    }
    // Overkill is clamped: 3 hit points hit by 5 become -2, then 0, before Die.
    nHP = 0;
    Die();
}

template <class Base> void CEnemyBase<Base>::Die() {
    switch (pDesc->nDeathKind) {
    case DEATH_STANDARD:
        PlayStandardDeath(this->fX, this->fY, pDesc->nDeathSound, pDesc->nExplosionSeq,
                          pDesc->fExplosionScale, pDesc->nMedals);
        this->Kill();
        break;
    case DEATH_LARGE:
        PlayLargeDeath(this->fX, this->fY, pDesc->nMedals);
        this->Kill();
        // CleanUp runs only for the large death, after Kill.
        CleanUp();
        break;
    case DEATH_OWN:
        // A class with a death of its own overrides Die; without one it just goes.
        this->Kill();
        break;
    }
}

// The header declares both as extern templates, so their code is generated here only.
template class CEnemyBase<CScriptObj>;
template class CEnemyBase<CGameObj>;

// --- CEnemy ---

CEnemy::CEnemy(const EnemyDesc& desc, const ScriptWord* script)
    : CEnemyBase<CScriptObj>(desc), pClassScript(script) {
    // pScript starts as the given script; command 0 later restarts from GetScript, which a class
    // may override.
    pScript = script;
}

bool CEnemy::Command(int id, int, int) {
    switch (id) {
    case 0:
        StartScript(GetScript());
        break;
    case -1:
        Kill();
        break;
    case 1:
        // Clamped at 255, so 253 becomes 255. From 0, 39 steps reach 195, the first value above
        // the collision threshold of 192.
        if (pDesc->bFading) nAlpha = nAlpha + 5 > 255 ? 255 : nAlpha + 5;
        break;
    case 4:
        if (pDesc->bFading) nAlpha = nAlpha - 5 < 0 ? 0 : nAlpha - 5;
        break;
    default:
        break;
    }
    return true;
}
