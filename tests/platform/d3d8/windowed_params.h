// The device the tests make most: 640 x 480, windowed in `window`, with a
// back buffer that can be read.
#pragma once

#include "d3d8/d3d8.h"

inline D3DPRESENT_PARAMETERS WindowedTestParams(HWND window) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    return pp;
}
