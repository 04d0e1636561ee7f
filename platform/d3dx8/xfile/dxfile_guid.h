// The GUID record that identifies .x templates and objects.
#pragma once

#include "win32/base_types.h"

#include <cstring>

#ifndef GUID_DEFINED
#define GUID_DEFINED
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
#endif

using REFGUID = const GUID&;
using REFIID = const GUID&;
using IID = GUID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
