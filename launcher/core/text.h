// Text helpers shared by the launcher. Text is UTF-8 std::string everywhere in
// memory, in the XML files and in web replies; these helpers only validate and
// read numbers, they never cut text to a fixed size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decodes UTF-8 bytes. Bytes that are not valid UTF-8 become U+FFFD, one
// replacement for each maximal invalid sequence.
std::string Utf8ToString(std::string_view bytes);

// The UTF-8 form of a text. Text in memory is already UTF-8, so this is the
// same bytes; kept as the one place where text leaves for a file or the wire.
std::string StringToUtf8(std::string_view text);

// The number given by the leading decimal digits of a text; no digits give 0.
// Values beyond the 32-bit range stop at its maximum.
std::int32_t LeadingNumber(std::string_view text);

// One line on the launcher's log (standard error), prefixed with the program name.
void LogLine(std::string_view line);
