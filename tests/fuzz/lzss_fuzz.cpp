// The LZSS decoder on its own: the first two bytes give the output size.
#include "engine/texture/qim.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int outputSize = data[0] | (data[1] << 8);
    std::vector<BYTE> out(static_cast<size_t>(outputSize));
    BYTE* p = out.data();
    // An exact-size copy of the stream, so a read past its end is seen.
    std::vector<BYTE> stream(data + 2, data + size);
    DecodeLzss(stream.data(), stream.size(), &p, outputSize, nullptr);
    return 0;
}
