// The device's programmable vertex stage. A program is a list of tokens: the
// version token D3DVS_VERSION(1, 1), one comment token carrying the program
// text, and the end token. The text is the line "vs.1.1" followed by
// statements over the shader registers, written as GLSL:
//   inputs v0..v15 (vec4, from the declaration; undeclared ones read (0,0,0,1)),
//   constants c[0..95] (vec4), temporaries r0..r11 (vec4, start at 0),
//   outputs oPos (clip-space position), oD0, oD1 (colours, clamped to 0..1),
//   oT0..oT7 (texture coordinates) and oFog (fog factor in .x, clamped;
//   1 = no fog).
#pragma once

#include "d3d8/d3d8caps.h"
#include "d3d8/d3d8types.h"

#include <string>
#include <vector>

namespace d3d8vs {

constexpr int kConstantRegisters = 96;
constexpr int kInputRegisters = 16;
constexpr int kTemporaryRegisters = 12;
constexpr DWORD kEndToken = 0x0000FFFF;
constexpr DWORD kCommentToken = 0x0000FFFE;
// A program longer than this is refused rather than scanned further.
constexpr size_t kMaxProgramTokens = 1u << 16;

// Turns program text into program tokens. False (and a reason) when the text
// does not start with the "vs.1.1" line or is too long.
bool Assemble(const char* text, size_t length, std::vector<DWORD>* code, std::string* error);

// The tokens of a program up to and including its end token, and the text it
// carries. False for anything that is not a well-formed program.
bool ReadProgram(const DWORD* code, std::vector<DWORD>* tokens, std::string* text);

struct Element {
    DWORD reg = 0;
    DWORD type = 0;
    UINT offset = 0;
};

struct Declaration {
    bool valid = false;
    std::vector<Element> elements;
    UINT stride = 0;
    std::vector<DWORD> tokens; // including the end token
};

// Bytes of one element of a declaration type; 0 for an unknown type.
UINT ElementBytes(DWORD type);

// Reads a declaration: stream 0 only, registers below kInputRegisters, each
// register at most once. Invalid (valid = false) otherwise.
Declaration ParseDeclaration(const DWORD* tokens);

} // namespace d3d8vs
