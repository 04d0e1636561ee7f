// The engine log, message boxes, Shift-JIS character helpers, the text-input
// ring and the system report.
#pragma once

#include "win32/base_types.h"

#include <cstdint>

// Log path := program folder + "\" + name; deletes an old file there. The
// empty name leaves the log off (the path is then the folder itself).
int SetLogFile(const char* name);
// Appends to the log, which is opened at its first line and kept open; each
// call's text is flushed to the file before it returns, so the log is complete
// up to the last line even if the program ends abruptly, and the text of one
// call is never split by another thread's. A log file deleted or replaced
// meanwhile is not written to: the line goes to the file at the path, made
// anew when there is none. Only a regular file at the path itself is written
// to: a link there is not followed and a FIFO is not waited for (the line is
// dropped). Lines carry their own "\n". The engine's own lines are UTF-8.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* GetLogPath();

// Formats (at most 8191 bytes) and shows MessageBoxA with no owner. The
// caption and text are CP932.
void ShowMessageBox(unsigned type, const char* caption, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The CP932 form of a built-in UTF-8 text, converted once and kept for the
// whole run.
const char* SjisText(const char* utf8);

bool IsLeadByte(int byte);
int ReadCharCode(const char* text, int16_t* code);
uint16_t GetCharCode(const char* text);

void InitTextInput();
void ReleaseTextInput();
void AddTextInputChar(int character);
void DeleteLastInputChar();
int ReadTextInput(char* buffer, int length);
void ClearTextInput();
int IsTextInputOn();

void GetPhysicalMemory(unsigned* total, unsigned* available);
void LogSystemInfo();

void ResetLogState();
