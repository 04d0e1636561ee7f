// The OpenGL context a device draws into its window with. On X11, when the
// window was made with the visual of a configuration whose depth buffer is
// exactly 16 bits (see win32/gl_visual.h), the context is made here for that
// configuration, since SDL would make it for the configuration of the largest
// depth buffer whatever the window's visual, and handed to SDL, which then
// makes it current, swaps and deletes it as its own. Otherwise SDL makes it.
#pragma once

#include <SDL.h>

namespace d3d8gl {

// An OpenGL 3.3 core context for `window`, current on return; null when none
// can be made (SDL_GetError says why). Deleted with SDL_GL_DeleteContext.
SDL_GLContext MakeWindowContext(SDL_Window* window);

} // namespace d3d8gl
