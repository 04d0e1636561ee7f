#include "launcher/core/web_client.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <curl/curl.h>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

#include "launcher/core/text.h"

namespace fs = std::filesystem;

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

// Requests inside libcurl now, and whether they are all being called off.
struct InFlight {
    std::mutex lock;
    std::condition_variable idle;
    int count = 0;
    std::atomic<bool> cancelled{false};
    std::vector<CURLM*> waiting; // transfers to wake when they are called off
};
InFlight& Requests() {
    static InFlight* inFlight = new InFlight; // outlives the threads that may still leave
    return *inFlight;
}

// Counts a request from before it touches libcurl until after it has let go.
class InFlightGuard {
public:
    InFlightGuard() {
        std::lock_guard guard(Requests().lock);
        ++Requests().count;
    }
    ~InFlightGuard() {
        std::lock_guard guard(Requests().lock);
        if (--Requests().count == 0) Requests().idle.notify_all();
    }
    InFlightGuard(const InFlightGuard&) = delete;
    InFlightGuard& operator=(const InFlightGuard&) = delete;
};

// Called by libcurl often, also while nothing arrives: ends a request that is
// being called off.
int Progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return Requests().cancelled ? 1 : 0;
}

struct Sink {
    std::uint64_t maxBytes = 0;
    std::uint64_t received = 0;
    std::string* text = nullptr; // body in memory, or
    int fd = -1;                 // body to a file, or neither:
    bool answered = false;       // the first bytes of the body end the transfer
    bool failed = false;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (!sink->text && sink->fd < 0) {
        sink->answered = true;
        return 0; // the page answers: that is all a probe asks
    }
    sink->received += n;
    if (sink->maxBytes && sink->received > sink->maxBytes) return 0; // aborts the transfer
    if (sink->text) {
        sink->text->append(data, n);
        return n;
    }
    for (size_t done = 0; done < n;) {
        ssize_t w = ::write(sink->fd, data + done, n - done);
        if (w <= 0) {
            sink->failed = true;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    return n;
}

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Runs one transfer to its end. Unlike curl_easy_perform, the wait between
// reads can be woken: a transfer called off ends at once, whatever it waits for.
CURLcode Perform(CURL* c) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    {
        std::lock_guard guard(Requests().lock);
        Requests().waiting.push_back(multi.get());
    }
    CURLcode rc = CURLE_OK;
    bool done = false;
    while (!done) {
        if (Requests().cancelled) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
            if (msg->msg == CURLMSG_DONE) {
                rc = msg->data.result;
                done = true;
            }
        if (!done && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
    }
    {
        std::lock_guard guard(Requests().lock);
        std::erase(Requests().waiting, multi.get());
    }
    curl_multi_remove_handle(multi.get(), c);
    return rc;
}

// Runs one GET into the sink; the curl result, with the HTTP status in status.
CURLcode Get(const std::string& address, const HttpLimits& limits, Sink& sink, long& status) {
    status = 0;
    InFlightGuard inFlight; // declared first: counted until the handle is gone
    if (Requests().cancelled) return CURLE_ABORTED_BY_CALLBACK;
    if (SplitUrl(address).scheme == kSchemeUnknown) return CURLE_URL_MALFORMAT;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return CURLE_FAILED_INIT;
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
    if (!headers) return CURLE_OUT_OF_MEMORY;
    curl_slist_append(headers.get(), "Accept: */*");
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "HttpPost");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeS);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    if (limits.maxBytes)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    sink.maxBytes = limits.maxBytes;
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = Perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return rc;
}

// A request that ended because the launcher called it off (it is quitting) has
// not failed: nothing is said about it. Only the cancel makes this code.
bool CalledOff(CURLcode rc) {
    return rc == CURLE_ABORTED_BY_CALLBACK && Requests().cancelled;
}

// The address a failed request's log line names: the whole address, less any
// user name and password it carries.
std::string RequestName(const std::string& address) {
    std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return address;
    curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    const std::string name = UrlPart(u.get(), CURLUPART_URL);
    return name.empty() ? address : name;
}

} // namespace

UrlParts SplitUrl(const std::string& address) {
    UrlParts parts;
    std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
    std::string scheme;
    if (u && curl_url_set(u.get(), CURLUPART_URL, address.c_str(), 0) == CURLUE_OK)
        scheme = UrlPart(u.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        std::printf("Error:InternetCrackUrl failed!\n");
        std::fflush(stdout);
        return parts;
    }
    parts.scheme = scheme == "https" ? kSchemeHttps : kSchemeHttp;
    parts.host = UrlPart(u.get(), CURLUPART_HOST);
    parts.port = static_cast<int>(LeadingNumber(UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)));
    parts.path = UrlPart(u.get(), CURLUPART_PATH);
    std::string query = UrlPart(u.get(), CURLUPART_QUERY);
    std::string fragment = UrlPart(u.get(), CURLUPART_FRAGMENT);
    if (!query.empty()) parts.extra = "?" + query;
    if (!fragment.empty()) parts.extra += "#" + fragment;
    return parts;
}

HttpLimits ApiLimits() {
    HttpLimits limits;
    limits.totalTimeoutMs = 60000;
    limits.maxBytes = 64 * 1024;
    return limits;
}

HttpLimits DownloadLimits() {
    HttpLimits limits;
    limits.maxBytes = 256ull * 1024 * 1024;
    return limits;
}

bool HttpGetString(const std::string& address, std::string& reply, const HttpLimits& limits, bool* timedOut) {
    std::string body;
    Sink sink;
    sink.text = &body;
    long status = 0;
    CURLcode rc = Get(address, limits, sink, status);
    if (timedOut) *timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    if (rc != CURLE_OK) {
        if (rc != CURLE_URL_MALFORMAT && !CalledOff(rc))
            LogLine("request for " + RequestName(address) + " failed: " + curl_easy_strerror(rc));
        return false;
    }
    // The whole body is decoded at once, so a character split across reads
    // stays whole.
    reply += Utf8ToString(body);
    return true;
}

HttpLimits ProbeLimits() {
    HttpLimits limits;
    limits.totalTimeoutMs = 60000;
    return limits;
}

bool ProbeAddress(const std::string& address, const HttpLimits& limits) {
    Sink sink; // neither memory nor file: no body is kept, whatever its size
    long status = 0;
    CURLcode rc = Get(address, limits, sink, status);
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.answered)) return status > 0;
    if (rc != CURLE_URL_MALFORMAT && !CalledOff(rc))
        LogLine("probe of " + RequestName(address) + " failed: " + curl_easy_strerror(rc));
    return false;
}

void CancelAllRequests() {
    std::lock_guard guard(Requests().lock);
    Requests().cancelled = true;
    for (CURLM* multi : Requests().waiting)
        curl_multi_wakeup(multi);
}

bool WaitForRequestsToEnd(std::chrono::milliseconds timeout) {
    std::unique_lock guard(Requests().lock);
    return Requests().idle.wait_for(guard, timeout, [] { return Requests().count == 0; });
}

bool DownloadToFile(const std::string& address, const fs::path& file, const HttpLimits& limits) {
    fs::path part = file;
    part += ".part";
    // Without waiting: something other than a file in its place (a pipe
    // nobody reads) is refused instead of holding the download for ever.
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        LogLine("cannot write " + part.string());
        return false;
    }
    Sink sink;
    sink.fd = fd;
    long status = 0;
    CURLcode rc = Get(address, limits, sink, status);
    bool ok = rc == CURLE_OK && status == 200 && !sink.failed;
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(part.c_str(), file.c_str()) == 0) return true;
    ::unlink(part.c_str());
    if (CalledOff(rc)) return false;
    if (rc != CURLE_OK && rc != CURLE_URL_MALFORMAT)
        LogLine("download of " + RequestName(address) + " failed: " + curl_easy_strerror(rc));
    else if (status != 200)
        LogLine("download of " + RequestName(address) + " failed: HTTP status " + std::to_string(status));
    return false;
}

std::string ReplyField(std::string_view reply, int k) {
    if (k < 1) return {};
    std::size_t pos = std::string_view::npos;
    std::size_t from = 0;
    for (int i = 0; i < k; ++i) {
        pos = reply.find('#', from);
        if (pos == std::string_view::npos) return {};
        from = pos + 1;
    }
    std::size_t close = reply.find('#', from);
    if (close == std::string_view::npos) return {};
    return std::string(reply.substr(from, close - from));
}

std::int32_t ReplyNumber(std::string_view reply, int k) {
    return LeadingNumber(ReplyField(reply, k));
}

bool ReplySucceeded(std::string_view reply) {
    return ReplyField(reply, 1) == "success";
}

std::string GongLueQuery(std::int32_t gameId) {
    return "op=get_manager_setting&act=getGongLue&ID=" + std::to_string(gameId);
}

std::string PopQuery(std::string_view type) {
    return "op=get_manager_setting&act=getPop&type=" + std::string(type);
}

std::string ApiRequest(const std::string& endpoint, std::string_view query) {
    if (endpoint.empty()) return {};
    return endpoint + "?" + std::string(query);
}
