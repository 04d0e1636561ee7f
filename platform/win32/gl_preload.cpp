#include "win32/gl_preload.h"
#include "win32/gl_visual.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace win32gl {

namespace {

// The few GL entry points the warm-up uses, taken from the preload's own
// context so that nothing here touches the program's GL dispatch.
using GLuint = unsigned int;
using GLenum = unsigned int;
using GLint = int;
using GLsizei = int;
using GLchar = char;
constexpr GLenum kVertexShader = 0x8B31, kFragmentShader = 0x8B30;
constexpr GLenum kFramebuffer = 0x8D40, kRenderbuffer = 0x8D41, kRgba8 = 0x8058, kColorAttachment0 = 0x8CE0;
constexpr GLenum kTriangles = 0x0004;

struct Gl {
    GLuint (*CreateShader)(GLenum);
    void (*ShaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
    void (*CompileShader)(GLuint);
    GLuint (*CreateProgram)();
    void (*AttachShader)(GLuint, GLuint);
    void (*BindFragDataLocation)(GLuint, GLuint, const GLchar*);
    void (*LinkProgram)(GLuint);
    void (*UseProgram)(GLuint);
    void (*DeleteShader)(GLuint);
    void (*DeleteProgram)(GLuint);
    void (*GenFramebuffers)(GLsizei, GLuint*);
    void (*BindFramebuffer)(GLenum, GLuint);
    void (*DeleteFramebuffers)(GLsizei, const GLuint*);
    void (*GenRenderbuffers)(GLsizei, GLuint*);
    void (*BindRenderbuffer)(GLenum, GLuint);
    void (*RenderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
    void (*FramebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint);
    void (*DeleteRenderbuffers)(GLsizei, const GLuint*);
    void (*GenVertexArrays)(GLsizei, GLuint*);
    void (*BindVertexArray)(GLuint);
    void (*DeleteVertexArrays)(GLsizei, const GLuint*);
    void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
    void (*DrawArrays)(GLenum, GLint, GLsizei);
    void (*Finish)();
};

// A program of the kind the device generates: texturing, modulation,
// clamping and an alpha test, so the compiler's built-ins and the code
// generator are all in use once.
const char* const kVertexText = "#version 330 core\n"
                                "layout(location = 0) in vec4 a_pos;\n"
                                "layout(location = 1) in vec4 a_diffuse;\n"
                                "layout(location = 3) in vec4 a_tex0;\n"
                                "uniform vec2 u_target;\n"
                                "out vec4 v_diffuse;\nout vec4 v_tex0;\n"
                                "void main() {\n"
                                "    float w = a_pos.w != 0.0 ? 1.0 / a_pos.w : 1.0;\n"
                                "    vec2 ndc = (a_pos.xy + 0.5) * 2.0 / u_target - 1.0;\n"
                                "    gl_Position = vec4(ndc * w, (2.0 * a_pos.z - 1.0) * w, w);\n"
                                "    v_diffuse = a_diffuse;\n    v_tex0 = a_tex0;\n"
                                "}\n";
const char* const kFragmentText = "#version 330 core\n"
                                  "in vec4 v_diffuse;\nin vec4 v_tex0;\n"
                                  "uniform sampler2D s0;\n"
                                  "out vec4 o_color;\n"
                                  "void main() {\n"
                                  "    vec4 cur = clamp(texture(s0, v_tex0.xy) * v_diffuse, 0.0, 1.0);\n"
                                  "    if (!(floor(cur.a * 255.0 + 0.5) > 0.0)) discard;\n"
                                  "    o_color = cur;\n"
                                  "}\n";

struct Egl {
    PFNEGLGETPROCADDRESSPROC GetProcAddress = nullptr;
    PFNEGLQUERYSTRINGPROC QueryString = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC GetPlatformDisplay = nullptr;
    PFNEGLINITIALIZEPROC Initialize = nullptr;
    PFNEGLTERMINATEPROC Terminate = nullptr;
    PFNEGLBINDAPIPROC BindAPI = nullptr;
    PFNEGLCHOOSECONFIGPROC ChooseConfig = nullptr;
    PFNEGLCREATECONTEXTPROC CreateContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC DestroyContext = nullptr;
    PFNEGLMAKECURRENTPROC MakeCurrent = nullptr;
    PFNEGLRELEASETHREADPROC ReleaseThread = nullptr;
};

struct Preload {
    std::mutex lock;
    bool started = false, ended = false;
    // What the warm-up compiles; its own small program when none were given.
    std::vector<ProgramText> programs;
    // The worker still runs; once ended, it lets its display and context go
    // itself when done, so ending never waits for the warm-up.
    bool working = false;
    // Set once ended (or as the run exits): what the program's own context
    // has done by then needs no warming, and the warm-up skips its remaining
    // steps, the driver's load among them when not begun.
    std::atomic<bool> stop{false};
    std::thread worker;
    // What the warm-up leaves: the driver, and what its compiler set up,
    // stay loaded through them until the program's own context has compiled.
    Egl egl;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    ~Preload() { Join(); }
    void Join() {
        std::thread done;
        {
            std::lock_guard<std::mutex> hold(lock);
            done = std::move(worker);
        }
        if (done.joinable()) done.join();
    }
    // Lets the warm-up's display and context go; called with the lock held.
    void Release() {
        if (context != EGL_NO_CONTEXT) egl.DestroyContext(display, context);
        if (display != EGL_NO_DISPLAY) egl.Terminate(display);
        context = EGL_NO_CONTEXT;
        display = EGL_NO_DISPLAY;
    }
};

Preload& P() {
    static Preload p;
    return p;
}

bool HasWord(const char* list, const char* word) {
    if (!list) return false;
    size_t n = std::strlen(word);
    for (const char* at = std::strstr(list, word); at; at = std::strstr(at + 1, word))
        if ((at == list || at[-1] == ' ') && (at[n] == ' ' || at[n] == 0)) return true;
    return false;
}

template <typename F> bool Load(F& f, const Egl& egl, const char* name) {
    f = reinterpret_cast<F>(egl.GetProcAddress(name));
    return f != nullptr;
}

void WarmCompiler(const Egl& egl, const std::vector<ProgramText>& programs, const std::atomic<bool>& stop) {
    Gl gl{};
    bool ok =
        Load(gl.CreateShader, egl, "glCreateShader") && Load(gl.ShaderSource, egl, "glShaderSource") &&
        Load(gl.CompileShader, egl, "glCompileShader") && Load(gl.CreateProgram, egl, "glCreateProgram") &&
        Load(gl.AttachShader, egl, "glAttachShader") &&
        Load(gl.BindFragDataLocation, egl, "glBindFragDataLocation") &&
        Load(gl.LinkProgram, egl, "glLinkProgram") && Load(gl.UseProgram, egl, "glUseProgram") &&
        Load(gl.DeleteShader, egl, "glDeleteShader") && Load(gl.DeleteProgram, egl, "glDeleteProgram") &&
        Load(gl.GenFramebuffers, egl, "glGenFramebuffers") &&
        Load(gl.BindFramebuffer, egl, "glBindFramebuffer") &&
        Load(gl.DeleteFramebuffers, egl, "glDeleteFramebuffers") &&
        Load(gl.GenRenderbuffers, egl, "glGenRenderbuffers") &&
        Load(gl.BindRenderbuffer, egl, "glBindRenderbuffer") &&
        Load(gl.RenderbufferStorage, egl, "glRenderbufferStorage") &&
        Load(gl.FramebufferRenderbuffer, egl, "glFramebufferRenderbuffer") &&
        Load(gl.DeleteRenderbuffers, egl, "glDeleteRenderbuffers") &&
        Load(gl.GenVertexArrays, egl, "glGenVertexArrays") &&
        Load(gl.BindVertexArray, egl, "glBindVertexArray") &&
        Load(gl.DeleteVertexArrays, egl, "glDeleteVertexArrays") && Load(gl.Viewport, egl, "glViewport") &&
        Load(gl.DrawArrays, egl, "glDrawArrays") && Load(gl.Finish, egl, "glFinish");
    if (!ok) return;
    const std::vector<ProgramText> own{{kVertexText, kFragmentText}};
    // Each program is linked as the program's own are: the shader cache
    // finds a linked program by its texts and its bindings together.
    GLuint first = 0;
    for (const ProgramText& text : programs.empty() ? own : programs) {
        // Once the program's own context has compiled, the rest warms
        // nothing it still needs.
        if (stop) break;
        const char* vertex = text.first.c_str();
        const char* fragment = text.second.c_str();
        GLuint vs = gl.CreateShader(kVertexShader), fs = gl.CreateShader(kFragmentShader);
        gl.ShaderSource(vs, 1, &vertex, nullptr);
        gl.ShaderSource(fs, 1, &fragment, nullptr);
        gl.CompileShader(vs);
        gl.CompileShader(fs);
        GLuint program = gl.CreateProgram();
        gl.AttachShader(program, vs);
        gl.AttachShader(program, fs);
        gl.BindFragDataLocation(program, 0, "o_color");
        if (!stop) gl.LinkProgram(program);
        gl.DeleteShader(vs);
        gl.DeleteShader(fs);
        if (first || stop)
            gl.DeleteProgram(program);
        else
            first = program;
    }
    if (!first) return;
    if (stop) {
        gl.DeleteProgram(first);
        return;
    }
    // One small draw: drivers that generate code at draw time do it now.
    GLuint fbo = 0, rb = 0, vao = 0;
    gl.GenRenderbuffers(1, &rb);
    gl.BindRenderbuffer(kRenderbuffer, rb);
    gl.RenderbufferStorage(kRenderbuffer, kRgba8, 8, 8);
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(kFramebuffer, fbo);
    gl.FramebufferRenderbuffer(kFramebuffer, kColorAttachment0, kRenderbuffer, rb);
    gl.GenVertexArrays(1, &vao);
    gl.BindVertexArray(vao);
    gl.UseProgram(first);
    gl.Viewport(0, 0, 8, 8);
    gl.DrawArrays(kTriangles, 0, 3);
    gl.Finish();
    gl.UseProgram(0);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteFramebuffers(1, &fbo);
    gl.DeleteRenderbuffers(1, &rb);
    gl.DeleteProgram(first);
}

EGLContext WarmContext(const Egl& egl, EGLDisplay display, const std::vector<ProgramText>& programs,
                       const std::atomic<bool>& stop) {
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!egl.ChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) return EGL_NO_CONTEXT;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    EGLContext context = egl.CreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) return EGL_NO_CONTEXT;
    if (egl.MakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        WarmCompiler(egl, programs, stop);
        egl.MakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    return context;
}

// At exit the driver's libraries clean up after themselves; a thread still
// inside them then could hang the exit. Registered as the preload starts (a
// run that ends while the driver loads waits here, and the clean-up the load
// registers meanwhile runs after), and again once the driver is set up, to
// run before the clean-up registered by then. The warm-up is skipped.
void JoinAtExit() {
    P().stop = true;
    P().Join();
}

// Exit handlers run last-made first, and the compiler makes some of its own
// on the preload's thread as the warm-up first reaches parts of it (its draw
// generates code): made after every join above, they would run first and tear
// down what that thread is still using. The exiting thread's own thread_local
// objects go before any exit handler runs: one on the main thread, whose end
// is the run's, waits for the preload's thread before all of them.
struct ExitGuard {
    ~ExitGuard() { JoinAtExit(); }
};

void GuardTheRunsEnd() {
    if (gettid() != getpid()) return;
    thread_local ExitGuard guard;
    static_cast<void>(guard);
}

void Warm(Preload* p) {
    // libEGL stays loaded for the run: unloading it would undo the preload.
    void* lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    Egl egl;
    egl.GetProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(lib, "eglGetProcAddress"));
    if (!egl.GetProcAddress) return;
    egl.QueryString = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(dlsym(lib, "eglQueryString"));
    if (!egl.QueryString) return;
    // A display without any window system: the driver the window will use
    // loads all the same.
    if (!HasWord(egl.QueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) return;
    if (!Load(egl.GetPlatformDisplay, egl, "eglGetPlatformDisplayEXT") ||
        !Load(egl.Initialize, egl, "eglInitialize") || !Load(egl.Terminate, egl, "eglTerminate") ||
        !Load(egl.BindAPI, egl, "eglBindAPI") || !Load(egl.ChooseConfig, egl, "eglChooseConfig") ||
        !Load(egl.CreateContext, egl, "eglCreateContext") ||
        !Load(egl.DestroyContext, egl, "eglDestroyContext") ||
        !Load(egl.MakeCurrent, egl, "eglMakeCurrent") || !Load(egl.ReleaseThread, egl, "eglReleaseThread"))
        return;
    EGLDisplay display = egl.GetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return;
    // A run that is ending needs no driver.
    if (p->stop || !egl.Initialize(display, nullptr, nullptr)) return;
    std::atexit(JoinAtExit);
    EGLContext context = EGL_NO_CONTEXT;
    if (HasWord(egl.QueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context") &&
        egl.BindAPI(EGL_OPENGL_API))
        context = WarmContext(egl, display, p->programs, p->stop);
    egl.ReleaseThread();
    std::lock_guard<std::mutex> hold(p->lock);
    p->egl = egl;
    p->display = display;
    p->context = context;
}

// libX11 looks up the cursor library the first time a program makes a
// bitmap, draws into one or makes a cursor from one, which the window's start
// does (to hide the pointer) while the driver loads below. Each lookup takes
// the dynamic loader, which that load holds for tens of milliseconds: they
// are made here first, on a display connection of this thread's own. The
// cursor is made from a bitmap never drawn into, which the cursor library
// does not look for in the cursor themes.
void LookUpCursorLibrary() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const ::Window root = DefaultRootWindow(display);
    Pixmap blank = XCreatePixmap(display, root, 1, 1, 1);
    XColor black{};
    Cursor cursor = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
    static const char kBits[1] = {0};
    Pixmap drawn = XCreateBitmapFromData(display, root, kBits, 1, 1);
    XFreeCursor(display, cursor);
    XFreePixmap(display, blank);
    XFreePixmap(display, drawn);
    XCloseDisplay(display);
}

// A write on a display connection the server has closed raises SIGPIPE on
// the writing thread, which ends the process. The server closes connections
// still being set up when it resets as its last client leaves (a display
// started without -noreset), and the client library polls the connection
// before it writes: a close that comes between the two is seen only by the
// write. Here it would end a run whose own connection never saw a fault:
// while this thread asks the display, the signal is held, the write fails
// instead, and the connection reports the error its callers already handle.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~PipeSignalHeld() {
        // The signal a failed write left pending on this thread is taken
        // before it would be let through.
        if (!sigismember(&previous_, SIGPIPE)) {
            const timespec now{};
            while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t pipe_, previous_;
};

void Work(Preload* p) {
    {
        PipeSignalHeld held;
        // The window, made while this runs, asks for it; a short question to
        // the server, answered here rather than on the program's thread.
        SixteenBitDepthVisual();
        LookUpCursorLibrary();
    }
    Warm(p);
    std::lock_guard<std::mutex> hold(p->lock);
    p->working = false;
    if (p->ended) p->Release();
}

// Drivers that draw nothing anyone sees need no GL of the window kind.
bool DriverShowsWindows() {
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

} // namespace

void SetWarmUpPrograms(std::vector<ProgramText> programs) {
    Preload& p = P();
    std::lock_guard<std::mutex> lock(p.lock);
    if (!p.started) p.programs = std::move(programs);
}

void StartPreload() {
    Preload& p = P();
    std::lock_guard<std::mutex> lock(p.lock);
    if (p.started || !DriverShowsWindows()) return;
    p.started = true;
    p.working = true;
    p.worker = std::thread(Work, &p);
    std::atexit(JoinAtExit);
    GuardTheRunsEnd();
}

void EndPreload() {
    Preload& p = P();
    p.stop = true;
    std::lock_guard<std::mutex> lock(p.lock);
    // Exit handlers run last-made first, and the driver may have made its
    // own (which stop its threads and queues) while the program's context
    // set it up, after the preload made its join: joined once more from a
    // handler made now (and from the guard, for the handlers the compiler
    // still makes on the preload's thread), the preload's thread, which may
    // still be warming, has left the driver before any of them runs.
    if (p.started && !p.ended) {
        std::atexit(JoinAtExit);
        GuardTheRunsEnd();
    }
    p.ended = p.started;
    if (!p.working) p.Release();
}

void FinishPreload() {
    P().Join();
    EndPreload();
}

bool PreloadRunning() {
    Preload& p = P();
    std::lock_guard<std::mutex> lock(p.lock);
    return p.started && !p.ended;
}

#ifdef __GLIBC__
namespace {

// The heap grows by this much, every page of it written once on a thread of
// its own and then freed. The storage the software rasteriser allocates
// later (a stage's textures, the first time a stage is built) comes from
// pages already there, instead of each page faulting in on its first use,
// in the frame that builds the stage; faults cost a frame most where the
// machine is virtual. Blocks are under the mapping threshold, so they come
// from the heap of the calling thread, which is the one that draws.
constexpr std::size_t kReservedBlock = 16u << 20, kReservedBlocks = 4;

void ReserveFaultedMemory() {
    std::vector<char*> blocks;
    for (std::size_t i = 0; i < kReservedBlocks; ++i)
        if (char* b = static_cast<char*>(std::malloc(kReservedBlock))) blocks.push_back(b);
    if (blocks.empty()) return;
    // Off the drawing thread, which draws its first frame meanwhile.
    std::thread([blocks] {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        for (char* b : blocks)
            for (std::size_t at = 0; at < kReservedBlock; at += page)
                static_cast<volatile char*>(b)[at] = 0;
        for (char* b : blocks)
            std::free(b);
    }).detach();
}

} // namespace
#endif

namespace {

// The renderer of the context current on this thread: one SDL made, or one
// made through GLX by the program itself (whose library is loaded then); null
// without either.
const char* CurrentRenderer() {
    constexpr GLenum kRenderer = 0x1F01;
    using GetString = const unsigned char* (*)(GLenum);
    GetString getString = nullptr;
    if (SDL_GL_GetCurrentContext()) {
        getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    } else if (void* gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        auto current = reinterpret_cast<void* (*)()>(dlsym(gl, "glXGetCurrentContext"));
        if (current && current()) getString = reinterpret_cast<GetString>(dlsym(gl, "glGetString"));
        dlclose(gl); // the reference the lookup took; whoever loaded it keeps it
    }
    return getString ? reinterpret_cast<const char*>(getString(kRenderer)) : nullptr;
}

} // namespace

bool KeepFreedMemoryOnSoftwareGl() {
    const char* renderer = CurrentRenderer();
    if (!renderer || !(std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"))) return false;
#ifdef __GLIBC__
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
        ReserveFaultedMemory();
        return true;
    }();
    return kept;
#else
    return false;
#endif
}

} // namespace win32gl
