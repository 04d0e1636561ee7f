// The launcher's persistent options: the attributes of the Setting element of
// config.xml in the data folder, kept in memory as text.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "launcher/core/xml_file.h"

namespace tinyxml2 {
class XMLElement;
} // namespace tinyxml2

class AppSettings {
public:
    AppSettings();
    ~AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // config.xml in the data folder: written with the defaults when missing,
    // then read. A file that cannot be read (it does not parse, or is too big)
    // is kept aside under the first free name of config.xml.bad,
    // config.xml.bad.1 ... (one set aside earlier is never replaced) and
    // replaced by a default file; one read only in part is first copied to
    // config.xml.bak (see LoadXmlFile). When config.xml is a symbolic link,
    // the file at its end is set aside beside itself and the default file is
    // written through the link, which stays.
    void Load();
    void WriteDefaultFile(const std::filesystem::path& path);
    void ReadFile(const std::filesystem::path& path);

    // Each saver sets its strings and writes the file; savers run one at a time.
    // When config.xml no longer holds the bytes last read or written (the user
    // edited it meanwhile), it is read again and only the saver's attributes
    // are set in it; the other values then take the file's. A changed file
    // that cannot be read is first kept as a copy (KeepXmlFileCopy). Without
    // a Setting element to save into, the save is refused and logged. A file
    // that changes while the save is written is taken in and saved again, up
    // to kXmlSaveRounds times; then the box tells of the failure and the file
    // stays as the other program left it.
    //
    // A value a failed save could not write goes with the next save, unless
    // the user has written or removed that attribute by hand since, however
    // the save failed: the user's value then stays, in the file and in
    // memory (removed, the value a start without it holds).
    //
    // SaveOptions sets only the values given: one left out keeps the file's.
    void SaveOptions(const std::optional<std::string>& autoRun, const std::optional<std::string>& isColse,
                     const std::optional<std::string>& isShow, const std::optional<std::string>& updateType);
    void SaveNewsUrl(const std::string& address);
    void SaveAdTime(const std::string& stamp);
    void SaveNewsTime(const std::string& stamp);

    // Takes in config.xml when it changed since it was last read or written,
    // as a save does, so that the values are the file's: the settings dialog
    // shows them. Nothing is written or kept: a file that cannot be read is
    // left as it is, the values last read stay, and the log says so once for
    // each state of the file.
    void TakeInChangedFile();

    // A copy of one value, safe from any thread: Get(&AppSettings::UpdateType).
    std::string Get(std::string AppSettings::*field) const;

    // UpdateType read as a number: non-zero lets the automatic check download.
    bool AutoDownloadEnabled() const;

    // The values, each named as its attribute. Worker threads read them through
    // Get; the UI thread that owns the savers may read them directly.
    std::string AutoRun;
    std::string IsColse;
    std::string IsShow;
    std::string UpdateType;
    std::string NewsUrl;
    std::string AdTime;
    std::string NewsTime;

private:
    // Values given as null are left out.
    void Save(std::initializer_list<std::pair<std::string AppSettings::*, const std::string*>> values);
    tinyxml2::XMLElement* SettingElement();
    // Before a save: takes the file again when it changed. kStop when the
    // save must not go on (logged), kAgain when the file was being written as
    // it was read; *failure then tells the box, or none for no box. *base,
    // when asked, receives what a save of the file passes to SaveXmlFile.
    // fresh: the values the save sets (bits), which go over the file's.
    enum class Taken { kGoOn, kAgain, kStop };
    Taken TakeChangedFile(std::optional<XmlSaveFailure>* failure, XmlSaveBase* base, unsigned fresh,
                          XmlFileLook look);

    std::unique_ptr<tinyxml2::XMLDocument> document_;
    std::filesystem::path path_;
    // What config.xml held when last read or written; none when unknown.
    std::optional<std::string> fileBytes_;
    // The values set in memory that no save has written yet (bits of the
    // attributes' places); they go with the next save.
    unsigned pending_ = 0;
    // Of the pending values, those a save failed to write (bits), each with
    // what the file held in its attribute then (none: no such attribute). A
    // file that holds something else there since was written by hand.
    unsigned failed_ = 0;
    static constexpr std::size_t kValueCount = 7; // AutoRun to NewsTime
    std::optional<std::string> heldAtFailure_[kValueCount];
    // Marks the pending values a save failed to write, each with what the
    // file held there (none: no such attribute), unless one failed before.
    void KeepFailed(const std::optional<std::string> (&held)[kValueCount]);
    // The file that cannot be read which the settings dialog last logged:
    // why, and what it was.
    struct UnreadableSeen {
        std::string error;
        std::optional<XmlSaveBase::Seen> seen;
        bool operator==(const UnreadableSeen&) const = default;
    };
    std::optional<UnreadableSeen> unreadableLogged_;
    // bSaving: savers wait for one another on this lock.
    std::mutex bSaving;
    // Guards the seven strings against readers on other threads.
    mutable std::mutex valuesLock_;
};
