// Reader of key files in the Desktop Entry style: "[Group]" lines, "Key=Value"
// lines, '#' comments. Values are unescaped (\s \n \t \r \\) and decoded as UTF-8.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

using KeyFileGroup = std::map<std::string, std::string>;
using KeyFile = std::map<std::string, KeyFileGroup>;

// Null when a line is neither a group header, a key line, a comment nor blank,
// or when a key appears before the first group.
std::optional<KeyFile> ParseKeyFile(std::string_view text);

// Null when the file cannot be read, is not a regular file (see
// ReadRegularFile), is larger than maxBytes, or does not parse.
std::optional<KeyFile> ReadKeyFile(const std::string& path, std::size_t maxBytes = 64 * 1024);

// The escaped form of a string value (the inverse of the reader's unescaping).
std::string EscapeKeyFileValue(std::string_view value);
