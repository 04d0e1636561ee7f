#include "launcher/core/xml_file.h"

#include <fstream>
#include <iterator>
#include <tinyxml2.h>

#include "launcher/core/atomic_file.h"
#include "launcher/core/message_box.h"
#include "launcher/core/text.h"

std::unique_ptr<tinyxml2::XMLDocument> NewXmlDocument() {
    auto document = std::make_unique<tinyxml2::XMLDocument>();
    document->InsertEndChild(
        document->NewDeclaration("xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\""));
    return document;
}

std::unique_ptr<tinyxml2::XMLDocument> LoadXmlFile(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        *error = "cannot be read";
        return nullptr;
    }
    auto document = std::make_unique<tinyxml2::XMLDocument>();
    if (document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        *error = document->ErrorStr();
        return nullptr;
    }
    return document;
}

bool SaveXmlFile(const tinyxml2::XMLDocument& document, const std::filesystem::path& path) {
    return WriteFileAtomically(path, [&document](std::FILE* f) {
        tinyxml2::XMLPrinter printer(f);
        document.Print(&printer);
        return true;
    });
}

std::unique_ptr<tinyxml2::XMLDocument> CopyXmlDocument(const tinyxml2::XMLDocument& document) {
    auto copy = std::make_unique<tinyxml2::XMLDocument>();
    document.DeepCopy(copy.get());
    copy->SetBOM(document.HasBOM());
    return copy;
}

void ReportSaveFailure(const std::string& fileName) {
    LogLine(fileName + " could not be written");
    ShowMessageBox(nullptr, "配置文件保存失败.", "请检查磁盘空间和文件夹权限！", "错误", kIconError);
}
