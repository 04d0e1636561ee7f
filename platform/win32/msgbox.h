// Message boxes. Texts and captions are CP932.
//
// The box is a window of its own on the X display, drawn with the program's
// own text layer (the Japanese face the game writes with), in this process:
// no helper process shares the program's locks or outlives it (platform/gdi,
// msgbox*). Its caption and text also go to stderr (UTF-8), whether or not a
// display shows it. The box is never larger than the screen and stands wholly
// on it: a text of more lines than fit shows its first lines. A box without
// an owner stays above the other windows. The caller waits until a button
// answers; SIGTERM or SIGINT while a box is opened (however long its display
// takes to answer) or up closes it and then ends the program as they would
// have without it, and one that came before it while the program's windows
// were up (win32/end_signals.h) shows no box at all. A box that cannot be
// shown answers as its close would (OK, Cancel, No).
// Tests replace the sink to see what would have been shown.
#pragma once

#include "win32/base_types.h"

#include <functional>

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONHAND = MB_ICONERROR;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Receives every message box instead of the screen; returns the button id.
using MessageBoxSink = std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;
// Installs a sink (an empty one restores the screen); returns the previous one.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);
