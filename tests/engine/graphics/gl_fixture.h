// The engine started on the OpenGL device under a display: a fresh engine with
// a 640 × 480 window, 32-bit textures, message boxes swallowed, the device and
// the families up; and the back buffer read back as 0xAARRGGBB words.
#pragma once

#include "engine/core/angle.h"
#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/window.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "win32/msgbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class GlDeviceTest : public testing::Test {
protected:
    explicit GlDeviceTest(std::string appName) : appName_(std::move(appName)) {}

    void SetUp() override {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        ResetEngineState();
        ResetGraphicsState();
        SetMessageBoxSink([](HWND, const char*, const char*, UINT) { return 1; });
        InitAngleTables();
        SetAppName(appName_.c_str());
        SetScreenSize(640, 480);
        SetWindowed(1);
        Enable32BitTextures();
        RegisterGraphicsParts();
        ASSERT_EQ(1, CreateMainWindow());
        ASSERT_EQ(1, InitGraphics());
        InitializeAllFamilies();
    }
    void TearDown() override {
        DestroyAllFamilies();
        ReleaseGraphics();
        SetMessageBoxSink(nullptr);
        ResetGraphicsState();
        ResetEngineState();
    }

    // The back buffer as 0xAARRGGBB words, row by row.
    std::vector<uint32_t> ReadBack() {
        std::vector<uint32_t> px(640 * 480);
        IDirect3DSurface8* back = nullptr;
        if (!GetBackBufferSurface(&back)) return px;
        D3DLOCKED_RECT lr{};
        if (SUCCEEDED(back->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < 480; ++y)
                std::memcpy(&px[y * 640], static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, 640 * 4);
            back->UnlockRect();
        }
        back->Release();
        return px;
    }

private:
    std::string appName_;
};
