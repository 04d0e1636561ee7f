// Graphics started on the headless device: a fresh engine with a 640 × 480
// window setting, message boxes caught, and the device behind GetDevice()
// reachable as a record device.
#pragma once

#include "d3d8/record/record_device.h"
#include "engine/core/angle.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/window.h"
#include "engine/graphics/geometry.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "win32/modules.h"
#include "win32/msgbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graphicstest {

inline std::vector<std::string> g_boxes;

class GraphicsTest : public testing::Test {
protected:
    void SetUp() override {
        ResetEngineState();
        ResetGraphicsState();
        d3d8record::ResetSettings();
        g_boxes.clear();
        SetMessageBoxSink([](HWND, const char* text, const char* caption, UINT) {
            g_boxes.push_back(std::string(caption) + "|" + text);
            return 1;
        });
        InitAngleTables();
        SetScreenSize(640, 480);
        SetWindowed(1);
        RegisterGraphicsParts();
        SetAppName("graphics test");
        ASSERT_EQ(1, CreateMainWindow());
    }
    void TearDown() override {
        if (started_) Stop();
        SetMessageBoxSink(nullptr);
        d3d8record::ResetSettings();
        ResetGraphicsState();
        ResetEngineState();
    }
    // Device start-up and the families, as the engine's start does.
    int Start() {
        int ok = InitGraphics();
        if (ok) {
            InitializeAllFamilies();
            started_ = true;
        }
        return ok;
    }
    void Stop() {
        DestroyAllFamilies();
        ReleaseGraphics();
        started_ = false;
    }
    d3d8record::RecordDevice* Rec() { return d3d8record::AsRecordDevice(GetDevice()); }

    bool started_ = false;
};

} // namespace graphicstest
