/*
 * Test helpers that temporarily change the process, the file system and the network, then put
 * things back. LoweredRights, GroupsOfAUser, TempEnv, LockedFile and EditBeforeReplace each apply
 * their change in the constructor and undo it in the destructor, so an instance must outlive the
 * code under test. FakeService runs an HTTP server on loopback in its own thread and records each
 * request it receives. TestSigningKey builds package blobs as payload plus trailer, and
 * OfferPackage serves such a blob through a FakeService. ResultInChild runs code in a forked
 * process and returns the text that process writes back through a pipe.
 */
#include "tests/launcher/core/test_support.h"

#include <algorithm>
#include <chrono>
#include <grp.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sstream>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "launcher/core/atomic_file.h"
#include "tests/support/process.h"

namespace {

// Raises or lowers the capabilities `bits` in the calling thread's effective
// set (raised, only those it is permitted).
bool SetCapabilities(unsigned bits, bool on) {
    // Version 3 of the capability interface fills two data words; capabilities 0 to 31 sit in
    // data[0], and every bit used in this file is below 32.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // Only permitted bits are raised, so capset does not fail when asked to raise a capability the
    // thread cannot hold.
    if (on)
        data[0].effective |= bits & data[0].permitted;
    else
        data[0].effective &= ~bits;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// CAP_DAC_OVERRIDE, and with it CAP_DAC_READ_SEARCH when asked.
bool SetPermissionOverride(bool on, bool readToo = false) {
    return SetCapabilities((1u << CAP_DAC_OVERRIDE) | (readToo ? 1u << CAP_DAC_READ_SEARCH : 0u), on);
}

} // namespace

LoweredRights::LoweredRights(fs::path path, fs::perms mode, bool readToo)
    : path_(std::move(path)), readToo_(readToo) {
    // The old mode is read before it is changed, so the destructor can restore it.
    old_ = fs::status(path_).permissions();
    fs::permissions(path_, mode);
    // Root would pass permission checks through CAP_DAC_OVERRIDE, so the new mode only takes
    // effect for root once that capability is dropped.
    if (::geteuid() == 0) {
        lowered_ = SetPermissionOverride(false, readToo_);
        EXPECT_TRUE(lowered_) << "cannot lower the capabilities that override file permissions";
    }
}

LoweredRights::~LoweredRights() {
    if (lowered_) SetPermissionOverride(true, readToo_);
    fs::permissions(path_, old_);
}

GroupsOfAUser::GroupsOfAUser() {
    const int count = ::getgroups(0, nullptr);
    saved_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    // The second call's count replaces the first one, in case the group list shrank between the
    // two calls.
    if (count > 0) saved_.resize(static_cast<std::size_t>(::getgroups(count, saved_.data())));
    // Numbers no system account is likely to have.
    constexpr gid_t kSecond = 54320, kForeign = 54321;
    // As root, the process joins a made-up group and drops CAP_CHOWN, so chown to a group it lacks
    // fails as it would for an ordinary user.
    if (::geteuid() == 0) {
        std::vector<gid_t> groups = saved_;
        groups.push_back(kSecond);
        if (::setgroups(groups.size(), groups.data()) == 0) second = kSecond;
        EXPECT_TRUE(second) << "cannot join a second group";
        lowered_ = SetCapabilities(1u << CAP_CHOWN, false);
        EXPECT_TRUE(lowered_) << "cannot lower CAP_CHOWN";
        foreign = kForeign;
    } else {
        // Without root, second becomes the last supplementary group that differs from the
        // effective group.
        for (gid_t g : saved_)
            if (g != ::getegid()) second = g;
        foreign = kForeign;
        // Steps past taken numbers: if 54321 were the effective group, foreign would become 54322.
        while (foreign == ::getegid() || std::find(saved_.begin(), saved_.end(), foreign) != saved_.end())
            ++foreign;
    }
}

bool GroupsOfAUser::GiveGroup(const fs::path& file, gid_t group) {
    // CAP_CHOWN is raised only around this chown, so the rest of the test still runs without it.
    // The uid of -1 leaves the owner unchanged.
    if (lowered_) SetCapabilities(1u << CAP_CHOWN, true);
    const bool given = ::chown(file.c_str(), static_cast<uid_t>(-1), group) == 0;
    if (lowered_) SetCapabilities(1u << CAP_CHOWN, false);
    return given;
}

GroupsOfAUser::~GroupsOfAUser() {
    if (lowered_) SetCapabilities(1u << CAP_CHOWN, true);
    // Only root could change the group list, so only root restores it.
    if (::geteuid() == 0) ::setgroups(saved_.size(), saved_.data());
}

// Little-endian layout: a 4-byte version, then 8 bytes per entry (2 for the tag, 2 for the rights,
// 4 for the id). One entry gives 12 bytes.
std::string AccessAclBytes(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string bytes;
    auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(2, 4); // the format's version
    for (const auto& [tag, rights, id] : entries) {
        put(tag, 2);
        put(rights, 2);
        put(id, 4);
    }
    return bytes;
}

std::string AclOf(const fs::path& file) {
    // A missing attribute, or one larger than 256 bytes, makes getxattr fail and yields an empty
    // string.
    std::string acl(256, '\0');
    const ssize_t size = ::getxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size());
    acl.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return acl;
}

// The exclusive lock lasts until the destructor closes the descriptor.
LockedFile::LockedFile(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << file;
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
}

LockedFile::~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
}

TempEnv::TempEnv() {
    std::string pattern = (fs::temp_directory_path() / "tavolan-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory.
    root = ::mkdtemp(pattern.data());
    const std::map<std::string, fs::path> vars = {
        {"HOME", root / "home"},         {"XDG_DATA_HOME", DataHome()},     {"XDG_CONFIG_HOME", ConfigHome()},
        {"XDG_DATA_DIRS", SystemData()}, {"XDG_CONFIG_DIRS", root / "etc"}, {"XDG_RUNTIME_DIR", Runtime()},
    };
    for (const auto& [name, value] : vars) {
        const char* old = std::getenv(name.c_str());
        // An absent variable is saved as nullopt, so the destructor unsets it instead of setting
        // it to an empty value.
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        fs::create_directories(value);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::chmod(Runtime().c_str(), 0700);
    // The fake service is local; no proxy may stand in between.
    for (const char* proxy :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* old = std::getenv(proxy);
        saved_[proxy] = old ? std::optional<std::string>(old) : std::nullopt;
        ::unsetenv(proxy);
    }
}

TempEnv::~TempEnv() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::error_code ec;
    // The error_code form stops cleanup from throwing inside a destructor.
    fs::remove_all(root, ec);
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns nullopt if the pipe or fork fails, if the child runs past 30 seconds, or if it exits
// with a non-zero status. Exit status 2 means body threw, and 1 means the write failed. An empty
// result still counts as success.
std::optional<std::string> ResultInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    // The child calls _exit and never returns, so no exit handlers or test framework teardown run
    // in the copied process.
    if (pid == 0) {
        ::close(fds[0]);
        // An exception ends the child here, as a failure: it never reaches
        // the test runner, which would go on with the other tests in the child.
        std::string result;
        try {
            result = body();
        } catch (...) {
            ::_exit(2);
        }
        bool written = true;
        // Loops because write may send fewer bytes than it was asked to.
        for (std::size_t done = 0; written && done < result.size();) {
            const ssize_t n = ::write(fds[1], result.data() + done, result.size() - done);
            written = n > 0;
            if (written) done += static_cast<std::size_t>(n);
        }
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    std::string result;
    std::optional<int> status;
    // The parent closed its write end first, so the read end sees end-of-file once the child
    // exits.
    if (pid > 0) {
        status = testsupport::WaitStatus(pid, std::chrono::seconds(30), fds[0], &result);
        // A child still running after the timeout is killed and reaped, so no zombie is left
        // behind.
        if (!status) testsupport::KillAndReap(pid);
    }
    ::close(fds[0]);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return result;
}

bool MakeFifo(const fs::path& at) {
    return ::mkfifo(at.c_str(), 0600) == 0;
}

bool MakeNullDevice(const fs::path& at) {
    // Character device 1:3 is the null device on Linux; creating the node needs CAP_MKNOD.
    return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

void WriteAll(const fs::path& file, const std::string& bytes) {
    // Missing parent directories are created; an existing file is truncated.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Writes a sibling file named with a trailing "~" and renames it over the target, so a reader sees
// either the old content or the new content, never part of it.
void WriteByRename(const fs::path& file, const std::string& bytes) {
    const fs::path saved = file.string() + "~";
    WriteAll(saved, bytes);
    fs::rename(saved, file);
}

FakeService::FakeService(const std::function<void(httplib::Server&)>& routes) {
    // Recorded before routing, so a request is on the list before its reply leaves: the logger
    // would run only after the client may already have read the reply.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(lock_);
        // req.target keeps the request line's target as sent.
        requests_.push_back({req.method, req.target, req.headers});
        // Unhandled lets the request go on to the registered routes.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    if (routes) routes(server);
    // The system picks a free port on loopback, and the port is known before the server starts
    // listening.
    port = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    // Waits until the server is running, so a test can connect as soon as the constructor returns.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
    // stop makes listen_after_bind return, so the join can finish.
    server.stop();
    thread_.join();
}

std::string FakeService::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port) + pathAndQuery;
}

std::vector<RecordedRequest> FakeService::Requests() {
    std::lock_guard lock(lock_);
    // Returns a copy made under the lock, so the caller can use it while the server thread goes on
    // recording.
    return requests_;
}

TestSigningKey::TestSigningKey() {
    EVP_PKEY* key = nullptr;
    // Each instance generates a fresh Ed25519 key pair.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    key_ = key;
}

TestSigningKey::~TestSigningKey() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

UpdatePublicKey TestSigningKey::PublicKey() const {
    UpdatePublicKey out{};
    // len goes in as the buffer size and comes back as the number of bytes written.
    size_t len = out.size();
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), out.data(), &len);
    return out;
}

std::string TestSigningKey::PublicKeyHex() const {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (auto b : PublicKey()) {
        // High nibble first, so byte 0x3a becomes "3a".
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

namespace {
// Layout: the signature, the version text, the version length as 4 bytes little-endian, the
// payload length as 8 bytes little-endian, then kPackageMagic. For version "1.2" the trailer holds
// 64 + 3 + 4 + 8 bytes before the magic.
std::string Trailer(const std::string& payload, const std::string& version, const std::string& signature) {
    std::string out = signature;
    out += version;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((version.size() >> (8 * i)) & 0xFF);
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> (8 * i)) & 0xFF);
    out += kPackageMagic;
    return out;
}
} // namespace

std::string TestSigningKey::Package(const std::string& payload, const std::string& version) const {
    const std::string message = PackageSignedMessage(version, Sha512(payload));
    std::string signature(64, '\0');
    size_t len = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so the digest argument is null and signing is one call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &len,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return payload + Trailer(payload, version, signature);
}

std::string UnsignedPackage(const std::string& payload, const std::string& version) {
    // Same trailer layout as Package, with the 64-byte signature slot filled with zeros.
    return payload + Trailer(payload, version, std::string(64, '\0'));
}

std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < len; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

void OfferPackage(httplib::Server& server, const FakeService& service, const std::string& package,
                  std::function<void()> beforeReply) {
    // service and package are captured by reference, so both must outlive the server. beforeReply
    // runs before the reply is built, so a test can change state in the middle of a request.
    server.Get("/api.php", [&service, &package, beforeReply](const httplib::Request&,
                                                             httplib::Response& res) {
        if (beforeReply) beforeReply();
        res.set_content("#success#1.0.0.1#" + Md5Hex(package) + "#" + service.Url("/QV_Tavolan.pak") + "#",
                        "text/plain");
    });
    server.Get("/QV_Tavolan.pak", [&package](const httplib::Request&, httplib::Response& res) {
        res.set_content(package, "application/octet-stream");
    });
}

EditBeforeReplace::EditBeforeReplace(std::function<void(const fs::path&)> edit) {
    // The edit stays installed until the destructor clears it.
    SetBeforeReplaceHook(std::move(edit));
}

EditBeforeReplace::~EditBeforeReplace() {
    SetBeforeReplaceHook(nullptr);
}
