// Conversions between the CP932 (Shift-JIS as Windows uses it) bytes that the
// engine and the game keep in memory and the UTF-8 that Linux speaks. Used at
// the edges only: window titles, message boxes, font lookup, file names.
#pragma once

#include <string>
#include <string_view>

// CP932 bytes to UTF-8. A byte sequence CP932 does not define becomes U+FFFD
// and the conversion goes on with the next byte.
std::string Cp932ToUtf8(std::string_view cp932);

// UTF-8 to CP932 bytes. A character CP932 cannot hold, or a broken UTF-8
// sequence, becomes "?".
std::string Utf8ToCp932(std::string_view utf8);

// Whether the byte begins a two-byte CP932 character.
bool IsCp932Lead(unsigned char c);

// The Unicode code point of one CP932 character code (a byte, or lead byte *
// 256 + trail byte); 0 when CP932 does not define it.
char32_t Cp932CodeToUnicode(unsigned code);
