// The launcher's XML files (config.xml, UserGame.xml): read whole, parsed with
// tinyxml2, written whole or not at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/core/regular_file.h"

namespace tinyxml2 {
class XMLDocument;
} // namespace tinyxml2

// The most the launcher reads of config.xml, UserGame.xml or their copies:
// far above any real file (a list of 20,000 games takes about 1.2 MB). A
// larger file is one that cannot be read, and its size is all that is looked
// at, so a huge or sparse file costs neither memory nor time.
constexpr std::uint64_t kMaxXmlFileBytes = 16ull * 1024 * 1024;

// A new document holding only the declaration the launcher's files start with.
std::unique_ptr<tinyxml2::XMLDocument> NewXmlDocument();

// The parsed file, or none with the reason in *error when it cannot be read
// (also when it is no regular file: a FIFO, a device, a link to one, or is
// larger than kMaxXmlFileBytes) or is not well-formed XML. The root is the
// first element, whatever its name. What follows it is left out, but for
// comments, and so is all that follows a stray end tag or a NUL byte, where
// the parser stops. When a file with a root element loses anything so, the
// file as it was is first kept (KeepXmlFileAsRead). *bytes, when asked for,
// holds the file as it was read.
std::unique_ptr<tinyxml2::XMLDocument> LoadXmlFile(const std::filesystem::path& path, std::string* error,
                                                   std::string* bytes = nullptr);

// How a loaded document came to differ from its file.
enum class XmlFileChange {
    kLeftOut, // what follows the root element was left out (LoadXmlFile)
    kCleaned, // text that is not UTF-8 was replaced by the reader of the document
};

// Keeps bytes, the file as it was read, beside it (KeepXmlFileCopy) before a
// save of the document, which no longer holds it so, can replace it; the log
// says why and names the copy. When no copy can be kept, the document is read
// all the same but SaveXmlFile refuses it and its copies, and the log says
// what to remove so that a later start can keep a copy.
void KeepXmlFileAsRead(tinyxml2::XMLDocument& document, const std::filesystem::path& path,
                       const std::string& bytes, XmlFileChange change);

// The copies of a file: "UserGame.xml.bak", then "UserGame.xml.bak.1" and on,
// at most kXmlFileCopies.
constexpr int kXmlFileCopies = 100;
std::filesystem::path XmlFileCopyPath(const std::filesystem::path& path, int n);

// Keeps bytes as the first copy of path that holds them already, or else as
// its first free copy; a copy is never replaced, so the first file a load cut
// short stays as it was, and each later, different one gets the next name. A
// copy is read, to be compared, only when its size is that of bytes.
// A copy is written under a temporary name (see WriteNewFileAtomically) and
// then named, so it holds all the bytes or does not exist; a temporary file
// left by a writer that was killed is no copy and takes no copy's name, and
// the next load removes it. A copy's name held by anything but a regular file
// is taken, and is never read. The copy's path, or none when none could be
// written.
// *made, when asked, tells whether the copy was written now (not found).
std::optional<std::filesystem::path> KeepXmlFileCopy(const std::filesystem::path& path,
                                                     const std::string& bytes, bool* made = nullptr);

// Why a save failed, as far as the user is told (ReportSaveFailure).
enum class XmlSaveFailure {
    kNotWritten, // the disk, the folder's rights, a link, a file that could not be kept
    kTooBig,     // the file would be more than kMaxXmlFileBytes
    kChanged,    // the file changed while each of kXmlSaveRounds saves was written
};

// How many times a save starts again from a file that changed while it was
// written before it gives up and leaves the file as it is.
constexpr int kXmlSaveRounds = 4;

// What a save read of its file, to be replaced only while it still holds that.
struct XmlSaveBase {
    // The bytes and the stamp of the file at the save's read; none when no
    // regular file could be read (none was there).
    struct Seen {
        std::string bytes;
        FileStamp stamp;
        bool operator==(const Seen&) const = default;
    };
    std::optional<Seen> seen;
    // Why the bytes seen cannot be read, when the launcher's own document
    // replaces them: they are kept as a copy (KeepXmlFileCopy) just before
    // they are replaced, and only then. Empty: nothing to keep.
    std::string unreadable;
    // What replaces an unreadable file, as the log names it ("settings").
    std::string own;
};

// Writes the document through WriteFileAtomically, to the file at the end of
// path's links when it is a symbolic link (see FollowLinks), so the link
// stays. The XML declaration names UTF-8, the encoding of the bytes written,
// whatever encoding the file read declared. A file replaced keeps its mode
// and its access ACL; a new one gets 0600. Only a regular file is ever
// replaced. False, with a line on the log and the cause in *failure when
// asked, when any byte did not reach the disk, when the bytes would not read
// back with the same elements and attributes or would be more than
// kMaxXmlFileBytes, when the links lead to no file or to something that is
// not a regular file (a FIFO, a device), or when the document comes from a
// file KeepXmlFileAsRead could not keep (the old file is then untouched).
// *written, when asked, receives the bytes written on success.
//
// base, when given, is what the file was when the save read it: the new file
// replaces it only when, once the new bytes are on disk, it is still the same
// file with the same stamp and bytes (or still none is there); else the file
// is left as it is and the failure is kChanged (nothing is logged), for the
// caller to take the file in and save again. An unreadable file the save
// replaces is first kept as a copy, and the log names it; without a copy it
// is not replaced (kNotWritten).
bool SaveXmlFile(const tinyxml2::XMLDocument& document, const std::filesystem::path& path,
                 XmlSaveFailure* failure = nullptr, std::string* written = nullptr,
                 const XmlSaveBase* base = nullptr);

// A file the launcher is about to save, as it is now against what the
// launcher last read or wrote of it (the user may have edited it meanwhile).
struct XmlFileNow {
    enum class State {
        kUnchanged, // it holds what the launcher last read or wrote
        kReadAgain, // it changed and was read again, as at start: document and bytes
        kOwn,       // the launcher's own document is what to save (see ReadXmlFileAgain)
        kLeftAsIs,  // it changed, and nothing may be saved over it; failure tells why
        kChanging,  // it was being written while it was read: the save starts again (kChanged)
    };
    State state = State::kUnchanged;
    std::unique_ptr<tinyxml2::XMLDocument> document;
    std::string bytes;
    XmlSaveFailure failure = XmlSaveFailure::kNotWritten;
    // Why the file cannot be read, when it cannot.
    std::string error;
    // What a save of it passes to SaveXmlFile.
    XmlSaveBase base;
};

// What a look at a changed file is for.
enum class XmlFileLook {
    kSave, // a save follows: a file that does not read is looked at twice, and the log tells what is done
    kShow, // only its values are shown: one look, nothing logged, nothing kept
};

// Compares path's file (links followed) with `last`, the bytes the launcher
// last read or wrote (none: it read nothing). A file changed since is parsed
// from the bytes compared, as LoadXmlFile parses (kReadAgain), when `unusable`
// finds nothing amiss in it (it names what is amiss, else returns null). When
// it does not read so and the launcher holds a document of its own (hasOwn),
// the launcher's `own` replace it (kOwn), the file first kept as a copy (see
// XmlSaveBase::unreadable). A file that is gone or no regular file is kOwn (a
// save writes it anew, or refuses what is no regular file), as is any file
// when the launcher holds nothing of its own (what to do then is the
// caller's). A regular file that cannot be read now (too big, no access)
// cannot be copied either: kLeftAsIs. For a save, a changed file that does
// not read is read once more after a short pause (SetHalfSavedPause) before
// it counts as the user's: an editor saving in place may have been caught
// half done, the file empty or cut short. When it was written meanwhile (its
// stamp or bytes differ) and still does not read, it is kChanging.
XmlFileNow ReadXmlFileAgain(const std::filesystem::path& path, const std::optional<std::string>& last,
                            bool hasOwn, const std::function<const char*(tinyxml2::XMLDocument&)>& unusable,
                            const std::string& own, XmlFileLook look = XmlFileLook::kSave);

// The pause before a changed file that did not read is read once more; 150 ms
// unless set. Programs that run saves by the thousand on made-up files (the
// fuzz targets) set it to zero.
void SetHalfSavedPause(std::chrono::milliseconds pause);

// For tests: called with the file after the pause, just before a changed
// file that did not read is read once more (see ReadXmlFileAgain). None by
// default.
void SetHalfSavedPauseHook(std::function<void(const std::filesystem::path& file)> hook);

// A copy of a document, to be changed and saved before it replaces the kept
// one; a document SaveXmlFile refuses gives a copy it refuses too.
std::unique_ptr<tinyxml2::XMLDocument> CopyXmlDocument(const tinyxml2::XMLDocument& document);

// Logs that the file could not be written and tells the user with the error
// box "配置文件保存失败.", whose second line gives the cause: the read limit
// for kTooBig, that another program is writing the file for kChanged, else
// "请检查磁盘空间和文件夹权限！". Call it with no lock held:
// the box runs a modal loop.
void ReportSaveFailure(const std::filesystem::path& file,
                       XmlSaveFailure failure = XmlSaveFailure::kNotWritten);
