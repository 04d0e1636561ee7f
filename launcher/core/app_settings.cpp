#include "launcher/core/app_settings.h"

#include <tinyxml.h>

#include "launcher/core/atomic_file.h"
#include "launcher/core/autorun.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/text.h"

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

const char* NameOf(std::string AppSettings::*field) {
    for (const Attribute& a : kAttributes)
        if (a.field == field) return a.name;
    return "";
}

bool SaveDocument(const TiXmlDocument& doc, const fs::path& path) {
    return WriteFileAtomically(path, [&doc](std::FILE* f) { return doc.SaveFile(f); });
}

} // namespace

AppSettings::AppSettings()
    : AutoRun("1"), IsColse("0"), IsShow("1"), UpdateType("0"), document_(std::make_unique<TiXmlDocument>()) {
}

AppSettings::~AppSettings() = default;

void AppSettings::Load() {
    const fs::path path = EnsureDataFolder() / "config.xml";
    std::error_code ec;
    if (!fs::exists(path, ec)) WriteDefaultFile(path);
    ReadFile(path);
    if (SettingElement() == nullptr && fs::exists(path, ec)) {
        // A broken file would otherwise never be repaired and no change would
        // ever be kept: set it aside and start from the defaults.
        fs::path aside = path;
        aside += ".bad";
        fs::rename(path, aside, ec);
        if (ec) {
            LogLine("config.xml could not be read and could not be set aside; using the defaults");
            return;
        }
        LogLine("config.xml could not be read; kept as config.xml.bad and replaced by the defaults");
        WriteDefaultFile(path);
        ReadFile(path);
    }
}

void AppSettings::WriteDefaultFile(const fs::path& path) {
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", "yes"));
    auto* root = new TiXmlElement("SysSet");
    doc.LinkEndChild(root);
    auto* setting = new TiXmlElement("Setting");
    root->LinkEndChild(setting);
    setting->SetAttribute("AutoRun", IsAutoRunSet() ? "1" : "0");
    setting->SetAttribute("IsColse", "0");
    setting->SetAttribute("IsShow", "1");
    setting->SetAttribute("UpdateType", "1");
    setting->SetAttribute("NewsUrl", "");
    setting->SetAttribute("AdTime", "");
    setting->SetAttribute("NewsTime", "");
    SaveDocument(doc, path);
}

void AppSettings::ReadFile(const fs::path& path) {
    std::lock_guard saving(bSaving);
    path_ = path;
    document_ = std::make_unique<TiXmlDocument>();
    if (!document_->LoadFile(path.c_str(), TIXML_ENCODING_UTF8)) {
        // A failed parse leaves a partial tree behind; none of it counts.
        document_ = std::make_unique<TiXmlDocument>();
        return;
    }
    TiXmlElement* setting = SettingElement();
    if (!setting) return;
    std::lock_guard lock(valuesLock_);
    for (const TiXmlAttribute* a = setting->FirstAttribute(); a; a = a->Next()) {
        for (const Attribute& known : kAttributes)
            if (std::string_view(a->Name()) == known.name) this->*known.field = Utf8ToString(a->ValueStr());
    }
}

TiXmlElement* AppSettings::SettingElement() {
    TiXmlElement* root = document_->FirstChildElement();
    return root ? root->FirstChildElement() : nullptr;
}

void AppSettings::Save(
    std::initializer_list<std::pair<std::string AppSettings::*, const std::string*>> values) {
    std::lock_guard saving(bSaving);
    {
        std::lock_guard lock(valuesLock_);
        for (const auto& [field, value] : values)
            this->*field = *value;
    }
    TiXmlElement* setting = SettingElement();
    if (!setting) return; // no file to change: the value holds for this run
    for (const auto& [field, value] : values)
        setting->SetAttribute(NameOf(field), StringToUtf8(*value));
    if (!SaveDocument(*document_, path_)) LogLine("config.xml could not be written");
}

void AppSettings::SaveOptions(const std::string& autoRun, const std::string& isColse,
                              const std::string& isShow, const std::string& updateType) {
    Save({{&AppSettings::AutoRun, &autoRun},
          {&AppSettings::IsColse, &isColse},
          {&AppSettings::IsShow, &isShow},
          {&AppSettings::UpdateType, &updateType}});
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
