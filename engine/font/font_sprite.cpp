#include "engine/font/font_sprite.h"

#include "engine/core/log.h"
#include "engine/font/font_sheet_builder.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/sprite/sprite.h"
#include "engine/texture/texture.h"

#include <cstdint>

namespace {

unsigned ObjectId(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

CFontSprite::CFontSprite() {
    LogPrintf("○ CreateFontSprite  / ID [0x%08X] / ", ObjectId(this));
    GetFamilyList(FAMILY_FONT_SPRITE).PushBack(this);
}

CFontSprite::~CFontSprite() {
    LogPrintf("● ReleaseFontSprite  / ID [0x%08X]\n", ObjectId(this));
    for (int i = 0; i < FONT_SHEET_MAX; ++i) {
        if (pSheetTextures[i]) pSheetTextures[i]->Release();
        if (pSheetSprites[i]) pSheetSprites[i]->Release();
        pSheetTextures[i] = nullptr;
        pSheetSprites[i] = nullptr;
    }
    if (pPattern) pPattern->Release();
    pPattern = nullptr;
}

int CFontSprite::CodeToIndex(int code) {
    return FontCodeToIndex(code);
}

void CFontSprite::SetPatternTexture(CTexture* texture) {
    if (pPattern) pPattern->Release();
    pPattern = nullptr;
    nPatternWidth = nPatternHeight = 0;
    if (texture && texture->IsValid()) {
        texture->AddRef();
        pPattern = texture;
        // The whole picture, whatever padding its texture has.
        nPatternWidth = texture->GetImageWidth();
        nPatternHeight = texture->GetImageHeight();
    }
    // Without a pattern the sheets' second stage is emptied as well, so that
    // no old pattern stays bound under one-stage glyphs.
    for (int i = 0; i < nSheets; ++i)
        if (pSheetSprites[i]) pSheetSprites[i]->SetTexture(pPattern, 1);
}

const FontGlyph* CFontSprite::GlyphAt(const char* p, int* length, bool* indexed) {
    int code = 0;
    *length = p ? ReadFontChar(p, &code) : 0;
    *indexed = false;
    if (*length == 0) return nullptr;
    int index = FontCodeToIndex(code);
    if (index < 0) return nullptr;
    *indexed = true;
    const FontGlyph& g = glyphs[index];
    return g.nSheet >= 0 && g.nSheet < nSheets && pSheetSprites[g.nSheet] ? &g : nullptr;
}

bool CFontSprite::GetCharABC(const char* p, int* A, int* B, int* C) {
    int length = 0;
    bool indexed = false;
    const FontGlyph* g = GlyphAt(p, &length, &indexed);
    // A character that never got a glyph has no metrics to give.
    *A = g ? g->nA : 0;
    *B = g ? g->nB : 0;
    *C = g ? g->nC : 0;
    return g != nullptr;
}

void CFontSprite::GetFontSize(int* size) {
    *size = nFontSize;
}

int CFontSprite::Stages(RECT src[2], const FontGlyph& g) const {
    src[0] = RECT{g.nLeft, g.nTop, g.nRight, g.nBottom};
    src[1] = RECT{0, 0, nPatternWidth, nPatternHeight};
    return pPattern ? 2 : 1;
}

void CFontSprite::DrawLaidOut(const char* text, int x, int y, bool proportional, float key, D3DCOLOR colour) {
    LayOutFontText(glyphs.data(), nFontSize, text, x, y, proportional, [&](const FontQuad& q) {
        if (q.nSheet >= nSheets || !pSheetSprites[q.nSheet]) return;
        RECT dest{q.nLeft, q.nTop, q.nRight, q.nBottom}, src[2];
        int stages = Stages(src, *q.pGlyph);
        pSheetSprites[q.nSheet]->DrawRect(&dest, key, src, colour, stages);
    });
}

void CFontSprite::DrawText(const char* text, int x, int y, float key, D3DCOLOR colour) {
    DrawLaidOut(text, x, y, false, key, colour);
}

void CFontSprite::DrawTextProportional(const char* text, int x, int y, float key, D3DCOLOR colour) {
    DrawLaidOut(text, x, y, true, key, colour);
}

template <class Draw> int CFontSprite::DrawGlyph(const char* p, Draw draw) {
    int length = 0;
    bool indexed = false;
    const FontGlyph* g = GlyphAt(p, &length, &indexed);
    if (!indexed) return 0;
    if (g) {
        RECT src[2];
        int stages = Stages(src, *g);
        draw(*pSheetSprites[g->nSheet], src, stages);
    }
    return length;
}

int CFontSprite::DrawChar(const char* p, const RECT dest, float key, D3DCOLOR colour) {
    return DrawGlyph(
        p, [&](CSprite& sheet, RECT* src, int stages) { sheet.DrawRect(&dest, key, src, colour, stages); });
}

int CFontSprite::DrawCharRotated(const char* p, const RECT dest, float key, D3DCOLOR colour, int angle,
                                 int dx, int dy) {
    return DrawGlyph(p, [&](CSprite& sheet, RECT* src, int stages) {
        sheet.DrawRectRotated(&dest, key, src, colour, angle, dx, dy, stages);
    });
}

int CFontSprite::DrawCharQuad(const char* p, const int points[8], float key, D3DCOLOR colour) {
    return DrawGlyph(
        p, [&](CSprite& sheet, RECT* src, int stages) { sheet.DrawQuad(points, key, src, colour, stages); });
}

void CFontSprite::Render() {
    for (int i = 0; i < nSheets; ++i)
        if (pSheetSprites[i]) pSheetSprites[i]->Render();
}

void CFontSprite::Clear() {
    for (int i = 0; i < nSheets; ++i)
        if (pSheetSprites[i]) pSheetSprites[i]->Clear();
}

void CFontSprite::SetClipRect(const RECT* rc) {
    for (int i = 0; i < nSheets; ++i)
        if (pSheetSprites[i]) pSheetSprites[i]->SetClipRect(rc);
}

int CFontSprite::GetTextWidth(const char* text) {
    return LayOutFontText(glyphs.data(), nFontSize, text, 0, 0, false, [](const FontQuad&) {});
}

int CFontSprite::GetTextWidthProportional(const char* text) {
    return LayOutFontText(glyphs.data(), nFontSize, text, 0, 0, true, [](const FontQuad&) {});
}

CFontSprite* CreateFontSprite(CFontBuffer* buffer, int quadsPerSheet, bool alpha, const char* face, int size,
                              bool bold, FontProgressCallback callback) {
    auto* fs = new CFontSprite;
    auto progress = [&] {
        if (callback) callback(0);
    };
    if (!buffer || buffer->GetLength() == 0) {
        LogPrintf("エラー : バッファが存在しません\n");
        return fs;
    }
    FontSheetSize sheet =
        ComputeFontSheetSize(buffer->GetLength(), size, GetMaxTextureWidth(), GetMaxTextureHeight());
    fs->nSheetWidth = sheet.nWidth;
    fs->nSheetHeight = sheet.nHeight;
    LogPrintf("シートサイズ [%dx%d] / ", sheet.nWidth, sheet.nHeight);
    fs->nRows = sheet.nRows;
    fs->nFontSize = size;
    if (!sheet.bFits) {
        LogPrintf("エラー : フォントが大きすぎてシートに乗りません\n");
        return fs;
    }
    LogPrintf(" {\n");
    progress();
    LogPrintf("\t");
    CFont* font = CreateFont(face, size, false, bold, nullptr);
    LogPrintf("\t");

    FontSheetHooks hooks;
    hooks.pfnCreateSheet = [&](int index) {
        fs->pSheetTextures[index] = CreateBlankTexture(sheet.nWidth, sheet.nHeight, alpha ? 1 : 0, nullptr);
    };
    hooks.pfnSelectSheet = [&](CFont* f, int index) {
        f->SetTarget(FONT_TARGET_TEXTURE, fs->pSheetTextures[index]);
    };
    hooks.pfnProgress = callback;
    fs->nSheets = BuildFontSheets(buffer, font, sheet, fs->glyphs.data(), hooks);

    for (int i = 0; i < fs->nSheets; ++i) {
        LogPrintf("\t");
        // The glyphs went into the system-memory copy: now to the device.
        if (fs->pSheetTextures[i]) fs->pSheetTextures[i]->UpdateFromBackup();
        fs->pSheetSprites[i] = CreateSprite(quadsPerSheet, 2, BLEND_NORMAL);
        fs->pSheetSprites[i]->SetTexture(fs->pSheetTextures[i], 0);
        progress();
    }
    font->Release();
    unsigned total = 0;
    for (int i = 0; i < fs->nSheets; ++i) {
        if (fs->pSheetTextures[i]) {
            total += static_cast<unsigned>(fs->pSheetTextures[i]->GetByteSize());
            fs->pSheetTextures[i]->Release(); // the sprite keeps its own reference
            fs->pSheetTextures[i] = nullptr;
        }
        progress();
    }
    LogPrintf("} シート数 %u / %u KB UseTexture / %u ByteUse / Complete!\n",
              static_cast<unsigned>(fs->nSheets), total / 1024, static_cast<unsigned>(sizeof(CFontSprite)));
    return fs;
}
