// sumire's volleys as the player hears them: every volley id of both forms
// begins with the same shot sound, forced, and puts its eight pieces into
// group 2; the moves play nothing.
#include "game/bosses/sumire/sumire.h"

#include "tests/game/bosses/pattern_fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace patterns;

TEST(SumirePatterns, EveryVolleyPlaysTheShotSound) {
    struct Case {
        int form; // 1: falling blocks, 2: blade rings
        int id;
        bool volley;
    };
    const Case cases[] = {
        {1, 202, true},  {1, 203, true},  {1, 212, true},  {1, 213, true},  {1, 222, true}, {1, 223, true},
        {1, 100, false}, {1, 101, false}, {1, 102, false}, {2, 202, true},  {2, 203, true}, {2, 212, true},
        {2, 213, true},  {2, 222, true},  {2, 223, true},  {2, 101, false},
    };
    RunInGame("boss-sumire", [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "form " << c.form << " id " << c.id);
            CBossForm* form = c.form == 1 ? static_cast<CBossForm*>(new CBossSumireForm1(320.0f, 100.0f))
                                          : static_cast<CBossForm*>(new CBossSumireForm2(320.0f, 100.0f));
            Add(form, GROUP_ENEMY);
            TakeSounds();
            form->Command(c.id, 0, 0);
            const int pieces = c.form == 1 ? static_cast<int>(ObjectsOf<CSumireBlock>(GROUP_ENEMY).size())
                                           : static_cast<int>(ObjectsOf<CSumireBlade>(GROUP_ENEMY).size());
            EXPECT_EQ(pieces, c.volley ? 8 : 0);
            const std::map<int, bool> want =
                c.volley ? std::map<int, bool>{{16, true}} : std::map<int, bool>{};
            EXPECT_EQ(TakeSounds(), want);
            for (auto& h : g_pApp->objManager.GetGroup(GROUP_ENEMY))
                h->Kill();
            g_pApp->objManager.Sweep();
        }
    });
}

// Both forms change phase and die with the common sounds.
TEST(SumirePatterns, FormsPlayThePhaseAndDeathSounds) {
    RunInGame("boss-sumire", [] {
        {
            SCOPED_TRACE("form 1");
            ExpectPhaseAndDeathSounds(*Add(new CBossSumireForm1(320.0f, 100.0f), GROUP_ENEMY), 800, 450);
        }
        {
            SCOPED_TRACE("form 2");
            ExpectPhaseAndDeathSounds(*Add(new CBossSumireForm2(320.0f, 100.0f), GROUP_ENEMY), 1800, 1200);
        }
    });
}
