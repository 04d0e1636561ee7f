// The skin archive: its directory, every member read by name (exactly and in
// another case), and images decoded as the kit decodes them.
#include "uilib/ui_resource.h"

#include <algorithm>
#include <cctype>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UiLib::CResourceZip zip(data, size);
    if (!zip.IsValid()) return 0;
    for (const std::string& name : zip.Members()) {
        auto bytes = zip.Read(name);
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        zip.Contains(upper);
        if (bytes && !bytes->empty()) UiLib::DecodeImage(bytes->data(), bytes->size(), 0xFF00FF);
    }
    return 0;
}
