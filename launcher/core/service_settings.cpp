#include "launcher/core/service_settings.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "launcher/core/data_folder.h"
#include "launcher/core/key_file.h"

namespace fs = std::filesystem;

ServiceSettings LoadServiceSettings() {
    std::vector<fs::path> candidates{ConfigHome() / "QV_Tavolan" / "service.conf"};
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs && dirs[0] ? dirs : "/etc/xdg";
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/')
            candidates.push_back(fs::path(dir) / "QV_Tavolan" / "service.conf");
        start = end + 1;
    }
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
