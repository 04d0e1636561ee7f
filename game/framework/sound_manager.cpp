#include "game/framework/sound_manager.h"

#include "engine/sound/sound.h"

#include <stdexcept>

const SoundTableEntry kSoundTable[40] = {
    {0, "explosion1", 3},
    {1, "neoncross", 1},
    {2, "bigcross", 1},
    {3, "bigcross_levelup", 1},
    {4, "crossbird_levelup", 1},
    {5, "player_shoot", 2},
    {6, "player_damage", 1},
    {7, "explosion2", 2},
    {8, "explosion3", 2},
    {9, "danmatsuma", 1},
    {10, "moon", 1},
    {11, "moonarrow", 1},
    {12, "explosion4", 1},
    {13, "medal", 3},
    {14, "click", 1},
    {15, "ayame_shoot", 2},
    {16, "enemy_shoot1", 1},
    {17, "hitodama", 1},
    {18, "enemy_shoot2", 1},
    {19, "enemy_shoot3", 1},
    {20, "enemy_shoot_laser", 1},
    {21, "enemy_shoot4", 1},
    {22, "enemy_shoot_wave", 1},
    {23, "wind", 1},
    {24, "mazewall", 3},
    {25, "enemy_shoot_laser2", 2},
    {26, "maimai1", 1},
    {27, "maimai2", 1},
    {28, "maimai3", 1},
    {29, "katana", 1},
    {30, "alarm", 3},
    {31, "bubble", 2},
    {32, "cry", 1},
    {33, "car", 1},
    {34, "car2", 1},
    {35, "player_oneup", 1},
    {36, "enemy_shoot5", 1},
    {37, "enemy_shoot6", 3},
    {38, "enemy_shoot7", 1},
    {39, "paused", 1},
};

void CSoundSlot::Load(const char* pack, int count, const char* memberName) {
    nCount = count < 0 ? 0 : count;
    buffers.assign(static_cast<std::size_t>(nCount), nullptr);
    for (CSound*& buffer : buffers) {
        buffer = CreateSoundFromPack(pack, memberName);
        // Each buffer is loaded before the next is created.
        WaitSoundQueue();
    }
}

void CSoundSlot::Release() {
    for (CSound* buffer : buffers)
        if (buffer) ReleaseSound(buffer);
    buffers.clear();
    nNext = 0;
    nCount = 0;
    bRequest = false;
    bForce = false;
}

void CSoundSlot::Play() {
    if (nCount == 0) return; // the request stays filed
    CSound* buffer = buffers[static_cast<std::size_t>(nNext)];
    if (!IsSoundPlaying(buffer) || bForce) {
        PlaySound(buffer, 0);
        nNext = (nNext + 1) % nCount;
    }
    bRequest = false;
    bForce = false;
}

CSoundManager::CSoundManager() : slots(kSoundSlotCount) {}

CSoundManager::~CSoundManager() {
    for (CSoundSlot& slot : slots)
        slot.Release();
}

void CSoundManager::LoadSlot(int id, int count, const char* memberName) {
    if (id < 0 || id >= kSoundSlotCount) return;
    CSoundSlot& slot = slots[static_cast<std::size_t>(id)];
    if (slot.nCount != 0) return;
    slot.Load(pPack, count, memberName);
}

void CSoundManager::ReleaseSlot(int id) {
    if (id < 0 || id >= kSoundSlotCount) return;
    slots[static_cast<std::size_t>(id)].Release();
}

void CSoundManager::RequestPlay(int id, bool force) {
    CSoundSlot& slot = slots.at(static_cast<std::size_t>(id));
    slot.bRequest = true;
    slot.bForce = force;
}

void CSoundManager::PlayRequested() {
    for (CSoundSlot& slot : slots)
        if (slot.bRequest) slot.Play();
}

const CSoundSlot& CSoundManager::GetSlot(int id) const {
    return slots.at(static_cast<std::size_t>(id));
}
