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
    const char* before; // the value before loading, which a file without the attribute leaves
};

constexpr Attribute kAttributes[] = {
    {"AutoRun", &AppSettings::AutoRun, "1"},  {"IsColse", &AppSettings::IsColse, "0"},
    {"IsShow", &AppSettings::IsShow, "1"},    {"UpdateType", &AppSettings::UpdateType, "0"},
    {"NewsUrl", &AppSettings::NewsUrl, ""},   {"AdTime", &AppSettings::AdTime, ""},
    {"NewsTime", &AppSettings::NewsTime, ""},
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

AppSettings::AppSettings() : document_(std::make_unique<tinyxml2::XMLDocument>()) {
    static_assert(std::size(kAttributes) == kValueCount);
    for (const Attribute& a : kAttributes)
        this->*a.field = a.before;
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

AppSettings::Taken AppSettings::TakeChangedFile(std::optional<XmlSaveFailure>* failure, XmlSaveBase* base,
                                                unsigned fresh, XmlFileLook look) {
    XmlFileNow now = ReadXmlFileAgain(
        path_, fileBytes_, SettingElement() != nullptr,
        [](tinyxml2::XMLDocument& document) {
            return SettingOf(document) ? nullptr : "it holds no Setting element";
        },
        "settings", look);
    if (look == XmlFileLook::kShow && !now.error.empty()) {
        // Logged once for each state of the file: the dialog may be opened
        // many times over the same broken file.
        UnreadableSeen state{now.error, now.base.seen};
        if (state != unreadableLogged_)
            LogLine(path_.string() + " cannot be read (" + now.error +
                    "); the settings last read are shown, and the file is left as it is");
        unreadableLogged_ = std::move(state);
    }
    if (base) *base = std::move(now.base);
    switch (now.state) {
    case XmlFileNow::State::kUnchanged:
    case XmlFileNow::State::kOwn:
        return Taken::kGoOn;
    case XmlFileNow::State::kLeftAsIs:
    case XmlFileNow::State::kChanging:
        *failure = now.failure;
        return now.state == XmlFileNow::State::kChanging ? Taken::kAgain : Taken::kStop;
    case XmlFileNow::State::kReadAgain:
        break;
    }
    // What the user wrote stays, but for the values this run has yet to
    // write. A value a save failed to write gives way to one the user has
    // written or removed by hand since.
    {
        const tinyxml2::XMLElement* setting = SettingOf(*now.document);
        std::lock_guard lock(valuesLock_);
        for (std::size_t i = 0; i < std::size(kAttributes); ++i) {
            const char* value = setting->Attribute(kAttributes[i].name);
            const unsigned bit = 1u << i;
            if (pending_ & bit) {
                if ((fresh & bit) || !(failed_ & bit)) continue;
                const bool byHand =
                    value ? heldAtFailure_[i] != std::string_view(value) : heldAtFailure_[i].has_value();
                if (!byHand) continue;
                pending_ &= ~bit;
                failed_ &= ~bit;
                // Removed by hand: the value a start without it holds.
                if (!value) this->*kAttributes[i].field = kAttributes[i].before;
            }
            if (value) this->*kAttributes[i].field = Utf8ToString(value);
        }
    }
    document_ = std::move(now.document);
    fileBytes_ = std::move(now.bytes);
    return Taken::kGoOn;
}

void AppSettings::TakeInChangedFile() {
    std::lock_guard saving(bSaving);
    std::optional<XmlSaveFailure> failure;
    // Nothing is replaced here: a file that cannot be read is logged once and
    // left as it is, and the values in memory stay.
    TakeChangedFile(&failure, nullptr, 0, XmlFileLook::kShow);
}

void AppSettings::KeepFailed(const std::optional<std::string> (&held)[kValueCount]) {
    for (std::size_t i = 0; i < kValueCount; ++i) {
        const unsigned bit = 1u << i;
        if (!(pending_ & bit) || (failed_ & bit)) continue;
        failed_ |= bit;
        heldAtFailure_[i] = held[i];
    }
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
            XmlSaveBase base;
            const Taken taken = TakeChangedFile(&failure, &base, fresh, XmlFileLook::kSave);
            if (taken == Taken::kAgain && round < kXmlSaveRounds) continue;
            // What the file holds where the values go, as far as the launcher
            // knows it (as last read or written when it cannot be read now),
            // should this save fail: a value that failed before keeps what
            // the file held then.
            tinyxml2::XMLElement* setting = SettingElement();
            std::optional<std::string> held[kValueCount];
            for (std::size_t i = 0; setting && i < kValueCount; ++i)
                if (const char* value = setting->Attribute(kAttributes[i].name)) held[i] = value;
            if (taken != Taken::kGoOn) {
                KeepFailed(held);
                break;
            }
            if (!setting) {
                LogLine(path_.string() + " not written: it holds no settings the launcher could read; the "
                                         "values hold for this run");
                KeepFailed(held);
                return;
            }
            // The change is made on a copy, which replaces the kept document
            // once it is on disk: the kept one stays the file as last read
            // or written. Values change only under bSaving, which this saver
            // holds.
            std::unique_ptr<tinyxml2::XMLDocument> changed = CopyXmlDocument(*document_);
            tinyxml2::XMLElement* target = SettingOf(*changed);
            for (std::size_t i = 0; i < kValueCount; ++i)
                if (pending_ & (1u << i))
                    target->SetAttribute(kAttributes[i].name,
                                         StringToUtf8(this->*kAttributes[i].field).c_str());
            std::string written;
            XmlSaveFailure why{};
            if (SaveXmlFile(*changed, path_, &why, &written, &base)) {
                document_ = std::move(changed);
                fileBytes_ = std::move(written);
                pending_ = 0;
                failed_ = 0;
                return;
            }
            failure = why;
            // Changed while this save was written: the next round takes it in.
            if (why == XmlSaveFailure::kChanged && round < kXmlSaveRounds) continue;
            KeepFailed(held);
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
