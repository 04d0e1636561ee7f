// Client of the maker's web service: GET requests answered with one line of
// '#'-separated text, and downloads into files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

enum UrlScheme { kSchemeUnknown = 0, kSchemeHttp = 1, kSchemeHttps = 2 };

struct UrlParts {
    int scheme = kSchemeUnknown;
    std::string host;
    int port = 0;
    std::string path;  // as written in the address, escapes kept
    std::string extra; // "?query" and "#fragment" as written
};

// Splits an absolute http or https address. Anything else prints
// "Error:InternetCrackUrl failed!" and gives empty parts.
UrlParts SplitUrl(const std::string& address);

// Bounds of one transfer. A hostile or broken server can neither hang a thread
// nor fill the memory or the disk.
struct HttpLimits {
    long connectTimeoutMs = 15000;
    long lowSpeedTimeS = 30; // abort when slower than 1 byte/s for this long
    long totalTimeoutMs = 0; // 0: no limit on the whole transfer
    std::uint64_t maxBytes = 0;
};
HttpLimits ApiLimits();      // 64 KiB, one minute in all
HttpLimits DownloadLimits(); // 256 MiB, no limit on the whole transfer
HttpLimits ProbeLimits();    // one minute in all; no size matters, no body is kept

// GET the address and append the body, decoded from UTF-8, to reply. True when
// a reply arrived, whatever its HTTP status; false (reply untouched) when the
// request could not be made or the transfer failed, timed out or was too big.
// *timedOut (when given) tells whether it failed because a time limit ran out.
bool HttpGetString(const std::string& address, std::string& reply, const HttpLimits& limits = ApiLimits(),
                   bool* timedOut = nullptr);

// GET the address into file. The body goes to "<file>.part", which replaces the
// file only after a complete transfer with status 200; otherwise the partial
// file is removed, the old file stays and the result is false.
bool DownloadToFile(const std::string& address, const std::filesystem::path& file,
                    const HttpLimits& limits = DownloadLimits());

// Whether the page at the address answers (any HTTP status): the transfer
// ends with the first bytes of the body, so the page's size never matters.
bool ProbeAddress(const std::string& address, const HttpLimits& limits = ProbeLimits());

// Shut-down: every request in flight ends within about a second (libcurl
// asks between reads, also while nothing arrives), and every later one fails
// at once.
void CancelAllRequests();
// Waits up to `timeout` until no thread is inside libcurl; true when none is,
// so that curl_global_cleanup may run.
bool WaitForRequestsToEnd(std::chrono::milliseconds timeout);

// Field k (from 1) of a reply: the text between the k-th and the (k+1)-th '#';
// empty when that closing '#' is missing.
std::string ReplyField(std::string_view reply, int k);
// A numeric field: its leading decimal digits, 0 without any.
std::int32_t ReplyNumber(std::string_view reply, int k);
// Field 1 is exactly "success".
bool ReplySucceeded(std::string_view reply);

// The requests of the service.
inline constexpr std::string_view kQueryGetVersion = "op=get_manager_setting&act=getversion";
inline constexpr std::string_view kQueryGetNews = "op=get_manager_setting&act=getNews";
std::string GongLueQuery(std::int32_t gameId);
std::string PopQuery(std::string_view type); // "news" or "ad"
// The endpoint followed by "?" and the query; empty when the endpoint is.
std::string ApiRequest(const std::string& endpoint, std::string_view query);
