// Engine resources: the reference-counted base, the intrusive family list and
// the families of graphics resources with their start-up / shut-down steps.
#pragma once

class CZelkObjectList;

class CZelkObject {
public:
    CZelkObject() = default;
    virtual ~CZelkObject();
    // Drops one reference; the last one deletes the object. Returns the new count.
    virtual int Release();
    virtual int AddRef();

    CZelkObject(const CZelkObject&) = delete;
    CZelkObject& operator=(const CZelkObject&) = delete;

    int nRefCount = 1;
    CZelkObjectList* pOwner = nullptr;
    CZelkObject* pPrev = nullptr;
    CZelkObject* pNext = nullptr;
};

class CZelkObjectList {
public:
    CZelkObjectList() = default;
    ~CZelkObjectList() { ReleaseAll(); }
    CZelkObjectList(const CZelkObjectList&) = delete;
    CZelkObjectList& operator=(const CZelkObjectList&) = delete;

    // Forgets the objects without touching their links.
    void Clear();
    CZelkObject* GetHead() const { return pHead; }
    void PushFront(CZelkObject* o);
    void PushBack(CZelkObject* o);
    int Unlink(CZelkObject* o);
    CZelkObject* GetAt(int index) const;
    int GetCount() const { return nCount; }
    // Releases every object once, head first; each leaves the list before its
    // release, so survivors end up unlinked. Then Clear.
    int ReleaseAll();

    CZelkObject* pHead = nullptr;
    CZelkObject* pTail = nullptr;
    int nCount = 0;
};

// The graphics resource families, in start-up order.
enum ZelkFamily {
    FAMILY_CAMERA,
    FAMILY_VERTEX_SHADER,
    FAMILY_TEXTURE,
    FAMILY_SPRITE,
    FAMILY_SCENE,
    FAMILY_MODEL,
    FAMILY_SURFACE,
    FAMILY_LIST_SPRITE,
    FAMILY_FONT,
    FAMILY_FONT_SPRITE,
    FAMILY_FONT_FX,
    FAMILY_SHEET,
    FAMILY_PRIMITIVE,
    FAMILY_PRIMITIVE2,
    FAMILY_PERTICLE,
    FAMILY_SPARE,
    FAMILY_COUNT
};

// What a family's own library adds to the common steps. The common steps log
// the family's banner and empty (start-up) or release (shut-down) its list;
// the device hooks are called for every listed object, head first.
struct ZelkFamilyHooks {
    void (*pfnInitialize)() = nullptr; // after the list is emptied
    void (*pfnDestroy)() = nullptr;    // after the list is released
    void (*pfnOnLostDevice)(CZelkObject* object) = nullptr;
    void (*pfnOnResetDevice)(CZelkObject* object) = nullptr;
};

CZelkObjectList& GetFamilyList(ZelkFamily family);
void SetFamilyHooks(ZelkFamily family, const ZelkFamilyHooks& hooks);
void InitializeFamily(ZelkFamily family);
void DestroyFamily(ZelkFamily family);
void LostDeviceFamily(ZelkFamily family);
void ResetDeviceFamily(ZelkFamily family);
// Start-up: every family in start-up order. Shut-down: in the engine's own
// release order (not the reverse).
void InitializeAllFamilies();
void DestroyAllFamilies();
