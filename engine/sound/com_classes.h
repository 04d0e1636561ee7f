// The little of COM's object creation that the audio parts use: a table of the
// classes this program has built in. There is no COM runtime and no registry;
// each part registers the classes it links, and a class that is not in the
// table is missing, exactly as an unregistered one would be.
#pragma once

#include "dsound/com_types.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

using ComClassCreator = HRESULT (*)(REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid, LPVOID* ppv);

// Adds or replaces a class; a null creator removes it.
void RegisterComClass(REFCLSID rclsid, ComClassCreator creator);

// REGDB_E_CLASSNOTREG for a class not in the table; otherwise what its creator answers.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
