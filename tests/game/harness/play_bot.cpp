#include "tests/game/harness/play_bot.h"

#include "game/bosses/ayame/ayame_form4.h"
#include "game/bosses/ayame/ayame_form7.h"
#include "game/bosses/ayame/ayame_forms.h"
#include "game/bosses/chikage/chikage.h"
#include "game/bosses/extra/extra.h"
#include "game/bosses/saku/saku.h"
#include "game/bosses/sayuki/sayuki.h"
#include "game/bosses/sumire/sumire.h"
#include "game/framework/obj_manager.h"
#include "game/play/enemy.h"
#include "game/play/large_enemies.h"
#include "tests/game/harness/harness.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace harness {

namespace {

template <class T> const T* As(const CObj* obj) {
    return dynamic_cast<const T*>(obj);
}

// Form 8's hit points are those of its orbs.
int OrbsHP(const CBossAyameForm8& form) {
    int hp = 0;
    for (const CHandle<CObj>& h : form.orbs)
        if (const auto* orb = As<CBossAyameForm8Orb>(h.Get()); orb && orb->bValid) hp += orb->nHP;
    return hp;
}

struct Target {
    bool bFound = false;
    float fX = 320.0f, fY = 100.0f;
};

// Where the form can be hit: the form itself, but the extra enemy's side in
// the last phase of the joint attack, and the lowest orb still standing of
// the ring.
Target AimPoint(const CObj* obj) {
    Target t;
    if (const auto* ring = As<CBossAyameForm8>(obj)) {
        for (const CHandle<CObj>& h : ring->orbs) {
            const auto* orb = As<CBossAyameForm8Orb>(h.Get());
            if (!orb || !orb->bValid || orb->nHP <= 0 || orb->fY < 0.0f) continue;
            if (!t.bFound || orb->fY > t.fY) t = Target{true, orb->fX, orb->fY};
        }
        return t;
    }
    if (const auto* joint = As<CBossAyameForm7>(obj); joint && joint->nPhase == 2) {
        if (const auto* partner = As<CGameObj>(joint->hPartner.Get()))
            return Target{true, partner->fX, partner->fY};
    }
    const auto* form = As<CGameObj>(obj);
    return Target{true, form->fX, form->fY};
}

// Whether a collidable object of group 2 other than the target stands in the
// column between the target and a gun `below` pixels under it: shots would
// end on it (a maze wall, a bullet, another enemy).
bool Blocked(App& app, const CObj* target, float x, float y, float below) {
    for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_ENEMY)) {
        const auto* obj = As<CGameObj>(h.Get());
        if (!obj || obj == target || !obj->bValid || !obj->bCollide || obj->nHitKind != HITKIND_CIRCLES)
            continue;
        if (As<CBoss>(obj)) continue;
        const int count = std::clamp<int>(obj->hitCircles.nCount, 0, CHitCircleSet::kMaxCircles);
        for (int i = 0; i < count; ++i) {
            const CHitCircle& c = obj->hitCircles.circle[i];
            if (c.fY > y + 16.0f && c.fY < y + below && std::abs(c.fX - x) < c.fR + 8.0f) return true;
        }
    }
    return false;
}

} // namespace

int BossFormHP(const CObj* obj, std::string* name) {
    struct Kind {
        const char* pName;
        bool (*is)(const CObj*);
        int (*hp)(const CObj*); // of an object that is of the kind
    };
#define KORVEL_FORM(type, label)                                                                             \
    Kind {                                                                                                   \
        label, [](const CObj* o) { return As<type>(o) != nullptr; },                                         \
            [](const CObj* o) { return static_cast<int>(As<type>(o)->nHP); }                                 \
    }
    static const Kind kinds[] = {
        KORVEL_FORM(CBossSayukiForm1, "sayuki 1"),
        KORVEL_FORM(CBossSayukiForm2, "sayuki 2"),
        KORVEL_FORM(CBossSakuForm1, "saku 1"),
        KORVEL_FORM(CBossSakuForm2, "saku 2"),
        KORVEL_FORM(CBossSakuForm3, "saku 3"),
        KORVEL_FORM(CBossSakuForm4, "saku 4"),
        KORVEL_FORM(CBossSumireForm1, "sumire 1"),
        KORVEL_FORM(CBossSumireForm2, "sumire 2"),
        KORVEL_FORM(CBossChikageForm1, "chikage 1"),
        KORVEL_FORM(CBossChikageForm2, "chikage 2"),
        KORVEL_FORM(CBossChikageForm3, "chikage 3"),
        KORVEL_FORM(CBossChikageForm4, "chikage 4"),
        KORVEL_FORM(CBossAyameForm1, "ayame 1"),
        KORVEL_FORM(CBossAyameForm2, "ayame 2"),
        KORVEL_FORM(CBossAyameForm3, "ayame 3"),
        KORVEL_FORM(CBossAyameForm4, "ayame 4"),
        KORVEL_FORM(CBossExtraForm1, "extra 1"),
        KORVEL_FORM(CBossExtraForm2, "extra 2"),
        KORVEL_FORM(CBossAyameForm7, "ayame 7"),
        Kind{"ayame 8", [](const CObj* o) { return As<CBossAyameForm8>(o) != nullptr; },
             [](const CObj* o) { return OrbsHP(*As<CBossAyameForm8>(o)); }},
    };
#undef KORVEL_FORM
    if (!obj) return -1;
    // The kinds of the object's class, found once per class: the bot asks
    // about every object of two groups every frame, and each cast that fails
    // walks the object's whole class tree comparing type names.
    static std::unordered_map<const std::type_info*, std::vector<const Kind*>> kindsOf;
    auto [known, fresh] = kindsOf.try_emplace(&typeid(*obj));
    if (fresh)
        for (const Kind& kind : kinds)
            if (kind.is(obj)) known->second.push_back(&kind);
    for (const Kind* kind : known->second) {
        const int hp = kind->hp(obj);
        if (hp < 0) continue;
        if (name) *name = kind->pName;
        return hp;
    }
    return -1;
}

void PlayBot::OnFrame(App& app, int frame) {
    const int scene = app.sceneManager.nCurrentId;
    if (scenes_.empty() || scenes_.back() != scene) {
        scenes_.push_back(scene);
        inScene_ = 0;
    }
    ++inScene_;
    if (scene == SCENE_PLAY) {
        Play(app, frame);
        return;
    }
    if (scene == SCENE_ENDING || scene == SCENE_RANKING) {
        int objects = 0;
        for (int g = GROUP_ITEM; g <= GROUP_PLAYER; ++g)
            objects += static_cast<int>(app.objManager.GetGroup(g).size());
        leftovers_ = std::max(leftovers_, objects);
    }
    // Elsewhere a click now and then: down for a frame, up for a frame.
    Mouse() = MouseInput{320, 240, inScene_ % 40 == 39 ? 1u : 0u};
}

void PlayBot::Play(App& app, int frame) {
    TrackForms(app, frame);
    Steer(app);
}

void PlayBot::TrackForms(App& app, int frame) {
    for (FormRecord& r : forms_)
        r.bSeen = false;
    for (int g : {GROUP_ENEMY, GROUP_EFFECT}) {
        for (const CHandle<CObj>& h : app.objManager.GetGroup(g)) {
            const CObj* obj = h.Get();
            if (!obj || !obj->bValid) continue;
            std::string name;
            const int hp = BossFormHP(obj, &name);
            if (hp < 0) continue;
            auto it = std::find_if(forms_.begin(), forms_.end(),
                                   [&](const FormRecord& r) { return r.pForm == obj; });
            if (it == forms_.end()) {
                FormRecord record;
                record.name = name;
                record.nStartHP = hp;
                record.nFirstFrame = frame;
                record.pForm = obj;
                forms_.push_back(record);
                it = forms_.end() - 1;
            }
            it->bSeen = true;
            it->nLastHP = hp;
            if (hp <= 0 && it->nBeatenFrame < 0) it->nBeatenFrame = frame;
        }
    }
    // A form no longer in the groups is gone; its address may be used again.
    for (FormRecord& r : forms_)
        if (!r.bSeen) r.pForm = nullptr;
}

void PlayBot::Steer(App& app) {
    Target target;
    const CObj* aimed = nullptr;
    // A boss form still standing first.
    for (const FormRecord& r : forms_) {
        if (!r.pForm || r.nLastHP <= 0) continue;
        target = AimPoint(r.pForm);
        aimed = r.pForm;
        if (target.bFound) break;
    }
    // Then the largest enemy in the field.
    if (!target.bFound) {
        int best = 0;
        for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_ENEMY)) {
            const auto* enemy = dynamic_cast<const CEnemy*>(h.Get());
            if (!enemy || !enemy->bValid || !enemy->bCollide || enemy->nHP <= 0) continue;
            if (enemy->fY < static_cast<float>(app.nFieldTop) || enemy->fY > 400.0f) continue;
            if (enemy->fX < static_cast<float>(app.nFieldLeft) ||
                enemy->fX > static_cast<float>(app.nFieldRight))
                continue;
            if (enemy->nHP > best) {
                best = enemy->nHP;
                target = Target{true, enemy->fX, enemy->fY};
            }
        }
    }
    // 120 pixels under the target, or right under it when something in
    // between would take the shots.
    float below = 120.0f;
    if (target.bFound && aimed && Blocked(app, aimed, target.fX, target.fY, below)) below = 24.0f;
    MouseInput m;
    m.nX = static_cast<int>(target.fX);
    m.nY = std::min(static_cast<int>(target.fY + below), 440);
    if (!target.bFound) m.nY = 400;
    m.buttons = 1 | 2; // fire held; the right button keeps the invincible player alive
    Mouse() = m;
}

std::string PlayBot::Table(const std::string& title) const {
    std::ostringstream out;
    out << "| " << title << " | form | hit points | frames to beat |\n";
    for (const FormRecord& r : forms_) {
        out << "| | " << r.name << " | " << r.nStartHP << " | ";
        if (r.nBeatenFrame < 0)
            out << "not beaten (" << r.nLastHP << " left)";
        else
            out << r.Frames();
        out << " |\n";
    }
    return out.str();
}

} // namespace harness
