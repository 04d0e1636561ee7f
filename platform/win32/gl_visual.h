// Depth surfaces are 16-bit. A window whose depth buffer stores more bits
// makes every draw that tests depth round its depth to 16 bits in the pixel
// stage, and a depth written there turns off a software rasteriser's early
// depth test. SDL picks the window's configuration by the largest depth
// buffer; on X11 the window is made with the visual of a configuration that
// has exactly a 16-bit one, where the display offers it, and the device makes
// its context for that configuration.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace win32gl {

// The X visual of a double-buffered 8-bit RGB configuration with a 16-bit
// depth buffer and no stencil, accumulation or multisampling; 0 when the
// display ($DISPLAY) has none or cannot be reached. Asked of the server once
// a run (the preload asks early, on its thread); safe from any thread.
std::uint32_t SixteenBitDepthVisual();

// The X visual an SDL window was made with; 0 for a window that is not an
// X11 one.
std::uint32_t VisualOfWindow(SDL_Window* window);

} // namespace win32gl
