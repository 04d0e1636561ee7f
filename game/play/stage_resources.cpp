#include "game/play/stage_resources.h"

#include "game/framework/app.h"
#include "game/play/forest_scenery.h"
#include "game/play/garden_scenery.h"
#include "game/play/ring_scenery.h"
#include "game/play/night_sky.h"
#include "game/play/stage.h"

#include "engine/audio/audio.h"
#include "engine/core/preparation.h"
#include "engine/model/model.h"
#include "engine/texture/texture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace {

constexpr const char* kSpriteArchive = "data\\sprite.qim";

struct SpriteSheet {
    int nSlot;
    const char* pImage;
    const char* pElements;
};

struct MusicTrack {
    int nSlot;
    const char* pFile;
};

// The sheets the play scene loads when they are missing (the title loads
// the other two).
constexpr SpriteSheet kPlaySheets[] = {
    {1, "system2", "data\\system2.spd"},
    {2, "system3", "data\\system3.spd"},
};
constexpr SpriteSheet kStage1Sheets[] = {
    {4, "boss-sayuki", "data\\boss-sayuki.spd"},
    {5, "boss-saku", "data\\boss-saku.spd"},
    {6, "stage1", "data\\stage1.spd"},
};
constexpr SpriteSheet kStage2Sheets[] = {
    {4, "boss-sumire", "data\\boss-sumire.spd"},
    {5, "boss-chikage", "data\\boss-chikage.spd"},
    {6, "stage2", "data\\stage2.spd"},
    {7, "stage2-2", "data\\stage2-2.spd"},
};
constexpr SpriteSheet kStage3Sheets[] = {
    {4, "boss-ayame", "data\\boss-ayame.spd"},
    {5, "stage3", "data\\stage3.spd"},
};
// Every sheet at once; table 10 is not used.
constexpr SpriteSheet kAllSheets[] = {
    {4, "boss-sayuki", "data\\boss-sayuki.spd"},
    {5, "boss-saku", "data\\boss-saku.spd"},
    {6, "stage1", "data\\stage1.spd"},
    {7, "boss-sumire", "data\\boss-sumire.spd"},
    {8, "boss-chikage", "data\\boss-chikage.spd"},
    {9, "stage2", "data\\stage2.spd"},
    {11, "boss-ayame", "data\\boss-ayame.spd"},
    {12, "stage3", "data\\stage3.spd"},
    {13, "stage2-2", "data\\stage2-2.spd"},
};

constexpr MusicTrack kStage1Music[] = {
    {1, "data\\d01_to_the_church.mp3"},
    {2, "data\\d02_momiji_ranbu.mp3"},
    {3, "data\\d03_secret_skill.mp3"},
};
constexpr MusicTrack kStage2Music[] = {
    {4, "data\\d04_hit_and_away.mp3"},
    {5, "data\\d05_battle.mp3"},
    {6, "data\\d06_flower_awaken.mp3"},
    {7, "data\\d07_presage.mp3"},
};
constexpr MusicTrack kStage3Music[] = {
    {7, "data\\d07_presage.mp3"},      {8, "data\\d08_michibiki.mp3"},       {9, "data\\d09_prelude.mp3"},
    {10, "data\\d10_rollingrose.mp3"}, {11, "data\\d11_survival_fight.mp3"}, {12, "data\\d12_cosmos.mp3"},
};
// Slots 1 to 12; the presage track is loaded once.
constexpr MusicTrack kAllMusic[] = {
    {1, "data\\d01_to_the_church.mp3"},   {2, "data\\d02_momiji_ranbu.mp3"},
    {3, "data\\d03_secret_skill.mp3"},    {4, "data\\d04_hit_and_away.mp3"},
    {5, "data\\d05_battle.mp3"},          {6, "data\\d06_flower_awaken.mp3"},
    {7, "data\\d07_presage.mp3"},         {8, "data\\d08_michibiki.mp3"},
    {9, "data\\d09_prelude.mp3"},         {10, "data\\d10_rollingrose.mp3"},
    {11, "data\\d11_survival_fight.mp3"}, {12, "data\\d12_cosmos.mp3"},
};

// The texture-archive pictures the backgrounds of each stage set take as
// they are built (the church floor twice).
struct ScenePicture {
    const char* pEntry;
    int bAlpha;
};
constexpr const char* kTextureArchive = "data\\texture.qim";
constexpr ScenePicture kStage1Pictures[] = {
    {"f_ground", 0}, {"f_tree", 1}, {"f_treeshadow", 1}, {"cloud", 1}, {"moon", 1}, {"halo", 1},
};
constexpr ScenePicture kStage2Pictures[] = {
    {"c_floor", 1}, {"c_pole", 1}, {"c_chair", 1},  {"c_chairshadow", 1}, {"c_floor", 1},
    {"c_desk", 1},  {"c_wall", 1}, {"c_window", 1}, {"sanskrit", 0},
};
constexpr ScenePicture kStage3Pictures[] = {
    {"s_wall", 0}, {"s_stair", 0}, {"s_floor", 0}, {"rosegarden", 0}, {"ball", 0},
};

// The model files and image files the backgrounds of each stage set read as
// they are built.
constexpr const char* kStage1Models[] = {
    "data\\f_ground.x",
    "data\\f_tree.x",
    "data\\f_treeshadow.x",
    "data\\celestial.x",
};
constexpr const char* kStage2Models[] = {
    "data\\c_floor.x",  "data\\c_pole.x",   "data\\c_chair.x", "data\\c_chairshadow.x",
    "data\\c_floor2.x", "data\\c_desk.x",   "data\\c_cross.x", "data\\c_wall.x",
    "data\\c_window.x", "data\\sanskrit.x", "data\\hex.x",
};
constexpr const char* kStage3Models[] = {
    "data\\s_wall.x",
    "data\\s_stair.x",
    "data\\s_floor.x",
    "data\\ball.x",
};
// The hex floor's pictures, with alpha and no colour key.
constexpr const char* kStage2Images[] = {"data\\hex.png", "data\\hex2.png"};

CGameObj* CreateForest() {
    auto* forest = new CForest;
    forest->makeTint = &MakeFieldTint;
    return forest;
}
void SetForestState(CGameObj& scene, int k) {
    static_cast<CForest&>(scene).SetState(k);
}

// Ends its construction off (SetState (0)).
CGameObj* CreateOverlay() {
    return new CScrollOverlay;
}
void SetOverlayState(CGameObj& scene, int k) {
    static_cast<CScrollOverlay&>(scene).SetState(k);
}

CGameObj* CreateChurch() {
    auto* church = new CChurch;
    church->makeTint = &MakeFieldTint;
    return church;
}
void SetChurchState(CGameObj& scene, int k) {
    static_cast<CChurch&>(scene).SetState(k);
}

CGameObj* CreateNightSky() {
    return new CNightSky;
}
void SetNightSkyState(CGameObj& scene, int k) {
    static_cast<CNightSky&>(scene).SetState(k);
}

// The sanskrit ring and the double circle end their construction off
// (SetState (0)).
CGameObj* CreateSanskritRing() {
    return new CSanskritRing;
}
void SetSanskritRingState(CGameObj& scene, int k) {
    static_cast<CSanskritRing&>(scene).SetState(k);
}

CGameObj* CreateDoubleCircle() {
    return new CDoubleCircle;
}
void SetDoubleCircleState(CGameObj& scene, int k) {
    static_cast<CDoubleCircle&>(scene).SetState(k);
}

CGameObj* CreateHexFloor() {
    return new CHexFloor;
}
void SetHexFloorState(CGameObj& scene, int k) {
    static_cast<CHexFloor&>(scene).SetState(k);
}

CGameObj* CreateStairs() {
    return new CStairs(&MakeFieldTint);
}
void SetStairsState(CGameObj& scene, int k) {
    static_cast<CStairs&>(scene).SetState(k);
}

CGameObj* CreateRoseGarden() {
    return new CRoseGarden(&MakeFieldTint);
}
void SetRoseGardenState(CGameObj& scene, int k) {
    static_cast<CRoseGarden&>(scene).SetState(k);
}

CGameObj* CreateBall() {
    return new CBallScenery;
}
void SetBallState(CGameObj& scene, int k) {
    static_cast<CBallScenery&>(scene).SetState(k);
}

// The backgrounds in handle order.
const StageBackground kBackgrounds[] = {
    {&CStage::hForest, &CreateForest, &SetForestState},
    {&CStage::hOverlay, &CreateOverlay, &SetOverlayState},
    {&CStage::hSky, &CreateNightSky, &SetNightSkyState},
    {&CStage::hChurch, &CreateChurch, &SetChurchState},
    {&CStage::hSanskrit, &CreateSanskritRing, &SetSanskritRingState},
    {&CStage::hCircles, &CreateDoubleCircle, &SetDoubleCircleState},
    {&CStage::hHexFloor, &CreateHexFloor, &SetHexFloorState},
    {&CStage::hStairs, &CreateStairs, &SetStairsState},
    {&CStage::hRoseGarden, &CreateRoseGarden, &SetRoseGardenState},
    {&CStage::hBall, &CreateBall, &SetBallState},
};

// Which backgrounds (indices into kBackgrounds) each stage set builds.
constexpr int kStage1Backgrounds[] = {0, 1, 2};
constexpr int kStage2Backgrounds[] = {3, 4, 5, 6};
constexpr int kStage3Backgrounds[] = {7, 8, 9};
constexpr int kAllBackgrounds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

void LoadSheets(std::span<const SpriteSheet> sheets) {
    App& app = *g_pApp;
    for (const SpriteSheet& s : sheets) {
        if (!app.spriteManager.LoadSpriteTable(s.nSlot, kSpriteArchive, s.pImage, true, s.pElements))
            app.bLoadError = true;
    }
}

// A sheet's picture and description.
void KeepSheetPrepared(const SpriteSheet& s) {
    KeepArchiveTexturePrepared(kSpriteArchive, s.pImage, 1, 1);
    KeepSpriteDefinitionPrepared(s.pElements, 1, kSpriteArchive, s.pImage);
}

// What a stage set reads, in the order it is built.
struct StageFiles {
    std::span<const SpriteSheet> sheets;
    std::span<const ScenePicture> pictures;
    std::span<const char* const> models;
    std::span<const char* const> images;
    std::span<const MusicTrack> music;
};

// The backgrounds' files of a set.
void PrepareSceneryFiles(const StageFiles& set) {
    const std::span<const ScenePicture> pictures = set.pictures;
    // Interleaved as the backgrounds take them: a build that comes early
    // finds the first backgrounds' files ready.
    for (std::size_t i = 0; i < std::max(pictures.size(), set.models.size()); ++i) {
        if (i < set.models.size()) KeepModelFilePrepared(set.models[i], 1);
        if (i >= pictures.size()) continue;
        const ScenePicture& p = pictures[i];
        int wanted = 0; // as often as the set takes it up to here
        for (std::size_t k = 0; k <= i; ++k)
            wanted += std::string_view(pictures[k].pEntry) == p.pEntry && pictures[k].bAlpha == p.bAlpha;
        KeepArchiveTexturePrepared(kTextureArchive, p.pEntry, p.bAlpha, wanted);
    }
    for (const char* file : set.images)
        KeepFileTexturePrepared(file, 0, 1, 1);
}

// The set's streams open one after another on the music thread; the set-up
// waits once for them all.
void LoadMusic(std::span<const MusicTrack> tracks) {
    for (const MusicTrack& t : tracks)
        g_pApp->musicManager.LoadMusic(t.nSlot, t.pFile, false);
    g_pApp->musicManager.WaitForMusic();
}

} // namespace

int GetStageSet(int code) {
    if (code == 0) return 0;
    if (code >= 10111 && code <= 10199) return 1;
    if (code >= 10200 && code <= 10299) return 2;
    return 3;
}

void PrepareStageResources(int code) {
    // Whatever waits already goes in line too: the thread makes things in
    // the order they are wanted.
    preparation::Order order;
    // The play's own sheets, loaded once by the first play.
    for (const SpriteSheet& s : kPlaySheets)
        if (!g_pApp->spriteManager.IsSpriteTableLoaded(s.nSlot)) KeepSheetPrepared(s);
    static const StageFiles kSets[3] = {
        {kStage1Sheets, kStage1Pictures, kStage1Models, {}, kStage1Music},
        {kStage2Sheets, kStage2Pictures, kStage2Models, kStage2Images, kStage2Music},
        {kStage3Sheets, kStage3Pictures, kStage3Models, {}, kStage3Music},
    };
    const int first = GetStageSet(code);
    std::array<const StageFiles*, 3> sets{};
    for (int k = 0; k < 3; ++k)
        sets[static_cast<std::size_t>(k)] = &kSets[(first == 0 ? k : first - 1 + k) % 3];
    // Which set comes next may not be known yet. A build takes its sheets
    // first, and a sheet made on the spot costs most: every set's sheets go
    // ahead of the backgrounds' files, and those ahead of the music (opened
    // last in a build, on the music thread).
    for (const StageFiles* set : sets)
        for (const SpriteSheet& s : set->sheets)
            KeepSheetPrepared(s);
    for (const StageFiles* set : sets)
        PrepareSceneryFiles(*set);
    for (const StageFiles* set : sets)
        for (const MusicTrack& t : set->music)
            PrepareAudioFile(t.pFile);
}

std::span<const StageBackground> GetStageBackgrounds() {
    return kBackgrounds;
}

void CStage::LoadStageResources(int code) {
    App& app = *g_pApp;
    for (const StageBackground& b : kBackgrounds) {
        CHandle<CGameObj>& h = this->*(b.pHandle);
        if (h.Get()) h->Kill();
        h.Release();
    }
    // A tint still held for the old set (the stairs keep theirs through the
    // last fights) ends with it; one already fading out finishes its fade.
    for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT))
        if (auto* tint = dynamic_cast<CFieldTint*>(h.Get()); tint && !tint->bVanishing) tint->Kill();
    app.musicManager.ReleaseAllMusic();

    std::span<const SpriteSheet> sheets;
    std::span<const int> backgrounds;
    std::span<const MusicTrack> music;
    switch (GetStageSet(code)) {
    case 0:
        sheets = kAllSheets;
        backgrounds = kAllBackgrounds;
        music = kAllMusic;
        break;
    case 1:
        sheets = kStage1Sheets;
        backgrounds = kStage1Backgrounds;
        music = kStage1Music;
        break;
    case 2:
        sheets = kStage2Sheets;
        backgrounds = kStage2Backgrounds;
        music = kStage2Music;
        break;
    default:
        sheets = kStage3Sheets;
        backgrounds = kStage3Backgrounds;
        music = kStage3Music;
        break;
    }

    LoadSheets(sheets);
    for (int i : backgrounds) {
        const StageBackground& b = kBackgrounds[i];
        if (!b.create) continue;
        CHandle<CGameObj>& h = this->*(b.pHandle);
        h.Release();
        h = CHandle<CGameObj>(b.create());
        app.objManager.AddHandle(h, GROUP_EFFECT);
    }
    LoadMusic(music);
    // What this set took is made again, for the next time it is built; asked
    // for once the stage has opened.
    nPrepareDelay = kPrepareAgainAfter;
    nPrepareCode = code;
}

CHandle<CGameObj> MakeFieldTint(int alpha, int red, int green, int blue, int fadeIn, int fadeOut, int hold) {
    CHandle<CGameObj> tint(new CFieldTint(alpha, red, green, blue, fadeIn, fadeOut, hold));
    g_pApp->objManager.AddHandle(tint, GROUP_EFFECT);
    return tint;
}

// --- CFieldTint ---

CFieldTint::CFieldTint(int alpha, int red, int green, int blue, int fadeIn, int fadeOut, int hold)
    : nAlpha(alpha), nRed(red), nGreen(green), nBlue(blue), nFadeIn(fadeIn < 1 ? 1 : fadeIn),
      nFadeOut(fadeOut < 1 ? 1 : fadeOut), nHold(hold < 0 ? 0 : hold) {
    fX = 116.0f;
    fY = -4.0f;
    nSeq = 230;
    nFrame = 0;
    bCollide = false;
}

void CFieldTint::Update() {
    ++nCount;
    if (bVanishing) {
        if (nCount < nFadeOut) {
            fLevel = 1.0f - static_cast<float>(nCount) / static_cast<float>(nFadeOut);
        } else {
            Kill();
        }
    } else if (nHold != 0 && nCount > nHold) {
        Vanish();
        fLevel = 1.0f;
    } else if (nCount < nFadeIn) {
        fLevel = static_cast<float>(nCount) / static_cast<float>(nFadeIn);
    } else {
        fLevel = 1.0f;
    }

    // Sprite 230 covers the narrowed field at scale 1 and the whole screen
    // stretched.
    if (g_pApp->nFieldLeft >= 120) {
        fX = 116.0f;
        fY = -4.0f;
        fScaleX = 1.0f;
        fScaleY = 1.0f;
    } else {
        fX = -4.0f;
        fY = -4.0f;
        fScaleX = 1.6f;
        fScaleY = 1.0f;
    }
}

void CFieldTint::Draw() {
    App& app = *g_pApp;
    if (app.nEffectLevel < 2) return;
    const auto channel = [this](int full) {
        return static_cast<std::uint32_t>(static_cast<int>(static_cast<float>(full) * fLevel)) & 0xFFu;
    };
    const std::uint32_t colour =
        channel(nAlpha) << 24 | channel(nRed) << 16 | channel(nGreen) << 8 | channel(nBlue);
    if (fScaleX != 1.0f)
        app.spriteManager.DrawSpriteScaled(nSeq, 1, 0, fX, fY, fScaleX, fScaleY, false, colour);
    else
        app.spriteManager.DrawSprite(nSeq, 1, 0, fX, fY, false, colour);
}

void CFieldTint::Vanish() {
    if (bVanishing) return;
    bVanishing = true;
    nCount = 0;
}
