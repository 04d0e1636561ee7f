// Sounds as the game's sound part loads and plays them: an entry of a JUB
// pack and a RIFF WAVE file, each put into a sound buffer on the sound
// thread, played looping through the mixer and released.
#include "dsound/mixer.h"
#include "engine/sound/sound.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterSoundParts();
    InitDirectSound();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string pack = fuzz::WriteInput("sound.jub", data, size);
    const std::string wave = fuzz::WriteInput("sound.wav", data, size);
    // The first entry's own name, so the search can find something.
    char name[33] = "se";
    if (size >= 4 + 32) {
        std::memcpy(name, data + 4, 32);
        name[32] = 0;
    }
    CSound* fromPack = CreateSoundFromPack(pack.c_str(), name[0] ? name : "se");
    auto* fromWave = new CSound;
    AudioCommand load;
    if (!MakeCommandWithName(&load, SND_CMD_LOAD_WAVE, fromWave, wave.c_str())) __builtin_trap();
    PostSoundCommand(load);
    PlaySound(fromPack, 1);
    PlaySound(fromWave, 1);
    WaitSoundQueue();
    static std::vector<float> out(2 * 4096);
    AudioMixer::Get().Render(out.data(), 4096);
    for (float s : out)
        if (!(s >= -1.0f && s <= 1.0f)) __builtin_trap();
    ReleaseSound(fromPack);
    ReleaseSound(fromWave);
    WaitSoundQueue();
    return 0;
}
