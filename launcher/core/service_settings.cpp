#include "launcher/core/service_settings.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "launcher/core/data_folder.h"
#include "launcher/core/key_file.h"

namespace fs = std::filesystem;

ServiceSettings LoadServiceSettings() {
    std::vector<fs::path> candidates{ConfigHome() / "QV_Tavolan" / "service.conf"};
    for (const std::string& dir : FolderList("XDG_CONFIG_DIRS", "/etc/xdg"))
        candidates.push_back(fs::path(dir) / "QV_Tavolan" / "service.conf");
    ServiceSettings settings;
    for (const fs::path& file : candidates) {
        auto keys = ReadKeyFile(file.string());
        if (!keys) continue;
        auto group = keys->find("Service");
        if (group == keys->end()) continue;
        auto get = [&](const char* key) {
            auto it = group->second.find(key);
            return it == group->second.end() ? std::string() : it->second;
        };
        settings.serviceHost = get("ServiceHost");
        settings.gameSite = get("GameSite");
        settings.secondSite = get("SecondSite");
        settings.supportHost = get("SupportHost");
        settings.probeUrl = get("ProbeUrl");
        break;
    }
    return settings;
}

std::string ApiEndpoint(const ServiceSettings& settings) {
    std::string host = settings.serviceHost;
    if (host.empty()) return {};
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host + "/api.php";
}
