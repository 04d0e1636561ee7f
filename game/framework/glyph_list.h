// The glyph list of the game's text renderer: the full-width punctuation the
// texts use, then every kanji and full-width symbol of the game's texts, each
// once, as CP932. Digits, Latin letters and kana are added by the glyph set.
#pragma once

#include <string>

const std::string& GetGameGlyphList();

// The glyph list of the given UTF-8 texts: the punctuation first, then each
// double-byte character that is not kana, in order of first use.
std::string BuildGlyphList(const char* const* texts, int count);
