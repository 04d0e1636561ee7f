# Turns the skin archive into a C++ byte array.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from the skin folder at build time.\n#include \"launcher/skin/skin_archive.h\"\n\nnamespace {\nalignas(16) const unsigned char kSkinArchive[${size}] = {\n${bytes}\n};\n}\n\nstd::span<const unsigned char> LoadSkinArchive() { return {kSkinArchive, sizeof kSkinArchive}; }\n")
