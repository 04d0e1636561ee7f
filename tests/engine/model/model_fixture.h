// Graphics started on the device a test links (recording or OpenGL), with the
// model and scene families registered, a camera 30 units before the origin
// looking along +z, and light 0 shining along +z.
#pragma once

#include "engine/core/angle.h"
#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/window.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/scene/camera.h"
#include "engine/scene/scene.h"
#include "engine/texture/texture.h"
#include "win32/msgbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

class ModelDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        ResetEngineState();
        ResetGraphicsState();
        SetMessageBoxSink([](HWND, const char*, const char*, UINT) { return 1; });
        InitAngleTables();
        SetAppName("model test");
        SetScreenSize(640, 480);
        SetWindowed(1);
        Enable32BitTextures();
        RegisterGraphicsParts();
        RegisterModelFamily();
        RegisterSceneFamily();
        ASSERT_EQ(1, CreateMainWindow());
        ASSERT_EQ(1, InitGraphics());
        InitializeAllFamilies();
        camera = CreateCamera();
        camera->SetPerspective(30.0f, 1.0f, 1000.0f, 0.0f);
        camera->ResetTransform();
        camera->Translate(0, 0, -30);
        camera->UpdateMatrix();
        camera->Apply();
        CVector3 dir(0, 0, 1);
        SetLightDirection(0, &dir);
        SetLightDiffuse(0, 0.5f, 0.75f, 1.0f);
        for (int i = 1; i < 4; ++i)
            SetLightDiffuse(i, 0, 0, 0);
        SetLightAmbient(0.25f);
    }
    void TearDown() override {
        DestroyAllFamilies();
        ReleaseGraphics();
        SetMessageBoxSink(nullptr);
        ResetGraphicsState();
        ResetEngineState();
    }

    // What the game does with a model each frame, then a draw inside a frame.
    void Draw(CModel* m) {
        m->UpdateTransform(0);
        ASSERT_EQ(1, BeginRender());
        m->Render();
        EndRender();
    }

    CCamera* camera = nullptr;
};
