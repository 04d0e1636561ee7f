// The music room (scene 3): the game's fifteen tracks played on request, over
// a slowly turning evening sky, with previous, next and return buttons.
#pragma once

#include "game/framework/front_scene.h"
#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
#include "game/framework/widgets.h"

#include <cstdint>

class CModel;

// One track of the music room: its file and the music slot it plays in.
struct MusicRoomTrack {
    const char* pFile;
    std::int32_t nSlot;
};
constexpr int kMusicRoomTrackCount = 15;
extern const MusicRoomTrack kMusicRoomTracks[kMusicRoomTrackCount];

// Shows the title picture of the chosen track. The next and previous buttons
// change the choice at once and fade the playing music out; the chosen track
// starts once no button has been clicked for 50 frames.
class CTrackSelector : public CGameObj {
public:
    CTrackSelector(float x, float y, const CHandle<CMenuButton>& next, const CHandle<CMenuButton>& prev);
    void Update() override;
    void Draw() override;

    std::int32_t nIndex = 0; // 0 .. 14
    std::int32_t nDelay = 0; // frames waited since the last click; 0 = idle
    CHandle<CMenuButton> hNext;
    CHandle<CMenuButton> hPrev;
};

enum SunsetSkyState {
    SUNSET_OFF = 0,
    SUNSET_BRIGHTENING = 1,
    SUNSET_STEADY = 3,
};

// The evening sky behind the music room: a cloud dome drawn twice with
// different scroll rates and a halo on a flat square, lit by one light whose
// colour brightens over 100 frames. It clears the screen itself.
class CSunsetSky : public CGameObj {
public:
    // Loads the dome ("data\sunset.x") with the "cloud" picture and the halo
    // square with the "halo" picture; the sky starts off.
    CSunsetSky();
    ~CSunsetSky() override;
    CSunsetSky(const CSunsetSky&) = delete;
    CSunsetSky& operator=(const CSunsetSky&) = delete;

    // Starts brightening from black.
    void Start();
    void Update() override;
    void Draw() override;

    std::int32_t nState = SUNSET_OFF;
    std::int32_t nCount = 0;
    float fBrightness = 0.0f; // 0 .. 0.8
    float fScroll = 1024.0f;  // the texture-scroll clock
    CModel* pDome = nullptr;
    CModel* pHalo = nullptr;
};

class CMusicRoomScene : public CFrontScene {
public:
    CMusicRoomScene() = default;
    void Init() override;
    void Update() override;
    void Draw() override;

    bool bLeaving = false;
    CHandle<CMenuButton> hReturn;
    CHandle<CSunsetSky> hSky;
    CHandle<CMenuButton> hNext;
    CHandle<CMenuButton> hPrev;
    CHandle<CTrackSelector> hSelector;
};
