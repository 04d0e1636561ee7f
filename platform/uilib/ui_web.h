// What every hosted web view shares: which addresses it may open, and the
// program's own pages served under the fixed "res://qv_tavolan/" authority.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace UiLib {

inline constexpr std::string_view kResScheme = "res";
inline constexpr std::string_view kResAuthority = "qv_tavolan";
// "res://qv_tavolan/" followed by a resource's path.
std::string ResAddress(std::string_view path);

// Web views open only http, https, our own res pages and about:blank;
// anything else (file:, javascript:, data:, custom handlers) is refused.
bool IsAllowedNavigation(std::string_view url);
// The system browser is handed only http and https addresses.
bool IsExternalBrowserAddress(std::string_view url);

// The status a web view reports with NavigateError when the process that
// ran its page ended (it crashed, or was killed as the out-of-memory killer
// does): the page is gone as surely as one that never loaded. No network
// error (all negative, above -1000) or HTTP status has this value.
inline constexpr int kPageProcessEndedStatus = -1000;

struct WebResource {
    std::string mimeType;
    std::string bytes;
};
// Pages and images of the program, by path under the res authority ("102",
// "2/105"). Registered once at start-up, before any view asks.
void RegisterWebResource(std::string path, std::string mimeType, std::string bytes);
std::optional<WebResource> FindWebResource(std::string_view path);

} // namespace UiLib
