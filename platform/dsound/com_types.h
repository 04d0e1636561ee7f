// The little of COM that the sound and music layers need: interface ids and a
// reference-counted base. There is no COM runtime here; objects are plain C++
// classes that count their own references.
#pragma once

#include <atomic>

#include "win32/base_types.h"
#include "win32/guid.h"

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

extern const IID IID_IUnknown;

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// AddRef and Release for an object on the interface Base that deletes itself
// when its last reference goes.
template <class Base> class RefCounted : public Base {
public:
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        const ULONG left = --m_ref;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_ref{1};
};
