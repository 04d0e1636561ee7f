// What every ordinary enemy shares: the margins and rules by which it leaves
// the field, the update order, the reaction to the player's shots, the death
// sequences and the drawing conventions. The enemy classes state their
// numbers in an EnemyDesc and add their own scripts, motion and fire.
//
// Enemies live in GROUP_ENEMY. They award no points: the score comes from
// the medals they drop.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/script_obj.h"

#include <cstdint>

// When an enemy that drifts off the play field is removed.
enum EnemyFieldRule : int {
    FIELD_RULE_FOUR_SIDES = 0,       // beyond any side by more than its margin
    FIELD_RULE_SIDES_AND_BOTTOM = 1, // no top test: these enter from above
    FIELD_RULE_BOTTOM_ONLY = 2,
    FIELD_RULE_NONE = 3, // leaves by its script's end or by death
};

enum EnemyDeathKind : int {
    DEATH_STANDARD = 0, // sound, three explosions, medals
    DEATH_LARGE = 1,    // bullets erased, sound 8, fifteen explosions, medals, own clean-up
    DEATH_OWN = 2,      // the class's own Die
};

// One enemy class's numbers.
struct EnemyDesc {
    std::int32_t nSequence; // body sprite; frame 0 gives the off-field margins
    std::int32_t nHP;       // hit points at creation
    EnemyFieldRule nFieldRule;
    EnemyDeathKind nDeathKind;
    std::int32_t nDeathSound;   // standard death: sound-effect id
    std::int32_t nExplosionSeq; // standard death: the explosions' sequence
    float fExplosionScale[3];   // standard death: the three explosions' scales, in order
    std::int32_t nMedals;       // medals dropped at death (0: none)
    bool bFading;               // fades in and out by nAlpha; collidable only above 192
    float fSparkScale;          // scale of the three hit sparks
};

// The classes of the stages.
inline constexpr EnemyDesc kDiveEnemyDesc{
    289, 6, FIELD_RULE_FOUR_SIDES, DEATH_STANDARD, 0, 231, {1.0f, 2.0f, 3.0f}, 2, false, 1.0f};
inline constexpr EnemyDesc kSwayEnemyDesc{
    289, 14, FIELD_RULE_SIDES_AND_BOTTOM, DEATH_STANDARD, 0, 231, {1.0f, 2.0f, 3.0f}, 2, false, 1.0f};
inline constexpr EnemyDesc kDriftEnemyDesc{
    289, 18, FIELD_RULE_FOUR_SIDES, DEATH_STANDARD, 0, 231, {1.0f, 2.0f, 3.0f}, 2, false, 1.0f};
inline constexpr EnemyDesc kHairpinEnemyDesc{
    289, 8, FIELD_RULE_SIDES_AND_BOTTOM, DEATH_STANDARD, 0, 231, {1.0f, 2.0f, 3.0f}, 1, false, 1.0f};
inline constexpr EnemyDesc kBurstHairpinEnemyDesc{
    343, 8, FIELD_RULE_SIDES_AND_BOTTOM, DEATH_STANDARD, 0, 231, {1.0f, 2.0f, 3.0f}, 0, false, 1.0f};
inline constexpr EnemyDesc kWispEnemyDesc{
    275, 40, FIELD_RULE_NONE, DEATH_STANDARD, 7, 236, {1.0f, 1.0f, 1.0f}, 4, true, 1.0f};
inline constexpr EnemyDesc kCrossWispEnemyDesc{
    275, 40, FIELD_RULE_NONE, DEATH_STANDARD, 7, 236, {1.0f, 1.0f, 1.0f}, 4, true, 1.0f};
inline constexpr EnemyDesc kDriftWispEnemyDesc{
    275, 40, FIELD_RULE_NONE, DEATH_STANDARD, 7, 236, {1.0f, 1.0f, 1.0f}, 4, true, 1.0f};
inline constexpr EnemyDesc kLoopEnemyDesc{
    294, 60, FIELD_RULE_NONE, DEATH_STANDARD, 7, 236, {1.5f, 1.25f, 1.0f}, 5, true, 1.0f};
inline constexpr EnemyDesc kRingEnemyDesc{
    346, 60, FIELD_RULE_NONE, DEATH_STANDARD, 7, 236, {1.5f, 1.25f, 1.0f}, 8, true, 1.0f};
// Its death is its own: 24 medals through SpawnBossMedals.
inline constexpr EnemyDesc kGreatWispEnemyDesc{
    275, 1000, FIELD_RULE_NONE, DEATH_OWN, 7, 231, {2.0f, 2.0f, 2.0f}, 24, true, 1.0f};
// The chargers and the spiral and wall enemies apply their four-sides rule
// only after their first 100 frames or their approach; the class decides when.
inline constexpr EnemyDesc kTwinChargerEnemyDesc{
    344, 30, FIELD_RULE_FOUR_SIDES, DEATH_STANDARD, 0, 236, {1.0f, 2.0f, 3.0f}, 2, false, 1.0f};
inline constexpr EnemyDesc kFanChargerEnemyDesc{
    345, 30, FIELD_RULE_FOUR_SIDES, DEATH_STANDARD, 0, 236, {1.0f, 2.0f, 3.0f}, 2, false, 1.0f};
inline constexpr EnemyDesc kSpiralEnemyDesc{
    347, 200, FIELD_RULE_FOUR_SIDES, DEATH_STANDARD, 0, 231, {1.0f, 2.0f, 3.0f}, 2, false, 1.0f};
inline constexpr EnemyDesc kWallEnemyDesc{
    347, 28, FIELD_RULE_FOUR_SIDES, DEATH_STANDARD, 0, 231, {1.0f, 2.0f, 3.0f}, 5, false, 1.0f};
inline constexpr EnemyDesc kQuartetEnemyDesc{
    303, 350, FIELD_RULE_NONE, DEATH_STANDARD, 7, 236, {1.0f, 1.0f, 1.0f}, 20, false, 1.0f};
inline constexpr EnemyDesc kCarEnemyDesc{
    138, 1500, FIELD_RULE_BOTTOM_ONLY, DEATH_LARGE, 8, 231, {1.0f, 2.0f, 3.0f}, 16, false, 1.3f};
inline constexpr EnemyDesc kWingedEnemyDesc{
    249, 400, FIELD_RULE_NONE, DEATH_LARGE, 8, 231, {1.0f, 2.0f, 3.0f}, 24, false, 1.3f};

// Width and height of frame 0 of a sprite sequence (0 when it has none).
void GetElementSize(int sequence, std::int32_t& width, std::int32_t& height);

// Whether (x, y) lies where the rule keeps an enemy with margins (w, h):
// compared in floating point against the field's integer bounds.
bool IsInsideFieldRule(float x, float y, EnemyFieldRule rule, int w, int h);

// The damage an object of the player's shot group carries.
int GetShotDamage(CGameObj& shot);

// Three hit sparks around (x, y) in GROUP_EFFECT.
void SpawnHitSparks(float x, float y, float scale);
// The standard death's sound and three explosions at (x, y), then the medals
// (the caller kills the enemy).
void PlayStandardDeath(float x, float y, int sound, int sequence, const float scales[3], int medals);
// The large death's erase of every enemy bullet, sound 8 and fifteen
// explosions around (x, y), then the medals (the caller kills the enemy).
void PlayLargeDeath(float x, float y, int medals);
// The shadow under an enemy: its current frame on layer 1, 60 pixels lower,
// squashed to 0.9 x 0.5, translucent black; the frame is not advanced.
void DrawEnemyShadow(const CGameObj& enemy, bool bRotated);

// The common part of an enemy on either base (CScriptObj for the scripted
// classes, CGameObj for those that move by their own code).
template <class Base> class CEnemyBase : public Base {
public:
    explicit CEnemyBase(const EnemyDesc& desc);

    // The update skeleton: script (scripted classes), Move, the off-field
    // rule (ends the update when it kills), collision, nAge + 1.
    void Update() override;
    // Shadow, then the body on layer 3 (additive with nAlpha for the fading
    // classes); the body call's frame becomes nFrame.
    void Draw() override;
    // Only the player's shots hurt: sparks, damage, then OnDamage while hit
    // points are left, Die when they are gone (set to 0).
    void OnHit(CGameObj& other) override;

    // The class's own motion, step 2 of the update.
    virtual void Move() {}
    // The reaction to a hit that left hit points.
    virtual void OnDamage() {}
    // The death sequence of the class's kind; DEATH_OWN classes override it.
    virtual void Die();
    // After the large death's Kill.
    virtual void CleanUp() {}

    // The off-field rule of the desc: Kill and false when the enemy is out.
    bool KeepInField();
    // Step 4: the fading classes' collision flag, hit circles, group tests.
    void UpdateCollision();
    // The body as the standard Draw makes it.
    void DrawBody();

    const EnemyDesc* pDesc;
    std::int32_t nAge = 0;
    std::int32_t nHP = 0;
    std::int32_t nVariant = 0;
    std::int32_t nAlpha = 0;
    std::int32_t nElemWidth = 0, nElemHeight = 0;

protected:
    // Step 1 of the update: the script of the scripted classes.
    virtual void RunOwnScript() {}
};

extern template class CEnemyBase<CScriptObj>;
extern template class CEnemyBase<CGameObj>;

// A scripted enemy.
class CEnemy : public CEnemyBase<CScriptObj> {
public:
    // The script is the one command 0 chooses (null: the class's GetScript decides).
    explicit CEnemy(const EnemyDesc& desc, const ScriptWord* script = nullptr);

    // 0 chooses the script anew, -1 (the script's end) kills; the fading
    // classes' 1 and 4 fade in and out by 5; every other number does nothing.
    // Always true.
    bool Command(int id, int a, int b) override;
    // The script command 0 starts (by default the one given at construction).
    virtual const ScriptWord* GetScript() const { return pClassScript; }

    const ScriptWord* pClassScript = nullptr;

protected:
    void RunOwnScript() override { RunScript(); }
};

// An enemy that moves by its own code.
class CCodeEnemy : public CEnemyBase<CGameObj> {
public:
    explicit CCodeEnemy(const EnemyDesc& desc) : CEnemyBase<CGameObj>(desc) {}
};
