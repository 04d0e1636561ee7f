// The engine's 4x4 matrix (Direct3D layout: row vectors, row 4 = translation,
// 1-based element access) and 3-float vector.
#pragma once

class CMatrix {
public:
    CMatrix() = default;
    CMatrix(const CMatrix& other) { Copy(other); }
    CMatrix& operator=(const CMatrix& other) {
        Copy(other);
        return *this;
    }

    float* GetMatrix() { return m_; }
    const float* GetMatrix() const { return m_; }
    float Get(int row, int column) const { return m_[(row - 1) * 4 + (column - 1)]; }
    void Set(int row, int column, float value) { m_[(row - 1) * 4 + (column - 1)] = value; }
    void SetFromArray(const float values[16]);
    void Copy(const CMatrix& other);
    void SetIdentity();
    void SetTranspose(const CMatrix& other);
    void Transpose();
    // Leaves the matrix unchanged when the other one cannot be inverted.
    void SetInverse(const CMatrix& other);
    void Invert();
    void SetProduct(const CMatrix& a, const CMatrix& b);
    void Multiply(const CMatrix& b);
    void SetRotationX(int angle);
    void SetRotationY(int angle);
    void SetRotationZ(int angle);
    void SetRotation(int angleX, int angleY, int angleZ);
    void SetFromQuaternion(const float q[4]);
    void SetScaling(float sx, float sy, float sz);
    void SetTranslation(float tx, float ty, float tz);

private:
    // 16-byte aligned, as the vector units and the device expect; every copy
    // has its own storage.
    alignas(16) float m_[16];
};

class CVector3 {
public:
    float x = 0, y = 0, z = 0;

    CVector3() = default;
    CVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    CVector3& Set(float x_, float y_, float z_);
    CVector3& Copy(const CVector3& v);
    CVector3& Assign(const CVector3& v) { return Copy(v); }
    float LengthSq() const;
    float Length() const;
    float Dot(const CVector3& v) const;
    void SetCross(const CVector3& a, const CVector3& b);
    // A zero vector stays as it is.
    void Normalize();
    void SetTransformNormal(const CVector3& v, const CMatrix& m);
    void SetTransformCoord(const CVector3& v, const CMatrix& m); // no division by w
    void TransformNormal(const CMatrix& m);
    void TransformCoord(const CMatrix& m);
    // this - v, in one static vector that every call overwrites.
    CVector3* Difference(const CVector3& v) const;
};
