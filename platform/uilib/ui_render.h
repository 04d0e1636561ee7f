// What the kit draws with. The toolkit back end implements IRenderTarget on
// its own painter; the core only describes what goes where.
#pragma once

#include "uilib/ui_base.h"
#include "uilib/ui_resource.h"

#include <string>

namespace UiLib {

struct TFontInfo {
    std::string name;
    int size = 12; // pixel height
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

class IRenderTarget {
public:
    virtual ~IRenderTarget() = default;
    virtual void FillRect(const RECT& rc, UiColor color) = 0;
    virtual void DrawRect(const RECT& rc, int width, UiColor color) = 0;
    // Draws `src` of the image into `dest`; with corner insets the edges keep
    // their size and only the middle stretches (the centre is skipped when
    // `hole` is set).
    virtual void DrawImage(const UiImage& image, const RECT& dest, const RECT& src, const RECT& corner,
                           bool hole, BYTE fade) = 0;
    virtual void DrawText(std::string_view text, const RECT& rc, const TFontInfo& font, UiColor color,
                          UINT format) = 0;
    // Clipping nests: every push narrows the area until the matching pop.
    virtual void PushClip(const RECT& rc) = 0;
    virtual void PopClip() = 0;
};

} // namespace UiLib
