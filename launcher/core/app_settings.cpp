#include "launcher/core/app_settings.h"

#include <cerrno>
#include <iterator>
#include <optional>
#include <tinyxml2.h>
#include <vector>

#include "launcher/core/atomic_file.h"
#include "launcher/core/autorun.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/text.h"
#include "launcher/core/xml_file.h"

namespace fs = std::filesystem;

namespace {

struct Attribute {
    const char* name;
    std::string AppSettings::*field;
};

constexpr Attribute kAttributes[] = {
    {"AutoRun", &AppSettings::AutoRun},   {"IsColse", &AppSettings::IsColse},
    {"IsShow", &AppSettings::IsShow},     {"UpdateType", &AppSettings::UpdateType},
    {"NewsUrl", &AppSettings::NewsUrl},   {"AdTime", &AppSettings::AdTime},
    {"NewsTime", &AppSettings::NewsTime},
};

// Where a settings file that cannot be read is set aside: "config.xml.bad",
// then "config.xml.bad.1" and on.
fs::path SetAsidePath(const fs::path& path, int n) {
    fs::path aside = path;
    aside += ".bad";
    if (n > 0) aside += "." + std::to_string(n);
    return aside;
}

// A value's bit in the set of values not yet written.
unsigned BitOf(std::string AppSettings::*field) {
    for (std::size_t i = 0; i < std::size(kAttributes); ++i)
        if (kAttributes[i].field == field) return 1u << i;
    return 0;
}

// The element whose attributes hold the values: the first element child of
// the first element child, whatever their names.
tinyxml2::XMLElement* SettingOf(tinyxml2::XMLDocument& document) {
    tinyxml2::XMLElement* root = document.FirstChildElement();
    return root ? root->FirstChildElement() : nullptr;
}

} // namespace

AppSettings::AppSettings()
    : AutoRun("1"), IsColse("0"), IsShow("1"), UpdateType("0"),
      document_(std::make_unique<tinyxml2::XMLDocument>()) {
    static_assert(std::size(kAttributes) == kValueCount);
}

AppSettings::~AppSettings() = default;

void AppSettings::Load() {
    const fs::path path = EnsureDataFolder() / "config.xml";
    std::error_code ec;
    // A save writes beside the file the name links to.
    RemoveStaleTemporaryFiles(FollowLinks(path).value_or(path));
    if (!fs::exists(path, ec)) WriteDefaultFile(path);
    ReadFile(path);
    if (SettingElement() == nullptr && fs::exists(path, ec)) {
        // A broken file would otherwise never be repaired and no change would
        // ever be kept: set it aside under a name no file holds, so that the
        // file set aside at an earlier start stays, and start from the
        // defaults. A link (into a folder of the user's own files) stays: the
        // file it leads to is set aside beside itself, and the defaults are
        // written through the link. A folder there is not the launcher's to
        // move: then the link goes aside. Anything else that is no regular
        // file (a FIFO, a device such as /dev/null, to throw the settings
        // away) stays as it is, and so does the link: the defaults hold for
        // this run and nothing is written there.
        fs::path broken = FollowLinks(path).value_or(path);
        if (broken != path) {
            const fs::file_type type = fs::symlink_status(broken, ec).type();
            if (type == fs::file_type::directory) {
                broken = path;
            } else if (type != fs::file_type::regular) {
                LogLine(path.string() + " leads to " + broken.string() +
                        ", which is not a file; it is left as it is and the defaults are used");
                return;
            }
        }
        std::vector<fs::path> names;
        for (int n = 0; n < kXmlFileCopies; ++n)
            names.push_back(SetAsidePath(broken, n));
        const std::optional<fs::path> aside = RenameToFreeName(broken, names);
        if (!aside) {
            const bool allTaken = errno == EEXIST;
            LogLine(path.string() + " could not be read and could not be set aside in " +
                    broken.parent_path().string() +
                    (allTaken ? " (" + names.front().filename().string() + " to " +
                                    names.back().filename().string() + " are taken)"
                              : std::string()) +
                    "; using the defaults");
            return;
        }
        LogLine(path.string() + " could not be read; kept as " + aside->string() +
                " and replaced by the defaults");
        WriteDefaultFile(path);
        ReadFile(path);
    }
}

void AppSettings::WriteDefaultFile(const fs::path& path) {
    auto doc = NewXmlDocument();
    tinyxml2::XMLElement* root = doc->NewElement("SysSet");
    doc->InsertEndChild(root);
    tinyxml2::XMLElement* setting = doc->NewElement("Setting");
    root->InsertEndChild(setting);
    setting->SetAttribute("AutoRun", IsAutoRunSet() ? "1" : "0");
    setting->SetAttribute("IsColse", "0");
    setting->SetAttribute("IsShow", "1");
    setting->SetAttribute("UpdateType", "1");
    setting->SetAttribute("NewsUrl", "");
    setting->SetAttribute("AdTime", "");
    setting->SetAttribute("NewsTime", "");
    if (!SaveXmlFile(*doc, path)) LogLine(path.string() + " could not be written");
}

void AppSettings::ReadFile(const fs::path& path) {
    std::lock_guard saving(bSaving);
    path_ = path;
    std::string error, bytes;
    document_ = LoadXmlFile(path, &error, &bytes);
    fileBytes_.reset();
    if (!document_) {
        LogLine(path.string() + " could not be read: " + error);
        document_ = std::make_unique<tinyxml2::XMLDocument>();
        return;
    }
    fileBytes_ = std::move(bytes);
    tinyxml2::XMLElement* setting = SettingElement();
    if (!setting) return;
    std::lock_guard lock(valuesLock_);
    for (const tinyxml2::XMLAttribute* a = setting->FirstAttribute(); a; a = a->Next()) {
        for (const Attribute& known : kAttributes)
            if (std::string_view(a->Name()) == known.name) this->*known.field = Utf8ToString(a->Value());
    }
}

tinyxml2::XMLElement* AppSettings::SettingElement() {
    return SettingOf(*document_);
}

bool AppSettings::TakeChangedFile(std::optional<XmlSaveFailure>* failure, std::optional<std::string>* seen,
                                  unsigned fresh) {
    XmlFileNow now = ReadXmlFileAgain(
        path_, fileBytes_, SettingElement() != nullptr,
        [](tinyxml2::XMLDocument& document) {
            return SettingOf(document) ? nullptr : "it holds no Setting element";
        },
        "settings");
    *seen = std::move(now.seen);
    switch (now.state) {
    case XmlFileNow::State::kUnchanged:
    case XmlFileNow::State::kOwn:
        return true;
    case XmlFileNow::State::kLeftAsIs:
        *failure = now.failure;
        return false;
    case XmlFileNow::State::kReadAgain:
        break;
    }
    // What the user wrote stays, but for the values this run has yet to
    // write. A value a save failed to write gives way to one the user has
    // written by hand since.
    {
        const tinyxml2::XMLElement* setting = SettingOf(*now.document);
        std::lock_guard lock(valuesLock_);
        for (std::size_t i = 0; i < std::size(kAttributes); ++i) {
            const char* value = setting->Attribute(kAttributes[i].name);
            if (!value) continue;
            const unsigned bit = 1u << i;
            if (pending_ & bit) {
                if ((fresh & bit) || !(failed_ & bit) || heldAtFailure_[i] == std::string_view(value))
                    continue;
                pending_ &= ~bit;
                failed_ &= ~bit;
            }
            this->*kAttributes[i].field = Utf8ToString(value);
        }
    }
    document_ = std::move(now.document);
    fileBytes_ = std::move(now.bytes);
    return true;
}

void AppSettings::TakeInChangedFile() {
    std::lock_guard saving(bSaving);
    std::optional<XmlSaveFailure> failure;
    std::optional<std::string> seen;
    // A file left as it is was logged; the values in memory stay.
    TakeChangedFile(&failure, &seen, 0);
}

void AppSettings::Save(
    std::initializer_list<std::pair<std::string AppSettings::*, const std::string*>> values) {
    std::optional<XmlSaveFailure> failure;
    {
        std::lock_guard saving(bSaving);
        // The values this save sets: they go over whatever the file holds.
        unsigned fresh = 0;
        {
            std::lock_guard lock(valuesLock_);
            for (const auto& [field, value] : values) {
                if (!value) continue;
                this->*field = *value;
                fresh |= BitOf(field);
            }
            pending_ |= fresh;
        }
        for (int round = 1;; ++round) {
            std::optional<std::string> seen;
            if (!TakeChangedFile(&failure, &seen, fresh)) break;
            tinyxml2::XMLElement* setting = SettingElement();
            if (!setting) {
                LogLine(path_.string() + " not written: it holds no settings the launcher could read; the "
                                         "values hold for this run");
                return;
            }
            // What the file holds where the values go, should this save fail
            // (a value that failed before keeps what the file held then).
            std::optional<std::string> held[std::size(kAttributes)];
            // Values change only under bSaving, which this saver holds.
            for (std::size_t i = 0; i < std::size(kAttributes); ++i) {
                if (!(pending_ & (1u << i))) continue;
                if (const char* value = setting->Attribute(kAttributes[i].name)) held[i] = value;
                setting->SetAttribute(kAttributes[i].name, StringToUtf8(this->*kAttributes[i].field).c_str());
            }
            std::string written;
            XmlSaveFailure why{};
            if (SaveXmlFile(*document_, path_, &why, &written, &seen)) {
                fileBytes_ = std::move(written);
                pending_ = 0;
                failed_ = 0;
                return;
            }
            failure = why;
            // Changed while this save was written: the next round takes it in.
            if (why == XmlSaveFailure::kChanged && round < kXmlSaveRounds) continue;
            for (std::size_t i = 0; i < std::size(kAttributes); ++i) {
                const unsigned bit = 1u << i;
                if (!(pending_ & bit) || (failed_ & bit)) continue;
                failed_ |= bit;
                heldAtFailure_[i] = held[i];
            }
            break;
        }
        if (!failure) return;
    }
    // The values hold for this run and go with the next save that succeeds.
    ReportSaveFailure(path_, *failure);
}

void AppSettings::SaveOptions(const std::optional<std::string>& autoRun,
                              const std::optional<std::string>& isColse,
                              const std::optional<std::string>& isShow,
                              const std::optional<std::string>& updateType) {
    auto given = [](const std::optional<std::string>& value) { return value ? &*value : nullptr; };
    Save({{&AppSettings::AutoRun, given(autoRun)},
          {&AppSettings::IsColse, given(isColse)},
          {&AppSettings::IsShow, given(isShow)},
          {&AppSettings::UpdateType, given(updateType)}});
}

void AppSettings::SaveNewsUrl(const std::string& address) {
    Save({{&AppSettings::NewsUrl, &address}});
}
void AppSettings::SaveAdTime(const std::string& stamp) {
    Save({{&AppSettings::AdTime, &stamp}});
}
void AppSettings::SaveNewsTime(const std::string& stamp) {
    Save({{&AppSettings::NewsTime, &stamp}});
}

std::string AppSettings::Get(std::string AppSettings::*field) const {
    std::lock_guard lock(valuesLock_);
    return this->*field;
}

bool AppSettings::AutoDownloadEnabled() const {
    return LeadingNumber(Get(&AppSettings::UpdateType)) != 0;
}
