/* Preloaded into a program under measurement: notes the monotonic time of the
 * first presented frame (SDL_GL_SwapWindow or glXSwapBuffers) and of the first window mapped
 * (xcb_map_window) in the file named by KORVEL_BENCH_PROBE, then passes every
 * call on unchanged. For a timeline of the start it also notes, once each,
 * when the program's own code is reached (after the dynamic loader's work),
 * when the video subsystem starts and is up, when the first window is asked
 * for and made, and when the first GL context is asked for and made: by SDL
 * (SDL_GL_CreateContext), or made by the program for the window, whose X11
 * handles it asks SDL for first (SDL_GetWindowWMInfo) and which it makes
 * current itself (glXMakeCurrent) or hands to SDL to make current
 * (SDL_GL_MakeCurrent). It also notes when the program first sounds (the
 * first block its audio callback fills with anything but silence): in Korvel,
 * the title's music. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void Note(const char* what, int* done) {
    if (*done) return;
    *done = 1;
    const char* path = getenv("KORVEL_BENCH_PROBE");
    if (!path) return;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    FILE* f = fopen(path, "a");
    if (!f) return;
    fprintf(f, "%s %lld\n", what, (long long)ts.tv_sec * 1000000000ll + ts.tv_nsec);
    fclose(f);
}

static void* Next(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

static int (*real_init_subsystem)(uint32_t);
static void* (*real_create_window)(const char*, int, int, int, int, uint32_t);
static void* (*real_create_context)(void*);
static void (*real_swap_window)(void*);

/* Runs once the program and its libraries are loaded and relocated, just
 * before the program's own initialisers. The calls passed on are looked up
 * here, while nothing else runs: a lookup later would take the dynamic
 * loader's lock, which a thread loading a library holds for long, and the
 * probe would measure its own wait. (A program that loads SDL later has them
 * looked up at the first call.) */
__attribute__((constructor)) static void Loaded(void) {
    static int done;
    Note("loaded", &done);
    real_init_subsystem = (int (*)(uint32_t))Next("SDL_InitSubSystem");
    real_create_window = (void* (*)(const char*, int, int, int, int, uint32_t))Next("SDL_CreateWindow");
    real_create_context = (void* (*)(void*))Next("SDL_GL_CreateContext");
    real_swap_window = (void (*)(void*))Next("SDL_GL_SwapWindow");
}

enum { kInitVideo = 0x20 };

int SDL_InitSubSystem(uint32_t flags) {
    static int begun, done;
    int video = (flags & kInitVideo) != 0;
    if (video) Note("video_start", &begun);
    if (!real_init_subsystem) real_init_subsystem = (int (*)(uint32_t))Next("SDL_InitSubSystem");
    int result = real_init_subsystem(flags);
    if (video) Note("video_up", &done);
    return result;
}

void* SDL_CreateWindow(const char* title, int x, int y, int w, int h, uint32_t flags) {
    static int begun, done;
    Note("window_start", &begun);
    if (!real_create_window)
        real_create_window = (void* (*)(const char*, int, int, int, int, uint32_t))Next("SDL_CreateWindow");
    void* window = real_create_window(title, x, y, w, h, flags);
    Note("window_made", &done);
    return window;
}

static int context_begun, context_done, present_done;

void* SDL_GL_CreateContext(void* window) {
    Note("context_start", &context_begun);
    if (!real_create_context) real_create_context = (void* (*)(void*))Next("SDL_GL_CreateContext");
    void* context = real_create_context(window);
    Note("context_made", &context_done);
    return context;
}

int SDL_GetWindowWMInfo(void* window, void* info) {
    static int (*real)(void*, void*);
    Note("context_start", &context_begun);
    if (!real) real = (int (*)(void*, void*))Next("SDL_GetWindowWMInfo");
    return real(window, info);
}

int SDL_GL_MakeCurrent(void* window, void* context) {
    static int (*real)(void*, void*);
    if (!real) real = (int (*)(void*, void*))Next("SDL_GL_MakeCurrent");
    int result = real(window, context);
    if (context && result == 0) Note("context_made", &context_done);
    return result;
}

void SDL_GL_SwapWindow(void* window) {
    Note("present", &present_done);
    if (!real_swap_window) real_swap_window = (void (*)(void*))Next("SDL_GL_SwapWindow");
    real_swap_window(window);
}

/* SDL's audio spec, as far as the probe needs it (SDL_AudioSpec's layout). */
typedef void (*AudioCallback)(void* userdata, uint8_t* stream, int len);
typedef struct {
    int freq;
    uint16_t format;
    uint8_t channels;
    uint8_t silence;
    uint16_t samples;
    uint16_t padding;
    uint32_t size;
    AudioCallback callback;
    void* userdata;
} AudioSpec;

/* The program's own callback and its data; one device is watched at a time. */
static AudioCallback real_audio_callback;
static void* real_audio_userdata;
static uint8_t audio_silence;
static int sound_done;

/* Runs on SDL's audio thread: the program's callback fills the block, then
 * the block is looked at until something sounds. */
static void ProbeAudio(void* userdata, uint8_t* stream, int len) {
    (void)userdata;
    real_audio_callback(real_audio_userdata, stream, len);
    if (sound_done) return;
    for (int i = 0; i < len; ++i) {
        if (stream[i] != audio_silence) {
            Note("sound", &sound_done);
            return;
        }
    }
}

uint32_t SDL_OpenAudioDevice(const char* device, int iscapture, const AudioSpec* desired, AudioSpec* obtained,
                             int allowed_changes) {
    static uint32_t (*real)(const char*, int, const AudioSpec*, AudioSpec*, int);
    if (!real)
        real = (uint32_t(*)(const char*, int, const AudioSpec*, AudioSpec*, int))Next("SDL_OpenAudioDevice");
    if (iscapture || !desired || !desired->callback)
        return real(device, iscapture, desired, obtained, allowed_changes);
    AudioSpec spec = *desired;
    real_audio_callback = desired->callback;
    real_audio_userdata = desired->userdata;
    /* Float and signed formats are silent at zero; unsigned 8-bit at 0x80. */
    audio_silence = (desired->format & 0xFF) == 8 && !(desired->format & 0x8000) ? 0x80 : 0;
    spec.callback = ProbeAudio;
    spec.userdata = NULL;
    return real(device, iscapture, &spec, obtained, allowed_changes);
}

/* A program that makes its own GLX context for an SDL window makes it current
 * and swaps through GLX, whose entry points its GL loader looks up in the GL
 * library (dlsym on the library's handle), where no preloaded definition is
 * seen: the lookup itself is interposed and hands back these two. */
static int (*real_glx_make_current)(void*, unsigned long, void*);
static void (*real_glx_swap_buffers)(void*, unsigned long);

static int ProbeGlxMakeCurrent(void* display, unsigned long drawable, void* context) {
    int result = real_glx_make_current(display, drawable, context);
    if (context && result) Note("context_made", &context_done);
    return result;
}

static void ProbeGlxSwapBuffers(void* display, unsigned long drawable) {
    Note("present", &present_done);
    real_glx_swap_buffers(display, drawable);
}

void* dlsym(void* handle, const char* name) {
    static void* (*real)(void*, const char*);
    if (!real) {
        real = (void* (*)(void*, const char*))dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
        if (!real) real = (void* (*)(void*, const char*))dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    }
    void* found = real(handle, name);
    if (!found || handle == RTLD_NEXT || handle == RTLD_DEFAULT) return found;
    if (strcmp(name, "glXSwapBuffers") == 0) {
        real_glx_swap_buffers = (void (*)(void*, unsigned long))found;
        return (void*)ProbeGlxSwapBuffers;
    }
    if (strcmp(name, "glXMakeCurrent") == 0) {
        real_glx_make_current = (int (*)(void*, unsigned long, void*))found;
        return (void*)ProbeGlxMakeCurrent;
    }
    return found;
}

typedef struct {
    unsigned int sequence;
} probe_cookie;

probe_cookie xcb_map_window(void* connection, uint32_t window) {
    static int done;
    static probe_cookie (*real)(void*, uint32_t);
    if (!real) real = (probe_cookie(*)(void*, uint32_t))Next("xcb_map_window");
    Note("map", &done);
    return real(connection, window);
}
