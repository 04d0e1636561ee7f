#include "game/framework/obj.h"

#include <cstdio>

namespace {
// Process-wide creation counter, never reset. Counted unsigned so that the
// (theoretical) wrap after 2^31 objects is defined.
std::uint32_t g_nextObjID = 0;
} // namespace

CObj::CObj() : nID(static_cast<std::int32_t>(g_nextObjID++)) {}

void CObj::Kill() {
    bValid = false;
}

std::string CObj::Dump() const {
    char text[96];
    std::snprintf(text, sizeof text, "[CObj//nID:%6d/bValid:%d/nClass:%d/nGroup:%d]", nID, bValid ? 1 : 0,
                  nClass, nGroup);
    return text;
}

std::int32_t CObj::PeekNextID() {
    return static_cast<std::int32_t>(g_nextObjID);
}
