// The launcher's skin: every layout and image of its windows, zipped at build
// time and compiled into the program (resource kind "ZIPRES", id 130).
#pragma once

#include <cstddef>
#include <span>

constexpr const char* kSkinResourceType = "ZIPRES";
constexpr int kSkinResourceId = 130;

// The archive's bytes; they live as long as the program.
std::span<const unsigned char> LoadSkinArchive();
