/* Preloaded into a program under measurement: notes the monotonic time of the
 * first presented frame (SDL_GL_SwapWindow) and of the first window mapped
 * (xcb_map_window) in the file named by KORVEL_BENCH_PROBE, then passes every
 * call on unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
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

void SDL_GL_SwapWindow(void* window) {
    static int done;
    static void (*real)(void*);
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    Note("present", &done);
    real(window);
}

typedef struct {
    unsigned int sequence;
} probe_cookie;

probe_cookie xcb_map_window(void* connection, uint32_t window) {
    static int done;
    static probe_cookie (*real)(void*, uint32_t);
    if (!real) real = (probe_cookie(*)(void*, uint32_t))dlsym(RTLD_NEXT, "xcb_map_window");
    Note("map", &done);
    return real(connection, window);
}
