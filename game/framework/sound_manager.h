// Sound effects by number. Game code requests an effect any number of times
// in a frame; once a frame the main loop plays each requested effect at most
// once. An effect that overlaps itself owns several identical buffers, used
// in turn.
#pragma once

#include <vector>

class CSound;

constexpr int kSoundSlotCount = 128;
inline constexpr char kSoundPackPath[] = "data\\sound.jub";

struct CSoundSlot {
    int nCount = 0; // buffers; 0 while the slot is empty
    int nNext = 0;  // buffer to use next
    std::vector<CSound*> buffers;
    bool bRequest = false; // a play was requested since the last flush
    bool bForce = false;   // the last request restarts a buffer that still plays

    void Load(const char* pack, int count, const char* memberName);
    void Release();
    void Play();
};

class CSoundManager {
public:
    CSoundManager();
    ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // Loads `count` buffers of the pack member into an empty slot; an id of
    // 128 or more, or a slot that already has buffers, is left alone.
    void LoadSlot(int id, int count, const char* memberName);
    void ReleaseSlot(int id);
    // Throws std::out_of_range for an id outside 0 .. 127.
    void RequestPlay(int id, bool force);
    // Once a frame: plays what was requested since the last call.
    void PlayRequested();

    const CSoundSlot& GetSlot(int id) const;
    // The pack effects load from ("data\\sound.jub"; tests give their own).
    void SetSoundPack(const char* pack) { pPack = pack; }

private:
    std::vector<CSoundSlot> slots;
    const char* pPack = kSoundPackPath;
};

// The game's effect table: id, pack member, buffers.
struct SoundTableEntry {
    int nId;
    const char* pName;
    int nBuffers;
};
extern const SoundTableEntry kSoundTable[40];
