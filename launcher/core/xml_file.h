// The launcher's XML files (config.xml, UserGame.xml): read whole, parsed with
// tinyxml2, written whole or not at all.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tinyxml2 {
class XMLDocument;
} // namespace tinyxml2

// A new document holding only the declaration the launcher's files start with.
std::unique_ptr<tinyxml2::XMLDocument> NewXmlDocument();

// The parsed file, or none with the reason in *error when it cannot be read or
// is not well-formed XML. What follows the root element is left out, but for
// comments.
std::unique_ptr<tinyxml2::XMLDocument> LoadXmlFile(const std::filesystem::path& path, std::string* error);

// Writes the document through WriteFileAtomically; false when any byte did not
// reach the disk, or when the bytes would not read back with the same elements
// and attributes (the old file is then untouched).
bool SaveXmlFile(const tinyxml2::XMLDocument& document, const std::filesystem::path& path);

// A copy of a document, to be changed and saved before it replaces the kept one.
std::unique_ptr<tinyxml2::XMLDocument> CopyXmlDocument(const tinyxml2::XMLDocument& document);

// Logs that the named file could not be written and tells the user with the
// error box "配置文件保存失败." / "请检查磁盘空间和文件夹权限！". Call it with no
// lock held: the box runs a modal loop.
void ReportSaveFailure(const std::string& fileName);
