#include "d3d8/gl/gl_context.h"

#include <SDL_syswm.h>
#include <epoxy/glx.h>

namespace d3d8gl {
namespace {

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// The window's own configuration, when its depth buffer is exactly 16 bits.
GLXFBConfig SixteenBitConfigOf(Display* display, int screen, VisualID visual) {
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
    GLXFBConfig found = nullptr;
    for (int i = 0; configs && i < count && !found; ++i) {
        auto get = [&](int attribute) {
            int value = 0;
            glXGetFBConfigAttrib(display, configs[i], attribute, &value);
            return value;
        };
        if (static_cast<VisualID>(get(GLX_VISUAL_ID)) == visual && get(GLX_DEPTH_SIZE) == 16 &&
            get(GLX_STENCIL_SIZE) == 0 && get(GLX_DOUBLEBUFFER) && (get(GLX_RENDER_TYPE) & GLX_RGBA_BIT))
            found = configs[i];
    }
    if (configs) XFree(configs);
    return found;
}

// The context for a window with a 16-bit depth buffer, made current through
// SDL; null where SDL's X11 contexts are not GLX ones or the window's
// configuration has another depth buffer.
SDL_GLContext MakeSixteenBitDepthContext(SDL_Window* window) {
    if (SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE)) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = info.info.x11.display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || !attributes.visual) return nullptr;
    const int screen = XScreenNumberOfScreen(attributes.screen);
    if (!epoxy_has_glx_extension(display, screen, "GLX_ARB_create_context_profile")) return nullptr;
    GLXFBConfig config = SixteenBitConfigOf(display, screen, XVisualIDFromVisual(attributes.visual));
    if (!config) return nullptr;
    const int version[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                           3,
                           GLX_CONTEXT_MINOR_VERSION_ARB,
                           3,
                           GLX_CONTEXT_PROFILE_MASK_ARB,
                           GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                           None};
    // A configuration the server turns down is an X error, which would
    // otherwise end the program: SDL's own context is made then.
    XSync(display, False);
    auto previous = XSetErrorHandler(IgnoreXError);
    GLXContext context = glXCreateContextAttribsARB(display, config, nullptr, True, version);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!context) return nullptr;
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        glXDestroyContext(display, context);
        return nullptr;
    }
    return context;
}

} // namespace

SDL_GLContext MakeWindowContext(SDL_Window* window) {
    if (SDL_GLContext context = MakeSixteenBitDepthContext(window)) return context;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context) SDL_GL_MakeCurrent(window, context);
    return context;
}

} // namespace d3d8gl
