#include "launcher/core/xml_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <tinyxml2.h>
#include <vector>

#include "launcher/core/atomic_file.h"
#include "launcher/core/message_box.h"
#include "launcher/core/regular_file.h"
#include "launcher/core/text.h"

std::unique_ptr<tinyxml2::XMLDocument> NewXmlDocument() {
    auto document = std::make_unique<tinyxml2::XMLDocument>();
    document->InsertEndChild(
        document->NewDeclaration("xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\""));
    return document;
}

namespace {

// How long a changed file that does not read is left before it is read once
// more: long enough for an editor to finish writing it in place.
std::atomic<std::chrono::milliseconds::rep> halfSavedPause{150};

// What a load changed, as the log tells it. A document whose file could not
// be kept points (its user data) at its change: it must not replace its file.
struct Change {
    const char* what;
    const char* refusal;
};
Change kChanges[] = {
    {"what follows the root element is left out", "it was read only in part"},
    {"text that is not UTF-8 is read with replacement characters",
     "text in it that is not UTF-8 was replaced on reading"},
};

Change& ChangeOf(XmlFileChange change) {
    return kChanges[change == XmlFileChange::kLeftOut ? 0 : 1];
}

const Change* Refused(const tinyxml2::XMLDocument& document) {
    for (const Change& c : kChanges)
        if (document.GetUserData() == &c) return &c;
    return nullptr;
}

// Whether the parser read the text to its end: it stops without a word at a
// stray end tag outside the root or at a NUL byte, and keeps what came
// before. Read once more with a comment after the end, the text gives one more
// node only when the parser reached its end.
bool ReadToTheEnd(const std::string& text, const tinyxml2::XMLDocument& document) {
    const std::string marked = text + "<!---->";
    tinyxml2::XMLDocument again;
    if (again.Parse(marked.data(), marked.size()) != tinyxml2::XML_SUCCESS) return false;
    int before = 0, after = 0;
    for (const tinyxml2::XMLNode* n = document.FirstChild(); n; n = n->NextSibling())
        ++before;
    for (const tinyxml2::XMLNode* n = again.FirstChild(); n; n = n->NextSibling())
        ++after;
    return after == before + 1;
}

// What to do so that a file read only in part can be written again.
std::string CopiesAdvice(const std::filesystem::path& path) {
    bool allTaken = true;
    for (int n = 0; n < kXmlFileCopies && allTaken; ++n) {
        std::error_code ec;
        allTaken = std::filesystem::symlink_status(XmlFileCopyPath(path, n), ec).type() !=
                   std::filesystem::file_type::not_found;
    }
    if (!allTaken) return "make room in that folder or let the launcher write there, then start it again";
    return "all the copies' names there (" + XmlFileCopyPath(path, 0).filename().string() + " to " +
           XmlFileCopyPath(path, kXmlFileCopies - 1).filename().string() +
           ") are taken: remove the copies no longer needed, then start the launcher again";
}

} // namespace

std::filesystem::path XmlFileCopyPath(const std::filesystem::path& path, int n) {
    std::filesystem::path copy = path;
    copy += ".bak";
    if (n > 0) copy += "." + std::to_string(n);
    return copy;
}

std::optional<std::filesystem::path> KeepXmlFileCopy(const std::filesystem::path& path,
                                                     const std::string& bytes, bool* made) {
    if (made) *made = false;
    int firstFree = -1;
    for (int n = 0; n < kXmlFileCopies; ++n) {
        const std::filesystem::path copy = XmlFileCopyPath(path, n);
        std::error_code ec;
        if (!std::filesystem::exists(copy, ec)) {
            if (!ec && firstFree < 0) firstFree = n;
            continue;
        }
        // Only a regular file of the same size can hold the bytes; anything
        // else (a FIFO would block the read, a huge file would fill the
        // memory) merely takes the name.
        const std::uintmax_t size = std::filesystem::file_size(copy, ec);
        if (!ec && size == bytes.size() && ReadRegularFile(copy, bytes.size()) == bytes) return copy;
    }
    if (firstFree < 0) return std::nullopt;
    // Written whole under a temporary name, then given the first free name;
    // another process may take a name meanwhile, and a copy is never replaced.
    std::vector<std::filesystem::path> names;
    for (int n = firstFree; n < kXmlFileCopies; ++n)
        names.push_back(XmlFileCopyPath(path, n));
    std::optional<std::filesystem::path> copy =
        WriteNewFileAtomically(XmlFileCopyPath(path, 0), names, bytes);
    if (made) *made = copy.has_value();
    return copy;
}

void KeepXmlFileAsRead(tinyxml2::XMLDocument& document, const std::filesystem::path& path,
                       const std::string& bytes, XmlFileChange change) {
    Change& c = ChangeOf(change);
    if (auto copy = KeepXmlFileCopy(path, bytes)) {
        LogLine(path.string() + ": " + c.what + "; the file as it was is kept as " + copy->string());
        return;
    }
    LogLine(path.string() + ": " + c.what + ", and no copy of the file could be kept in " +
            path.parent_path().string() + "; it is read but not written; " + CopiesAdvice(path));
    document.SetUserData(&c);
}

namespace {

// The document of text, path's bytes as read, as LoadXmlFile gives it.
std::unique_ptr<tinyxml2::XMLDocument> ParseXmlFile(const std::filesystem::path& path, std::string text,
                                                    std::string* error, std::string* bytes) {
    auto document = std::make_unique<tinyxml2::XMLDocument>();
    if (document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        *error = document->ErrorStr();
        return nullptr;
    }
    tinyxml2::XMLElement* root = document->FirstChildElement();
    if (!root) { // nothing to save into: the file is never replaced
        if (bytes) *bytes = std::move(text);
        return document;
    }
    bool leftOut = !ReadToTheEnd(text, *document);
    // Printed last, text the parser kept before a stray end tag after the root
    // would make the file unreadable. Nothing after the root is read, so only
    // comments are kept.
    for (tinyxml2::XMLNode* next = root->NextSibling(); next;) {
        tinyxml2::XMLNode* after = next->NextSibling();
        if (!next->ToComment()) {
            document->DeleteNode(next);
            leftOut = true;
        }
        next = after;
    }
    // The next save writes only what was read: the file as it was stays
    // beside it.
    if (leftOut) KeepXmlFileAsRead(*document, path, text, XmlFileChange::kLeftOut);
    // tinyxml2 holds its own copy of the text.
    if (bytes) *bytes = std::move(text);
    return document;
}

} // namespace

std::unique_ptr<tinyxml2::XMLDocument> LoadXmlFile(const std::filesystem::path& path, std::string* error,
                                                   std::string* bytes) {
    // What a copy's writer that was killed left behind goes first.
    RemoveStaleTemporaryFiles(XmlFileCopyPath(path, 0));
    std::string why;
    std::optional<std::string> read = ReadRegularFile(path, kMaxXmlFileBytes, &why);
    if (!read) {
        *error = why;
        return nullptr;
    }
    return ParseXmlFile(path, std::move(*read), error, bytes);
}

namespace {

// What an attribute value's characters are written as: tinyxml2's escapes,
// and a carriage return as a character reference, which the reader would
// otherwise turn into a line feed.
constexpr std::pair<char, std::string_view> kEscapes[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}, {'\r', "&#13;"},
};

// The XML declaration's text with the encoding it names made UTF-8: a file
// read in GBK or Latin-1, say, is written in UTF-8, and would else be misread
// by every other reader. Other processing instructions, a declaration without
// an encoding (which means UTF-8) and one naming UTF-8 already stay as they are.
std::string Utf8Declaration(std::string_view value) {
    std::string text(value);
    if (!text.starts_with("xml") || text.size() == 3 || !std::isspace(static_cast<unsigned char>(text[3])))
        return text;
    constexpr std::string_view kName = "encoding";
    for (std::size_t at = text.find(kName); at != std::string::npos; at = text.find(kName, at + 1)) {
        if (!std::isspace(static_cast<unsigned char>(text[at - 1]))) continue;
        std::size_t quote = text.find_first_not_of(" \t\r\n", at + kName.size());
        if (quote == std::string::npos || text[quote] != '=') continue;
        quote = text.find_first_not_of(" \t\r\n", quote + 1);
        if (quote == std::string::npos || (text[quote] != '"' && text[quote] != '\'')) continue;
        const std::size_t end = text.find(text[quote], quote + 1);
        if (end == std::string::npos) continue;
        const std::string_view named = std::string_view(text).substr(quote + 1, end - quote - 1);
        constexpr std::string_view kUtf8 = "utf-8";
        const bool utf8 =
            std::equal(named.begin(), named.end(), kUtf8.begin(), kUtf8.end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        if (!utf8) text.replace(quote + 1, end - quote - 1, kUtf8);
        break;
    }
    return text;
}

// Prints as tinyxml2 does, but for the attribute values' carriage returns and
// the encoding of the XML declaration: the bytes written are UTF-8.
class FilePrinter : public tinyxml2::XMLPrinter {
public:
    bool Visit(const tinyxml2::XMLDeclaration& declaration) override {
        PushDeclaration(Utf8Declaration(declaration.Value()).c_str());
        return true;
    }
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

bool SaveXmlFile(const tinyxml2::XMLDocument& document, const std::filesystem::path& path,
                 XmlSaveFailure* failure, std::string* written, const XmlSaveBase* base) {
    if (failure) *failure = XmlSaveFailure::kNotWritten;
    if (const Change* refused = Refused(document)) {
        LogLine(path.string() + " not written: " + refused->refusal + " and no copy of it is kept in " +
                path.parent_path().string() + "; " + CopiesAdvice(path));
        return false;
    }
    // A link (into a folder of the user's own files) stays a link: the file
    // it leads to is written.
    std::string why;
    const std::optional<std::filesystem::path> target = FollowLinks(path, &why);
    if (!target) {
        LogLine(path.string() + " not written: it is a symbolic link that leads to no file: " + why);
        return false;
    }
    FilePrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating NUL.
    const std::string_view bytes(printer.CStr(),
                                 static_cast<std::size_t>(std::max(printer.CStrSize() - 1, 0)));
    // The printer indents, so a file read near the limit may come out above
    // it, where the next start could not read it.
    if (bytes.size() > kMaxXmlFileBytes) {
        LogLine(path.string() + " not written: its " + std::to_string(bytes.size()) +
                " bytes would pass the limit of " + std::to_string(kMaxXmlFileBytes) + " bytes (" +
                std::to_string(kMaxXmlFileBytes >> 20) + " MiB) that the launcher reads");
        if (failure) *failure = XmlSaveFailure::kTooBig;
        return false;
    }
    // A file the next start could not read, or would read differently, is
    // never written: the old one stays.
    tinyxml2::XMLDocument check;
    if (check.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS ||
        !SameElements(document.FirstChildElement(), check.FirstChildElement())) {
        LogLine(path.filename().string() + " not written: it would not read back as it is");
        return false;
    }
    // Only a regular file is ever replaced: a FIFO or a device the links lead
    // to (a link to /dev/null throws the file away) is not the launcher's.
    struct stat st {};
    const bool exists = ::lstat(target->c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        LogLine(path.string() + " not written: " +
                (*target != path ? "it leads to " + target->string() + ", which" : std::string("it")) +
                " is not a regular file");
        return false;
    }
    // The file replaced keeps who may read and write it: its mode (a file of
    // the user's that others may read, say), its access ACL, without which
    // the mode's group bits, the ACL's mask, would go to the owning group,
    // and its group, to which those bits apply. A new file is the user's
    // alone.
    FileAccess access;
    if (exists) {
        access.mode = st.st_mode & 07777;
        access.acl = AccessAcl(*target);
        access.group = st.st_gid;
    }
    // An edit that lands while the new file is written must not be replaced:
    // the file is looked at once more just before it is. A file written
    // again since the save's read counts as changed, even with the same
    // bytes: an editor's save in place may have passed through them.
    std::function<bool()> unchanged;
    std::optional<std::filesystem::path> copy;
    bool copyMade = false;
    bool noCopy = false;
    if (base)
        unchanged = [&] {
            // What cannot be read is kept before the launcher's own replaces
            // it; the look comes after, as near the rename as it can.
            if (!base->unreadable.empty() && base->seen) {
                copy = KeepXmlFileCopy(path, base->seen->bytes, &copyMade);
                if (!copy) {
                    noCopy = true;
                    return false;
                }
            }
            FileStamp stamp;
            const std::optional<std::string> now =
                ReadRegularFile(*target, kMaxXmlFileBytes, nullptr, &stamp);
            if (base->seen) return now && *now == base->seen->bytes && stamp == base->seen->stamp;
            std::error_code ec;
            return !now && std::filesystem::symlink_status(*target, ec).type() ==
                               std::filesystem::file_type::not_found;
        };
    const ReplaceResult result = ReplaceFileIfUnchanged(*target, bytes, access, unchanged);
    // A copy made for a file that was not replaced after all goes again.
    if (result != ReplaceResult::kReplaced && copyMade) {
        std::error_code ec;
        std::filesystem::remove(*copy, ec);
    }
    if (noCopy) {
        LogLine(path.string() + " not written: it changed since the launcher read it and cannot be read (" +
                base->unreadable + "), and no copy of it could be kept in " + path.parent_path().string());
        return false;
    }
    switch (result) {
    case ReplaceResult::kReplaced:
        if (copy)
            LogLine(path.string() + " changed since the launcher read it and cannot be read (" +
                    base->unreadable + "); the file as it was is kept as " + copy->string() +
                    " and replaced by the launcher's " + base->own);
        if (written) written->assign(bytes);
        return true;
    case ReplaceResult::kTargetChanged:
        if (failure) *failure = XmlSaveFailure::kChanged;
        return false;
    case ReplaceResult::kFailed:
        break;
    }
    if (*target != path)
        LogLine(path.string() + " leads to " + target->string() + ", which could not be written");
    return false;
}

namespace {

std::function<void(const std::filesystem::path&)>& HalfSavedPauseHook() {
    static std::function<void(const std::filesystem::path&)> hook;
    return hook;
}

} // namespace

void SetHalfSavedPauseHook(std::function<void(const std::filesystem::path& file)> hook) {
    HalfSavedPauseHook() = std::move(hook);
}

void SetHalfSavedPause(std::chrono::milliseconds pause) {
    halfSavedPause = pause.count();
}

XmlFileNow ReadXmlFileAgain(const std::filesystem::path& path, const std::optional<std::string>& last,
                            bool hasOwn, const std::function<const char*(tinyxml2::XMLDocument&)>& unusable,
                            const std::string& own, XmlFileLook look) {
    XmlFileNow result;
    result.base.own = own;
    FileStamp stamp;
    std::optional<std::string> now = ReadRegularFile(path, kMaxXmlFileBytes, &result.error, &stamp);
    if (now) result.base.seen = XmlSaveBase::Seen{*now, stamp};
    if (now && last && *now == *last) return result;
    result.state = XmlFileNow::State::kOwn;
    if (now) {
        // Read again as at start (copies of what a load leaves out or cleans
        // included): the user's edit is what the change is made to.
        auto parse = [&] {
            std::string error;
            result.document = ParseXmlFile(path, *now, &error, &result.bytes);
            const char* amiss = result.document ? unusable(*result.document) : nullptr;
            if (result.document && !amiss) {
                result.state = XmlFileNow::State::kReadAgain;
                result.error.clear();
                return true;
            }
            result.document.reset();
            result.bytes.clear();
            result.error = amiss ? std::string(amiss) : "it does not parse: " + error;
            return false;
        };
        if (parse()) return result;
        if (look == XmlFileLook::kSave) {
            // An editor's save in place may be half done: the file is looked
            // at once more before it counts as the user's unreadable edit.
            std::this_thread::sleep_for(std::chrono::milliseconds(halfSavedPause.load()));
            if (HalfSavedPauseHook()) HalfSavedPauseHook()(path);
            FileStamp laterStamp;
            std::optional<std::string> later = ReadRegularFile(path, kMaxXmlFileBytes, nullptr, &laterStamp);
            // Written meanwhile, even back to the same bytes: it is being
            // saved, and what it held between the looks was never seen.
            if (!later || *later != *now || laterStamp != stamp) {
                if (later) {
                    now = std::move(later);
                    result.base.seen = XmlSaveBase::Seen{*now, laterStamp};
                    if (last && *now == *last) {
                        result.state = XmlFileNow::State::kUnchanged;
                        result.error.clear();
                        return result;
                    }
                    if (parse()) return result;
                }
                result.state = XmlFileNow::State::kChanging;
                result.failure = XmlSaveFailure::kChanged;
                return result;
            }
        }
        // What the user wrote cannot be read; a save keeps it before the
        // launcher's own replaces it.
        if (hasOwn) result.base.unreadable = result.error;
        return result;
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Gone: written anew. Not a regular file: the save refuses it.
    if (!hasOwn || status.type() == std::filesystem::file_type::not_found ||
        (!ec && !std::filesystem::is_regular_file(status)))
        return result;
    // A file too big or that cannot be opened cannot be copied: it stays.
    if (const std::uintmax_t size = std::filesystem::file_size(path, ec); !ec && size > kMaxXmlFileBytes)
        result.failure = XmlSaveFailure::kTooBig;
    if (look == XmlFileLook::kSave)
        LogLine(path.string() +
                " not written: it changed since the launcher read it and cannot be read now (" +
                result.error + "); it is left as it is");
    result.state = XmlFileNow::State::kLeftAsIs;
    return result;
}

std::unique_ptr<tinyxml2::XMLDocument> CopyXmlDocument(const tinyxml2::XMLDocument& document) {
    auto copy = std::make_unique<tinyxml2::XMLDocument>();
    document.DeepCopy(copy.get());
    copy->SetBOM(document.HasBOM());
    copy->SetUserData(document.GetUserData());
    return copy;
}

void ReportSaveFailure(const std::filesystem::path& file, XmlSaveFailure failure) {
    if (failure == XmlSaveFailure::kChanged)
        LogLine(file.string() + " could not be written: another program changed it while each of " +
                std::to_string(kXmlSaveRounds) + " saves was written; it is left as that program wrote it");
    else
        LogLine(file.string() + " could not be written");
    std::string advice = "请检查磁盘空间和文件夹权限！";
    if (failure == XmlSaveFailure::kTooBig)
        advice = "文件将超过" + std::to_string(kMaxXmlFileBytes >> 20) + " MiB的读取上限！";
    else if (failure == XmlSaveFailure::kChanged)
        advice = "文件正被其他程序改写，请稍后再试！";
    ShowMessageBox(nullptr, "配置文件保存失败.", advice, "错误", kIconError);
}
