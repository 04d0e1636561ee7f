// Shared helpers of the launcher tests: a private set of XDG folders, a fake
// web service on 127.0.0.1 with an ephemeral port, and signing of update
// packages with a key pair made at test time.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <sys/types.h>
#include <vector>

#include <httplib.h>

#include "launcher/core/message_box.h"
#include "launcher/core/update_package.h"

namespace fs = std::filesystem;

// Points HOME and every XDG variable into a fresh temporary folder; restores
// the old values when it goes.
class TempEnv {
public:
    TempEnv();
    ~TempEnv();
    fs::path root;
    fs::path DataHome() const { return root / "data"; }
    fs::path ConfigHome() const { return root / "config"; }
    fs::path SystemData() const { return root / "sysdata"; }
    fs::path Runtime() const { return root / "run"; }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A file or folder whose mode is `mode` while the object lives; when the
// tests run as root (who reads and writes anywhere), the calling thread also
// lowers its capability to override file permissions, and with readToo the
// one to read any file. Reads and writes must come from the thread that made
// the object.
class LoweredRights {
public:
    LoweredRights(fs::path path, fs::perms mode, bool readToo);
    ~LoweredRights();
    LoweredRights(const LoweredRights&) = delete;
    LoweredRights& operator=(const LoweredRights&) = delete;

private:
    fs::path path_;
    fs::perms old_;
    bool readToo_;
    bool lowered_ = false;
};

// A folder nothing can be written into while the object lives.
class ReadOnlyFolder : LoweredRights {
public:
    explicit ReadOnlyFolder(fs::path folder)
        : LoweredRights(std::move(folder), fs::perms::owner_read | fs::perms::owner_exec, false) {}
};

// A file nothing can read while the object lives.
class UnreadableFile : LoweredRights {
public:
    explicit UnreadableFile(fs::path file) : LoweredRights(std::move(file), fs::perms::none, true) {}
};

// While it lives, the calling thread may give its files only groups it is
// in, as a user who is no administrator: when the tests run as root, it
// lowers its capability to give a file any group and takes `second` into its
// supplementary groups (for the whole process). `second` is a group of the
// user's besides its own, none when the user has no other; `foreign` a group
// it is not in.
class GroupsOfAUser {
public:
    GroupsOfAUser();
    ~GroupsOfAUser();
    GroupsOfAUser(const GroupsOfAUser&) = delete;
    GroupsOfAUser& operator=(const GroupsOfAUser&) = delete;
    std::optional<gid_t> second;
    gid_t foreign = 0;
    // Puts file in group as an administrator would; false where the tests
    // do not run as one and the user is not in that group.
    bool GiveGroup(const fs::path& file, gid_t group);

private:
    std::vector<gid_t> saved_;
    bool lowered_ = false;
};

// An access ACL as the file system keeps it (the system.posix_acl_access
// attribute): entries of tag, rights and id, in the order the kernel wants.
std::string AccessAclBytes(std::initializer_list<std::array<std::uint32_t, 3>> entries);
inline constexpr std::uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
inline constexpr std::uint32_t kNoId = 0xffffffff;
// The access ACL of file, empty for none.
std::string AclOf(const fs::path& file);

// A file locked (flock) as a writer at work holds its temporary file.
class LockedFile {
public:
    explicit LockedFile(const fs::path& file);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

private:
    int fd_;
};

std::string ReadAll(const fs::path& file);
void WriteAll(const fs::path& file, const std::string& bytes);
// Saves as many editors do: a new file beside it, renamed over it (a new
// inode).
void WriteByRename(const fs::path& file, const std::string& bytes);

// What is no regular file, made at `at` (mode 0600): a FIFO, and a character
// device with the null device's numbers (writes to it go nowhere). False
// where the system does not let the test make it.
bool MakeFifo(const fs::path& at);
bool MakeNullDevice(const fs::path& at);

// Runs body in a child process, a fork of the test, and gives the text it
// returned; none when the child did not end so within 30 s (a read that blocks
// for ever: it is killed then), was ended by a signal, or body threw. The child leaves with
// _exit, so the test's objects are not destroyed twice; it sees the test's
// memory as it was at the fork, and the test does not see the child's.
std::optional<std::string> ResultInChild(const std::function<std::string()>& body);

struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent
    httplib::Headers headers;
};

class FakeService {
public:
    // `routes` registers the handlers before the server starts listening, so
    // that every server thread sees them (and what they use) ready.
    explicit FakeService(const std::function<void(httplib::Server&)>& routes = {});
    ~FakeService();
    httplib::Server server;
    std::string Url(const std::string& pathAndQuery) const;
    int port = 0;
    std::vector<RecordedRequest> Requests();

private:
    std::mutex lock_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

// An Ed25519 key pair made for one test.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;
    UpdatePublicKey PublicKey() const;
    std::string PublicKeyHex() const;
    // payload followed by a trailer signed for version.
    std::string Package(const std::string& payload, const std::string& version) const;

private:
    void* key_; // EVP_PKEY
};

// Payload with a trailer of the right shape but a zero signature.
std::string UnsignedPackage(const std::string& payload, const std::string& version);

std::string Md5Hex(const std::string& bytes);

// Routes of a service that offers version 1.0.0.1 with this package (read when
// asked for, so it may be set after the routes) and serves it; `beforeReply`,
// when given, runs before the version question is answered.
void OfferPackage(httplib::Server& server, const FakeService& service, const std::string& package,
                  std::function<void()> beforeReply = {});

// For as long as it lives, `edit` runs each time a save has written its new
// file and is about to let it replace the old one (another program saving
// the file at that moment), with the file to be replaced.
class EditBeforeReplace {
public:
    explicit EditBeforeReplace(std::function<void(const fs::path&)> edit);
    ~EditBeforeReplace();
    EditBeforeReplace(const EditBeforeReplace&) = delete;
    EditBeforeReplace& operator=(const EditBeforeReplace&) = delete;
};

// Records the first line of every message box instead of showing it.
class RecordingBoxes : public MessageBoxPresenter {
public:
    int ShowMessageBox(HWND, const std::string& line1, const std::string&, const std::string&, int) override {
        shown.push_back(line1);
        return 1;
    }
    void ShowSystemMessage(const std::string& text, const std::string&) override { shown.push_back(text); }
    std::vector<std::string> shown;
};
