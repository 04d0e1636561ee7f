/*
 * Runs the title menu scene. Init loads the title tables, clears the object manager and shows the
 * main page's buttons. Update checks clicks, hover help, the hidden-row gesture and the
 * right-click back each frame. Draw renders sprites, help text and cursor in separate passes. Menu
 * buttons live in hButtons, indexed like kTitleButtons, and SetPage swaps them. A click either
 * changes page, sets an App field, or starts the fade-out through Leave, after which Update only
 * darkens the screen until RequestChange.
 */
#include "game/framework/title_scene.h"

#include "engine/core/log.h"
#include "engine/font/font_sprite.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"

namespace {

// Indices into kTitleButtons.
enum TitleButton {
    // These values index kTitleButtons and hButtons, so this order must match that table;
    // OnButtonClicked also relies on the three effect buttons being consecutive.
    BTN_START = 0,
    BTN_SETTINGS,
    BTN_QUIT,
    BTN_NORMAL,
    BTN_PRACTICE,
    BTN_EFFECTS,
    BTN_MUSIC_ROOM,
    BTN_HISCORES,
    BTN_EFFECTS_ALL,
    BTN_EFFECTS_SOME,
    BTN_EFFECTS_FEW,
};

// Ordered by help number, not by button: GetTitleHelpLine(n) reads entry n-1, so BTN_NORMAL, whose
// help is 7, shows entry 6.
constexpr const char* kHelpLines[kTitleButtonCount] = {
    "ゲームをはじめます。",
    "ゲームの設定などが選べます。",
    "アプリケーションを終了します。",
    "全ての画面効果を有効にします。",
    "一部の画面効果を省略します。",
    "画面効果を極力カットします。",
    "通常のモードです。",
    "残機が多い、練習用モードです。",
    "画面効果の量を調節できます。",
    "ゲーム中の音楽が聴けます。",
    "ハイスコアの記録を見ます。",
};

constexpr int kSoundDecide = 14;
constexpr int kSoundBack = 31;
constexpr int kMusicFadeFrames = 20;
constexpr int kFirstStageCode = 10111;
// Update spawns the bouncing logo on the frame where nCount equals this.
constexpr int kBounceLogoFrame = 60;
constexpr D3DCOLOR kHelpColour = 0xFFC8C8C8;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

void PlayForced(int sound) {
    g_pApp->soundManager.RequestPlay(sound, true);
}

} // namespace

const TitleButtonDef kTitleButtons[kTitleButtonCount] = {
    {TITLE_PAGE_MAIN, 47, {356, 357, 358}, 1},       // start
    {TITLE_PAGE_MAIN, 95, {362, 363, 364}, 2},       // settings
    {TITLE_PAGE_MAIN, 143, {359, 360, 361}, 3},      // quit
    {TITLE_PAGE_MODE, 71, {377, 378, 379}, 7},       // normal mode
    {TITLE_PAGE_MODE, 119, {374, 375, 376}, 8},      // practice mode
    {TITLE_PAGE_SETTINGS, 47, {380, 381, 382}, 9},   // effects
    {TITLE_PAGE_SETTINGS, 95, {383, 384, 385}, 10},  // music room
    {TITLE_PAGE_SETTINGS, 143, {353, 354, 355}, 11}, // high scores
    {TITLE_PAGE_EFFECTS, 47, {365, 366, 367}, 4},    // all effects
    {TITLE_PAGE_EFFECTS, 95, {368, 369, 370}, 5},    // some effects
    {TITLE_PAGE_EFFECTS, 143, {371, 372, 373}, 6},   // fewest effects
};

const char* GetTitleHelpLine(int n) {
    // 0, the no-help value of nHelp, returns null here, so Draw writes no help line.
    if (n < 1 || n > kTitleButtonCount) return nullptr;
    return SjisText(kHelpLines[n - 1]);
}

void CTitleScene::SetPage(int page) {
    nPage = page;
    // Releasing every shown handle leaves hButtons empty for all pages but the new one; Update and
    // UpdateHelp skip empty handles through pObject.
    for (CHandle<CMenuButton>& button : hButtons) {
        if (!button.pObject) continue;
        // The button plays its vanish to the end by itself.
        button->Vanish();
        button.Release();
    }
    for (int i = 0; i < kTitleButtonCount; ++i) {
        const TitleButtonDef& def = kTitleButtons[i];
        // Calling this with the page already shown vanishes its buttons and makes them again.
        if (def.nPage != page) continue;
        hButtons[i] = CHandle<CMenuButton>(new CMenuButton(static_cast<float>(kTitleButtonX),
                                                           static_cast<float>(def.nY), def.nSeqs[0],
                                                           def.nSeqs[1], def.nSeqs[2], true));
        g_pApp->objManager.AddHandle(hButtons[i], GROUP_EFFECT);
    }
}

void CTitleScene::Init() {
    App& app = *g_pApp;
    app.musicManager.StopMusic();

    LoadSystemTable();
    LoadTable1();
    LoadTable(4, "title1", true, "title1");
    LoadTable(5, "title2", true, "title2");
    LoadTable(6, "title3", true, "title3");
    LoadTable(7, "title4", true, "title4");

    // Clearing the previous scene's objects before SetPage keeps the new buttons from being killed
    // along with them.
    app.objManager.KillAll();
    app.objManager.Sweep();
    SetPage(TITLE_PAGE_MAIN);

    // The hidden row waits outside the groups until the gesture reveals it.
    const float rowY = static_cast<float>(kTitleHiddenRowY);
    // These handles are made now but only added to the object manager by UpdateRevealGesture.
    hInvincible = CHandle<CTextButton>(new CTextButton(315.0f, rowY, SjisText("無敵")));
    hPrev = CHandle<CTextButton>(new CTextButton(370.0f, rowY, SjisText("≪")));
    hNext = CHandle<CTextButton>(new CTextButton(610.0f, rowY, SjisText("≫")));
    hSelector = CHandle<CTextSelector>(new CTextSelector(400.0f, rowY, hNext, hPrev));

    app.objManager.AddObject(new CSpinSprite(432.0f, 34.0f, 250, 0, 64, 1, false), GROUP_EFFECT);
    app.objManager.AddObject(new CSpinSprite(606.0f, 149.0f, 250, 0, -64, 1, false), GROUP_EFFECT);

    app.objManager.DumpAll();
    app.musicManager.LoadMusic(0, "data\\d00_window.mp3");
    app.musicManager.PlayMusic(0, 100.0f);

    ResetPattern();
    // bRightArmed starts false, so a right button still held when the scene starts cannot go back
    // until it is released.
    bLeaving = false;
    bRevealed = false;
    bRightArmed = false;
    nHelp = 0;
}

void CTitleScene::Leave(int scene) {
    bLeaving = true;
    nNextScene = scene;
}

void CTitleScene::OnButtonClicked(int button) {
    App& app = *g_pApp;
    switch (button) {
    case BTN_START:
        PlayForced(kSoundDecide);
        SetPage(TITLE_PAGE_MODE);
        break;
    case BTN_SETTINGS:
        PlayForced(kSoundDecide);
        SetPage(TITLE_PAGE_SETTINGS);
        break;
    case BTN_QUIT:
        // Quits with no decide sound and no fade.
        RequestExit();
        break;
    case BTN_NORMAL:
    case BTN_PRACTICE:
        // Both modes start at the same code; only bNormalMode tells them apart.
        app.nStartCode = kFirstStageCode;
        app.bNormalMode = button == BTN_NORMAL;
        app.musicManager.FadeOutMusic(kMusicFadeFrames, true);
        PlayForced(kSoundDecide);
        Leave(SCENE_PLAY);
        break;
    case BTN_EFFECTS:
        PlayForced(kSoundDecide);
        SetPage(TITLE_PAGE_EFFECTS);
        break;
    case BTN_MUSIC_ROOM:
        PlayForced(kSoundDecide);
        Leave(SCENE_MUSIC_ROOM);
        break;
    case BTN_HISCORES:
        PlayForced(kSoundDecide);
        app.nNewRank = -1;
        // A game that stays on the title shows what other games saved meanwhile.
        app.ReloadHiScores();
        Leave(SCENE_RANKING);
        break;
    case BTN_EFFECTS_ALL:
    case BTN_EFFECTS_SOME:
    case BTN_EFFECTS_FEW:
        // Maps ALL, SOME and FEW to effect levels 2, 1 and 0. For example, BTN_EFFECTS_SOME is 9,
        // so 9 - 8 = 1 and 2 - 1 = 1.
        app.nEffectLevel = 2 - (button - BTN_EFFECTS_ALL);
        PlayForced(kSoundDecide);
        SetPage(TITLE_PAGE_MAIN);
        break;
    default:
        break;
    }
}

void CTitleScene::UpdateHiddenRow() {
    App& app = *g_pApp;
    if (hInvincible.pObject && hInvincible->TakeClick()) {
        app.bInvincible = true;
        hInvincible->Kill();
        PlayForced(kSoundDecide);
    }
    if (hSelector.pObject && hSelector->TakeClick()) {
        int index = hSelector->nIndex;
        // An index outside kStartPositions leaves nStartCode as it was.
        if (index >= 0 && index < kStartPositionCount) app.nStartCode = kStartPositions[index].nCode;
        app.musicManager.FadeOutMusic(kMusicFadeFrames, true);
        PlayForced(kSoundDecide);
        // Straight into the game, without the fade-out; the mode stays as last chosen.
        RequestChange(SCENE_PLAY);
    }
}

void CTitleScene::UpdateHelp() {
    const MouseState& mouse = g_pApp->mouse;
    nHelp = 0;
    // Each frame starts with no help. A later matching button overrides an earlier one, and the
    // vanishing buttons of the previous page are skipped, so they show no help.
    for (int i = 0; i < kTitleButtonCount; ++i) {
        CMenuButton* button = hButtons[i].pObject;
        if (!button || button->bVanishing) continue;
        if (button->Contains(mouse.nX, mouse.nY)) nHelp = kTitleButtons[i].nHelp;
    }
}

void CTitleScene::UpdateRevealGesture() {
    // Both mouse buttons must be down inside the small area x 65..82, y 196..204; bRevealed makes
    // sure the four handles are added only once.
    if (bRevealed || !LeftDown() || !RightDown()) return;
    const MouseState& mouse = g_pApp->mouse;
    if (mouse.nX > 64 && mouse.nX < 83 && mouse.nY > 195 && mouse.nY < 205) {
        bRevealed = true;
        CObjManager& objects = g_pApp->objManager;
        objects.AddHandle(hInvincible, GROUP_EFFECT);
        objects.AddHandle(hPrev, GROUP_EFFECT);
        objects.AddHandle(hSelector, GROUP_EFFECT);
        objects.AddHandle(hNext, GROUP_EFFECT);
    }
}

void CTitleScene::UpdateBack() {
    // The back step happens only on the first frame the right button is down after a frame it was
    // up, so holding it moves back one page only.
    if (!RightDown()) {
        bRightArmed = true;
        return;
    }
    // This runs after UpdateRevealGesture, so the right press of the reveal gesture also counts as
    // a back press when armed. On the main page an armed press only disarms.
    if (!bRightArmed) return;
    bRightArmed = false;
    if (nPage == TITLE_PAGE_EFFECTS) {
        SetPage(TITLE_PAGE_SETTINGS);
        PlayForced(kSoundBack);
    } else if (nPage == TITLE_PAGE_MODE || nPage == TITLE_PAGE_SETTINGS) {
        SetPage(TITLE_PAGE_MAIN);
        PlayForced(kSoundBack);
    }
}

void CTitleScene::Update() {
    App& app = *g_pApp;
    if (bLeaving) {
        // The objects stand still while the screen darkens.
        nFade -= 10;
        if (nFade < 0) {
            nFade = 0;
            RequestChange(nNextScene);
        }
        return;
    }

    app.objManager.UpdateAll();
    app.objManager.Sweep();
    for (int i = 0; i < kTitleButtonCount; ++i) {
        // Clicks are handled in kTitleButtons order, before the hidden row and the back check.
        if (hButtons[i].pObject && hButtons[i]->TakeClick()) OnButtonClicked(i);
    }
    UpdateHiddenRow();
    UpdateHelp();
    UpdateRevealGesture();
    UpdateBack();
    SpawnCursorSpark(7);

    // Fades in at 5 per frame, so going from 0 to 255 takes 51 frames.
    nFade += 5;
    if (nFade > 255) nFade = 255;
    if (nCount == kBounceLogoFrame) {
        app.objManager.AddObject(new CBounceLogo(405.0f, 396.0f, 386, 30.0f, 3.0f), GROUP_EFFECT);
    }
    ++nCount;
}

void CTitleScene::Draw() {
    App& app = *g_pApp;
    ClearScreen(0xFF000020);
    // A frame that cannot begin rendering is still presented.
    if (!BeginRender()) {
        PresentFrame();
        return;
    }
    CFontSprite* font = app.pFontSprite;
    // Emptied first so only this frame's texts are queued.
    if (font) font->Clear();
    // The text buttons queue their texts here.
    app.objManager.DrawAll();

    CSpriteManager& sprites = app.spriteManager;
    sprites.DrawSprite(348, 0, 0, 0.0f, 0.0f, false, kWhite);
    sprites.DrawSprite(349, 0, 0, 512.0f, 0.0f, false, kWhite);
    sprites.DrawSprite(350, 2, 0, 398.0f, 4.0f, false, kWhite);
    // This Render flushes objects and title pictures so the font drawn next lies above them;
    // layers order sprites only within one Render call.
    sprites.Render();

    if (font) {
        if (const char* help = GetTitleHelpLine(nHelp)) font->DrawText(help, 312, 448, 0.0f, kHelpColour);
        font->Render();
    }
    // The cursor above the text.
    DrawCursor();
    // Only batches queued since the first Render are sent here, which is how the cursor ends up
    // after the font.
    sprites.Render();

    DrawFade();
    EndRender();
    PresentFrame();
}
