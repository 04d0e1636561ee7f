// The camera: a left-handed perspective or orthographic projection and a view
// from a frame (front, up, right) and a position. Apply makes it current: the
// device transforms, and the view, projection, eye and frustum the model
// renderer reads.
#pragma once

#include "d3dx8/d3dx8math.h"
#include "engine/core/matrix.h"
#include "engine/core/object.h"

class CModel;

class CCamera : public CZelkObject {
public:
    CCamera();

    virtual void SetPerspective(float fovDegrees, float nearZ, float farZ, float aspect);
    virtual void SetOrtho(float width, float height, float nearZ, float farZ);
    virtual void GetViewProjection(CMatrix* out);
    virtual void GetView(CMatrix* out);
    virtual void GetProjection(CMatrix* out);
    virtual void ResetTransform();
    virtual void UpdateMatrix();
    virtual void Yaw(int angle) { RotateY(angle); }
    virtual void Pitch(int angle) { RotateX(angle); }
    virtual void Roll(int angle) { RotateZ(angle); }
    virtual void RotateX(int angle);
    virtual void RotateY(int angle);
    virtual void RotateZ(int angle);
    virtual void Translate(float dx, float dy, float dz);
    virtual void LookAt(const CVector3* eye, const CVector3* target, const CVector3* up);
    virtual void SetFromLight(int light);
    // Takes the model's position and axes (its getters); a null model does nothing.
    virtual void SetFromModel(CModel* model);
    virtual void GetFront(CVector3* out) { *out = front; }
    virtual void GetUp(CVector3* out) { *out = up; }
    virtual void GetRight(CVector3* out) { *out = right; }
    virtual void GetPosition(CVector3* out) { *out = position; }
    virtual void SetView(const CMatrix* m);
    virtual void Apply();

    CMatrix projection, view, viewProjection;
    CVector3 front, up, right, position;
    float fNear = 0, fFar = 0, fAspect = 0, fFov = 0;

private:
    void Rotate(const CMatrix& r);
};

CCamera* CreateCamera();
void GetCurrentViewProjection(CMatrix* out);
void GetCurrentView(CMatrix* out);
void GetCurrentProjection(CMatrix* out);
void GetCurrentEye(CVector3* out);
// The current frustum's eight corners and six planes.
void GetCurrentFrustum(CVector3 corners[8], D3DXPLANE planes[6]);
bool IsBoxInFrustum(const CVector3 corners[8], const D3DXPLANE planes[6]);
