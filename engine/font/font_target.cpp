// Where a font's glyphs go. The back buffer, textures and surfaces are not
// part of this build yet: until they are, a font has no target it can lock,
// and its character and text operations draw nothing.
#include "engine/font/font.h"

#include "engine/core/engine.h"

void CFont::SetTarget(int type, CZelkObject* object) {
    if (pTarget) pTarget->Release();
    pTarget = nullptr;
    nTargetType = type;
    (void)object;
    format = D3DFMT_UNKNOWN;
    GetScreenSize(&nTargetWidth, &nTargetHeight);
    bAlpha = false;
}

bool CFont::Lock(BYTE** bits, int* pitch) {
    *bits = nullptr;
    *pitch = 0;
    return false;
}

void CFont::Unlock() {}
