// The launcher's game list: games installed by the maker's installers (entry
// files under QV_Tavolan/uninstall in the XDG data folders) and games the user
// added by hand (UserGame.xml in the data folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/xml_file.h"

struct GameInfo {
    std::string name;      // shown on the game's button; FindByName looks games up by it
    std::string path;      // the game's program
    std::string uninstall; // uninstall command, installed games only
    std::int32_t type = 0; // 1 installed, 0 added by hand, as read (GameStore::IsUserGame tells which)
    std::int32_t id = 0;   // the maker's game id, 0 when none
};

class GameStore {
public:
    GameStore();
    ~GameStore();
    GameStore(const GameStore&) = delete;
    GameStore& operator=(const GameStore&) = delete;

    // Installed games, then UserGame.xml (created with an empty root when missing).
    void Load();
    // Appends one record for each installed-game entry; false when no entry
    // folder exists at all.
    bool ScanInstalled();
    void CreateUserFile(const std::filesystem::path& path);
    // Names and paths that are not valid UTF-8 are listed cleaned up (see
    // Utf8ToString) and stored back so, so that the name shown, saved and
    // removed is one string; the file as it was is first copied to
    // UserGame.xml.bak (see KeepXmlFileAsRead), as is a file read only in part
    // (see LoadXmlFile). A file that cannot be read lists no game and is never
    // written; the log says to move it away or mend it.
    bool LoadUserFile(const std::filesystem::path& path);

    // Each listed record has a number of its own for the store's life, never
    // 0: it names the very record a game button stands for, also when other
    // records have the same name.
    using RecordId = std::uint64_t;
    // The number of the record at `index` of Games().
    RecordId IdAt(std::size_t index) const { return ids_.at(index); }
    // Whether the record came from UserGame.xml or AddUserGame, whatever its
    // type says; records of installers' entries are not.
    bool IsUserGame(RecordId id) const;

    // The first game of that exact name, or none.
    std::optional<GameInfo> FindByName(const std::string& name) const;
    // A save changes the file as it is: when UserGame.xml no longer holds
    // the bytes the store last read or wrote (the user edited it meanwhile),
    // it is read again as at start and only the store's own change is made to
    // it; the user's records then follow the file, those still in it keeping
    // their ids (see RemoveUserGame). A changed file that cannot be read is
    // first kept as a copy (KeepXmlFileCopy), and the store's own list is
    // saved; one that cannot even be copied (too big, say) is left as it is
    // and the save fails. A file that changes while the save is written is
    // taken in and the change made to it again, up to kXmlSaveRounds times;
    // then a box says the save failed and the file stays as it was changed.
    //
    // Stores name and path in UserGame.xml (type and id as "0") and appends the
    // record as given. Without a loaded file a box reports the error. When the
    // file cannot be written a box says so and neither the list nor the kept
    // document changes. True when the game was stored and listed.
    bool AddUserGame(GameInfo game);
    // Removes the hand-added record `id` from the list and the element it was
    // read from or written as from the file, and nothing else; other ids and
    // installed games change nothing. In a file changed meanwhile, the
    // record's element is the one of the same name and path at the same place
    // among those of that name and path; when there is none, the game was
    // taken out by hand already and nothing is written. When the file cannot
    // be written a box says so, the game stays listed and the result is false.
    bool RemoveUserGame(RecordId id);
    // The same for the first hand-added game of that name.
    bool RemoveUserGame(const std::string& name);

    const std::vector<GameInfo>& Games() const { return list_; }

    // The folders searched for installed-game entries, highest precedence first:
    // $XDG_DATA_HOME, then each of $XDG_DATA_DIRS, each + "/QV_Tavolan/uninstall".
    static std::vector<std::filesystem::path> InstalledEntryFolders();
    // Reads one entry file; none when it is unsafe (not a regular file, not owned
    // by root or the user, writable by group or others) or does not parse.
    static std::optional<GameInfo> ReadInstalledEntry(const std::filesystem::path& file);

private:
    // The user's part of the list with the document it was read from: what a
    // save starts from and, once saved, what the store keeps.
    struct UserList {
        std::unique_ptr<tinyxml2::XMLDocument> document;
        std::vector<GameInfo> games;      // one for each element child of the root
        std::vector<RecordId> ids;        // one for each game; 0 for a game new in the file
        std::optional<std::string> bytes; // what the file holds, as last read or written
        XmlSaveBase base;                 // what the file was at the save's read (XmlFileNow::base)
    };
    // The kept list, or the file read again when it changed; none when the
    // save must not go on (the log says why, *failure tells the box), or
    // must start again (kChanged: the file was being written as it was read).
    std::optional<UserList> SaveBase(XmlSaveFailure* failure);
    UserList KeptList() const;
    // Takes list as the user's part of the store.
    void Keep(UserList list);
    // One record for each element child of the root; text that is not UTF-8 is
    // cleaned in the document too (and the file as it was kept, see
    // KeepXmlFileAsRead).
    static std::vector<GameInfo> ReadUserGames(tinyxml2::XMLDocument& document,
                                               const std::filesystem::path& path, const std::string& bytes);

    void LogUnreadable(const std::string& error) const;

    void Append(GameInfo game);

    std::vector<GameInfo> list_;
    std::vector<RecordId> ids_; // one for each record of list_
    RecordId nextId_ = 1;
    // Records before this index came from the installed scan; the records
    // after it are the root's element children, one for one, in order.
    std::size_t installedCount_ = 0;
    std::unique_ptr<tinyxml2::XMLDocument> userDocument_;
    std::filesystem::path userPath_;
    // What UserGame.xml held when last read or written; none when unknown.
    std::optional<std::string> userBytes_;
};
