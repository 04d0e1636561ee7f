// A device for the shader tests: the recording one (unit) or the OpenGL one
// under a hidden SDL window (gl), whichever back end the test links.
#pragma once

#include "d3d8/d3d8.h"
#include "tests/platform/d3d8/windowed_params.h"
#include "win32/hwnd.h"

// Every value of each option table, in table order.
inline constexpr int kVertexKinds[] = {0x1, 0x2, 0x4, 0x8};
inline constexpr int kLightModes[] = {0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000};
inline constexpr int kTextureModes[] = {0x10000,  0x20000,  0x40000,   0x80000,   0x100000, 0x200000,
                                        0x400000, 0x800000, 0x1000000, 0x2000000, 0x4000000};
inline constexpr int kFogModes[] = {0x10000000, 0x20000000, 0x40000000};
