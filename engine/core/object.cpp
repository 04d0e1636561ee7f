#include "engine/core/object.h"

#include "engine/core/log.h"

CZelkObject::~CZelkObject() {
    if (pOwner) pOwner->Unlink(this);
}

int CZelkObject::Release() {
    int count = --nRefCount;
    if (count <= 0) {
        delete this;
        return 0;
    }
    return count;
}

int CZelkObject::AddRef() {
    return ++nRefCount;
}

void CZelkObjectList::Clear() {
    pHead = pTail = nullptr;
    nCount = 0;
}

void CZelkObjectList::PushFront(CZelkObject* o) {
    if (!o) return;
    if (o->pOwner) o->pOwner->Unlink(o);
    o->pOwner = this;
    o->pPrev = nullptr;
    o->pNext = pHead;
    if (pHead) pHead->pPrev = o;
    pHead = o;
    if (!pTail) pTail = o;
    ++nCount;
}

void CZelkObjectList::PushBack(CZelkObject* o) {
    if (!o) return;
    if (o->pOwner) o->pOwner->Unlink(o);
    o->pOwner = this;
    o->pPrev = pTail;
    o->pNext = nullptr;
    if (pTail)
        pTail->pNext = o;
    else
        pHead = o;
    pTail = o;
    ++nCount;
}

int CZelkObjectList::Unlink(CZelkObject* o) {
    if (!o) return nCount;
    o->pOwner = nullptr;
    if (o->pPrev && o->pNext) {
        o->pPrev->pNext = o->pNext;
        o->pNext->pPrev = o->pPrev;
    } else if (o->pNext) {
        pHead = o->pNext;
        o->pNext->pPrev = nullptr;
    } else if (o->pPrev) {
        pTail = pTail->pPrev;
        o->pPrev->pNext = nullptr;
    } else {
        pHead = pTail = nullptr;
    }
    return --nCount;
}

CZelkObject* CZelkObjectList::GetAt(int index) const {
    if (index < 0) return nullptr;
    CZelkObject* o = pHead;
    for (int i = 0; o && i < index; ++i)
        o = o->pNext;
    return o;
}

int CZelkObjectList::ReleaseAll() {
    // Each object leaves the list before its reference goes, so one that
    // survives (someone else still holds it) keeps no links into the emptied
    // list, and one whose release frees a later object of the list finds the
    // list still whole.
    while (CZelkObject* o = pHead) {
        Unlink(o);
        o->pPrev = o->pNext = nullptr;
        o->Release();
    }
    Clear();
    return 0;
}

namespace {

struct Family {
    const char* initBanner; // null: none
    const char* destroyBanner;
    ZelkFamilyHooks hooks;
};

// Start-up order; banners as each family announces itself.
Family g_families[FAMILY_COUNT] = {
    {nullptr, nullptr, {}},                              // camera
    {nullptr, nullptr, {}},                              // vertex shader
    {nullptr, "Destroy Texture", {}},                    // Texture
    {"Initialize Sprite", "Destroy Sprite", {}},         // Sprite
    {"Initialize Scene", "Destroy Scene", {}},           // Scene
    {nullptr, "Destroy Model", {}},                      // Model
    {nullptr, "Destroy Surface", {}},                    // Surface
    {"Initialize ListSprite", "Destroy ListSprite", {}}, // ListSprite
    {nullptr, "Destroy Font", {}},                       // Font
    {"Initialize FontSprite", "Destroy FontSprite", {}}, // FontSprite
    {"Initialize FontFx", "Destroy FontFx", {}},         // FontFx
    {nullptr, "Destroy Sheet", {}},                      // Sheet
    {"Initialize Primitive", "Destroy Primitive", {}},   // Primitive (first)
    {"Initialize Primitive", "Destroy Primitive", {}},   // Primitive (second)
    {"Initialize Perticle", "Destroy Perticle", {}},     // Perticle
    {nullptr, nullptr, {}},                              // the spare family
};

CZelkObjectList& List(ZelkFamily f) {
    // Constructed on first use, so that objects created by static
    // initialisers elsewhere find their list.
    static CZelkObjectList lists[FAMILY_COUNT];
    return lists[f];
}

bool Valid(ZelkFamily f) {
    return f >= 0 && f < FAMILY_COUNT;
}

void Banner(const char* text) {
    if (text) LogPrintf("\n============================================== %s\n", text);
}

} // namespace

CZelkObjectList& GetFamilyList(ZelkFamily family) {
    return List(Valid(family) ? family : FAMILY_SPARE);
}

void SetFamilyHooks(ZelkFamily family, const ZelkFamilyHooks& hooks) {
    if (Valid(family)) g_families[family].hooks = hooks;
}

void InitializeFamily(ZelkFamily family) {
    if (!Valid(family)) return;
    Banner(g_families[family].initBanner);
    List(family).Clear();
    if (g_families[family].hooks.pfnInitialize) g_families[family].hooks.pfnInitialize();
}

void DestroyFamily(ZelkFamily family) {
    if (!Valid(family)) return;
    Banner(g_families[family].destroyBanner);
    List(family).ReleaseAll();
    if (g_families[family].hooks.pfnDestroy) g_families[family].hooks.pfnDestroy();
}

void LostDeviceFamily(ZelkFamily family) {
    if (!Valid(family) || !g_families[family].hooks.pfnOnLostDevice) return;
    for (CZelkObject* o = List(family).GetHead(); o; o = o->pNext)
        g_families[family].hooks.pfnOnLostDevice(o);
}

void ResetDeviceFamily(ZelkFamily family) {
    if (!Valid(family) || !g_families[family].hooks.pfnOnResetDevice) return;
    for (CZelkObject* o = List(family).GetHead(); o; o = o->pNext)
        g_families[family].hooks.pfnOnResetDevice(o);
}

void InitializeAllFamilies() {
    for (int f = 0; f < FAMILY_COUNT; ++f)
        InitializeFamily(static_cast<ZelkFamily>(f));
}

void DestroyAllFamilies() {
    static const ZelkFamily order[FAMILY_COUNT] = {
        FAMILY_SPARE,         FAMILY_PERTICLE, FAMILY_PRIMITIVE2,  FAMILY_PRIMITIVE,
        FAMILY_SHEET,         FAMILY_FONT_FX,  FAMILY_FONT_SPRITE, FAMILY_FONT,
        FAMILY_LIST_SPRITE,   FAMILY_SPRITE,   FAMILY_SCENE,       FAMILY_MODEL,
        FAMILY_VERTEX_SHADER, FAMILY_SURFACE,  FAMILY_TEXTURE,     FAMILY_CAMERA};
    for (ZelkFamily f : order)
        DestroyFamily(f);
}
