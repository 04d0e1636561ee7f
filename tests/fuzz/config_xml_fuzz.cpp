// config.xml: the launcher's settings read from any file, then saved back;
// whatever was read and saved reads back the same, and what the load left out
// is kept in a copy of the input.
#include <cstdlib>
#include <tinyxml2.h>

#include "launcher/core/app_settings.h"
#include "launcher/core/xml_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/launcher_xml_check.h"

namespace {

// The file has the element the savers change.
bool HasSetting(const std::string& path) {
    std::string error;
    auto document = LoadXmlFile(path, &error);
    tinyxml2::XMLElement* root = document ? document->FirstChildElement() : nullptr;
    return root && root->FirstChildElement();
}

} // namespace

// No file here is written by another program while it is read: the pause
// that waits for one to finish would only slow each input down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetHalfSavedPause(std::chrono::milliseconds(0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearWorkFolder();
    const std::string path = fuzz::WriteInput("config.xml", data, size);
    const bool saved = HasSetting(path);
    AppSettings settings;
    settings.ReadFile(path);
    (void)settings.Get(&AppSettings::UpdateType);
    settings.AutoDownloadEnabled();
    settings.SaveAdTime("20261215");

    // A save that was refused leaves the old file, whose AdTime differs.
    AppSettings again;
    again.ReadFile(path);
    for (std::string AppSettings::*field :
         {&AppSettings::AutoRun, &AppSettings::IsColse, &AppSettings::IsShow, &AppSettings::UpdateType,
          &AppSettings::NewsUrl, &AppSettings::AdTime, &AppSettings::NewsTime}) {
        // Without the element the new time holds for this run only.
        if (!saved && field == &AppSettings::AdTime) continue;
        if (settings.Get(field) != again.Get(field)) std::abort();
    }
    fuzz::CheckKeptCopy(path, data, size);
    return 0;
}
