/*
 * Fills the stage's boss table with one set of hooks per boss character, each built by one
 * template from the boss class and its idle mode. The stage creates a boss through create, moves
 * it between states with setState and compares getMode against nIdleMode to know when it is idle
 * again. Only ayame's entry also gets a setPartner hook.
 */
#include "game/bosses/stage_bosses.h"

#include "game/bosses/ayame/ayame.h"
#include "game/bosses/chikage/chikage.h"
#include "game/bosses/extra/extra.h"
#include "game/bosses/saku/saku.h"
#include "game/bosses/sayuki/sayuki.h"
#include "game/bosses/sumire/sumire.h"
#include "game/play/stage.h"

namespace {

template <class Boss> StageBossHooks HooksFor(int idleMode) {
    StageBossHooks hooks;
    hooks.create = [] { return static_cast<CScriptObj*>(new Boss); };
    hooks.setState = [](CScriptObj& boss, int kind) {
        // Both lambdas check the dynamic type: an object that is not a CBoss ignores setState and
        // reports mode -1, which never equals an idle mode given here.
        if (auto* b = dynamic_cast<CBoss*>(&boss)) b->SetState(kind);
    };
    hooks.getMode = [](const CScriptObj& boss) {
        const auto* b = dynamic_cast<const CBoss*>(&boss);
        return b ? static_cast<int>(b->nMode) : -1;
    };
    hooks.nIdleMode = idleMode;
    return hooks;
}

} // namespace

void RegisterStageBosses() {
    auto& table = CStage::BossHooks();
    table[STAGE_BOSS_SAYUKI] = HooksFor<CBossSayuki>(1);
    table[STAGE_BOSS_SAKU] = HooksFor<CBossSaku>(1);
    table[STAGE_BOSS_SUMIRE] = HooksFor<CBossSumire>(1);
    table[STAGE_BOSS_CHIKAGE] = HooksFor<CBossChikage>(1);
    table[STAGE_BOSS_AYAME] = HooksFor<CBossAyame>(1);
    table[STAGE_BOSS_AYAME].setPartner = [](CScriptObj& boss, const CHandle<CScriptObj>& partner) {
        if (auto* ayame = dynamic_cast<CBossAyame*>(&boss)) ayame->SetPartner(CHandle<CObj>(partner));
    };
    table[STAGE_BOSS_EXTRA] = HooksFor<CBossExtra>(CBossExtra::kExtraIdleMode);
}
