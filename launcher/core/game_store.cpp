#include "launcher/core/game_store.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include "launcher/core/atomic_file.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/key_file.h"
#include "launcher/core/message_box.h"
#include "launcher/core/text.h"
#include "launcher/core/xml_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxEntryBytes = 64 * 1024;

std::string Value(const KeyFileGroup& group, const char* key) {
    auto it = group.find(key);
    return it == group.end() ? std::string() : it->second;
}

} // namespace

GameStore::GameStore() = default;
GameStore::~GameStore() = default;

void GameStore::Append(GameInfo game) {
    list_.push_back(std::move(game));
    ids_.push_back(nextId_++);
}

bool GameStore::IsUserGame(RecordId id) const {
    auto at = std::find(ids_.begin(), ids_.end(), id);
    return at != ids_.end() && static_cast<std::size_t>(at - ids_.begin()) >= installedCount_;
}

void GameStore::Load() {
    ScanInstalled();
    const fs::path path = EnsureDataFolder() / "UserGame.xml";
    std::error_code ec;
    // A save writes beside the file the name links to.
    RemoveStaleTemporaryFiles(FollowLinks(path).value_or(path));
    if (!fs::exists(path, ec)) CreateUserFile(path);
    LoadUserFile(path);
}

std::vector<fs::path> GameStore::InstalledEntryFolders() {
    std::vector<fs::path> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    const char* userHome = std::getenv("HOME");
    if (home && home[0] == '/')
        folders.emplace_back(home);
    else
        folders.push_back(fs::path(userHome && userHome[0] ? userHome : "/") / ".local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') folders.emplace_back(dir);
        start = end + 1;
    }
    for (fs::path& f : folders)
        f = f / "QV_Tavolan" / "uninstall";
    return folders;
}

std::optional<GameInfo> GameStore::ReadInstalledEntry(const fs::path& file) {
    // Open first and check what was opened, so the checks and the read concern
    // the same file.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string text;
    bool safe = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                static_cast<std::size_t>(st.st_size) <= kMaxEntryBytes;
    if (safe) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > kMaxEntryBytes) {
                safe = false;
                break;
            }
        }
    }
    ::close(fd);
    if (!safe) {
        LogLine("ignoring game entry " + file.string() +
                ": not a regular file of root or the user, or writable by others");
        return std::nullopt;
    }
    auto keys = ParseKeyFile(text);
    if (!keys) return std::nullopt;
    auto group = keys->find("Uninstall");
    if (group == keys->end()) return std::nullopt;
    GameInfo game;
    game.path = Value(group->second, "GamePath");
    game.uninstall = Value(group->second, "UninstallString");
    game.name = Value(group->second, "DisplayName");
    game.id = LeadingNumber(Value(group->second, "DisplayID"));
    game.type = 1;
    return game;
}

bool GameStore::ScanInstalled() {
    // Entries by file name; the first folder holding a name wins, so the user's
    // folder can override a system entry. Listed in name order.
    std::map<std::string, fs::path> entries;
    bool anyFolder = false;
    for (const fs::path& folder : InstalledEntryFolders()) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        anyFolder = true;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.find("ZERoru_") == std::string::npos) continue;
            entries.emplace(name, it->path());
        }
    }
    for (const auto& [name, file] : entries) {
        if (auto game = ReadInstalledEntry(file)) {
            Append(std::move(*game));
            ++installedCount_;
        }
    }
    return anyFolder;
}

void GameStore::CreateUserFile(const fs::path& path) {
    auto doc = NewXmlDocument();
    doc->InsertEndChild(doc->NewElement("UserGame"));
    if (!SaveXmlFile(*doc, path)) LogLine(path.string() + " could not be written");
}

bool GameStore::LoadUserFile(const fs::path& path) {
    userPath_ = path;
    std::string error, bytes;
    userDocument_ = LoadXmlFile(path, &error, &bytes);
    if (!userDocument_) {
        LogUnreadable(error);
        userDocument_ = std::make_unique<tinyxml2::XMLDocument>();
        return true;
    }
    userBytes_ = bytes;
    if (!userDocument_->FirstChildElement()) {
        LogUnreadable("no root element");
        return true;
    }
    for (GameInfo& game : ReadUserGames(*userDocument_, path, bytes))
        Append(std::move(game));
    return true;
}

std::vector<GameInfo> GameStore::ReadUserGames(tinyxml2::XMLDocument& document, const fs::path& path,
                                               const std::string& bytes) {
    std::vector<GameInfo> games;
    tinyxml2::XMLElement* root = document.FirstChildElement();
    if (!root) return games;
    bool anyCleaned = false;
    for (tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        GameInfo game;
        std::vector<std::pair<std::string, std::string>> cleaned;
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            std::string_view n = a->Name();
            if (n == "name" || n == "path") {
                std::string text = Utf8ToString(a->Value());
                if (text != a->Value()) cleaned.emplace_back(n, text);
                (n == "name" ? game.name : game.path) = std::move(text);
            } else if (n == "type")
                game.type = LeadingNumber(a->Value());
            else if (n == "id")
                game.id = LeadingNumber(a->Value());
        }
        for (const auto& [name, text] : cleaned)
            e->SetAttribute(name.c_str(), text.c_str());
        anyCleaned = anyCleaned || !cleaned.empty();
        games.push_back(std::move(game));
    }
    // The next save writes the cleaned text: the names and paths as they were
    // (in GBK, say) stay in a copy.
    if (anyCleaned) KeepXmlFileAsRead(document, path, bytes, XmlFileChange::kCleaned);
    return games;
}

GameStore::UserList GameStore::KeptList() const {
    UserList list;
    list.document =
        userDocument_ ? CopyXmlDocument(*userDocument_) : std::make_unique<tinyxml2::XMLDocument>();
    const auto from = static_cast<std::ptrdiff_t>(installedCount_);
    list.games.assign(list_.begin() + from, list_.end());
    list.ids.assign(ids_.begin() + from, ids_.end());
    list.bytes = userBytes_;
    return list;
}

std::optional<GameStore::UserList> GameStore::SaveBase(XmlSaveFailure* failure) {
    XmlFileNow now = ReadXmlFileAgain(
        userPath_, userBytes_, userDocument_ && userDocument_->FirstChildElement(),
        [](tinyxml2::XMLDocument& document) {
            return document.FirstChildElement() ? nullptr : "it has no root element";
        },
        "list");
    *failure = now.failure;
    switch (now.state) {
    case XmlFileNow::State::kUnchanged:
    case XmlFileNow::State::kOwn: {
        UserList kept = KeptList();
        kept.base = std::move(now.base);
        return kept;
    }
    case XmlFileNow::State::kLeftAsIs:
    case XmlFileNow::State::kChanging:
        return std::nullopt;
    case XmlFileNow::State::kReadAgain:
        break;
    }
    UserList list;
    list.games = ReadUserGames(*now.document, userPath_, now.bytes);
    list.document = std::move(now.document);
    list.bytes = std::move(now.bytes);
    list.base = std::move(now.base);
    // The records still in the file keep their ids: the k-th game of a name
    // and path is the k-th record of that name and path.
    std::map<std::pair<std::string, std::string>, std::vector<RecordId>> before;
    for (std::size_t i = installedCount_; i < list_.size(); ++i)
        before[{list_[i].name, list_[i].path}].push_back(ids_[i]);
    std::map<std::pair<std::string, std::string>, std::size_t> seen;
    for (const GameInfo& game : list.games) {
        const std::pair<std::string, std::string> key{game.name, game.path};
        const std::size_t k = seen[key]++;
        auto ids = before.find(key);
        list.ids.push_back(ids != before.end() && k < ids->second.size() ? ids->second[k] : 0);
    }
    return list;
}

void GameStore::Keep(UserList list) {
    userDocument_ = std::move(list.document);
    list_.resize(installedCount_);
    ids_.resize(installedCount_);
    for (std::size_t i = 0; i < list.games.size(); ++i) {
        list_.push_back(std::move(list.games[i]));
        ids_.push_back(list.ids[i] ? list.ids[i] : nextId_++);
    }
    userBytes_ = std::move(list.bytes);
}

void GameStore::LogUnreadable(const std::string& error) const {
    LogLine(userPath_.string() + " could not be read: " + error +
            "; no game added by hand is listed and the file is left as it is: move it away or mend it, "
            "then start the launcher again");
}

std::optional<GameInfo> GameStore::FindByName(const std::string& name) const {
    for (const GameInfo& g : list_)
        if (g.name == name) return g;
    return std::nullopt;
}

bool GameStore::AddUserGame(GameInfo game) {
    XmlSaveFailure failure{};
    for (int round = 1;; ++round) {
        std::optional<UserList> base = SaveBase(&failure);
        if (!base) {
            // Being written as it was read: the next round takes it in.
            if (failure == XmlSaveFailure::kChanged && round < kXmlSaveRounds) continue;
            break;
        }
        if (!base->document->FirstChildElement()) {
            // The file is left as it is; the log names it so that it can be found.
            LogLine("no game added: " + userPath_.string() +
                    " could not be read; move it away or mend it, then start the launcher again");
            ShowSystemMessage("配置文件读取错误，请重启软件再尝试！", "错误");
            return false;
        }
        // The change is made on a copy, which replaces the kept document only once
        // it is on disk.
        tinyxml2::XMLDocument& changed = *base->document;
        tinyxml2::XMLElement* element = changed.NewElement("Game");
        element->SetAttribute("name", StringToUtf8(game.name).c_str());
        element->SetAttribute("path", StringToUtf8(game.path).c_str());
        element->SetAttribute("type", "0");
        element->SetAttribute("id", "0");
        changed.FirstChildElement()->InsertEndChild(element);
        std::string written;
        if (SaveXmlFile(changed, userPath_, &failure, &written, &base->base)) {
            base->games.push_back(std::move(game));
            base->ids.push_back(0);
            base->bytes = std::move(written);
            Keep(std::move(*base));
            return true;
        }
        // Changed while this save was written: the next round takes it in.
        if (failure != XmlSaveFailure::kChanged || round == kXmlSaveRounds) break;
    }
    ReportSaveFailure(userPath_, failure);
    return false;
}

bool GameStore::RemoveUserGame(const std::string& name) {
    for (std::size_t i = installedCount_; i < list_.size(); ++i)
        if (list_[i].name == name) return RemoveUserGame(ids_[i]);
    return true;
}

bool GameStore::RemoveUserGame(RecordId id) {
    auto at = std::find(ids_.begin() + static_cast<std::ptrdiff_t>(installedCount_), ids_.end(), id);
    if (at == ids_.end() || !userDocument_ || !userDocument_->FirstChildElement()) return true;
    XmlSaveFailure failure{};
    for (int round = 1;; ++round) {
        std::optional<UserList> base = SaveBase(&failure);
        if (!base) {
            // Being written as it was read: the next round takes it in.
            if (failure == XmlSaveFailure::kChanged && round < kXmlSaveRounds) continue;
            break;
        }
        // The user's records are the root's element children in order, so the
        // record's place among them is its element's place: the element removed
        // is the record's own, whatever other elements share its name.
        const auto index = std::find(base->ids.begin(), base->ids.end(), id) - base->ids.begin();
        tinyxml2::XMLElement* root = base->document->FirstChildElement();
        tinyxml2::XMLElement* e = root ? root->FirstChildElement() : nullptr;
        for (std::ptrdiff_t n = 0; e && n < index; ++n)
            e = e->NextSiblingElement();
        if (e && static_cast<std::size_t>(index) < base->ids.size()) {
            root->DeleteChild(e);
            std::string written;
            if (!SaveXmlFile(*base->document, userPath_, &failure, &written, &base->base)) {
                // Changed while this save was written: the next round takes it in.
                if (failure == XmlSaveFailure::kChanged && round < kXmlSaveRounds) continue;
                break;
            }
            base->bytes = std::move(written);
            base->games.erase(base->games.begin() + index);
            base->ids.erase(base->ids.begin() + index);
        }
        // Else the game was taken out of the file by hand: it only leaves the list.
        Keep(std::move(*base));
        return true;
    }
    ReportSaveFailure(userPath_, failure);
    return false;
}
