// Wave files as the MCI wave device opens them: read, converted to the
// mixer's rate and channels, played through the mixer and closed.
#include "dsound/mixer.h"
#include "engine/sound/mci_devices.h"
#include "tests/fuzz/fuzz_support.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string open =
        "open " + fuzz::WriteInput("fuzz.wav", data, size) + " type waveaudio alias wave";
    if (SendMciString(open.c_str(), nullptr, 0) != 0) return 0;
    if (SendMciString("play wave", nullptr, 0) != 0) __builtin_trap();
    static std::vector<float> out(2 * 4096);
    AudioMixer::Get().Render(out.data(), 4096);
    for (float s : out)
        if (!(s >= -1.0f && s <= 1.0f)) __builtin_trap();
    if (SendMciString("close wave", nullptr, 0) != 0) __builtin_trap();
    return 0;
}
