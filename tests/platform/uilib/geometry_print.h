// Readable failure messages for the kit's geometry types.
#pragma once

#include "uilib/ui_base.h"

#include <ostream>

inline void PrintTo(const RECT& r, std::ostream* os) {
    *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}
inline void PrintTo(const SIZE& s, std::ostream* os) {
    *os << "{" << s.cx << "," << s.cy << "}";
}
inline void PrintTo(const POINT& p, std::ostream* os) {
    *os << "(" << p.x << "," << p.y << ")";
}
