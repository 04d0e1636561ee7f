// Text on the OpenGL device under a display: a line of Latin and Japanese
// drawn by the font sprite lands in its glyph cells with the sheet's alpha,
// and the GDI font writes straight into the back buffer. The frame is saved
// as font_sprite_screenshot.bmp beside the test program for a person to look
// at.
#include "tests/engine/graphics/gl_fixture.h"

#include "engine/core/angle.h"
#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/window.h"
#include "engine/font/font.h"
#include "engine/font/font_sprite.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/sprite/sprite.h"
#include "engine/texture/texture.h"
#include "gdi/cp932.h"
#include "win32/msgbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kMsGothic[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

class FontGlTest : public GlDeviceTest {
protected:
    FontGlTest() : GlDeviceTest("font gl test") {}

    static void SaveBmp(const std::vector<uint32_t>& px, const char* path) {
        FILE* f = std::fopen(path, "wb");
        if (!f) return;
        const uint32_t rowBytes = 640 * 3, size = 54 + rowBytes * 480;
        uint8_t header[54] = {'B', 'M'};
        auto put32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put32(2, size);
        put32(10, 54);
        put32(14, 40);
        put32(18, 640);
        put32(22, 480);
        header[26] = 1;
        header[28] = 24;
        put32(34, rowBytes * 480);
        std::fwrite(header, 1, sizeof header, f);
        std::vector<uint8_t> row(rowBytes);
        for (int y = 479; y >= 0; --y) {
            for (int x = 0; x < 640; ++x) {
                uint32_t c = px[y * 640 + x];
                row[x * 3] = static_cast<uint8_t>(c);
                row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
                row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
            }
            std::fwrite(row.data(), 1, row.size(), f);
        }
        std::fclose(f);
    }
};

struct Cell {
    int left, top, right, bottom;
    const FontGlyph* glyph;
};

} // namespace

TEST_F(FontGlTest, JapaneseAndLatinTextLandsInItsCellsWithTheSheetsAlpha) {
    const std::string lines[] = {Utf8ToCp932("Aあ"),
                                 Utf8ToCp932("Zelk フォント 弾幕 Score 012345 漢字かなカナ")};
    CFontBuffer* buffer = CreateFontBuffer((lines[0] + lines[1]).c_str());
    buffer->Compact();
    CFontSprite* fs = CreateFontSprite(buffer, 256, true, kMsGothic, 20, false, nullptr);
    ASSERT_EQ(fs->nSheets, 1);
    CTexture* sheet = fs->pSheetSprites[0]->pTextures[0];
    ASSERT_NE(sheet, nullptr);
    // The sheet's texels, read back from its system-memory copy.
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_TRUE(sheet->Lock(&bits, &pitch));
    std::vector<DWORD> texels(static_cast<size_t>(fs->nSheetWidth) * fs->nSheetHeight);
    for (int y = 0; y < fs->nSheetHeight; ++y)
        std::memcpy(&texels[static_cast<size_t>(y) * fs->nSheetWidth], static_cast<BYTE*>(bits) + y * pitch,
                    static_cast<size_t>(fs->nSheetWidth) * 4);
    sheet->Unlock();

    const int origins[2][2] = {{40, 40}, {40, 100}};
    ASSERT_EQ(1, BeginRender());
    ClearScreen(0xFF000000);
    fs->Clear();
    for (int i = 0; i < 2; ++i)
        fs->DrawText(lines[i].c_str(), origins[i][0], origins[i][1], 0, 0xFFFFFFFF);
    fs->Render();
    EndRender();
    std::vector<uint32_t> px = ReadBack();
    SaveBmp(px, "font_sprite_screenshot.bmp");
    std::printf("screenshot: font_sprite_screenshot.bmp (in the test programs' folder)\n");

    // Where the glyphs should be, by the same advances.
    std::vector<Cell> cells;
    for (int i = 0; i < 2; ++i)
        LayOutFontText(fs->glyphs.data(), 20, lines[i].c_str(), origins[i][0], origins[i][1], false,
                       [&](const FontQuad& q) {
                           cells.push_back({q.nLeft, q.nTop, q.nRight, q.nBottom, q.pGlyph});
                       });
    ASSERT_EQ(cells.size(), 2u + 27u);
    std::vector<int> owner(640 * 480, -1);
    for (size_t k = 0; k < cells.size(); ++k)
        for (int y = cells[k].top; y < cells[k].bottom; ++y)
            for (int x = cells[k].left; x < cells[k].right; ++x)
                owner[y * 640 + x] = static_cast<int>(k);

    // Inside a cell: white times the texel's alpha, one texel a pixel.
    // Outside every cell: black.
    int inked = 0, mismatched = 0, stray = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint32_t p = px[y * 640 + x];
            int o = owner[y * 640 + x];
            if (o < 0) {
                stray += (p & 0xFFFFFF) != 0;
                continue;
            }
            const Cell& c = cells[o];
            int tx = c.glyph->nLeft + (x - c.left), ty = c.glyph->nTop + (y - c.top);
            int alpha = static_cast<int>(texels[static_cast<size_t>(ty) * fs->nSheetWidth + tx] >> 24);
            for (int shift = 0; shift < 24; shift += 8)
                mismatched += std::abs(static_cast<int>((p >> shift) & 0xFF) - alpha) > 3;
            inked += alpha > 0;
        }
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(inked, 29 * 15);
    // "A" and "あ" both carry ink, and "あ" is full width.
    auto inkIn = [&](const Cell& c) {
        int n = 0;
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x)
                n += (px[y * 640 + x] & 0xFF) > 0x80;
        return n;
    };
    EXPECT_GT(inkIn(cells[0]), 10);
    EXPECT_GT(inkIn(cells[1]), 20);
    EXPECT_GT(cells[1].right - cells[1].left, cells[0].right - cells[0].left);
}

TEST_F(FontGlTest, TheGdiFontWritesIntoTheBackBuffer) {
    CFont* font = CreateFont(kMsGothic, 20, false, false, nullptr);
    ASSERT_EQ(font->format, D3DFMT_X8R8G8B8);
    ASSERT_EQ(1, BeginRender());
    ClearScreen(0xFF000000);
    EndRender();
    ASSERT_TRUE(font->Begin());
    font->DrawChar(100, 200, 0xFF20C040, 0x81A1);   // ■, one bit a pixel
    font->DrawCharAA(140, 200, 0xFF20C040, 0x81A1); // no alpha on the back buffer: the same
    font->End();
    font->Release();
    std::vector<uint32_t> px = ReadBack();
    // The square's middle is solid in both, and the two are the same shape.
    EXPECT_EQ(px[(200 + 9) * 640 + 100 + 10] & 0xFFFFFF, 0x20C040u);
    int differ = 0, set = 0;
    for (int y = 190; y < 230; ++y)
        for (int x = 95; x < 135; ++x) {
            differ += px[y * 640 + x] != px[y * 640 + x + 40];
            set += (px[y * 640 + x] & 0xFFFFFF) == 0x20C040;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(set, 150);
    // Nothing left of the first or right of the second.
    EXPECT_EQ(px[210 * 640 + 95] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[210 * 640 + 175] & 0xFFFFFF, 0u);
}
