// Box tests, polygon clipping, image copies and the video-memory counter.
#include "engine/graphics/geometry.h"

#include "engine/core/angle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SpriteVertex At(float x, float y, D3DCOLOR c = 0xFFFFFFFF) {
    SpriteVertex v{};
    v.x = x, v.y = y, v.rhw = 1, v.diffuse = c;
    v.uv[0][0] = x / 100, v.uv[0][1] = y / 100;
    return v;
}

TEST(ClipTest, QuadsInsideOutsideAndAcross) {
    const RECT clip{0, 0, 100, 100};
    SpriteVertex out[18];
    const SpriteVertex inside[4] = {At(10, 10), At(50, 10), At(50, 50), At(10, 50)};
    EXPECT_EQ(2, ClipPolygonToRect(inside, out, &clip, 4));
    const SpriteVertex outside[4] = {At(110, 10), At(150, 10), At(150, 50), At(110, 50)};
    EXPECT_EQ(0, ClipPolygonToRect(outside, out, &clip, 4));
    // Across the right edge: the cut lands on x = 100 with interpolated texture coordinates.
    const SpriteVertex across[4] = {At(50, 10), At(150, 10), At(150, 50), At(50, 50)};
    int n = ClipPolygonToRect(across, out, &clip, 4);
    ASSERT_EQ(2, n);
    for (int i = 0; i < n * 3; ++i) {
        EXPECT_LE(out[i].x, 100.0f);
        EXPECT_FLOAT_EQ(out[i].x / 100, out[i].uv[0][0]);
    }
    // A triangle with one corner cut off becomes a quad: two triangles.
    const SpriteVertex tri[3] = {At(-50, 50), At(50, 0), At(50, 100)};
    EXPECT_EQ(2, ClipPolygonToRect(tri, out, &clip, 3));
}

TEST(ClipTest, ColourIsInterpolatedPerChannelAndTruncated) {
    const RECT clip{0, 0, 50, 100};
    SpriteVertex out[18];
    const SpriteVertex quad[4] = {At(0, 0, 0xFF000000), At(100, 0, 0xFF0000FF), At(100, 10, 0xFF0000FF),
                                  At(0, 10, 0xFF000000)};
    int n = ClipPolygonToRect(quad, out, &clip, 4);
    ASSERT_EQ(2, n);
    bool found = false;
    for (int i = 0; i < 6; ++i)
        if (out[i].x == 50.0f) {
            EXPECT_EQ(0xFF00007Fu, out[i].diffuse);
            found = true;
        }
    EXPECT_TRUE(found);
}

void Box(float lo, float hi, CVector3 corners[8], D3DXPLANE planes[6]) {
    CVector3 mn(lo, lo, lo), mx(hi, hi, hi);
    BuildBoxPlanes(&mn, &mx, corners, planes, nullptr);
}

void BoxAt(CVector3 mn, CVector3 mx, CVector3 corners[8], D3DXPLANE planes[6]) {
    BuildBoxPlanes(&mn, &mx, corners, planes, nullptr);
}

TEST(BoxTest, PlanesFaceInwards) {
    CVector3 c[8];
    D3DXPLANE p[6];
    Box(-1, 1, c, p);
    for (const auto& plane : p)
        EXPECT_GT(plane.d, 0.0f); // the centre is inside every plane
    EXPECT_FLOAT_EQ(1.0f, c[7].x);
    EXPECT_FLOAT_EQ(-1.0f, c[6].x);
    EXPECT_FLOAT_EQ(1.0f, c[6].z);
}

TEST(BoxTest, InsideOutsideOverlapAndApart) {
    CVector3 fc[8], ac[8];
    D3DXPLANE fp[6], ap[6];
    Box(-10, 10, fc, fp); // the "frustum"
    Box(-1, 1, ac, ap);
    EXPECT_EQ(0, TestBoxes(ac, ap, fc, fp)); // small box inside
    BoxAt(CVector3(20, -1, -1), CVector3(22, 1, 1), ac, ap);
    EXPECT_EQ(1, TestBoxes(ac, ap, fc, fp)); // beyond one plane
    Box(-100, 100, ac, ap);
    EXPECT_EQ(2, TestBoxes(ac, ap, fc, fp)); // frustum inside a huge box
    // A long thin box turned diagonally past a corner: its ends lie outside
    // different planes, none of it inside, nothing crossing.
    InitAngleTables();
    CMatrix world;
    world.SetRotationZ(0xE000);
    world.Set(4, 1, 13);
    world.Set(4, 2, 13);
    CVector3 mn(-20, -1, -1), mx(20, 1, 1);
    BuildBoxPlanes(&mn, &mx, ac, ap, &world);
    EXPECT_EQ(3, TestBoxes(ac, ap, fc, fp));
    BoxAt(CVector3(5, -2, -2), CVector3(15, 2, 2), ac, ap);
    EXPECT_EQ(0, TestBoxes(ac, ap, fc, fp));
}

TEST(BoxTest, SegmentTouchingTheFaceCounts) {
    CVector3 c[8];
    D3DXPLANE p[6];
    Box(0, 2, c, p);
    CVector3 face[4] = {c[kBoxFaces[0][0]], c[kBoxFaces[0][1]], c[kBoxFaces[0][2]], c[kBoxFaces[0][3]]};
    CVector3 touching[2] = {CVector3(1, 1, 0), CVector3(1, 1, -5)};
    EXPECT_EQ(1, SegmentHitsFace(touching, face, p[0]));
    CVector3 beside[2] = {CVector3(5, 5, 1), CVector3(5, 5, -1)};
    EXPECT_EQ(0, SegmentHitsFace(beside, face, p[0]));
    CVector3 through[2] = {CVector3(1, 1, 1), CVector3(1, 1, -1)};
    EXPECT_EQ(1, SegmentHitsFace(through, face, p[0]));
}

TEST(ImageTest, StretchTakesEverySecondPixelStartingWithTheFirst) {
    std::vector<uint32_t> src(256 * 256), dst(128 * 128);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            src[y * 256 + x] = static_cast<uint32_t>(y << 16 | x);
    LockedImage s{src.data(), 256 * 4, 256, 256}, d{dst.data(), 128 * 4, 128, 128};
    ASSERT_EQ(1, StretchImage(&d, &s, D3DFMT_A8R8G8B8, nullptr));
    EXPECT_EQ(0u, dst[0]);
    EXPECT_EQ(static_cast<uint32_t>(2 << 16 | 2), dst[1 * 128 + 1]);
    EXPECT_EQ(static_cast<uint32_t>(254 << 16 | 254), dst[127 * 128 + 127]);
    LockedImage none{};
    EXPECT_EQ(0, StretchImage(&d, &none, D3DFMT_A8R8G8B8, nullptr));
}

TEST(ImageTest, CopyRectMovesRowsByEachPitch) {
    std::vector<uint16_t> src(8 * 8), dst(16 * 4, 0);
    for (int i = 0; i < 64; ++i)
        src[i] = static_cast<uint16_t>(i);
    LockedImage s{src.data(), 16, 8, 8}, d{dst.data(), 32, 16, 4};
    ASSERT_EQ(1, CopyImageRect(&d, POINT{3, 1}, &s, RECT{2, 2, 5, 4}, D3DFMT_R5G6B5, nullptr));
    EXPECT_EQ(18, dst[1 * 16 + 3]);
    EXPECT_EQ(20, dst[1 * 16 + 5]);
    EXPECT_EQ(28, dst[2 * 16 + 5]);
    EXPECT_EQ(0, dst[3 * 16 + 3]);
    EXPECT_EQ(1,
              CopyImageRect(&d, POINT{0, 0}, &s, RECT{0, 0, 1, 1}, D3DFMT_DXT1, nullptr)); // nothing copied
}

TEST(VramTest, CounterAndPeak) {
    ResetVramUse();
    AddVramUse(1000);
    AddVramUse(-1000);
    EXPECT_EQ(0, GetVramUse());
    EXPECT_EQ(1000, GetVramPeak());
}

} // namespace
