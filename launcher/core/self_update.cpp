#include "launcher/core/self_update.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "launcher/core/atomic_file.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/main_frame_core.h"
#include "launcher/core/message_box.h"
#include "launcher/core/regular_file.h"
#include "launcher/core/text.h"
#include "launcher/core/update_package.h"
#include "launcher/core/web_client.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxPackageBytes = 256ull * 1024 * 1024;
// The start-up check runs before the main window is made: a service that
// accepts and never answers must not keep the window away for long. A check
// that does not finish in time goes by the offer kept from an earlier check.
constexpr long kStartupCheckMs = 2000;
constexpr std::size_t kMaxOfferBytes = 4096;

struct VersionReply {
    std::string version;
    std::string digest;
    std::string address;
};

void ForgetOffer(MainFrameCore& frame);

// *timedOut tells a question that ran out of time from one that failed or
// was refused. A reply that came but offers nothing (a failure word, an error
// page, an empty body) is the service's answer all the same: the offer kept
// from an earlier check goes. A question that got no answer leaves it.
std::optional<VersionReply> AskVersion(MainFrameCore& frame, const HttpLimits& limits = ApiLimits(),
                                       bool* timedOut = nullptr) {
    if (timedOut) *timedOut = false;
    const std::string endpoint = ApiEndpoint(frame.service);
    if (endpoint.empty()) {
        LogLine("no service host is set; update check skipped");
        return std::nullopt;
    }
    std::string reply;
    if (!HttpGetString(ApiRequest(endpoint, kQueryGetVersion), reply, limits, timedOut)) return std::nullopt;
    if (reply.empty() || !ReplySucceeded(reply)) {
        ForgetOffer(frame);
        return std::nullopt;
    }
    return VersionReply{ReplyField(reply, 2), ReplyField(reply, 3), ReplyField(reply, 4)};
}

// Nothing to do: the service's version is ours, or the running program is the
// offered package already (a package whose own version text differs from the
// service's would otherwise be applied at every start).
bool IsCurrent(MainFrameCore& frame, const VersionReply& v) {
    return v.version == kBuiltInVersion || (!v.digest.empty() && FileMd5(frame.ProgramPath()) == v.digest);
}

std::string Hex(const unsigned char* bytes, unsigned int length) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

std::string Md5Of(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1) return {};
    return Hex(digest, len);
}

// Why the package's bytes must not be installed as the offered version with
// the offered digest; empty when they may.
std::string PackageRefusal(std::string_view bytes, const std::string& version, const std::string& digest) {
    if (digest.empty() || Md5Of(bytes) != digest) return "its MD5 is not the offered one";
    // The updater receives the offer as NUL-terminated texts.
    if (version.find('\0') != std::string::npos) return "the offered version is not a text";
    auto key = BuiltInUpdateKey();
    if (!key) return "this program has no update key";
    auto contents = VerifyPackageContents(bytes, *key);
    if (!contents) return "it is not signed by the maker";
    // The signed version must be the offered one, so an old package cannot pose
    // as a new one.
    if (contents->version != version) return "it is signed for another version";
    if (!IsInstallablePayload(contents->payload)) return "it holds no program";
    return {};
}

// An offer as two texts, the version and the digest, each ended by `end`: a
// NUL in what the launcher hands to the updater through the pipe it waits on,
// a line end in the offer kept beside the package.
std::optional<std::pair<std::string, std::string>> ParseOffer(std::string_view text, char end = '\0') {
    const std::size_t end1 = text.find(end);
    if (end1 == std::string_view::npos) return std::nullopt;
    const std::size_t end2 = text.find(end, end1 + 1);
    if (end2 == std::string_view::npos || end2 + 1 != text.size()) return std::nullopt;
    return std::make_pair(std::string(text.substr(0, end1)),
                          std::string(text.substr(end1 + 1, end2 - end1 - 1)));
}

// The offer of the last reply for which the package was found good, kept
// beside the package: "<version>\n<digest>\n". A start-up check whose
// question runs out of time goes by it, so that a service slower than the
// start-up bound still gets its update applied. Any later reply replaces it
// (the package is good for that one too) or removes it (a failure word
// included); only a question that gets no answer leaves it. The package is
// checked against it again before it is applied.
fs::path KeptOfferPath(const fs::path& dataFolder) {
    return dataFolder / "Patchs" / "QV_Tavolan.offer";
}

bool IsLowerHexDigest(std::string_view digest) {
    return digest.size() == 32 && digest.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void KeepOffer(MainFrameCore& frame, const VersionReply& v) {
    const fs::path file = KeptOfferPath(frame.dataFolder);
    if (v.version.empty() || v.version.find_first_of(std::string_view("\0\n", 2)) != std::string::npos ||
        !IsLowerHexDigest(v.digest)) {
        std::error_code ec;
        fs::remove(file, ec);
        return;
    }
    if (!WriteFileAtomically(file, v.version + "\n" + v.digest + "\n"))
        LogLine("the checked update offer could not be kept in " + file.string());
}

void ForgetOffer(MainFrameCore& frame) {
    std::error_code ec;
    fs::remove(KeptOfferPath(frame.dataFolder), ec);
}

std::optional<VersionReply> ReadKeptOffer(MainFrameCore& frame) {
    auto text = ReadRegularFile(KeptOfferPath(frame.dataFolder), kMaxOfferBytes);
    auto offer = text ? ParseOffer(*text, '\n') : std::nullopt;
    if (!offer || offer->first.empty() || offer->first.find('\0') != std::string::npos ||
        !IsLowerHexDigest(offer->second))
        return std::nullopt;
    return VersionReply{offer->first, offer->second, {}};
}

// A build without an update key never finds a package good: it fetches none,
// and says so once.
bool CanUpdateItself() {
    if (BuiltInUpdateKey()) return true;
    static std::once_flag told;
    std::call_once(told, [] { LogLine("this build has no update key and cannot update itself"); });
    return false;
}

// After a reply: the package is good for it (the offer is kept) or not (any
// kept offer is stale and goes).
bool PackageGoodForReply(MainFrameCore& frame, const VersionReply& v) {
    const bool good = IsPackageGood(PackagePath(frame.dataFolder), v.digest, v.version);
    if (good)
        KeepOffer(frame, v);
    else
        ForgetOffer(frame);
    return good;
}

} // namespace

std::string VersionText() {
    return "版本: " + std::string(kBuiltInVersion);
}

fs::path PackagePath(const fs::path& dataFolder) {
    return dataFolder / "Patchs" / "QV_Tavolan.pak";
}

std::string FileMd5(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;
    char buffer[65536];
    ssize_t n = 0;
    while (ok && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        ok = EVP_DigestUpdate(ctx.get(), buffer, n) == 1;
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok || n < 0 || EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return {};
    return Hex(digest, len);
}

bool IsPackageGood(const fs::path& package, const std::string& digest, const std::string& version) {
    if (digest.empty()) return false;
    auto bytes = ReadRegularFile(package, kMaxPackageBytes);
    return bytes && PackageRefusal(*bytes, version, digest).empty();
}

bool CheckUpdateAtStartup(MainFrameCore& frame) {
    HttpLimits limits = ApiLimits();
    limits.connectTimeoutMs = kStartupCheckMs;
    limits.totalTimeoutMs = kStartupCheckMs;
    bool timedOut = false;
    auto v = AskVersion(frame, limits, &timedOut);
    if (v) {
        if (IsCurrent(frame, *v)) {
            ForgetOffer(frame);
            return false;
        }
        if (!PackageGoodForReply(frame, *v)) return false;
    } else {
        // No answer in time: the offer an earlier check had from the service,
        // for the package it downloaded. A refused or failed question is not
        // a slow service: nothing is applied then.
        if (!timedOut) return false;
        v = ReadKeptOffer(frame);
        if (!v || IsCurrent(frame, *v)) return false;
        if (!IsPackageGood(PackagePath(frame.dataFolder), v->digest, v->version)) {
            LogLine("the service did not answer in time, and the kept package is not the offered one");
            return false;
        }
        LogLine("the service did not answer in time; applying version " + v->version +
                ", kept from an earlier check");
    }
    ApplyUpdate(frame, v->version, v->digest);
    return true;
}

bool CheckUpdateAuto(MainFrameCore& frame) {
    const bool download = frame.settings.AutoDownloadEnabled();
    // Without a service host there is nothing to ask, and the start-up check
    // of this run has said so already.
    if (ApiEndpoint(frame.service).empty()) return false;
    auto v = AskVersion(frame);
    if (!v) return false;
    if (IsCurrent(frame, *v)) {
        ForgetOffer(frame);
        return false;
    }
    if (PackageGoodForReply(frame, *v)) return true; // the next start applies it
    if (!download || !CanUpdateItself()) return false;
    frame.SetVersionText("正在下载更新...");
    DownloadToFile(v->address, PackagePath(frame.dataFolder));
    if (PackageGoodForReply(frame, *v))
        LogLine("update " + v->version + " downloaded; the next start applies it");
    return true;
}

bool CheckUpdateManual(MainFrameCore& frame) {
    auto v = AskVersion(frame);
    if (!v) return false;
    if (IsCurrent(frame, *v)) {
        ForgetOffer(frame);
        ShowMessageBox(nullptr, "你的版本已经是最新.", "", "提示", kIconWarning);
        return false;
    }
    const fs::path package = PackagePath(frame.dataFolder);
    if (!PackageGoodForReply(frame, *v)) {
        bool good = false;
        if (CanUpdateItself()) {
            DownloadToFile(v->address, package);
            good = PackageGoodForReply(frame, *v);
        }
        if (!good) {
            ShowMessageBox(nullptr, "下载更新失败.", "请稍后重试！", "错误", kIconError);
            return false;
        }
    }
    ApplyUpdate(frame, v->version, v->digest);
    return true;
}

void ApplyUpdate(MainFrameCore& frame, const std::string& version, const std::string& digest) {
    // The updater is this same program. It learns that the launcher has ended
    // when the write end of this pipe closes, which happens when this process
    // exits, so the write end is deliberately left open. The offer it must
    // install goes first through the same pipe (far below the pipe's buffer).
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        std::string offer = version;
        offer += '\0';
        offer += digest;
        offer += '\0';
        if (::write(fds[1], offer.data(), offer.size()) != static_cast<ssize_t>(offer.size()))
            LogLine("the update offer could not be passed on");
        const std::string program = frame.ProgramPath().string();
        const std::string flag = frame.commandLine == "AUTORUN" ? "0" : "1";
        if (!frame.StartUpdater({program, std::to_string(fds[0]), program, flag}, fds[0]))
            LogLine("the updater could not be started");
        ::close(fds[0]);
    }
    frame.PostQuit();
}

int AutoUpdateThread(MainFrameCore& frame) {
    if (frame.bUpdating.exchange(1)) return 0; // a check is already running
    std::this_thread::sleep_for(std::chrono::seconds(2));
    CheckUpdateAuto(frame);
    frame.SetVersionText(VersionText());
    frame.bUpdating.store(0);
    return 0;
}

int MenuUpdateThread(MainFrameCore& frame) {
    if (frame.bUpdating.exchange(1)) {
        ShowMessageBox(nullptr, "正在下载更新...", "", "", kIconWarning);
        return 0;
    }
    CheckUpdateManual(frame);
    frame.SetVersionText(VersionText());
    frame.bUpdating.store(0);
    return 0;
}

int RunUpdater(int argc, char** argv) {
    if (argc != 4) return 2;
    // 1. Wait for the old launcher: its end closes the pipe's write end. What
    // it wrote there first is the offer it checked. Any other descriptor is not
    // waited for, and brings no offer.
    std::string offerText;
    std::string_view waitText = argv[1];
    if (!waitText.empty() && waitText.size() < 10 &&
        waitText.find_first_not_of("0123456789") == std::string_view::npos) {
        int fd = static_cast<int>(LeadingNumber(waitText));
        struct stat st {};
        if (fd > 2 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
            char buffer[512];
            for (;;) {
                ssize_t r = ::read(fd, buffer, sizeof buffer);
                if (r > 0 && offerText.size() <= kMaxOfferBytes)
                    offerText.append(buffer, static_cast<std::size_t>(r));
                if (r > 0 || (r < 0 && errno == EINTR)) continue;
                break;
            }
            ::close(fd);
        }
    }
    // 2. Only this very program is ever replaced.
    const fs::path target = argv[2];
    std::error_code ec1, ec2;
    const fs::path self = fs::canonical(ProgramPath(), ec1);
    const fs::path wanted = fs::canonical(target, ec2);
    if (ec1 || ec2 || self != wanted) {
        LogLine("updater: refusing to replace " + target.string() + ", which is not this program");
        return 3;
    }
    // 3. Check the package on the very bytes that get installed, against the
    // offer the launcher had from the service.
    const fs::path package = PackagePath(GetDataFolder());
    const auto offer = ParseOffer(offerText);
    if (!offer) {
        LogLine("updater: no update offer came from the launcher; nothing replaced");
        return 4;
    }
    auto bytes = ReadRegularFile(package, kMaxPackageBytes);
    if (!bytes) {
        LogLine("updater: " + package.string() + " cannot be read; nothing replaced");
        return 4;
    }
    if (std::string refusal = PackageRefusal(*bytes, offer->first, offer->second); !refusal.empty()) {
        LogLine("updater: " + package.string() + " is not the offered update (" + refusal +
                "); nothing replaced");
        return 4;
    }
    // 4. Replace the program in one step; the old file stays until the rename.
    // Whoever could start the old program can start the new one: it keeps the
    // old one's mode, access ACL and group. Without the ACL it keeps the mode.
    struct stat old {};
    FileAccess access;
    access.mode = 0755;
    if (::stat(wanted.c_str(), &old) == 0) {
        access.mode = old.st_mode & 07777;
        access.acl = AccessAcl(wanted);
        access.group = old.st_gid;
    }
    access.withoutAcl = access.mode;
    RemoveStaleTemporaryFiles(wanted); // of an earlier updater that was killed
    bool installed = false;
    for (int attempt = 0; attempt < 6 && !installed; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        installed = WriteFileAtomically(wanted, *bytes, access);
    }
    if (!installed) {
        LogLine("updater: could not write " + wanted.string() + "; the old program stays");
        return 5;
    }
    // 5. Start the new program, no shell involved.
    std::string program = wanted.string();
    std::string flag = std::string_view(argv[3]) == "0" ? "0" : "1";
    char* args[] = {program.data(), flag.data(), nullptr};
    ::execv(program.c_str(), args);
    LogLine("updater: could not start " + program + ": " + std::strerror(errno));
    return 6;
}
