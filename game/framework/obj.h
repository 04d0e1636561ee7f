// The root of every managed game object: identity, alive flag and group.
#pragma once

#include <cstdint>
#include <string>

class CObj {
public:
    std::int32_t nClass = 0;  // class mark; 0 unless a class sets its own
    bool bValid = true;       // alive; cleared by Kill, the object leaves its group at the next sweep
    std::int32_t nGroup = -1; // object group holding the object; -1 while in none
    std::int32_t nID = 0;     // creation serial number

    CObj();
    CObj(const CObj&) = delete;
    CObj& operator=(const CObj&) = delete;

    // Virtual operations in this order: destructor, Kill, Update, Draw, Dump.
    virtual ~CObj() = default;
    virtual void Kill();
    virtual void Update() = 0; // one frame of the object's logic
    virtual void Draw() = 0;   // queue the object's sprites for this frame
    // "[CObj//nID:%6d/bValid:%d/nClass:%d/nGroup:%d]"
    virtual std::string Dump() const;

    // The serial number the next object will get.
    static std::int32_t PeekNextID();
};
