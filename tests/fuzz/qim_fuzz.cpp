// QIM archives: finding an entry by name, reading it raw or unpacking it, and
// writing the decoded image to a 32-bit and a dithered 16-bit surface.
#include "engine/texture/qim.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteInput("fuzz.qim", data, size);
    // The first entry's own name, so the search can find something.
    char name[17] = "a";
    if (size >= 8 + 16) {
        std::memcpy(name, data + 8, 16);
        name[16] = 0;
    }
    CQimLoader* loader = CreateQimLoader();
    if (!loader->LoadEntry(path.c_str(), name, nullptr)) {
        int w = 0, h = 0;
        loader->GetSize(&w, &h);
        std::vector<BYTE> surface(static_cast<size_t>(w) * h * 4);
        loader->WriteToSurface(surface.data(), w * 4, D3DFMT_A8R8G8B8, nullptr);
        loader->WriteToSurface(surface.data(), w * 2, D3DFMT_R5G6B5, nullptr);
    }
    loader->Release();
    return 0;
}
