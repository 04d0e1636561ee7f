// The first OpenGL window of a run loads the GL driver (with a software
// rasterizer, its whole compiler: tens of milliseconds of relocations) and the
// driver sets up its shader compiler. The preload does that work on a thread of
// its own while the video subsystem starts, on a display of its own that needs
// no window (EGL, surfaceless), so the window's context finds it done. Nothing
// depends on it: wherever it cannot run it does nothing. A run that exits
// from its main thread without finishing it still waits for its thread before
// the driver's libraries clean up.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace win32gl {

// The vertex and fragment texts of one program.
using ProgramText = std::pair<std::string, std::string>;

// The programs the warm-up compiles and links (its colour output bound to
// location 0 as the program's own are), in place of a small one of its own:
// the driver's shader cache then holds them when the window's context asks
// for the same. Called before StartPreload.
void SetWarmUpPrograms(std::vector<ProgramText> programs);

// Starts the preload once per run, unless the video driver shows no windows.
void StartPreload();
// Lets the preload's display and context go: at once when its work is done,
// otherwise its thread skips what is left of its warm-up (the driver's load
// too, when not begun yet) and does it then; nobody waits for it. Called once
// the program's own context has compiled (what the compiler sets up on first
// use is kept for the process while any context holds it). Safe to call when
// none was started, and more than once.
void EndPreload();
// Waits for the preload's thread, then ends it. Called before the program
// ends: the compiler's globals are torn down at exit in the reverse order of
// their making, many of them after the preload began, and its thread must not
// be inside them then.
void FinishPreload();
// Whether a preload was started and has not been ended (for tests).
bool PreloadRunning();

// Mesa's software rasterisers allocate buffers in ordinary memory (the
// uniform upload buffers among them, renewed a megabyte at a time while
// frames run) and zero them, freeing the old ones. The allocator would hand
// such blocks back to the system and map fresh pages for the next, each page
// a fault in the middle of a frame; from this call on it keeps them instead.
// It also grows the calling thread's heap by 64 MB, faulted in on a thread of
// its own and left free, for the storage the rasteriser allocates later (a
// stage's textures) to take without faulting page by page.
// Called by the program's start once its GL context is current, before the
// first frame, on the thread that draws; returns whether that context is a
// software rasteriser's (and the allocator now keeps freed memory). Without a
// current context it does nothing.
bool KeepFreedMemoryOnSoftwareGl();

} // namespace win32gl
