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
    // a Setting element to save into, the save is refused and logged.
    void SaveOptions(const std::string& autoRun, const std::string& isColse, const std::string& isShow,
                     const std::string& updateType);
    void SaveNewsUrl(const std::string& address);
    void SaveAdTime(const std::string& stamp);
    void SaveNewsTime(const std::string& stamp);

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
    void Save(std::initializer_list<std::pair<std::string AppSettings::*, const std::string*>> values);
    tinyxml2::XMLElement* SettingElement();
    // Before a save: takes the file again when it changed; false when the save
    // must not go on (logged), *failure then tells the box, or none for no box.
    bool TakeChangedFile(std::optional<XmlSaveFailure>* failure);

    std::unique_ptr<tinyxml2::XMLDocument> document_;
    std::filesystem::path path_;
    // What config.xml held when last read or written; none when unknown.
    std::optional<std::string> fileBytes_;
    // The values set in memory that no save has written yet (bits of the
    // attributes' places); they go with the next save.
    unsigned pending_ = 0;
    // bSaving: savers wait for one another on this lock.
    std::mutex bSaving;
    // Guards the seven strings against readers on other threads.
    mutable std::mutex valuesLock_;
};
