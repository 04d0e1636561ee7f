// Camera matrices, frames and the published current camera.
#include "tests/engine/graphics/graphics_fixture.h"

#include "engine/model/model.h"
#include "engine/scene/camera.h"

#include <cmath>

using graphicstest::GraphicsTest;

namespace {

class CameraTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // The device must be up before a camera is created.
        ASSERT_EQ(1, Start());
        camera = CreateCamera();
    }
    void TearDown() override {
        camera->Release();
        GraphicsTest::TearDown();
    }
    CCamera* camera = nullptr;
};

TEST_F(CameraTest, TheGamesStartCamera) {
    // With a 30 degree field and last argument 0 the aspect comes out as 4/3: cot(15°) =
    // 3.7320508, and 3.7320508 / (4/3) = 2.7990381.
    camera->SetPerspective(30, 1.0f, 1000.0f, 0);
    camera->ResetTransform();
    camera->Translate(0, 0, -30);
    camera->UpdateMatrix();
    camera->Apply();
    EXPECT_NEAR(4.0f / 3.0f, camera->fAspect, 1e-6);
    EXPECT_NEAR(2.7990381f, camera->projection.Get(1, 1), 1e-5);
    EXPECT_NEAR(3.7320508f, camera->projection.Get(2, 2), 1e-5);
    // Row 3 column 3 is far / (far - near) = 1000/999, and row 4 column 3 is -near·far / (far -
    // near) = -1000/999.
    EXPECT_NEAR(1000.0f / 999.0f, camera->projection.Get(3, 3), 1e-6);
    EXPECT_FLOAT_EQ(1.0f, camera->projection.Get(3, 4));
    EXPECT_NEAR(-1000.0f / 999.0f, camera->projection.Get(4, 3), 1e-6);
    // Translating the eye to z = -30 puts +30 in the view translation.
    EXPECT_FLOAT_EQ(30.0f, camera->view.Get(4, 3));
    D3DMATRIX view{};
    GetDevice()->GetTransform(D3DTS_VIEW, &view);
    EXPECT_FLOAT_EQ(30.0f, view._43);
    CVector3 eye;
    GetCurrentEye(&eye);
    EXPECT_FLOAT_EQ(-30.0f, eye.z);
}

TEST_F(CameraTest, NothingReachesTheDeviceBeforeUpdateAndApply) {
    camera->SetPerspective(30, 1.0f, 1000.0f, 0);
    // Translate comes after UpdateMatrix, and Apply sends only the matrix from the last update, so
    // the view translation stays 0.
    camera->UpdateMatrix();
    camera->Apply();
    camera->Translate(0, 0, -30);
    camera->Apply();
    D3DMATRIX view{};
    GetDevice()->GetTransform(D3DTS_VIEW, &view);
    EXPECT_FLOAT_EQ(0.0f, view._43);
}

TEST_F(CameraTest, LookAtStraightUpOrDown) {
    struct Case {
        CVector3 target;
        CVector3 up;
    };
    // Straight down, straight up, and just off vertical.
    const Case cases[] = {{CVector3(0, -5, 0), CVector3(0, 0, 1)},
                          {CVector3(0, 5, 0), CVector3(0, 0, -1)},
                          {CVector3(0.001f, 5, 0), CVector3(0, 1, 0)}};
    for (const Case& c : cases) {
        CVector3 eye(0, 0, 0);
        camera->LookAt(&eye, &c.target, nullptr);
        if (c.target.x == 0) {
            EXPECT_NEAR(c.up.x, camera->up.x, 1e-5);
            EXPECT_NEAR(c.up.y, camera->up.y, 1e-5);
            EXPECT_NEAR(c.up.z, camera->up.z, 1e-5);
        } else {
            // Off the vertical the given (default) up vector is used: the
            // right axis comes from it and is horizontal.
            EXPECT_NEAR(0.0f, camera->right.y, 1e-5);
        }
    }
    // Looking along +z from the origin gives the identity frame.
    CVector3 eye(0, 0, 0), target(0, 0, 10);
    camera->LookAt(&eye, &target, nullptr);
    EXPECT_NEAR(1.0f, camera->right.x, 1e-6);
    EXPECT_NEAR(1.0f, camera->up.y, 1e-6);
    // Eye on the target leaves a zero front rather than NaN.
    camera->LookAt(&eye, &eye, nullptr);
    // Eye equal to target: the frame must stay finite.
    EXPECT_FALSE(std::isnan(camera->front.x));
}

TEST_F(CameraTest, RotationsTurnTheFrameAboutItsOwnAxes) {
    camera->ResetTransform();
    camera->RotateY(0x4000); // a quarter turn about up
    // After a quarter turn about y, right points to -z and front to +x.
    EXPECT_NEAR(-1.0f, camera->right.z, 1e-5);
    EXPECT_NEAR(1.0f, camera->front.x, 1e-5);
    camera->Translate(1, 2, 3);
    CVector3 p;
    camera->GetPosition(&p);
    // y is 2 whichever axes Translate moves along, because the turn was about y.
    EXPECT_FLOAT_EQ(2.0f, p.y);
}

TEST_F(CameraTest, OrthoAndFrustumVisibility) {
    camera->SetOrtho(640, 480, 1, 100);
    // 640 / 480 = 4/3; an orthographic camera reports a field of 1.
    EXPECT_NEAR(4.0f / 3.0f, camera->fAspect, 1e-6);
    EXPECT_FLOAT_EQ(1.0f, camera->fFov);
    camera->SetPerspective(30, 1.0f, 1000.0f, 0);
    camera->ResetTransform();
    camera->UpdateMatrix();
    camera->Apply();
    CVector3 c[8];
    D3DXPLANE p[6];
    CVector3 mn(-1, -1, 49), mx(1, 1, 51);
    // The box at z 49..51 straight ahead must pass; the same box mirrored behind the eye must
    // fail.
    BuildBoxPlanes(&mn, &mx, c, p, nullptr);
    EXPECT_TRUE(IsBoxInFrustum(c, p));
    CVector3 mn2(-1, -1, -51), mx2(1, 1, -49); // behind the eye
    BuildBoxPlanes(&mn2, &mx2, c, p, nullptr);
    EXPECT_FALSE(IsBoxInFrustum(c, p));
}

// A camera set from a model sees from the model's place along its axes: the
// model's position becomes the view origin and a point ahead of the model
// lies straight ahead of the eye.
TEST_F(CameraTest, SetFromModelLooksFromTheModel) {
    auto* model = new CModel();
    model->ResetTransform();
    // Turns of 8192 and -4096, with 0x4000 as a quarter turn.
    model->RotateY(8192); // an eighth of a turn
    model->RotateX(-4096);
    model->SetPosition(3, 4, 5);
    camera->SetFromModel(model);
    CVector3 want, got;
    struct Axis {
        void (CModel::*modelGet)(CVector3*);
        void (CCamera::*cameraGet)(CVector3*);
    };
    const Axis axes[] = {{&CModel::GetPosition, &CCamera::GetPosition},
                         {&CModel::GetFront, &CCamera::GetFront},
                         {&CModel::GetRight, &CCamera::GetRight},
                         {&CModel::GetUp, &CCamera::GetUp}};
    // Position and all three axes are copied from the model unchanged.
    for (const Axis& a : axes) {
        (model->*a.modelGet)(&want);
        (camera->*a.cameraGet)(&got);
        EXPECT_FLOAT_EQ(want.x, got.x);
        EXPECT_FLOAT_EQ(want.y, got.y);
        EXPECT_FLOAT_EQ(want.z, got.z);
    }
    camera->UpdateMatrix();
    CVector3 front, ahead, origin;
    model->GetFront(&front);
    // The model's position maps to the view origin, and a point two units along front maps to (0,
    // 0, 2).
    origin.SetTransformCoord(CVector3(3, 4, 5), camera->view);
    ahead.SetTransformCoord(CVector3(3 + 2 * front.x, 4 + 2 * front.y, 5 + 2 * front.z), camera->view);
    for (float v : {origin.x, origin.y, origin.z, ahead.x, ahead.y})
        EXPECT_NEAR(0.0f, v, 1e-5);
    EXPECT_NEAR(2.0f, ahead.z, 1e-5);
    // A null model changes nothing.
    camera->SetFromModel(nullptr);
    camera->GetPosition(&got);
    EXPECT_FLOAT_EQ(3.0f, got.x);
    model->Release();
}

TEST_F(CameraTest, ResetRestoresTheDeviceTransforms) {
    camera->SetPerspective(30, 1.0f, 1000.0f, 0);
    camera->Translate(0, 0, -30);
    camera->UpdateMatrix();
    camera->Apply();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    GetDevice()->SetTransform(D3DTS_VIEW, &identity);
    // RestoreDevice puts back the camera's view after it was overwritten with identity, so _43 is
    // 30 again.
    RestoreDevice(1);
    D3DMATRIX view{};
    GetDevice()->GetTransform(D3DTS_VIEW, &view);
    EXPECT_FLOAT_EQ(30.0f, view._43);
}

} // namespace
