// D3DX maths against hand-worked values.
#include "d3dx8/d3dx8math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(D3dxMath, InverseTimesMatrixIsIdentity) {
    D3DXMATRIX cases[] = {
        D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1),
        D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
        // A perspective projection: the inverse the frustum corners come from.
        D3DXMATRIX(2.7990381f, 0, 0, 0, 0, 3.7320508f, 0, 0, 0, 0, 1.001001f, 1, 0, 0, -1.001001f, 0),
        D3DXMATRIX(1, 2, 3, 4, 0, 1, 5, 6, 7, 0, 1, 8, 9, 1, 0, 1),
    };
    for (const D3DXMATRIX& m : cases) {
        D3DXMATRIX inv, id, product;
        float det = 0;
        ASSERT_NE(nullptr, D3DXMatrixInverse(&inv, &det, &m));
        EXPECT_NE(0.0f, det);
        D3DXMatrixMultiply(&product, &m, &inv);
        ExpectNear(*D3DXMatrixIdentity(&id), product, 1e-4f);
    }
    D3DXMATRIX singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1), out = singular;
    EXPECT_EQ(nullptr, D3DXMatrixInverse(&out, nullptr, &singular));
    ExpectNear(singular, out);
}

TEST(D3dxMath, MultiplyAndTransposeFollowRowVectors) {
    D3DXMATRIX translate(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1);
    D3DXMATRIX scale(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    D3DXMATRIX both;
    D3DXMatrixMultiply(&both, &scale, &translate); // scale first, then move
    D3DXVECTOR3 p(1, 1, 1), out;
    ExpectNear(D3DXVECTOR3(12, 22, 32), *D3DXVec3TransformCoord(&out, &p, &both));
    D3DXMatrixMultiply(&both, &both, &both); // aliasing is allowed
    ExpectNear(D3DXVECTOR3(4 + 20 + 10, 4 + 40 + 20, 4 + 60 + 30), *D3DXVec3TransformCoord(&out, &p, &both));
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &translate);
    EXPECT_EQ(10.0f, t._14);
    EXPECT_EQ(0.0f, t._41);
}

TEST(D3dxMath, TransformCoordDividesByWAndNormalIgnoresTranslation) {
    D3DXMATRIX m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 5, 0, 0, 0); // w = z
    D3DXVECTOR3 v(2, 4, 2), out;
    ExpectNear(D3DXVECTOR3(3.5f, 2, 1), *D3DXVec3TransformCoord(&out, &v, &m));
    ExpectNear(D3DXVECTOR3(2, 4, 2), *D3DXVec3TransformNormal(&out, &v, &m));
    D3DXVECTOR4 w;
    D3DXVec3Transform(&w, &v, &m);
    EXPECT_EQ(2.0f, w.w);
}

TEST(D3dxMath, OrthoLeftHanded) {
    D3DXMATRIX m;
    D3DXMatrixOrthoLH(&m, 640, 480, 1, 100);
    D3DXVECTOR3 corner(320, 240, 100), out;
    ExpectNear(D3DXVECTOR3(1, 1, 1), *D3DXVec3TransformCoord(&out, &corner, &m));
    D3DXVECTOR3 nearCentre(0, 0, 1);
    ExpectNear(D3DXVECTOR3(0, 0, 0), *D3DXVec3TransformCoord(&out, &nearCentre, &m));
}

TEST(D3dxMath, QuaternionRotationAndSlerp) {
    const float s = std::sqrt(0.5f);
    D3DXQUATERNION quarterZ(0, 0, s, s), identity(0, 0, 0, 1), half;
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &quarterZ);
    D3DXVECTOR3 x(1, 0, 0), out;
    ExpectNear(D3DXVECTOR3(0, 1, 0), *D3DXVec3TransformCoord(&out, &x, &m));
    D3DXQuaternionSlerp(&half, &identity, &quarterZ, 0.5f);
    D3DXMatrixRotationQuaternion(&m, &half);
    ExpectNear(D3DXVECTOR3(s, s, 0), *D3DXVec3TransformCoord(&out, &x, &m));
    // The same rotation written with the opposite sign takes the short way too.
    D3DXQUATERNION negated(0, 0, -s, -s);
    D3DXQuaternionSlerp(&half, &identity, &negated, 0.5f);
    D3DXMatrixRotationQuaternion(&m, &half);
    ExpectNear(D3DXVECTOR3(s, s, 0), *D3DXVec3TransformCoord(&out, &x, &m));
    D3DXQuaternionSlerp(&half, &identity, &quarterZ, 0.0f);
    EXPECT_NEAR(1.0f, half.w, 1e-6f);
}

TEST(D3dxMath, PlanesFromPointsAndLineIntersections) {
    D3DXVECTOR3 a(0, 0, 2), b(3, 0, 2), c(0, 5, 2), hit;
    D3DXPLANE p;
    D3DXPlaneFromPoints(&p, &a, &b, &c);
    EXPECT_NEAR(0, p.a, 1e-6f);
    EXPECT_NEAR(0, p.b, 1e-6f);
    EXPECT_NEAR(1, p.c, 1e-6f) << "unit normal (b − a) × (c − a)";
    EXPECT_NEAR(-2, p.d, 1e-6f);
    D3DXVECTOR3 above(1, 1, 5);
    EXPECT_NEAR(3, D3DXPlaneDotCoord(&p, &above), 1e-6f);
    D3DXVECTOR3 from(1, 1, 0), to(1, 1, 1);
    ASSERT_NE(nullptr, D3DXPlaneIntersectLine(&hit, &p, &from, &to));
    ExpectNear(D3DXVECTOR3(1, 1, 2), hit); // on the line beyond the segment
    D3DXVECTOR3 side(5, 1, 0);
    EXPECT_EQ(nullptr, D3DXPlaneIntersectLine(&hit, &p, &from, &side));
}

TEST(D3dxMath, BoxBoundProbe) {
    D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
    struct {
        D3DXVECTOR3 pos, dir;
        BOOL hit;
    } cases[] = {
        {{-5, 0, 0}, {1, 0, 0}, TRUE},    {{-5, 0, 0}, {-1, 0, 0}, FALSE}, {{0, 0, 0}, {0, 0, 1}, TRUE},
        {{-5, 3, 0}, {1, 0, 0}, FALSE},   {{-5, -5, 0}, {1, 1, 0}, TRUE},  {{-5, 1, 0}, {1, 0, 0}, TRUE},
        {{-5, 0, 0}, {1, 0.1f, 0}, TRUE}, {{-5, 0, 0}, {1, 1, 0}, FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hit, D3DXBoxBoundProbe(&lo, &hi, &c.pos, &c.dir)) << c.pos.x << "," << c.pos.y;
}

TEST(D3dxMath, NormalizeLeavesZeroAlone) {
    D3DXVECTOR3 zero, out(9, 9, 9), v(3, 0, 4);
    ExpectNear(D3DXVECTOR3(0, 0, 0), *D3DXVec3Normalize(&out, &zero));
    ExpectNear(D3DXVECTOR3(0.6f, 0, 0.8f), *D3DXVec3Normalize(&out, &v));
    EXPECT_NEAR(5.0f, D3DXVec3Length(&v), 1e-6f);
}

} // namespace
