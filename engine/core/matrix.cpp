#include "engine/core/matrix.h"

#include "engine/core/angle.h"

#include <cmath>
#include <cstring>

void CMatrix::SetFromArray(const float values[16]) {
    std::memcpy(m_, values, sizeof m_);
}

void CMatrix::Copy(const CMatrix& other) {
    if (&other != this) std::memcpy(m_, other.m_, sizeof m_);
}

void CMatrix::SetIdentity() {
    std::memset(m_, 0, sizeof m_);
    m_[0] = m_[5] = m_[10] = m_[15] = 1.0f;
}

void CMatrix::SetTranspose(const CMatrix& other) {
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[c * 4 + r] = other.m_[r * 4 + c];
    std::memcpy(m_, t, sizeof m_);
}

void CMatrix::Transpose() {
    SetTranspose(*this);
}

void CMatrix::SetInverse(const CMatrix& other) {
    const float* a = other.m_;
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0 || !std::isfinite(det)) return;
    for (int i = 0; i < 16; ++i)
        m_[i] = static_cast<float>(inv[i] / det);
}

void CMatrix::Invert() {
    SetInverse(CMatrix(*this));
}

void CMatrix::SetProduct(const CMatrix& a, const CMatrix& b) {
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[r * 4 + c] = a.m_[r * 4 + 0] * b.m_[0 * 4 + c] + a.m_[r * 4 + 1] * b.m_[1 * 4 + c] +
                           a.m_[r * 4 + 2] * b.m_[2 * 4 + c] + a.m_[r * 4 + 3] * b.m_[3 * 4 + c];
    std::memcpy(m_, t, sizeof m_);
}

void CMatrix::Multiply(const CMatrix& b) {
    SetProduct(CMatrix(*this), b);
}

void CMatrix::SetRotationX(int angle) {
    float c = CosAngle(angle), s = SinAngle(angle);
    const float v[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
    SetFromArray(v);
}

void CMatrix::SetRotationY(int angle) {
    float c = CosAngle(angle), s = SinAngle(angle);
    const float v[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    SetFromArray(v);
}

void CMatrix::SetRotationZ(int angle) {
    float c = CosAngle(angle), s = SinAngle(angle);
    const float v[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SetFromArray(v);
}

void CMatrix::SetRotation(int angleX, int angleY, int angleZ) {
    int hx = angleX / 2, hy = angleY / 2, hz = angleZ / 2;
    double sX = SinAngle(hx), cX = CosAngle(hx);
    double sY = SinAngle(hy), cY = CosAngle(hy);
    double sZ = SinAngle(hz), cZ = CosAngle(hz);
    float q[4];
    q[0] = static_cast<float>(cZ * cY * sX - sZ * sY * cX);
    q[1] = static_cast<float>(cX * cZ * sY + sX * cY * sZ);
    q[2] = static_cast<float>(cX * cY * sZ - sX * cZ * sY);
    q[3] = static_cast<float>(sX * sZ * sY + cZ * cY * cX);
    SetFromQuaternion(q);
}

void CMatrix::SetFromQuaternion(const float q[4]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    const float v[16] = {1 - 2 * (y * y + z * z),
                         2 * (x * y - z * w),
                         2 * (y * w + x * z),
                         0,
                         2 * (x * y + z * w),
                         1 - 2 * (x * x + z * z),
                         2 * (y * z - x * w),
                         0,
                         2 * (x * z - y * w),
                         2 * (x * w + y * z),
                         1 - 2 * (x * x + y * y),
                         0,
                         0,
                         0,
                         0,
                         1};
    SetFromArray(v);
}

void CMatrix::SetScaling(float sx, float sy, float sz) {
    std::memset(m_, 0, sizeof m_);
    m_[0] = sx;
    m_[5] = sy;
    m_[10] = sz;
    m_[15] = 1.0f;
}

void CMatrix::SetTranslation(float tx, float ty, float tz) {
    SetIdentity();
    m_[12] = tx;
    m_[13] = ty;
    m_[14] = tz;
}

CVector3& CVector3::Set(float x_, float y_, float z_) {
    x = x_;
    y = y_;
    z = z_;
    return *this;
}

CVector3& CVector3::Copy(const CVector3& v) {
    x = v.x;
    y = v.y;
    z = v.z;
    return *this;
}

float CVector3::LengthSq() const {
    return x * x + y * y + z * z;
}
float CVector3::Length() const {
    return std::sqrt(LengthSq());
}
float CVector3::Dot(const CVector3& v) const {
    return x * v.x + y * v.y + z * v.z;
}

void CVector3::SetCross(const CVector3& a, const CVector3& b) {
    float cx = a.y * b.z - a.z * b.y;
    float cy = a.z * b.x - a.x * b.z;
    float cz = a.x * b.y - a.y * b.x;
    Set(cx, cy, cz);
}

void CVector3::Normalize() {
    float len = Length();
    if (len == 0.0f) return;
    float inv = 1.0f / len;
    x *= inv;
    y *= inv;
    z *= inv;
}

void CVector3::SetTransformNormal(const CVector3& v, const CMatrix& m) {
    float r[3];
    for (int i = 1; i <= 3; ++i)
        r[i - 1] = v.x * m.Get(1, i) + v.y * m.Get(2, i) + v.z * m.Get(3, i);
    Set(r[0], r[1], r[2]);
}

void CVector3::SetTransformCoord(const CVector3& v, const CMatrix& m) {
    float r[3];
    for (int i = 1; i <= 3; ++i)
        r[i - 1] = v.x * m.Get(1, i) + v.y * m.Get(2, i) + v.z * m.Get(3, i) + m.Get(4, i);
    Set(r[0], r[1], r[2]);
}

void CVector3::TransformNormal(const CMatrix& m) {
    SetTransformNormal(CVector3(*this), m);
}
void CVector3::TransformCoord(const CMatrix& m) {
    SetTransformCoord(CVector3(*this), m);
}

CVector3* CVector3::Difference(const CVector3& v) const {
    static CVector3 result;
    result.Set(x - v.x, y - v.y, z - v.z);
    return &result;
}
