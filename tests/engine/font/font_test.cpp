#include "engine/font/font.h"

#include "engine/core/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// "ＭＳ ゴシック" in CP932.
const char kMsGothic[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

// A font drawing into a picture in memory of a chosen format, filled with a
// sentinel so that every written pixel shows.
class MemoryFont : public CFont {
public:
    MemoryFont(D3DFORMAT fmt, int width, int height, bool alpha) {
        format = fmt;
        nTargetType = FONT_TARGET_TEXTURE;
        nTargetWidth = width;
        nTargetHeight = height;
        bAlpha = alpha;
        bpp = fmt == D3DFMT_A8R8G8B8 || fmt == D3DFMT_X8R8G8B8 ? 4 : 2;
        pitch = width * bpp + 8; // rows wider than the picture, as locks give them
        picture.assign(static_cast<size_t>(pitch) * height, kSentinel);
        hFont = CreateFontA(20, 0, 0, 0, 0, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_TT_PRECIS,
                            CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_MODERN, kMsGothic);
        glyphBuffer.assign(4096, 0);
    }
    bool Lock(BYTE** bits, int* outPitch) override {
        ++locks;
        *bits = picture.data();
        *outPitch = pitch;
        return true;
    }
    void Unlock() override { ++unlocks; }
    void SetTarget(int, CZelkObject*) override {}

    DWORD At(int x, int y) const {
        const BYTE* p = &picture[static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bpp];
        if (bpp == 4) {
            DWORD v;
            std::memcpy(&v, p, 4);
            return v;
        }
        WORD v;
        std::memcpy(&v, p, 2);
        return v;
    }
    bool Written(int x, int y) const { return At(x, y) != (bpp == 4 ? 0xABABABABu : 0xABABu); }
    int CountWritten() const {
        int n = 0;
        for (int y = 0; y < nTargetHeight; ++y)
            for (int x = 0; x < nTargetWidth; ++x)
                n += Written(x, y);
        return n;
    }
    void Clear() { picture.assign(picture.size(), kSentinel); }

    static constexpr BYTE kSentinel = 0xAB;
    std::vector<BYTE> picture;
    int pitch = 0, bpp = 4, locks = 0, unlocks = 0;
};

class FontTest : public ::testing::Test {
protected:
    MemoryFont* Make(D3DFORMAT fmt, bool alpha = true, int w = 64, int h = 40) {
        auto* f = new MemoryFont(fmt, w, h, alpha);
        EXPECT_NE(f->hFont, nullptr);
        EXPECT_TRUE(f->Begin());
        return f;
    }
    void TearDown() override { GetFamilyList(FAMILY_FONT).ReleaseAll(); }
};

// A 10 x 2 one-bit source: row 0 = 1010000011, row 1 = 0100000000 (pitch 4).
const BYTE kBits[8] = {0xA0, 0xC0, 0, 0, 0x40, 0x00, 0, 0};
// A 3 x 1 grey source: levels 0, 8, 16.
const BYTE kGrey[4] = {0, 8, 16, 0};

} // namespace

TEST(FontGreyTable, MapsSeventeenLevelsToAlpha) {
    for (int i = 0; i <= 16; ++i)
        EXPECT_EQ(g_FontGreyTable[i], static_cast<int>(i * 15.9375)) << i;
    EXPECT_EQ(g_FontGreyTable[8], 127);
    EXPECT_EQ(g_FontGreyTable[16], 255);
}

TEST_F(FontTest, PixelWritersPerFormat) {
    const DWORD colour = 0x80FF8040; // its alpha is never used
    struct Case {
        D3DFORMAT format;
        void (CFont::*put)(const FontGlyphRect&, const FontGlyphRect&, DWORD);
        bool grey;
        DWORD set[3]; // one-bit: the set pixel value; grey: levels 0, 8, 16
    } cases[] = {
        {D3DFMT_X1R5G5B5, &CFont::PutGlyph1555, false, {0xFE08}},
        {D3DFMT_R5G6B5, &CFont::PutGlyph565, false, {0xFC08}},
        {D3DFMT_A4R4G4B4, &CFont::PutGlyph4444, false, {0xFF84}},
        {D3DFMT_X8R8G8B8, &CFont::PutGlyph8888, false, {0xFFFF8040}},
        {D3DFMT_A4R4G4B4, &CFont::PutGlyphGrey4444, true, {0x0F84, 0x7F84, 0xFF84}},
        {D3DFMT_A8R8G8B8, &CFont::PutGlyphGrey8888, true, {0x00FF8040, 0x7FFF8040, 0xFFFF8040}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        MemoryFont* f = Make(c.format);
        if (c.grey) {
            FontGlyphRect src{0, 0, 3, 1, 4, const_cast<BYTE*>(kGrey)};
            FontGlyphRect dst{5, 6, 8, 7, f->pitch, f->picture.data()};
            (f->*c.put)(dst, src, colour);
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(f->At(5 + x, 6), c.set[x]) << x; // zero coverage too
            EXPECT_EQ(f->CountWritten(), 3);
        } else {
            FontGlyphRect src{0, 0, 10, 2, 4, const_cast<BYTE*>(kBits)};
            FontGlyphRect dst{5, 6, 15, 8, f->pitch, f->picture.data()};
            (f->*c.put)(dst, src, colour);
            const char* rows[2] = {"1010000011", "0100000000"};
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 10; ++x) {
                    if (rows[y][x] == '1')
                        EXPECT_EQ(f->At(5 + x, 6 + y), c.set[0]) << x << "," << y;
                    else
                        EXPECT_FALSE(f->Written(5 + x, 6 + y)) << x << "," << y;
                }
            EXPECT_EQ(f->CountWritten(), 5);
        }
        f->Release();
    }
}

TEST_F(FontTest, DrawCharPicksTheWriterOfTheTargetFormat) {
    const DWORD colour = 0xFFFF8040;
    struct Case {
        D3DFORMAT format;
        bool grey;
        DWORD full; // a fully covered pixel (0 when the format has no writer)
    } cases[] = {
        {D3DFMT_A8R8G8B8, false, 0xFFFF8040},
        {D3DFMT_X8R8G8B8, false, 0xFFFF8040},
        {D3DFMT_R5G6B5, false, 0xFC08},
        {D3DFMT_X1R5G5B5, false, 0xFE08},
        {D3DFMT_A1R5G5B5, false, 0xFE08},
        {D3DFMT_A4R4G4B4, false, 0xFF84},
        {D3DFMT_X4R4G4B4, false, 0xFF84},
        {D3DFMT_A8R8G8B8, true, 0xFFFF8040},
        {D3DFMT_A4R4G4B4, true, 0xFF84},
        {D3DFMT_R8G8B8, false, 0},
        {D3DFMT_L8, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << (c.grey ? " grey" : ""));
        MemoryFont* f = Make(c.format);
        if (c.grey)
            f->DrawCharAA(10, 5, colour, 0x81A1); // ■
        else
            f->DrawChar(10, 5, colour, 0x81A1);
        EXPECT_EQ(f->locks, 1);
        EXPECT_EQ(f->unlocks, 1);
        if (!c.full) {
            EXPECT_EQ(f->CountWritten(), 0);
        } else {
            // The square's middle, a cell's height below y = 5, is solid.
            EXPECT_EQ(f->At(10 + 10, 5 + f->tm.tmAscent - 8), c.full);
            EXPECT_GT(f->CountWritten(), 150);
        }
        f->Release();
    }
}

TEST_F(FontTest, BlankCodesDrawNothing) {
    for (UINT code : {8u, 9u, 10u, 32u, 0x8140u}) {
        MemoryFont* f = Make(D3DFMT_A8R8G8B8);
        f->DrawChar(10, 5, 0xFFFFFFFF, code);
        f->DrawCharAA(10, 5, 0xFFFFFFFF, code);
        EXPECT_EQ(f->CountWritten(), 0) << code;
        EXPECT_EQ(f->locks, f->unlocks);
        f->Release();
    }
}

TEST_F(FontTest, GlyphsAtNegativePositionsLoseTheirFirstColumnsOrRows) {
    for (bool grey : {false, true}) {
        MemoryFont* ref = Make(D3DFMT_A8R8G8B8);
        MemoryFont* left = Make(D3DFMT_A8R8G8B8);
        MemoryFont* up = Make(D3DFMT_A8R8G8B8);
        UINT code = 0x82A0; // あ
        auto draw = [&](MemoryFont* f, int x, int y) {
            grey ? f->DrawCharAA(x, y, 0xFFFFFFFF, code) : f->DrawChar(x, y, 0xFFFFFFFF, code);
        };
        // The reference is drawn where its whole box lies inside; the others
        // start 3 columns or 3 rows further out than the reference's box.
        GLYPHMETRICS gm{};
        ASSERT_NE(ref->GetGlyph(code, &gm, ref->glyphBuffer, grey), GDI_ERROR);
        int top = ref->tm.tmAscent - gm.gmptGlyphOrigin.y; // the box's top below y
        draw(ref, 0, -top);
        draw(left, -3, -top);
        draw(up, 0, -top - 3);
        int n = 0;
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < 61; ++x) {
                ASSERT_EQ(left->At(x, y), ref->At(x + 3, y)) << x << "," << y;
                ASSERT_EQ(up->At(x, y), ref->At(x, y + 3)) << x << "," << y;
                n += left->Written(x, y);
            }
        EXPECT_GT(n, 20);
        // Nothing spills to the other side.
        for (int y = 0; y < 40; ++y)
            EXPECT_FALSE(left->Written(63, y));
        ref->Release();
        left->Release();
        up->Release();
    }
}

TEST_F(FontTest, ClipGlyphTable) {
    struct Case {
        FontGlyphRect dst, src;
        bool kept;
        FontGlyphRect dstOut, srcOut;
    } cases[] = {
        {{-3, 2, 7, 12}, {0, 0, 10, 10}, true, {0, 2, 7, 12}, {3, 0, 10, 10}},
        {{2, -3, 12, 7}, {0, 0, 10, 10}, true, {2, 0, 12, 7}, {0, 3, 10, 10}},
        {{60, 35, 70, 45}, {0, 0, 10, 10}, true, {60, 35, 64, 40}, {0, 0, 4, 5}},
        {{-20, 0, -10, 10}, {0, 0, 10, 10}, false, {}, {}},
        {{70, 0, 80, 10}, {0, 0, 10, 10}, false, {}, {}},
    };
    MemoryFont* f = Make(D3DFMT_A8R8G8B8);
    for (auto& c : cases) {
        FontGlyphRect dst = c.dst, src = c.src;
        ASSERT_EQ(f->ClipGlyph(dst, src, 64, 40), c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(dst.left, c.dstOut.left);
        EXPECT_EQ(dst.top, c.dstOut.top);
        EXPECT_EQ(dst.right, c.dstOut.right);
        EXPECT_EQ(dst.bottom, c.dstOut.bottom);
        EXPECT_EQ(src.left, c.srcOut.left);
        EXPECT_EQ(src.top, c.srcOut.top);
        EXPECT_EQ(src.right, c.srcOut.right);
        EXPECT_EQ(src.bottom, c.srcOut.bottom);
    }
    f->Release();
}

TEST_F(FontTest, GreyDrawingWithoutAlphaIsOneBitDrawing) {
    MemoryFont* oneBit = Make(D3DFMT_X8R8G8B8, false);
    MemoryFont* aa = Make(D3DFMT_X8R8G8B8, false);
    oneBit->DrawChar(4, 4, 0xFF20C0FF, 0x82A0);
    aa->DrawCharAA(4, 4, 0xFF20C0FF, 0x82A0);
    EXPECT_GT(aa->CountWritten(), 20);
    EXPECT_EQ(aa->picture, oneBit->picture);
    oneBit->Clear();
    aa->Clear();
    EXPECT_EQ(oneBit->DrawText(0, 0, 0xFFFFFFFF, "A%s", "\x82\xA0"),
              aa->DrawTextAA(0, 0, 0xFFFFFFFF, "A\x82\xA0"));
    EXPECT_EQ(aa->picture, oneBit->picture);
    oneBit->Release();
    aa->Release();
}

TEST_F(FontTest, TextAdvances) {
    MemoryFont* f = Make(D3DFMT_A8R8G8B8, true, 640, 40);
    ASSERT_EQ(f->tm.tmHeight, 20);
    // Half-width characters advance 10, full-width ones 20 (A + B + C).
    struct Case {
        const char* text;
        int width;
    } cases[] = {
        {"AB", 20}, {"\x82\xA0", 20}, {"A B", 30}, {"\x81\x40", 20}, {"A\n", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f->DrawText(0, 0, 0xFFFFFFFF, "%s", c.text), c.width) << c.text;
    ABC a{}, b{};
    f->GetCharABC('A', &a);
    f->GetCharABC('B', &b);
    EXPECT_EQ(f->DrawTextPacked(0, 0, 0xFFFFFFFF, "AB"), static_cast<int>(a.abcB + b.abcB));
    // Formatting stops at 255 bytes.
    std::string longText(600, 'A');
    EXPECT_EQ(f->DrawText(0, 0, 0xFFFFFFFF, "%s", longText.c_str()), 255 * 10);
    EXPECT_EQ(f->locks, f->unlocks);
    f->Release();
}

TEST_F(FontTest, GlyphsLargerThanTheBufferGrowIt) {
    MemoryFont* small = Make(D3DFMT_A8R8G8B8);
    MemoryFont* large = Make(D3DFMT_A8R8G8B8);
    small->glyphBuffer.assign(16, 0);
    small->DrawCharAA(2, 2, 0xFFFFFFFF, 0x8ABF); // 漢
    large->DrawCharAA(2, 2, 0xFFFFFFFF, 0x8ABF);
    EXPECT_GT(small->glyphBuffer.size(), 16u);
    EXPECT_EQ(small->picture, large->picture);
    small->Release();
    large->Release();
}
