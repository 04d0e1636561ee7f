// Background music: up to 16 loaded streams in numbered slots (the slot is
// also the track number), one playing at a time in a loop, with a volume and
// a fade-out over a number of frames.
#pragma once

#include <array>

class CAudio;

constexpr int kMusicSlotCount = 16;

class CMusicManager {
public:
    CMusicManager();
    ~CMusicManager();
    CMusicManager(const CMusicManager&) = delete;
    CMusicManager& operator=(const CMusicManager&) = delete;

    // Slot numbers outside 0 .. 15 throw std::out_of_range. The stream is
    // open when this returns, or, without `bWait`, once WaitForMusic returns
    // (so several streams open one after another in a single wait).
    void LoadMusic(int slot, const char* file, bool bWait = true);
    void WaitForMusic();
    void ReleaseMusic(int slot);
    void ReleaseAllMusic();
    void PlayMusic(int slot, float volume);
    void StopMusic();
    void SetMusicVolume(float volume);
    // Takes 100 / frames off the volume each frame; frames of 0 or less
    // silence the music at once.
    void FadeOutMusic(int frames, bool stopAtEnd);
    // Once a frame from the main loop.
    void UpdateMusicFade();
    void TogglePauseMusic();

    CAudio* GetTrack(int slot) const;
    int GetCurrent() const { return nCurrent; }
    float GetVolume() const { return fVolume; }
    float GetFadeStep() const { return fFadeStep; }

private:
    std::array<CAudio*, kMusicSlotCount> tracks{};
    int nCurrent = 0;
    float fFadeStep = 0.0f;
    bool bStopAtEnd = false;
    float fVolume = 100.0f;
};
