#include "d3d8/gl/gl_context.h"
#include "win32/gl_visual.h"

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

// A context made here for the window's 16-bit configuration, used through
// GLX on SDL's display connection.
class GlxContext final : public WindowContext {
public:
    GlxContext(Display* display, ::Window window, GLXContext context, SDL_Window* sdl)
        : display_(display), window_(window), context_(context), sdl_(sdl) {}
    ~GlxContext() override {
        if (glXGetCurrentContext() == context_) glXMakeCurrent(display_, None, nullptr);
        glXDestroyContext(display_, context_);
    }
    void MakeCurrent() override {
        if (glXGetCurrentContext() != context_) glXMakeCurrent(display_, window_, context_);
    }
    void Swap() override { glXSwapBuffers(display_, window_); }
    bool SetSwapInterval(int interval) override {
        const int screen = DefaultScreen(display_);
        if (interval < 0 && !epoxy_has_glx_extension(display_, screen, "GLX_EXT_swap_control_tear"))
            return false;
        if (epoxy_has_glx_extension(display_, screen, "GLX_EXT_swap_control")) {
            glXSwapIntervalEXT(display_, window_, interval);
            return true;
        }
        if (interval >= 0 && epoxy_has_glx_extension(display_, screen, "GLX_MESA_swap_control"))
            return glXSwapIntervalMESA(static_cast<unsigned>(interval)) == 0;
        return false;
    }
    void DrawableSize(int* width, int* height) override { SDL_GetWindowSizeInPixels(sdl_, width, height); }

private:
    Display* display_;
    ::Window window_;
    GLXContext context_;
    SDL_Window* sdl_;
};

// The context for a window with a 16-bit depth buffer, current on return;
// null where SDL's X11 windows are not GLX ones or the window's
// configuration has another depth buffer.
std::unique_ptr<WindowContext> MakeSixteenBitDepthContext(SDL_Window* window) {
    if (SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE)) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xwindow, &attributes) || !attributes.visual) return nullptr;
    const int screen = XScreenNumberOfScreen(attributes.screen);
    if (!epoxy_has_glx_extension(display, screen, "GLX_ARB_create_context_profile")) return nullptr;
    GLXFBConfig config = SixteenBitConfigOf(display, screen, XVisualIDFromVisual(attributes.visual));
    if (!config) return nullptr;
    const int version[] = {
        GLX_CONTEXT_MAJOR_VERSION_ARB,
        3,
        GLX_CONTEXT_MINOR_VERSION_ARB,
        3,
        GLX_CONTEXT_PROFILE_MASK_ARB,
        GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
        None,
    };
    // A configuration the server turns down is an X error, which would
    // otherwise end the program: SDL's own context is made then, for an
    // OpenGL window (a plain one takes no device).
    XSync(display, False);
    auto previous = XSetErrorHandler(IgnoreXError);
    GLXContext context = glXCreateContextAttribsARB(display, config, nullptr, True, version);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!context) return nullptr;
    if (!glXMakeCurrent(display, xwindow, context)) {
        glXDestroyContext(display, context);
        return nullptr;
    }
    return std::make_unique<GlxContext>(display, xwindow, context, window);
}

// A context SDL makes for an OpenGL window.
class SdlContext final : public WindowContext {
public:
    SdlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~SdlContext() override {
        if (SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    void MakeCurrent() override {
        if (SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
    }
    void Swap() override { SDL_GL_SwapWindow(window_); }
    bool SetSwapInterval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }
    void DrawableSize(int* width, int* height) override { SDL_GL_GetDrawableSize(window_, width, height); }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

} // namespace

std::unique_ptr<WindowContext> MakeWindowContext(SDL_Window* window) {
    if (auto context = MakeSixteenBitDepthContext(window)) return context;
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        // Windows are made without SDL's OpenGL flag for the 16-bit
        // configuration (whose context was refused above), or where the
        // display has no visual for an OpenGL window at all (an 8-bit one).
        SDL_SetError(win32gl::SixteenBitDepthVisual()
                         ? "the display refuses a 3.3 core context for the window's configuration"
                         : "the display offers no visual OpenGL can draw on");
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return nullptr;
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    return std::make_unique<SdlContext>(window, context);
}

} // namespace d3d8gl
