#include "uilib/ui_web.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace UiLib {

namespace {

std::mutex g_resourceLock;
std::map<std::string, WebResource, std::less<>>& Resources() {
    static std::map<std::string, WebResource, std::less<>> resources;
    return resources;
}

// The scheme of an address in lower case; empty when it has none.
std::string SchemeOf(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

} // namespace

std::string ResAddress(std::string_view path) {
    std::string url(kResScheme);
    url += "://";
    url += kResAuthority;
    url += '/';
    url += path;
    return url;
}

bool IsAllowedNavigation(std::string_view url) {
    if (IsExternalBrowserAddress(url)) return true;
    if (SchemeOf(url) == "res") return url.starts_with(ResAddress(""));
    return url == "about:blank";
}

bool IsExternalBrowserAddress(std::string_view url) {
    std::string scheme = SchemeOf(url);
    return (scheme == "http" || scheme == "https") && url.substr(scheme.size()).starts_with("://") &&
           url.size() > scheme.size() + 3;
}

void RegisterWebResource(std::string path, std::string mimeType, std::string bytes) {
    std::lock_guard lock(g_resourceLock);
    Resources()[std::move(path)] = WebResource{std::move(mimeType), std::move(bytes)};
}

std::optional<WebResource> FindWebResource(std::string_view path) {
    std::lock_guard lock(g_resourceLock);
    auto it = Resources().find(path);
    if (it == Resources().end()) return std::nullopt;
    return it->second;
}

} // namespace UiLib
