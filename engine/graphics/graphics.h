// The engine's one Direct3D device: start-up (runtime, formats, device level,
// present parameters), recovery after a lost device or a window/full-screen
// switch, release, and the format and error helpers the log uses.
#pragma once

#include "d3d8/d3d8.h"
#include "win32/modules.h"

int InitGraphics();
void ReleaseGraphics();
void RestoreDevice(int bForce);

D3DFORMAT GetNormalTextureFormat();
D3DFORMAT GetAlphaTextureFormat();
int GetBytesPerPixel(D3DFORMAT format);
// The format's name in a static buffer (also copied to `copy` when given); an
// unknown value leaves the previous name there.
const char* GetFormatName(D3DFORMAT format, char* copy = nullptr);
// The description of a Direct3D / D3DX result, for the log (UTF-8).
const char* GetErrorText(HRESULT hr);
int IsSoftwareVertexProcessing();
int GetSkinMatrixCount();
int GetMaxTextureWidth();
int GetMaxTextureHeight();
D3DFORMAT GetBackBufferFormat();
int GetFreeTextureMemoryMB();
// The device level the start-up settled on (0 pure .. 3 reference).
int GetDeviceLevel();

// Fills in the program's engine part table (graphics start, release and
// recovery).
void RegisterGraphicsEntries();
// That, and the device module "D3D8.DLL" with the Direct3DCreate8 of the back
// end the program links (inline, so the reference is the program's own and
// the linker looks for it in the back end named after this library).
inline void RegisterGraphicsParts() {
    RegisterGraphicsEntries();
    RegisterBuiltinModule("D3D8.DLL", "Direct3DCreate8", reinterpret_cast<FARPROC>(&Direct3DCreate8));
}

// The camera family restores the device transforms after a reset; it hands
// its routine in here (the graphics part knows no camera).
void SetCameraRestoreHook(void (*hook)());

// Back to the state at program start (tests that start graphics repeatedly).
void ResetGraphicsState();
