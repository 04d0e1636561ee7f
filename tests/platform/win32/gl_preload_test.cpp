#include "win32/gl_preload.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using GetStringFn = const unsigned char* (*)(unsigned int);
constexpr unsigned int kRenderer = 0x1F01, kVersion = 0x1F02;

// A hidden window with a current OpenGL 3.3 core context; both go, with the
// video subsystem, when the object does.
struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool bVideo = false;
    void Open(const char* title) {
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        bVideo = true;
        window = SDL_CreateWindow(title, 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
    }
    // A string of the current context, or null.
    static const char* String(unsigned int name) {
        auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
        return getString ? reinterpret_cast<const char*>(getString(name)) : nullptr;
    }
    ~GlWindow() {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        if (bVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// The window's own context after a preload: the program's GL must not be
// disturbed by the preload's display (another window system, another
// context on another thread).
TEST(GlPreloadTest, AWindowContextWorksBesideThePreload) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    win32gl::StartPreload();
    EXPECT_FALSE(win32gl::PreloadRunning()); // nothing to show: nothing preloaded
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);

    win32gl::StartPreload();
    ASSERT_TRUE(win32gl::PreloadRunning());
    {
        GlWindow gl;
        ASSERT_NO_FATAL_FAILURE(gl.Open("preload"));
        win32gl::EndPreload();
        EXPECT_FALSE(win32gl::PreloadRunning());
        win32gl::EndPreload(); // again: nothing happens

        const char* version = GlWindow::String(kVersion);
        ASSERT_NE(version, nullptr);
        EXPECT_GE(version[0], '3');
    }
    // A second start in the same run does nothing.
    win32gl::StartPreload();
    EXPECT_FALSE(win32gl::PreloadRunning());
}

using CreateShaderFn = unsigned int (*)(unsigned int);
using ShaderSourceFn = void (*)(unsigned int, int, const char* const*, const int*);
using CompileShaderFn = void (*)(unsigned int);
using GetShaderivFn = void (*)(unsigned int, unsigned int, int*);

// Compiles a small fragment program on the current context; whether it did.
bool CompilesAShader() {
    constexpr unsigned int kFragmentShader = 0x8B30, kCompileStatus = 0x8B81;
    auto create = reinterpret_cast<CreateShaderFn>(SDL_GL_GetProcAddress("glCreateShader"));
    auto source = reinterpret_cast<ShaderSourceFn>(SDL_GL_GetProcAddress("glShaderSource"));
    auto compile = reinterpret_cast<CompileShaderFn>(SDL_GL_GetProcAddress("glCompileShader"));
    auto status = reinterpret_cast<GetShaderivFn>(SDL_GL_GetProcAddress("glGetShaderiv"));
    if (!create || !source || !compile || !status) return false;
    const char* text = "#version 330 core\nout vec4 o;\nuniform vec4 c;\n"
                       "void main() { o = clamp(c * 2.0, 0.0, 1.0); }\n";
    unsigned int shader = create(kFragmentShader);
    source(shader, 1, &text, nullptr);
    compile(shader);
    int ok = 0;
    status(shader, kCompileStatus, &ok);
    return ok != 0;
}

// Ending the preload does not wait for its warm-up: its thread lets its
// display and context go by itself while the program's window and context
// come up and compile; finishing it before the run ends waits for its thread,
// which must not be inside the driver while the driver's and its compiler's
// globals are torn down at exit. A run that ends without finishing it waits
// for the thread at exit, before the driver's own exit handlers (some made
// only as the program's context set the driver up) stop its threads. Each
// order runs in a fresh process, where the preload is still at work when it
// is ended.
TEST(GlPreloadDeathTest, ThePreloadMayBeEndedWhileItWorks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum class End { BeforeTheWindow, AfterTheContext, Never };
    const struct {
        const char* name;
        End end;
        bool finish;
    } cases[] = {
        {"ended before the window", End::BeforeTheWindow, true},
        {"ended once the context is made", End::AfterTheContext, true},
        {"never ended", End::Never, true},
        {"ended once the context is made, never finished", End::AfterTheContext, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                win32gl::StartPreload();
                if (c.end == End::BeforeTheWindow) win32gl::EndPreload();
                bool ok = false;
                {
                    GlWindow gl;
                    gl.Open("ended");
                    if (c.end == End::AfterTheContext) win32gl::EndPreload();
                    ok = gl.context && win32gl::PreloadRunning() == (c.end == End::Never) &&
                         CompilesAShader() && CompilesAShader();
                }
                if (c.finish) win32gl::FinishPreload();
                std::exit(ok && !win32gl::PreloadRunning() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

using CreateProgramFn = unsigned int (*)();
using AttachShaderFn = void (*)(unsigned int, unsigned int);
using BindFragDataLocationFn = void (*)(unsigned int, unsigned int, const char*);
using LinkProgramFn = void (*)(unsigned int);
using GetProgramivFn = void (*)(unsigned int, unsigned int, int*);

// Links a program from two texts on the current context as the graphics
// device links its own (colour output bound to location 0); whether it did.
bool LinksAProgram(const win32gl::ProgramText& text) {
    constexpr unsigned int kVertexShader = 0x8B31, kFragmentShader = 0x8B30, kLinkStatus = 0x8B82;
    auto create = reinterpret_cast<CreateShaderFn>(SDL_GL_GetProcAddress("glCreateShader"));
    auto source = reinterpret_cast<ShaderSourceFn>(SDL_GL_GetProcAddress("glShaderSource"));
    auto compile = reinterpret_cast<CompileShaderFn>(SDL_GL_GetProcAddress("glCompileShader"));
    auto program = reinterpret_cast<CreateProgramFn>(SDL_GL_GetProcAddress("glCreateProgram"));
    auto attach = reinterpret_cast<AttachShaderFn>(SDL_GL_GetProcAddress("glAttachShader"));
    auto bind = reinterpret_cast<BindFragDataLocationFn>(SDL_GL_GetProcAddress("glBindFragDataLocation"));
    auto link = reinterpret_cast<LinkProgramFn>(SDL_GL_GetProcAddress("glLinkProgram"));
    auto status = reinterpret_cast<GetProgramivFn>(SDL_GL_GetProcAddress("glGetProgramiv"));
    if (!create || !source || !compile || !program || !attach || !bind || !link || !status) return false;
    unsigned int p = program();
    for (auto [type, text] :
         {std::pair{kVertexShader, &text.first}, std::pair{kFragmentShader, &text.second}}) {
        unsigned int shader = create(type);
        const char* s = text->c_str();
        source(shader, 1, &s, nullptr);
        compile(shader);
        attach(p, shader);
    }
    bind(p, 0, "o_color");
    link(p);
    int ok = 0;
    status(p, kLinkStatus, &ok);
    return ok != 0;
}

// Files in the driver's shader cache.
int CacheEntries(const std::string& dir) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) ++n;
    return n;
}

// The programs given to the warm-up are in the driver's shader cache when
// the window's context links them: linking them there adds nothing to the
// cache, where a program the warm-up did not link adds its entries (which
// also shows that the window's context uses that cache at all). Each window
// is closed before the cache is counted, so that its writes are done.
TEST(GlPreloadDeathTest, TheWarmUpProgramsAreCachedForTheWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto Program = [](const char* colour) {
        return win32gl::ProgramText{"#version 330 core\nlayout(location = 0) in vec4 a_pos;\n"
                                    "void main() { gl_Position = a_pos; }\n",
                                    std::string("#version 330 core\nout vec4 o_color;\n"
                                                "void main() { o_color = ") +
                                        colour + "; }\n"};
    };
    EXPECT_EXIT(
        {
            char dir[] = "/tmp/warm_cache_XXXXXX";
            if (!mkdtemp(dir)) std::exit(2);
            setenv("MESA_SHADER_CACHE_DIR", dir, 1);
            unsetenv("MESA_SHADER_CACHE_DISABLE");
            win32gl::SetWarmUpPrograms({Program("vec4(0.25, 0.5, 0.75, 1.0)")});
            win32gl::StartPreload();
            win32gl::FinishPreload();
            const int warmed = CacheEntries(dir);
            bool ok = true;
            {
                GlWindow gl;
                gl.Open("cached");
                ok = gl.context && LinksAProgram(Program("vec4(0.25, 0.5, 0.75, 1.0)"));
            }
            const int again = CacheEntries(dir);
            {
                GlWindow gl;
                gl.Open("not cached");
                ok = ok && gl.context && LinksAProgram(Program("vec4(0.75, 0.5, 0.25, 1.0)"));
            }
            const int other = CacheEntries(dir);
            std::filesystem::remove_all(dir);
            // A driver without a shader cache writes nothing from either side.
            if (other == again) std::exit(warmed == 0 && ok ? 0 : 4);
            std::exit(ok && warmed > 0 && again == warmed ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Blocks the allocator maps on their own, and free memory it holds.
struct HeapState {
    size_t mapped = 0; // blocks with a mapping of their own
    size_t kept = 0;   // free bytes kept by the process
};
HeapState Heap() {
    struct mallinfo2 m = mallinfo2();
    return HeapState{m.hblks, m.fordblks};
}

// Bytes of the process in memory.
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// On a software rasteriser's context a large block freed stays with the
// process, so renewing such a block maps no fresh pages, and the heap holds
// free memory already brought in for what the rasteriser allocates next;
// elsewhere the allocator is left as it is.
TEST(GlPreloadTest, FreedMemoryIsKeptOnlyOnASoftwareRasteriser) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the allocator is AddressSanitizer's: the C library's does not count its blocks";
#endif
    constexpr size_t kBlock = 24u << 20; // above the allocator's own threshold, below the kept one
    // The allocator's counts are the process's: a preload an earlier case
    // of this run ended may still be warming up, mapping and freeing blocks
    // of its own meanwhile.
    win32gl::FinishPreload();
    EXPECT_FALSE(win32gl::KeepFreedMemoryOnSoftwareGl()); // no context yet

    GlWindow gl;
    ASSERT_NO_FATAL_FAILURE(gl.Open("heap"));
    const char* renderer = GlWindow::String(kRenderer);
    ASSERT_NE(renderer, nullptr);
    bool software = std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe");

    // Before: such a block is a mapping of its own, given back when freed.
    HeapState before = Heap();
    void* block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Heap().mapped, before.mapped + 1);
    std::free(block);

    const long residentBefore = ResidentBytes();
    EXPECT_EQ(win32gl::KeepFreedMemoryOnSoftwareGl(), software) << renderer;
    if (software) {
        // The heap is grown, its pages brought in, and left free.
        constexpr size_t kReserved = 64u << 20;
        for (int i = 0; i < 1000 && Heap().kept < kReserved; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(Heap().kept, kReserved);
        EXPECT_GE(ResidentBytes() - residentBefore, static_cast<long>(kReserved) * 9 / 10);
        before = Heap();
        block = std::malloc(kBlock);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, kBlock);
        EXPECT_EQ(Heap().mapped, before.mapped); // from the heap
        std::free(block);
        EXPECT_GE(Heap().kept, kBlock); // and kept there
    }
}

// Runs that end before any window (an early error) end normally, whether or
// not they ended the preload, at once or while its thread loads the driver:
// the thread is waited for before the driver's libraries clean up, never left
// inside them or left to abort the exit. An alarm turns an exit that hangs
// into a failure.
TEST(GlPreloadDeathTest, ARunMayEndBeforeItsFirstWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh run, as a program's would be
    const struct {
        const char* name;
        bool endFirst;
        int afterMs;
    } cases[] = {
        {"ended first", true, 0},
        {"left running", false, 0},
        {"left running while the driver loads", false, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                alarm(20);
                win32gl::StartPreload();
                if (c.endFirst) win32gl::EndPreload();
                std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Whether the GL driver was loaded in this process: the driver itself, or
// the compiler library it brings, which stays when the driver is let go.
bool DriverWasLoaded() {
    return dl_iterate_phdr(
               [](dl_phdr_info* info, size_t, void*) {
                   const char* name = info->dlpi_name ? info->dlpi_name : "";
                   return std::strstr(name, "_dri.so") || std::strstr(name, "libLLVM") ||
                                  std::strstr(name, "libgallium")
                              ? 1
                              : 0;
               },
               nullptr) != 0;
}

// A display of the test's own, on a number no server uses (no socket file,
// no lock file, the name free): a listening socket under the name in the
// abstract namespace the X client library tries first. It answers only as a
// test makes it. The numbers tried start from the process's id: tests run
// side by side, and a number one of them lets go while its preload may still
// connect must not be taken by another's display, which would answer it.
class OwnDisplay {
public:
    ~OwnDisplay() { Close(); }
    // Listens; false when no free number was found.
    bool Open() {
        const int first = 100000 + static_cast<int>(getpid() % 1000000);
        for (int n = first; n < first + 200; ++n) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            std::error_code ec;
            if (std::filesystem::exists(path, ec) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock", ec))
                continue;
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, path.data(), path.size()); // sun_path[0] == 0: abstract
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0) {
                listener_ = fd;
                name_ = ":" + std::to_string(n);
                return true;
            }
            close(fd);
        }
        return false;
    }
    const std::string& Name() const { return name_; }
    int Listener() const { return listener_; }
    // Stops listening: connections not yet taken are reset, new ones refused.
    void Close() {
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
    }

private:
    int listener_ = -1;
    std::string name_;
};

// Reads exactly `n` bytes; whether it did.
bool ReadAll(int fd, void* to, size_t n) {
    auto* at = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = read(fd, at, n);
        if (got <= 0) return false;
        at += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Takes a client's connection set-up request; whether it came whole.
bool TakeSetUpRequest(int fd) {
    struct {
        uint8_t order, pad0;
        uint16_t major, minor, nameLength, dataLength, pad1;
    } request{};
    if (!ReadAll(fd, &request, sizeof request)) return false;
    std::vector<char> auth((request.nameLength + 3u) / 4u * 4u + (request.dataLength + 3u) / 4u * 4u);
    return auth.empty() || ReadAll(fd, auth.data(), auth.size());
}

// Accepts a client's connection: protocol 11.0, one screen of no depths
// (the client reads nothing of it but that it is there). In the byte order
// of this machine, which is the one the client uses.
bool AcceptSetUp(int fd) {
    struct {
        uint8_t status = 1, pad0 = 0;
        uint16_t major = 11, minor = 0, length = 18; // 4-byte units after these 8 bytes
        uint32_t release = 1, idBase = 0x00200000, idMask = 0x001fffff, motionBuffer = 0;
        uint16_t vendorLength = 0, maxRequestLength = 0xffff;
        uint8_t screens = 1, formats = 0, imageOrder = 0, bitmapOrder = 0, scanlineUnit = 32,
                scanlinePad = 32, minKeycode = 8, maxKeycode = 255;
        uint32_t pad1 = 0;
        // The screen.
        uint32_t root = 0x100, colormap = 0x20, white = 0xffffff, black = 0, inputMasks = 0;
        uint16_t width = 640, height = 480, widthMm = 170, heightMm = 127, minMaps = 1, maxMaps = 1;
        uint32_t rootVisual = 0x21;
        uint8_t backingStores = 0, saveUnders = 0, rootDepth = 24, depths = 0;
    } reply;
    static_assert(sizeof reply == 8 + 18 * 4);
    return write(fd, &reply, sizeof reply) == static_cast<ssize_t>(sizeof reply);
}

// A display server may close a connection the moment before its client
// writes: a server that resets as its last client leaves closes those still
// being set up, and the client library, which polls before it writes, sees
// the close only in its write. The write raises SIGPIPE, which ends the
// process. The preload's questions to the display end the run no more than
// failing to reach it does. Here the display accepts the preload's first
// connection and stops reading it before it answers, so that the request
// after the set-up is written to a connection the server no longer reads (as
// one it closed); later connections it closes unanswered.
TEST(GlPreloadDeathTest, ADisplayClosingThePreloadsConnectionDoesNotEndTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);
            OwnDisplay display;
            int stop[2];
            if (!display.Open() || pipe2(stop, O_CLOEXEC) != 0) _exit(2);
            setenv("DISPLAY", display.Name().c_str(), 1);
            std::thread server([&] {
                int first = -1;
                for (;;) {
                    pollfd wait[2] = {{display.Listener(), POLLIN, 0}, {stop[0], POLLIN, 0}};
                    if (poll(wait, 2, -1) < 0 || wait[1].revents) break;
                    const int c = accept4(display.Listener(), nullptr, nullptr, SOCK_CLOEXEC);
                    if (c < 0) break;
                    if (first >= 0) {
                        close(c);
                        continue;
                    }
                    first = c;
                    if (!TakeSetUpRequest(c) || shutdown(c, SHUT_RD) != 0 || !AcceptSetUp(c)) _exit(5);
                }
                if (first >= 0) close(first);
            });
            win32gl::StartPreload();
            win32gl::EndPreload();
            win32gl::FinishPreload();
            if (write(stop[1], "", 1) != 1) _exit(2);
            server.join();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Whether the thread `tid` of this process runs: it is listed and has not
// begun to exit (a thread that has been waited for may still be listed for
// a moment, marked exiting) and, when `state` is given, in that state.
bool ThreadRuns(pid_t tid, char state = 0) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return false;
    const size_t name = line.rfind(')'); // the name may hold anything
    if (name == std::string::npos) return false;
    std::istringstream fields(line.substr(name + 1));
    char s = 0;
    std::string skip;
    unsigned long flags = 0;
    fields >> s >> skip >> skip >> skip >> skip >> skip >> flags; // state, ppid, pgrp, session, tty, tpgid
    constexpr unsigned long kExiting = 0x4;                       // PF_EXITING
    return fields && s != 'Z' && s != 'X' && !(flags & kExiting) && (state == 0 || s == state);
}

// The other thread of this process (the preload's); 0 unless there is
// exactly one.
pid_t OtherThread() {
    pid_t other = 0;
    int others = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const pid_t tid = static_cast<pid_t>(std::stol(it->path().filename().string()));
        if (tid != gettid()) {
            other = tid;
            ++others;
        }
    }
    return others == 1 ? other : 0;
}

// Starts the preload (ended at once when `end`) with its thread held at its
// first step until the run's exit waits for it: the preload asks a display of
// the test's own, which leaves its connection unanswered and lets it go
// (refused) only once the exiting thread waits. As the exit begins the thread
// still runs, or the process exits with 4; with 2 when it cannot be set up.
// Returns the thread's id. Called once, on the main thread, which exits.
pid_t StartThePreloadHeldUntilTheExitWaits(bool end) {
    static OwnDisplay display;
    if (!display.Open()) _exit(2);
    setenv("DISPLAY", display.Name().c_str(), 1);
    win32gl::StartPreload();
    if (end) win32gl::EndPreload();
    // The preload's connection waits to be taken: its thread now waits for
    // the display's answer.
    pollfd connection{display.Listener(), POLLIN, 0};
    if (poll(&connection, 1, -1) != 1) _exit(2);
    static pid_t preload = 0;
    static pid_t exiting = 0;
    preload = OtherThread();
    exiting = gettid();
    if (!preload) _exit(2);
    static std::atomic<bool> exitBegun{false};
    std::thread([] {
        while (!exitBegun)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!ThreadRuns(exiting, 'S'))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        display.Close(); // the preload's connection is reset
    }).detach();
    // The exiting thread's own objects go first, last-made first: this one
    // before whatever the preload made.
    struct ExitBegins {
        ~ExitBegins() {
            if (!ThreadRuns(preload)) _exit(4);
            exitBegun = true;
        }
    };
    thread_local ExitBegins exitBegins;
    static_cast<void>(exitBegins);
    return preload;
}

// A run that exits while the preload is at its first steps (held at the
// display until the exit waits for it) waits for the preload's thread before
// the exit handlers made earlier, and the thread, told the run ends, loads no
// driver. Checked from such a handler, which waits for the thread once more:
// had the exit not stopped it, the thread would have gone on to load the
// driver meanwhile.
TEST(GlPreloadDeathTest, AnExitWaitsForThePreloadAndStopsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);
            std::atexit([] {
                win32gl::FinishPreload();
                if (DriverWasLoaded()) _exit(3);
            });
            StartThePreloadHeldUntilTheExitWaits(false);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Exit handlers run last-made first, and the driver's compiler makes some of
// its own on the preload's thread while the warm-up runs (the first time it
// reaches parts of itself), after every join the preload registered: a run
// that exits without finishing the preload still finds its thread gone when
// they run, and no handler tears the compiler down under it. Checked from a
// handler made after the preload was ended, while its thread, held at the
// display, was at work when exit was called: an exit that ran the handler
// first would find that thread still waiting.
TEST(GlPreloadDeathTest, ExitHandlersMadeWhileThePreloadWorksRunAfterIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);
            static pid_t preload = 0;
            preload = StartThePreloadHeldUntilTheExitWaits(true);
            std::atexit([] {
                if (ThreadRuns(preload)) _exit(3);
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
