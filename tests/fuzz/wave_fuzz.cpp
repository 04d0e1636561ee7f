// RIFF WAVE images as the sound part reads them.
#include "engine/sound/sound.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<BYTE> samples;
    WAVEFORMATEXTENSIBLE format{};
    DWORD n = ParseWave(data, size, samples, format);
    if (n != samples.size()) __builtin_trap();
    return 0;
}
