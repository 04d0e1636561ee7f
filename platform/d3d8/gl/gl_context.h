// The OpenGL context a device draws into its window with.
//
// On X11, when the window has the visual of a configuration whose depth
// buffer is exactly 16 bits (see win32/gl_visual.h), the context is made here
// for that configuration (SDL would make it for the configuration of the
// largest depth buffer whatever the window's visual) and made current,
// swapped and deleted here through GLX on SDL's own display connection. Such a
// window needs no SDL_WINDOW_OPENGL: SDL then loads no GL library and makes no
// context of its own while it makes the window, and the driver is first
// needed when the device is made. Any other window must be an OpenGL window,
// whose context SDL makes.
#pragma once

#include <SDL.h>

#include <memory>

namespace d3d8gl {

class WindowContext {
public:
    virtual ~WindowContext() = default;
    // Current on the calling thread (nothing to do when it is already).
    virtual void MakeCurrent() = 0;
    // Shows the back buffer.
    virtual void Swap() = 0;
    // Sets the swap interval as SDL_GL_SetSwapInterval does (-1: adaptive);
    // false when the display does not offer that interval.
    virtual bool SetSwapInterval(int interval) = 0;
    // The window's drawable in pixels.
    virtual void DrawableSize(int* width, int* height) = 0;
};

// An OpenGL 3.3 core context for `window`, current on return; null when none
// can be made (SDL_GetError says why). Deleted with the returned object, which
// the window must outlive.
std::unique_ptr<WindowContext> MakeWindowContext(SDL_Window* window);

} // namespace d3d8gl
