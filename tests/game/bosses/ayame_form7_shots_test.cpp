// Ayame's joint attack with the extra enemy under real player shots: shots
// fly and meet the two bosses through the collision pass, as in play. Aimed
// at either boss they hurt the form in the circling phases; in the last phase
// only the extra enemy's side is open, and that phase can be won.
#include "game/bosses/ayame/ayame.h"
#include "game/bosses/ayame/ayame_form7.h"
#include "game/bosses/extra/extra.h"

#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/player.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The play's tables and stage 3's, which holds the extra enemy's body.
void RunInGame(std::function<void()> body) {
    const char* names[] = {"system", "system2", "system3", "table1", "boss-ayame", "stage3"};
    std::vector<harness::SpriteSheet>& sheets = harness::ObjectScene::Sheets();
    sheets.clear();
    for (int table = 0; table < static_cast<int>(std::size(names)); ++table)
        sheets.push_back({table, names[table]});
    EXPECT_TRUE(harness::RunOnce(std::move(body), true));
}

void Frame() {
    g_pApp->objManager.UpdateAll();
    g_pApp->objManager.Sweep();
}

// The stage-3 arrangement: the extra enemy, collidable again after its own
// forms, then ayame, who builds form 7 with it as partner.
struct JointAttack {
    CBossExtra* extra = nullptr;
    CBossAyame* ayame = nullptr;
    CHandle<CObj> hForm;

    JointAttack() {
        extra = new CBossExtra;
        g_pApp->objManager.AddObject(extra, GROUP_ENEMY);
        extra->SetState(1);
        for (int i = 0; i < 60; ++i)
            Frame();
        extra->Command(10, 0, 0);
        ayame = new CBossAyame();
        g_pApp->objManager.AddObject(ayame, GROUP_ENEMY);
        ayame->SetPartner(g_pApp->objManager.FindHandle(extra));
        ayame->SetState(3);
        ayame->SetState(17);
        for (int i = 0; i < 400 && !Form(); ++i)
            Frame();
        if (Form()) hForm = g_pApp->objManager.FindHandle(Form());
    }
    CBossAyameForm7* Form() const {
        if (hForm.Get()) return static_cast<CBossAyameForm7*>(hForm.Get());
        return dynamic_cast<CBossAyameForm7*>(ayame->hForm.Get());
    }
    // Into a phase as the form's hit points would bring it there.
    void EnterPhase(int phase, int hp) {
        CBossAyameForm7* form = Form();
        form->nHP = hp;
        if (phase > 0) {
            form->nPhase = phase;
            form->Command(phase + 1, 0, 0);
        }
        // Let the bosses reach their places: the ease in, or the move to the sides.
        for (int i = 0; i < 200; ++i)
            Frame();
    }
    // A shot every second frame from under the target, 120 to 151 pixels
    // below it as the player's gun would be, so shots arrive at every offset
    // of their 32-pixel steps; returns the damage the form took.
    int Fire(const CGameObj& target, int frames) {
        CBossAyameForm7* form = Form();
        const int before = form->nHP;
        for (int i = 0; i < frames && form->nPhase != CBossForm::kDyingPhase; ++i) {
            if (i % 2 == 0)
                g_pApp->objManager.AddObject(
                    new CPlayerShot(target.fX, target.fY + 120.0f + static_cast<float>(i % 32), 0.0f),
                    GROUP_PLAYER_SHOT);
            Frame();
        }
        return before - form->nHP;
    }
};

TEST(AyameForm7Shots, EitherBossTakesTheFormsHitsWhereThePhaseAllows) {
    struct Case {
        int nPhase;
        int nHP;
        bool bAtExtra;
        bool bHurts;
    };
    const Case cases[] = {
        {0, 3400, false, true}, {0, 3400, true, true},  {1, 2100, false, true},
        {1, 2100, true, true},  {2, 900, false, false}, {2, 900, true, true},
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("phase ") + std::to_string(c.nPhase) +
                         (c.bAtExtra ? " at extra" : " at ayame"));
            JointAttack joint;
            ASSERT_NE(joint.Form(), nullptr);
            joint.EnterPhase(c.nPhase, c.nHP);
            const CGameObj& target =
                c.bAtExtra ? static_cast<CGameObj&>(*joint.extra) : static_cast<CGameObj&>(*joint.Form());
            const int damage = joint.Fire(target, 100);
            if (c.bHurts)
                EXPECT_GE(damage, 80); // 50 shots, nearly all of them at 2 or more points
            else
                EXPECT_EQ(damage, 0);
            EXPECT_EQ(joint.Form()->nPhase, c.nPhase); // no threshold crossed
            g_hPlayer.Release();
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
        }
    });
}

TEST(AyameForm7Shots, TheLastPhaseFallsToShotsAtTheExtraEnemyAcrossSideSwaps) {
    RunInGame([] {
        JointAttack joint;
        ASSERT_NE(joint.Form(), nullptr);
        joint.EnterPhase(2, 999);
        // 999 points at 2 a shot every other frame: 1000 frames, past the
        // first swap of sides at about 640.
        joint.Fire(*joint.extra, 1400);
        EXPECT_EQ(joint.Form()->nPhase, CBossForm::kDyingPhase);
        EXPECT_EQ(joint.Form()->nHP, 0);
        // The dying form takes nothing more; the extra enemy only sparks.
        const int hp = joint.Form()->nHP;
        joint.Fire(*joint.extra, 20);
        EXPECT_EQ(joint.Form()->nHP, hp);
        EXPECT_TRUE(joint.extra->bValid);
    });
}

} // namespace
