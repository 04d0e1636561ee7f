// config.xml: the launcher's settings read from any file, then saved back.
#include "launcher/core/app_settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteInput("config.xml", data, size);
    AppSettings settings;
    settings.ReadFile(path);
    (void)settings.Get(&AppSettings::UpdateType);
    settings.AutoDownloadEnabled();
    settings.SaveAdTime("20261215");
    return 0;
}
