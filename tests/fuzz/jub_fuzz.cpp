// JUB sound packs: the entry search and the read of the samples it promises.
#include "engine/sound/sound.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    std::FILE* f = ::fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return 0;
    // The first entry's own name, so the search can find something.
    char name[33] = "se";
    if (size >= 4 + 32) {
        std::memcpy(name, data + 4, 32);
        name[32] = 0;
    }
    for (const char* wanted : {static_cast<const char*>(name), "missing"}) {
        JubEntry entry{};
        if (FindJubEntry(f, wanted, &entry) != JUB_OK) continue;
        std::vector<BYTE> samples(entry.dwSize);
        if (std::fseek(f, entry.nDataPos, SEEK_SET) == 0 &&
            std::fread(samples.data(), 1, samples.size(), f) != samples.size())
            __builtin_trap(); // the search promised these bytes
    }
    std::fclose(f);
    return 0;
}
