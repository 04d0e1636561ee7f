#include "engine/scene/camera.h"

#include "engine/core/angle.h"
#include "engine/graphics/geometry.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"

#include <cmath>
#include <cstring>

namespace {

struct CurrentCamera {
    CMatrix view, projection, viewProjection;
    CVector3 eye;
    CVector3 corners[8];
    D3DXPLANE planes[6];
};

CurrentCamera& Current() {
    static CurrentCamera c;
    return c;
}

D3DMATRIX ToD3D(const CMatrix& m) {
    D3DMATRIX d;
    std::memcpy(&d, m.GetMatrix(), sizeof d);
    return d;
}

// After a device reset the device transforms come back from the current camera.
void RestoreTransforms() {
    if (!GetDevice()) return;
    D3DMATRIX v = ToD3D(Current().view), p = ToD3D(Current().projection);
    GetDevice()->SetTransform(D3DTS_VIEW, &v);
    GetDevice()->SetTransform(D3DTS_PROJECTION, &p);
}

void UpVectorFor(const CVector3& f, CVector3* u) {
    if (f.x == 0 && f.z == 0 && (f.y == 1.0f || f.y == -1.0f)) u->Set(0, 0, -f.y);
}

} // namespace

CCamera::CCamera() {
    projection.SetIdentity();
    view.SetIdentity();
    viewProjection.SetIdentity();
    ResetTransform();
    GetFamilyList(FAMILY_CAMERA).PushBack(this);
}

CCamera* CreateCamera() {
    SetCameraRestoreHook(RestoreTransforms);
    return new CCamera();
}

void CCamera::SetPerspective(float fov, float nearZ, float farZ, float aspect) {
    if (aspect == 0) {
        RECT vp;
        GetViewportRect(&vp);
        float h = static_cast<float>(vp.bottom - vp.top);
        aspect = h != 0 ? static_cast<float>(vp.right - vp.left) / h : 1.0f;
    }
    fNear = nearZ, fFar = farZ, fAspect = aspect;
    fFov = fov * 6.2831855f * 0.0027777778f;
    float c = std::cos(fFov / 2) / std::sin(fFov / 2);
    float q = farZ / (farZ - nearZ);
    float m[16] = {};
    m[0] = c / aspect;
    m[5] = c;
    m[10] = q;
    m[11] = 1;
    m[14] = -q * nearZ;
    projection.SetFromArray(m);
}

void CCamera::SetOrtho(float width, float height, float nearZ, float farZ) {
    D3DXMATRIX m;
    D3DXMatrixOrthoLH(&m, width, height, nearZ, farZ);
    projection.SetFromArray(&m._11);
    fNear = nearZ, fFar = farZ, fFov = 1.0f;
    fAspect = height != 0 ? width / height : 1.0f;
}

void CCamera::GetViewProjection(CMatrix* out) {
    if (out) *out = viewProjection;
}
void CCamera::GetView(CMatrix* out) {
    if (out) *out = view;
}
void CCamera::GetProjection(CMatrix* out) {
    if (out) *out = projection;
}

void CCamera::ResetTransform() {
    front.Set(0, 0, 1);
    up.Set(0, 1, 0);
    right.Set(1, 0, 0);
    position.Set(0, 0, 0);
}

void CCamera::UpdateMatrix() {
    right.Normalize();
    up.Normalize();
    front.Normalize();
    float m[16] = {right.x,
                   up.x,
                   front.x,
                   0,
                   right.y,
                   up.y,
                   front.y,
                   0,
                   right.z,
                   up.z,
                   front.z,
                   0,
                   -right.Dot(position),
                   -up.Dot(position),
                   -front.Dot(position),
                   1};
    view.SetFromArray(m);
    viewProjection.SetProduct(view, projection);
}

void CCamera::Rotate(const CMatrix& r) {
    CMatrix f;
    float m[16] = {right.x, right.y, right.z, 0, up.x, up.y, up.z, 0,
                   front.x, front.y, front.z, 0, 0,    0,    0,    1};
    f.SetFromArray(m);
    CMatrix n;
    n.SetProduct(r, f);
    right.Set(n.Get(1, 1), n.Get(1, 2), n.Get(1, 3));
    up.Set(n.Get(2, 1), n.Get(2, 2), n.Get(2, 3));
    front.Set(n.Get(3, 1), n.Get(3, 2), n.Get(3, 3));
}

void CCamera::RotateX(int angle) {
    CMatrix r;
    r.SetRotationX(angle);
    Rotate(r);
}
void CCamera::RotateY(int angle) {
    CMatrix r;
    r.SetRotationY(angle);
    Rotate(r);
}
void CCamera::RotateZ(int angle) {
    CMatrix r;
    r.SetRotationZ(angle);
    Rotate(r);
}

void CCamera::Translate(float dx, float dy, float dz) {
    position.Set(position.x + dx, position.y + dy, position.z + dz);
}

void CCamera::LookAt(const CVector3* eye, const CVector3* target, const CVector3* upVector) {
    if (!eye || !target) return;
    CVector3 u = upVector ? *upVector : CVector3(0, 1, 0);
    CVector3 f(target->x - eye->x, target->y - eye->y, target->z - eye->z);
    f.Normalize();
    UpVectorFor(f, &u);
    CVector3 r;
    r.SetCross(f, u);
    r.Normalize();
    r.Set(-r.x, -r.y, -r.z);
    u.SetCross(f, r);
    u.Normalize();
    front = f, up = u, right = r, position = *eye;
}

void CCamera::SetFromLight(int light) {
    const LightSlot* slot = GetLightSlot(light);
    if (!slot) return;
    position.Set(slot->Position.x, slot->Position.y, slot->Position.z);
    CVector3 f(slot->Direction.x, slot->Direction.y, slot->Direction.z);
    f.Normalize();
    CVector3 u(0, 1, 0);
    UpVectorFor(f, &u);
    CVector3 r;
    r.SetCross(f, u);
    r.Normalize();
    u.SetCross(f, r);
    u.Normalize();
    front = f, up = u, right = r;
}

void CCamera::SetFromModel(CModel* model) {
    if (!model) return;
    model->GetPosition(&position);
    model->GetFront(&front);
    model->GetRight(&right);
    model->GetUp(&up);
}

void CCamera::SetView(const CMatrix* m) {
    if (!m) return;
    view = *m;
    viewProjection.SetProduct(view, projection);
}

void CCamera::Apply() {
    if (GetDevice()) {
        D3DMATRIX v = ToD3D(view), p = ToD3D(projection);
        GetDevice()->SetTransform(D3DTS_VIEW, &v);
        GetDevice()->SetTransform(D3DTS_PROJECTION, &p);
    }
    CurrentCamera& c = Current();
    c.view = view;
    c.projection = projection;
    c.viewProjection = viewProjection;
    c.eye = position;
    SetUnprojectViewProjection(&viewProjection);
    D3DXMATRIX vp, inv;
    std::memcpy(&vp.m[0][0], viewProjection.GetMatrix(), sizeof(float) * 16);
    D3DXMatrixIdentity(&inv);
    D3DXMatrixInverse(&inv, nullptr, &vp);
    static const float kNdc[8][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                     {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
    D3DXVECTOR3 p[8];
    for (int i = 0; i < 8; ++i) {
        D3DXVECTOR3 in(kNdc[i][0], kNdc[i][1], kNdc[i][2]);
        D3DXVec3TransformCoord(&p[i], &in, &inv);
        c.corners[i].Set(p[i].x, p[i].y, p[i].z);
    }
    static const int kPlanes[6][3] = {{0, 1, 2}, {6, 7, 5}, {2, 6, 4}, {7, 3, 5}, {2, 3, 6}, {1, 0, 4}};
    for (int j = 0; j < 6; ++j)
        D3DXPlaneFromPoints(&c.planes[j], &p[kPlanes[j][0]], &p[kPlanes[j][1]], &p[kPlanes[j][2]]);
}

void GetCurrentViewProjection(CMatrix* out) {
    if (out) *out = Current().viewProjection;
}
void GetCurrentView(CMatrix* out) {
    if (out) *out = Current().view;
}
void GetCurrentProjection(CMatrix* out) {
    if (out) *out = Current().projection;
}
void GetCurrentEye(CVector3* out) {
    if (out) *out = Current().eye;
}
void GetCurrentFrustum(CVector3 corners[8], D3DXPLANE planes[6]) {
    for (int i = 0; i < 8; ++i)
        corners[i] = Current().corners[i];
    for (int j = 0; j < 6; ++j)
        planes[j] = Current().planes[j];
}

bool IsBoxInFrustum(const CVector3 corners[8], const D3DXPLANE planes[6]) {
    int r = TestBoxes(corners, planes, Current().corners, Current().planes);
    return r == 0 || r == 2;
}
