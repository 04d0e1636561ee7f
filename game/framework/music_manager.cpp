#include "game/framework/music_manager.h"

#include "engine/audio/audio.h"

#include <stdexcept>

namespace {

void CheckSlot(int slot) {
    if (slot < 0 || slot >= kMusicSlotCount) throw std::out_of_range("invalid vector<T> subscript");
}

} // namespace

CMusicManager::CMusicManager() = default;

CMusicManager::~CMusicManager() {
    ReleaseAllMusic();
}

CAudio* CMusicManager::GetTrack(int slot) const {
    CheckSlot(slot);
    return tracks[static_cast<std::size_t>(slot)];
}

void CMusicManager::LoadMusic(int slot, const char* file, bool bWait) {
    CheckSlot(slot);
    CAudio*& track = tracks[static_cast<std::size_t>(slot)];
    if (track) return;
    track = CreateAudio(file);
    if (bWait) WaitForMusic();
}

void CMusicManager::WaitForMusic() {
    WaitAudioQueue();
}

void CMusicManager::ReleaseMusic(int slot) {
    CheckSlot(slot);
    CAudio*& track = tracks[static_cast<std::size_t>(slot)];
    if (track) ReleaseAudio(track);
    track = nullptr;
}

void CMusicManager::ReleaseAllMusic() {
    for (int slot = 0; slot < kMusicSlotCount; ++slot)
        ReleaseMusic(slot);
}

void CMusicManager::PlayMusic(int slot, float volume) {
    CheckSlot(slot);
    CAudio* current = tracks[static_cast<std::size_t>(nCurrent)];
    if (current && IsAudioPlaying(current)) StopAudio(current);
    nCurrent = slot;
    SetMusicVolume(volume);
    fFadeStep = 0.0f;
    bStopAtEnd = false;
    CAudio* track = tracks[static_cast<std::size_t>(slot)];
    if (track) PlayAudio(track, 1);
}

void CMusicManager::StopMusic() {
    CAudio* current = tracks[static_cast<std::size_t>(nCurrent)];
    if (current) StopAudio(current);
}

void CMusicManager::SetMusicVolume(float volume) {
    fVolume = volume;
    CAudio* current = tracks[static_cast<std::size_t>(nCurrent)];
    if (current) SetAudioVolume(current, fVolume);
}

void CMusicManager::FadeOutMusic(int frames, bool stopAtEnd) {
    bStopAtEnd = stopAtEnd;
    // A fade of no frames would divide by zero: it ends on the next step.
    fFadeStep = frames > 0 ? 100.0f / static_cast<float>(frames) : 100.0f + fVolume;
}

void CMusicManager::UpdateMusicFade() {
    if (fFadeStep == 0.0f) return;
    fVolume -= fFadeStep;
    if (fVolume < 0.0f) {
        fFadeStep = 0.0f;
        fVolume = 0.0f;
        if (bStopAtEnd) StopMusic();
    }
    CAudio* current = tracks[static_cast<std::size_t>(nCurrent)];
    if (current) SetAudioVolume(current, fVolume);
}

void CMusicManager::TogglePauseMusic() {
    CAudio* current = tracks[static_cast<std::size_t>(nCurrent)];
    if (current) PauseAudio(current);
}
