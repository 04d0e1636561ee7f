#include "launcher/core/xml_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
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
    // The parser stops without a word at a stray end tag after the root and
    // keeps the text before it; printed last, that text would make the file
    // unreadable. Nothing after the root is read, so only comments are kept.
    if (tinyxml2::XMLElement* root = document->FirstChildElement()) {
        bool dropped = false;
        for (tinyxml2::XMLNode* next = root->NextSibling(); next;) {
            tinyxml2::XMLNode* after = next->NextSibling();
            if (!next->ToComment()) {
                document->DeleteNode(next);
                dropped = true;
            }
            next = after;
        }
        if (dropped) LogLine(path.filename().string() + ": what follows the root element is left out");
    }
    return document;
}

namespace {

// What an attribute value's characters are written as: tinyxml2's escapes,
// and a carriage return as a character reference, which the reader would
// otherwise turn into a line feed.
constexpr std::pair<char, std::string_view> kEscapes[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}, {'\r', "&#13;"},
};

// Prints as tinyxml2 does, but for the attribute values' carriage returns.
class FilePrinter : public tinyxml2::XMLPrinter {
public:
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override {
        OpenElement(element.Name(), CompactMode(element));
        for (; attribute; attribute = attribute->Next()) {
            std::string text = std::string(" ") + attribute->Name() + "=\"";
            for (const char* c = attribute->Value(); *c; ++c) {
                auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                           [c](const auto& e) { return e.first == *c; });
                if (escape != std::end(kEscapes))
                    text += escape->second;
                else
                    text += *c;
            }
            text += '"';
            Write(text.data(), text.size());
        }
        return true;
    }
};

// The same elements, with the same attributes in the same order, at every
// level: what the launcher reads from its files.
bool SameElements(const tinyxml2::XMLElement* a, const tinyxml2::XMLElement* b) {
    for (; a && b; a = a->NextSiblingElement(), b = b->NextSiblingElement()) {
        if (std::string_view(a->Name()) != b->Name()) return false;
        const tinyxml2::XMLAttribute* x = a->FirstAttribute();
        const tinyxml2::XMLAttribute* y = b->FirstAttribute();
        for (; x && y; x = x->Next(), y = y->Next())
            if (std::string_view(x->Name()) != y->Name() || std::string_view(x->Value()) != y->Value())
                return false;
        if (x || y) return false;
        if (!SameElements(a->FirstChildElement(), b->FirstChildElement())) return false;
    }
    return !a && !b;
}

} // namespace

bool SaveXmlFile(const tinyxml2::XMLDocument& document, const std::filesystem::path& path) {
    FilePrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating NUL.
    const std::string_view bytes(printer.CStr(),
                                 static_cast<std::size_t>(std::max(printer.CStrSize() - 1, 0)));
    // A file the next start could not read, or would read differently, is
    // never written: the old one stays.
    tinyxml2::XMLDocument check;
    if (check.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS ||
        !SameElements(document.FirstChildElement(), check.FirstChildElement())) {
        LogLine(path.filename().string() + " not written: it would not read back as it is");
        return false;
    }
    return WriteFileAtomically(path, bytes);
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
