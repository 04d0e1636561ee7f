// Helpers of the .x tests: turn a text .x file into the binary format, compress
// either form the way MSZIP .x files are framed, and open images from memory.
#pragma once

#include "d3dx8/xfile/dxfile.h"

#include <string>

namespace xfile_test {

// The binary form of a text .x file ("xof 0303txt 0032" + body). Numbers with a
// '.' or an exponent go into float lists (64-bit when `doubles`), the others
// into integer lists; separators inside data are dropped as binary files do.
std::string ToBinary(const std::string& text, bool doubles = false);

// The compressed form ("tzip"/"bzip") of a text or binary .x file: the unpacked
// size, then blocks of at most `blockSize` bytes, each deflated with the block
// before it as dictionary.
std::string Compress(const std::string& file, std::size_t blockSize = 32768);

// An IDirectXFile with both standard template sets registered.
IDirectXFile* CreateFileWithTemplates();

// Opens a memory image; null on failure with hr and message set.
IDirectXFileEnumObject* Open(IDirectXFile* file, const std::string& image, HRESULT* hr = nullptr,
                             std::string* message = nullptr);

// A compact description of every object of an enumeration: type, name, data
// size and children; references as "&name".
std::string Describe(IDirectXFileEnumObject* e);

} // namespace xfile_test
