// What every front-end scene shares: its frame counter, the fresh-click
// rule, the screen fade drawn as a multiply over the whole picture, the
// three-phase fade of the opening screens, sprite-table loading, the cursor
// sparks and the mouse cursor.
#pragma once

#include "game/framework/scene.h"

#include <cstdint>

class CFrontScene : public CGameScene {
public:
    std::int32_t nCount = 0;  // frames since Init
    bool bReleased = false;   // the left button has been seen up since Init
    std::int32_t nPhase = 0;
    std::int32_t nFade = 0;   // screen brightness 0 .. 255

    // Loads a table from data\sprite.qim with its .spd ("data\<spd>.spd");
    // a failure sets the application's load-error flag.
    static void LoadTable(int table, const char* image, bool bAlpha, const char* spd);

protected:
    // Loads table 0 ("system") when it is not loaded yet; it then stays.
    static void LoadSystemTable();
    // Loads table 3 ("table1") when it is not loaded yet.
    static void LoadTable1();
    // CSpriteManager::Dump, then every object of the previous scene killed and swept.
    static void ClearObjects();
    // nCount, bReleased, nPhase and nFade back to 0.
    void ResetPattern();

    // The left button is down this frame.
    static bool LeftDown();
    static bool RightDown();
    // Sets bReleased when the left button is up; true on a frame whose left
    // button is down after it was seen up (a button held from the previous
    // scene does not count).
    bool TrackFreshClick();
    bool IsFreshClick() const { return bReleased && LeftDown(); }

    // The opening screens' fade: phase 0 brightens by fadeInStep until full,
    // phase 1 waits until nCount passes showTime or a fresh click comes,
    // phase 2 darkens by 10 a frame and then requests nextScene.
    void UpdateThreePhaseFade(int fadeInStep, int showTime, int nextScene);

    // The multiply fade over the whole screen, when nFade is not 255.
    void DrawFade() const;
    // The mouse cursor (sequence 171 on layer 6 at the mouse).
    static void DrawCursor();
    // The cursor sparks: one frame in three a spark near the mouse on `layer`.
    static void SpawnCursorSpark(int layer);
};

// Loads a table (image and .spd of the same name, with alpha) when it is not
// loaded yet; a failure sets the application's load-error flag.
void LoadSpriteTableIfMissing(int table, const char* name);

// The multiply fade of the front-end scenes: the picture multiplied by
// fade / 255; nothing when fade is 255.
void DrawScreenFade(int fade);
