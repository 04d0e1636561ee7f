// The music tests make their own MP3 files with LAME at run time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A tone, `seconds` long: left at `left` amplitude, right at `right` (mono files
// carry the left one).
std::vector<std::uint8_t> EncodeToneMp3(double hz, float left, float right, double seconds, int rate = 44100,
                                        int channels = 2);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
