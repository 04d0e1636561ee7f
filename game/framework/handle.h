// Counted handles: the game's own reference-counted smart pointer.
//
// Every game object is owned through CHandle once it sits in an object group;
// scenes, the scene factory, the player handle and the links between objects
// use the same template. A handle converted to a handle of a base class shares
// the one counted body, which disposes of the object with the last handle.
#pragma once

#include <cstdint>
#include <type_traits>

// Polymorphic root of every handle, so handles of any pointee type can be
// destroyed through one base.
class CHandleBase {
public:
    virtual ~CHandleBase() = default;
};

// Shared control block of one counted object (or array of objects).
class CHandleBody {
public:
    std::int32_t nRefCount = 0; // handles sharing this body
    bool bOwns = false;         // dispose of the object when the count reaches zero
    std::int32_t nElemSize = 0; // size of the type the body was made for: the element stride
    std::int32_t nCount = 0;    // objects in the block; 1 for a single object

    virtual void Dispose() = 0;
    virtual ~CHandleBody() = default;

    // Drops one reference; at zero disposes of an owned object. Returns whether
    // the count reached zero (the caller then deletes the body).
    bool Release() {
        if (--nRefCount != 0) return false;
        if (bOwns) Dispose();
        return true;
    }

protected:
    CHandleBody() = default;
    CHandleBody(const CHandleBody&) = delete;
    CHandleBody& operator=(const CHandleBody&) = delete;
};

// Body made for the pointee type T: keeps the pointer that Dispose destroys.
template <class T> class CHandleTypedBody : public CHandleBody {
public:
    T* pTarget = nullptr;
};

// Single object. The body is always made for the type the object was created
// as, so a plain delete here also frees classes without a virtual destructor
// (the scene factory) correctly, and polymorphic ones through their most
// derived destructor.
template <class T> class CHandleSingleBody final : public CHandleTypedBody<T> {
public:
    void Dispose() override {
        T* p = this->pTarget;
        this->pTarget = nullptr;
        delete p;
    }
};

// Array made with array new.
template <class T> class CHandleArrayBody final : public CHandleTypedBody<T> {
public:
    void Dispose() override {
        T* p = this->pTarget;
        this->pTarget = nullptr;
        delete[] p;
    }
};

template <class T> class CHandle : public CHandleBase {
public:
    T* pObject = nullptr;         // first object of the block; null in an empty handle
    std::int32_t nIndex = 0;      // element index inside the block
    CHandleBody* pBody = nullptr; // shared control block; null in an empty handle

    CHandle() = default;

    // Wraps a new object; a null pointer gives an empty handle.
    explicit CHandle(T* p, bool bOwns = true) {
        if (p) Attach(p, bOwns, 1, false, nullptr);
    }

    CHandle(const CHandle& other) { Acquire(other); }

    // Converting copy: a handle to a derived class becomes a handle to a base
    // class sharing the same body.
    template <class U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>) CHandle(const CHandle<U>& other) {
        Acquire(other);
    }

    ~CHandle() override { Release(); }

    CHandle& operator=(const CHandle& other) {
        if (this == &other) return *this;
        Assign(other);
        return *this;
    }

    template <class U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>) CHandle&
    operator=(const CHandle<U>& other) {
        Assign(other);
        return *this;
    }

    // Drops this handle's reference; the last one disposes of an owned object
    // and deletes the body. nIndex is left as it was.
    void Release() {
        if (!pBody) return;
        CHandleBody* body = pBody;
        pObject = nullptr;
        pBody = nullptr;
        if (body->Release()) delete body;
    }

    // Copies another handle's reference without releasing anything first.
    template <class U>
    requires std::is_convertible_v<U*, T*>
    void Acquire(const CHandle<U>& other) {
        pObject = other.pObject;
        nIndex = other.nIndex;
        pBody = other.pBody;
        if (pBody) ++pBody->nRefCount;
    }

    // Low-level set-up: a reference still held is released first; then the
    // handle refers to the pointer. With a count of 0 the handle is left
    // without a body (not counted). Otherwise it takes the given body, or makes
    // a new single or array body, with one reference.
    void Attach(T* p, bool bOwns, std::int32_t count, bool bArray, CHandleTypedBody<T>* pGivenBody) {
        Release();
        pObject = p;
        nIndex = 0;
        if (count == 0) return;
        CHandleTypedBody<T>* body = pGivenBody;
        if (!body) {
            if (bArray)
                body = new CHandleArrayBody<T>;
            else
                body = new CHandleSingleBody<T>;
        }
        body->pTarget = p;
        body->nRefCount = 1;
        body->bOwns = bOwns;
        body->nElemSize = static_cast<std::int32_t>(sizeof(T));
        body->nCount = count;
        pBody = body;
    }

    // Releases, then owns the new object (a null pointer leaves the handle empty).
    void Reset(T* p) {
        Release();
        if (p) Attach(p, true, 1, false, nullptr);
    }

    // Element i of the block, strided by the size the body was made for (a
    // handle converted to a base class still steps over whole derived
    // objects). Without a body this is the raw pointer.
    T* Get(int i = 0) const {
        if (!pBody || (nIndex + i) == 0) return pObject;
        auto* bytes = reinterpret_cast<char*>(pObject);
        return reinterpret_cast<T*>(bytes + static_cast<std::intptr_t>(pBody->nElemSize) * (nIndex + i));
    }

    T* operator->() const { return Get(0); }

private:
    // The new reference is taken before the old one is dropped: the source
    // handle may live inside the object that the release disposes of.
    template <class U> void Assign(const CHandle<U>& other) {
        T* p = other.pObject;
        std::int32_t index = other.nIndex;
        CHandleBody* body = other.pBody;
        if (body) ++body->nRefCount;
        Release();
        pObject = p;
        nIndex = index;
        pBody = body;
    }
};
