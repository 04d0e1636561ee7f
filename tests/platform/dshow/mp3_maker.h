// The music tests make their own MP3 files with LAME at run time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A stereo tone: left at `left` amplitude, right at `right`, `seconds` long.
std::vector<std::uint8_t> EncodeToneMp3(double hz, float left, float right, double seconds, int rate = 44100);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
