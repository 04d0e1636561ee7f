// Where a font's glyphs go: the back buffer, a texture (its system-memory
// copy) or a surface.
#include "engine/core/engine.h"
#include "engine/font/font.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/texture/surface.h"
#include "engine/texture/texture.h"

namespace {

bool HasAlphaWriter(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_A4R4G4B4 || f == D3DFMT_X4R4G4B4;
}

} // namespace

void CFont::SetTarget(int type, CZelkObject* object) {
    if (pTarget) pTarget->Release();
    pTarget = nullptr;
    nTargetType = type;
    bAlpha = false;
    if (type == FONT_TARGET_TEXTURE || type == FONT_TARGET_SURFACE) {
        // Without an object there is nothing to lock: glyphs then draw nothing.
        format = D3DFMT_UNKNOWN;
        nTargetWidth = nTargetHeight = 0;
        if (!object) return;
        if (type == FONT_TARGET_TEXTURE) {
            auto* texture = static_cast<CTexture*>(object);
            format = texture->GetFormat();
            nTargetWidth = texture->GetWidth();
            nTargetHeight = texture->GetHeight();
        } else {
            auto* surface = static_cast<CSurface*>(object);
            format = surface->GetFormat();
            nTargetWidth = surface->GetWidth();
            nTargetHeight = surface->GetHeight();
        }
        pTarget = object;
        pTarget->AddRef();
        bAlpha = HasAlphaWriter(format);
        return;
    }
    format = GetBackBufferFormat();
    GetScreenSize(&nTargetWidth, &nTargetHeight);
}

bool CFont::Lock(BYTE** bits, int* pitch) {
    void* p = nullptr;
    int ok = 0;
    *pitch = 0;
    switch (nTargetType) {
    case FONT_TARGET_TEXTURE:
        ok = pTarget ? static_cast<CTexture*>(pTarget)->Lock(&p, pitch) : 0;
        break;
    case FONT_TARGET_SURFACE:
        ok = pTarget ? static_cast<CSurface*>(pTarget)->Lock(&p, pitch) : 0;
        break;
    default:
        ok = LockBackBuffer(&p, pitch);
        GetScreenSize(&nTargetWidth, &nTargetHeight);
        break;
    }
    *bits = static_cast<BYTE*>(p);
    if (ok && !p) Unlock();
    return ok && p;
}

void CFont::Unlock() {
    switch (nTargetType) {
    case FONT_TARGET_TEXTURE:
        if (pTarget) static_cast<CTexture*>(pTarget)->Unlock();
        break;
    case FONT_TARGET_SURFACE:
        if (pTarget) static_cast<CSurface*>(pTarget)->Unlock();
        break;
    default:
        UnlockBackBuffer();
        break;
    }
}
