#include "engine/core/angle.h"
#include "engine/core/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class MatrixTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InitAngleTables(); }
};

using M3 = double[3][3];

void Mul(const M3 a, const M3 b, M3 out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// Column-vector rotations about the axes by an angle in 16-bit units.
void RotX(int a, M3 m) {
    double t = a * 2 * M_PI / 65536, c = std::cos(t), s = std::sin(t);
    const M3 r = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    std::memcpy(m, r, sizeof r);
}
void RotY(int a, M3 m) {
    double t = a * 2 * M_PI / 65536, c = std::cos(t), s = std::sin(t);
    const M3 r = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    std::memcpy(m, r, sizeof r);
}
void RotZ(int a, M3 m) {
    double t = a * 2 * M_PI / 65536, c = std::cos(t), s = std::sin(t);
    const M3 r = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    std::memcpy(m, r, sizeof r);
}

} // namespace

TEST_F(MatrixTest, SetRotationIsRzRyRxOfTheEvenedAnglesInColumnForm) {
    // The quaternion qZ*qY*qX, turned into a matrix the engine's way, equals
    // the column-vector product Rz * Ry * Rx; used with row vectors it applies
    // the inverse rotation.
    struct Case {
        int x, y, z;
    } cases[] = {{0, 0, 0},          {0x4000, 0, 0},        {0, 0x4000, 0},         {0, 0, 0x4000},
                 {1000, 2000, 3000}, {-12345, 0x8000, 777}, {65535, -65535, 40000}, {3, 5, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        CMatrix m;
        m.SetRotation(c.x, c.y, c.z);
        M3 rx, ry, rz, t, r;
        RotX(c.x / 2 * 2, rx);
        RotY(c.y / 2 * 2, ry);
        RotZ(c.z / 2 * 2, rz);
        Mul(rz, ry, t);
        Mul(t, rx, r);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m.Get(i + 1, j + 1), r[i][j], 2e-4) << i << j;
            EXPECT_EQ(m.Get(i + 1, 4), 0.0f);
            EXPECT_EQ(m.Get(4, i + 1), 0.0f);
        }
        EXPECT_EQ(m.Get(4, 4), 1.0f);
    }
}

TEST_F(MatrixTest, OddAnglesOfOneHalveToZeroAndGiveTheIdentity) {
    CMatrix m, id;
    m.SetRotation(1, 1, 1);
    id.SetIdentity();
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            EXPECT_FLOAT_EQ(m.Get(i, j), id.Get(i, j));
}

TEST_F(MatrixTest, AxisRotationsMoveRowVectorsTheDirect3DWay) {
    CMatrix m;
    m.SetRotationZ(0x4000);
    CVector3 v(1, 0, 0);
    v.TransformCoord(m);
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_FLOAT_EQ(v.y, 1);
    m.SetRotationX(0x4000);
    v.Set(0, 1, 0).TransformNormal(m);
    EXPECT_FLOAT_EQ(v.z, 1);
    m.SetRotationY(0x4000);
    v.Set(0, 0, 1).TransformNormal(m);
    EXPECT_FLOAT_EQ(v.x, 1);
}

TEST_F(MatrixTest, ProductInverseTransposeAndCopies) {
    CMatrix r, s, t, m;
    r.SetRotation(1000, 2000, 3000);
    s.SetScaling(2, 3, 4);
    t.SetTranslation(5, 6, 7);
    m.SetProduct(r, s);
    m.Multiply(t);
    CMatrix inv;
    inv.SetInverse(m);
    CMatrix p;
    p.SetProduct(m, inv);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            EXPECT_NEAR(p.Get(i, j), i == j ? 1 : 0, 1e-5);

    CVector3 v(1, 2, 3), w;
    w.SetTransformCoord(v, t);
    EXPECT_FLOAT_EQ(w.x, 6);
    EXPECT_FLOAT_EQ(w.z, 10);
    w.SetTransformNormal(v, t); // no translation for normals
    EXPECT_FLOAT_EQ(w.x, 1);

    CMatrix tr;
    tr.SetTranspose(t);
    EXPECT_FLOAT_EQ(tr.Get(1, 4), 5);
    tr.Transpose();
    EXPECT_FLOAT_EQ(tr.Get(4, 1), 5);

    // A singular matrix leaves the target as it was.
    CMatrix zero, target;
    zero.SetScaling(0, 1, 1);
    target.SetIdentity();
    target.SetInverse(zero);
    EXPECT_FLOAT_EQ(target.Get(1, 1), 1);

    CMatrix copy(t);
    EXPECT_NE(copy.GetMatrix(), t.GetMatrix());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.GetMatrix()) % 16, 0u);
    copy.Set(4, 1, 99);
    EXPECT_FLOAT_EQ(t.Get(4, 1), 5);
}

TEST_F(MatrixTest, VectorOperations) {
    CVector3 a(1, 0, 0), b(0, 1, 0), c;
    c.SetCross(a, b);
    EXPECT_FLOAT_EQ(c.z, 1);
    EXPECT_FLOAT_EQ(a.Dot(b), 0);
    CVector3 v(3, 4, 0);
    EXPECT_FLOAT_EQ(v.LengthSq(), 25);
    EXPECT_FLOAT_EQ(v.Length(), 5);
    v.Normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    CVector3 zero;
    zero.Normalize();
    EXPECT_EQ(zero.x, 0.0f);

    CVector3* d1 = a.Difference(b);
    CVector3* d2 = b.Difference(a);
    EXPECT_EQ(d1, d2); // one shared result
    EXPECT_FLOAT_EQ(d1->x, -1);
    EXPECT_FLOAT_EQ(d1->y, 1);
}
