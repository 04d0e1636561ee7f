// Where the maker's web service and sites are. These are settings, read from
// QV_Tavolan/service.conf in $XDG_CONFIG_HOME, else in the first of
// $XDG_CONFIG_DIRS (default /etc/xdg) that has it:
//
//   [Service]
//   ServiceHost=https://service.example
//   GameSite=https://games.example
//   SecondSite=https://second.example
//   SupportHost=https://support.example
//   ProbeUrl=https://www.example
//
// Nothing is built in: without a ServiceHost no request is made; without a
// ProbeUrl nothing is probed and the ad and daily news do not wait for it.
#pragma once

#include <string>

struct ServiceSettings {
    std::string serviceHost; // scheme, host, port and an optional path prefix
    std::string gameSite;
    std::string secondSite;
    std::string supportHost;
    std::string probeUrl;
};

ServiceSettings LoadServiceSettings();

// kApiEndpoint: the address of "api.php" on the service host; empty when the
// host is not set.
std::string ApiEndpoint(const ServiceSettings& settings);
