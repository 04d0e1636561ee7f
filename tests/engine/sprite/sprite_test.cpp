// Sprite batches on the recording device: capacity, sort order, clipping,
// the drawing operations' geometry and what Render sets.
#include "tests/engine/graphics/graphics_fixture.h"

#include "engine/sprite/sprite.h"
#include "engine/texture/texture.h"

#include <cmath>

using graphicstest::GraphicsTest;

namespace {

class SpriteTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        Enable32BitTextures();
        ASSERT_EQ(1, Start());
    }
    // One triangle whose first vertex carries a tag in its colour.
    static bool Tagged(CSprite* s, D3DCOLOR tag, float key) {
        SpriteVertex v{};
        v.rhw = 1;
        v.diffuse = tag;
        SpriteVertex b = v, c = v;
        b.x = 10;
        c.y = 10;
        return s->AddPolygon(v, b, c, key);
    }
    // Colours of the first vertex of each drawn triangle, in buffer order.
    std::vector<D3DCOLOR> DrawnTags(CSprite* s) {
        Rec()->ClearLog();
        BeginRender();
        s->Render();
        EndRender();
        std::vector<D3DCOLOR> tags;
        if (Rec()->Draws().empty()) return tags;
        const auto& d = Rec()->Draws().back();
        for (UINT i = 0; i < d.primitiveCount; ++i)
            tags.push_back(d.Vertex<SpriteVertex>(i * 3).diffuse);
        return tags;
    }
};

TEST_F(SpriteTest, CapacityIsTwoTrianglesPerQuad) {
    CSprite* s = CreateSprite(256, 0, BLEND_NORMAL);
    EXPECT_EQ(512u, s->nCapacity);
    RECT r{0, 0, 4, 4};
    for (int i = 0; i < 256; ++i)
        s->DrawRect(&r, 0, nullptr, 0xFFFFFFFF, 0);
    EXPECT_EQ(512u, s->nCount);
    EXPECT_FALSE(Tagged(s, 1, 0));                           // the 513th is refused
    EXPECT_TRUE(s->DrawRect(&r, 0, nullptr, 0xFFFFFFFF, 0)); // operations still answer true
    EXPECT_EQ(512u, s->nCount);
    s->Release();
}

TEST_F(SpriteTest, ClippedTrianglesMustFitWhole) {
    CSprite* s = CreateSprite(2, 0, BLEND_NORMAL); // capacity 4
    RECT clip{0, 0, 100, 100};
    s->SetClipRect(&clip);
    ASSERT_TRUE(Tagged(s, 1, 0));
    ASSERT_TRUE(Tagged(s, 2, 0));
    // A triangle cut into two pieces would bring the count to 4: refused whole.
    SpriteVertex a{}, b{}, c{};
    a.x = -50, a.y = 50, b.x = 50, c.x = 50, c.y = 100;
    a.rhw = b.rhw = c.rhw = 1;
    EXPECT_FALSE(s->AddPolygon(a, b, c, 0));
    EXPECT_EQ(2u, s->nCount);
    // Wholly outside is refused too.
    a.x = b.x = c.x = 500;
    s->Clear();
    EXPECT_FALSE(s->AddPolygon(a, b, c, 0));
    s->Release();
}

TEST_F(SpriteTest, SortModeDrawsHighKeysFirstAndKeepsItsBuckets) {
    CSprite* s = CreateSprite(8, 0, BLEND_NORMAL);
    s->SetSortMode(true);
    Tagged(s, 'A', 10);
    Tagged(s, 'B', 200);
    Tagged(s, 'C', 10);
    EXPECT_EQ((std::vector<D3DCOLOR>{'B', 'A', 'C'}), DrawnTags(s));
    // A second Render draws the same triangles, not an emptied buffer.
    EXPECT_EQ((std::vector<D3DCOLOR>{'B', 'A', 'C'}), DrawnTags(s));
    RestoreDevice(1);
    EXPECT_EQ((std::vector<D3DCOLOR>{'B', 'A', 'C'}), DrawnTags(s));
    s->Clear();
    for (D3DCOLOR t : {'A', 'B', 'C', 'D'})
        Tagged(s, t, 5);
    EXPECT_EQ((std::vector<D3DCOLOR>{'A', 'D', 'C', 'B'}), DrawnTags(s));
    s->Release();
}

TEST_F(SpriteTest, ClearDiscardsTheQueueInBothModes) {
    CSprite* s = CreateSprite(8, 0, BLEND_NORMAL);
    for (bool sorted : {false, true}) {
        s->SetSortMode(sorted);
        Tagged(s, 'X', 1);
        s->Clear();
        Tagged(s, 'Y', 1);
        EXPECT_EQ((std::vector<D3DCOLOR>{'Y'}), DrawnTags(s));
        s->Clear();
    }
    // Render with nothing queued touches no state.
    Rec()->ClearLog();
    s->Render();
    EXPECT_TRUE(Rec()->Calls().empty());
    s->Release();
}

TEST_F(SpriteTest, RenderBindsEveryStageOfItsFormat) {
    CTexture* t = CreateBlankTexture(64, 64, 1, nullptr);
    CSprite* s = CreateSprite(4, 2, BLEND_ADD);
    s->SetTexture(t, 0);
    EXPECT_EQ(2, t->nRefCount);
    RECT r{0, 0, 8, 8};
    RECT src[2] = {{0, 0, 8, 8}, {0, 0, 8, 8}};
    s->DrawRect(&r, 0, src, 0xFFFFFFFF, 2);
    // Something else on stage 1 first: Render must bind null there.
    SetTextureCached(t, 1);
    Rec()->ClearLog();
    BeginRender();
    s->Render();
    EndRender();
    ASSERT_EQ(1u, Rec()->Draws().size());
    const auto& d = Rec()->Draws()[0];
    EXPECT_EQ(D3DPT_TRIANGLELIST, d.type);
    EXPECT_EQ(0x244u, d.vertexShader);
    EXPECT_EQ(36u, d.stride);
    EXPECT_EQ(t->GetD3DTexture(), d.textures[0]);
    EXPECT_EQ(nullptr, d.textures[1]);
    EXPECT_EQ(D3DBLEND_ONE, d.renderStates[D3DRS_DESTBLEND]);
    // An invalid texture leaves the stage empty.
    CTexture* bad = CreateTextureFromArchive("/nonexistent.qim", "x", 1, nullptr);
    s->SetTexture(bad, 0);
    EXPECT_EQ(nullptr, s->pTextures[0]);
    EXPECT_EQ(1, t->nRefCount);
    bad->Release();
    s->Release();
    t->Release();
}

TEST_F(SpriteTest, RectangleCoordinatesWithAndWithoutInset) {
    CTexture* t = CreateBlankTexture(256, 256, 1, nullptr);
    CSprite* s = CreateSprite(4, 2, BLEND_NORMAL);
    s->SetTexture(t, 0);
    RECT d{0, 0, 16, 16};
    RECT src[2] = {{0, 0, 16, 16}, {0, 0, 16, 16}};
    s->DrawRect(&d, 0, src, 0xFFFFFFFF, 2);
    D3DCOLOR c4[4] = {1, 2, 3, 4};
    s->DrawRectGradient(&d, 0, src, c4, 2);
    DrawnTags(s);
    const auto& draw = Rec()->Draws().back();
    // Vertex 0 is the top-left, vertex 1 the top-right of the first triangle.
    struct V2 {
        float x, y, z, rhw;
        D3DCOLOR c;
        float u0, v0, u1, v1;
    };
    auto tl = draw.Vertex<V2>(0), tr = draw.Vertex<V2>(1);
    EXPECT_FLOAT_EQ(-0.5f, tl.x); // pixel offset
    EXPECT_FLOAT_EQ(0.0f, tl.u0);
    EXPECT_FLOAT_EQ(0.0625f, tr.u0);
    // Stage 1 has no texture: its coordinates are 0, not left over.
    EXPECT_FLOAT_EQ(0.0f, tr.u1);
    auto gtl = draw.Vertex<V2>(6), gtr = draw.Vertex<V2>(7);
    EXPECT_FLOAT_EQ(0.5f / 256, gtl.u0);
    EXPECT_FLOAT_EQ(15.5f / 256, gtr.u0);
    EXPECT_EQ(1u, gtl.c);
    EXPECT_EQ(2u, gtr.c);
    s->Release();
    t->Release();
}

TEST_F(SpriteTest, KeysOutsideTheRangeAreRefused) {
    CSprite* s = CreateSprite(4, 0, BLEND_NORMAL);
    RECT r{0, 0, 4, 4};
    EXPECT_TRUE(s->DrawRect(&r, 65535.0f, nullptr, 0, 0));
    EXPECT_FALSE(s->DrawRect(&r, 65535.5f, nullptr, 0, 0));
    EXPECT_FALSE(s->DrawRect(&r, -0.001f, nullptr, 0, 0));
    EXPECT_EQ(2u, s->nCount);
    s->Release();
}

// Keys that name no sort bucket reach AddPolygon itself: refused in both
// modes, nothing queued, and the batch keeps working.
TEST_F(SpriteTest, AddPolygonRefusesKeysThatNameNoBucket) {
    CSprite* s = CreateSprite(4, 0, BLEND_NORMAL);
    const float bad[] = {std::nanf(""), -1.0f, 65536.0f, 3.0e9f, -INFINITY, INFINITY};
    for (bool sorted : {false, true}) {
        s->SetSortMode(sorted);
        for (float key : bad)
            EXPECT_FALSE(Tagged(s, 'X', key)) << key << " sorted " << sorted;
        EXPECT_EQ(0u, s->nCount);
        EXPECT_TRUE(Tagged(s, 'A', 65535.0f));
        EXPECT_TRUE(Tagged(s, 'B', 0.0f));
        EXPECT_EQ((std::vector<D3DCOLOR>{'A', 'B'}), DrawnTags(s));
        s->Clear();
    }
    s->Release();
}

// The stage alone holds the texture: binding it again keeps it alive and bound.
TEST_F(SpriteTest, BindingTheSameTextureAgainKeepsIt) {
    CTexture* t = CreateBlankTexture(16, 16, 1, nullptr);
    CSprite* s = CreateSprite(4, 1, BLEND_NORMAL);
    s->SetTexture(t, 0);
    t->Release(); // the sprite's reference is now the only one
    ASSERT_EQ(1, t->nRefCount);
    s->SetTexture(t, 0);
    ASSERT_EQ(t, s->pTextures[0]);
    EXPECT_EQ(1, t->nRefCount);
    EXPECT_TRUE(t->IsValid());
    s->Release(); // drops the texture with it
}

TEST_F(SpriteTest, RotatedThreeDAndRibbonShapes) {
    CSprite* s = CreateSprite(16, 0, BLEND_NORMAL);
    RECT r{100, 100, 120, 110};
    // A quarter turn about the top-left corner: the top-right corner goes straight below it.
    s->DrawRectRotated(&r, 0, nullptr, 0, 0x4000, 0, 0, 0);
    // 3D with no angles projects onto its own rectangle with rhw 1.
    s->DrawRect3D(&r, 0, nullptr, 0, 0, 0, 0, 0);
    float xs[3] = {0, 10, 20}, ys[3] = {0, 0, 0}, hw[3] = {2, 2, 2};
    int angles[3] = {0, 0, 0};
    D3DCOLOR cs[3] = {0, 0, 0};
    unsigned before = s->nCount;
    EXPECT_TRUE(s->DrawStrip(xs, ys, 0, hw, angles, cs, nullptr, 3));
    EXPECT_EQ(before + 4, s->nCount);
    EXPECT_TRUE(s->DrawStrip(xs, ys, 0, hw, angles, cs, nullptr, 1));
    EXPECT_EQ(before + 4, s->nCount);
    Rec()->ClearLog();
    BeginRender();
    s->Render();
    EndRender();
    const auto& d = Rec()->Draws().back();
    auto rot = d.Vertex<SpriteVertex>(1); // top-right of the rotated rectangle
    EXPECT_NEAR(99.5f, rot.x, 1e-3);
    EXPECT_NEAR(119.5f, rot.y, 1e-3);
    auto flatTl = d.Vertex<SpriteVertex>(6), flatBr = d.Vertex<SpriteVertex>(8);
    EXPECT_NEAR(99.5f, flatTl.x, 1e-3);
    EXPECT_NEAR(99.5f, flatTl.y, 1e-3);
    EXPECT_NEAR(119.5f, flatBr.x, 1e-3);
    EXPECT_NEAR(109.5f, flatBr.y, 1e-3);
    EXPECT_FLOAT_EQ(1.0f, flatTl.rhw);
    s->Release();
}

TEST_F(SpriteTest, ScalesApplyBeforeThePixelOffset) {
    CSprite* s = CreateSprite(4, 0, BLEND_NORMAL);
    s->SetScale(100, 100, 2.0f);
    RECT r{100, 100, 110, 110};
    s->DrawRect(&r, 0, nullptr, 0, 0);
    s->ClearScale();
    s->SetDepthScale(0, 0, 0, 1.0f);
    s->DrawRect(&r, 65535.0f, nullptr, 0, 0); // key 65535: about half size
    Rec()->ClearLog();
    BeginRender();
    s->Render();
    EndRender();
    const auto& d = Rec()->Draws().back();
    EXPECT_FLOAT_EQ(119.5f, d.Vertex<SpriteVertex>(1).x);
    EXPECT_NEAR(100.0f * 65536 / 131071 - 0.5f, d.Vertex<SpriteVertex>(6).x, 1e-3);
    s->Release();
}

} // namespace
