// Font faces for the GDI calls: a face name as Windows programs give it (for
// instance "ＭＳ ゴシック") is looked up through fontconfig, with the Windows
// Japanese faces mapped to their metric-compatible IPA counterparts, and drawn
// with FreeType. Sizes follow GDI: a positive height is the cell height
// (usWinAscent + usWinDescent scaled), a negative one the em height. The
// stand-ins for Windows faces take their cell from the typographic ascender and
// descender instead, which is where they keep the Windows face's cell.
//
// Text output, text metrics, glyph outlines and ABC widths all build on the
// same Metrics / RenderGlyph calls.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;

struct GdiFaceMetrics {
    int height = 0; // cell height in pixels (ascent + descent)
    int ascent = 0; // baseline below the cell top
    int descent = 0;
    int internalLeading = 0; // cell height minus em height
    int averageWidth = 0;
    int maxWidth = 0;
    double emPixels = 0; // the em size FreeType renders at
};

struct GdiGlyph {
    int width = 0, rows = 0;       // coverage bitmap size
    int left = 0;                  // pen to the bitmap's left column
    int top = 0;                   // baseline up to the bitmap's first row
    int advance = 0;               // pen advance in whole pixels
    std::vector<uint8_t> coverage; // rows * width, 0..255, first row first
};

class GdiFace {
public:
    // The face for a GDI face name (UTF-8), or null when none can be found.
    // Faces are shared: the same file and index give the same object.
    static std::shared_ptr<GdiFace> Find(const std::string& faceName, int weight, bool italic);
    // Looks a face up on a thread of its own, once per run: fontconfig reads
    // its whole configuration and cache on first use, which the first text
    // then need not wait for. Find simply waits while it runs.
    static void Preload(const std::string& faceName);
    // The family fontconfig is asked for in place of a Windows face name.
    static std::string SubstituteFamily(const std::string& faceName);

    ~GdiFace();
    GdiFace(const GdiFace&) = delete;
    GdiFace& operator=(const GdiFace&) = delete;

    const std::string& FilePath() const { return path_; }
    const std::string& FamilyName() const { return family_; }
    GdiFaceMetrics Metrics(int gdiHeight);
    // Renders one character at a GDI height; false when the face has no glyph
    // for it (the glyph then holds the face's missing-glyph box, if any).
    // Anti-aliased coverage by default; `mono` renders black-and-white, hinted
    // for it, with coverage 0 or 255.
    bool RenderGlyph(char32_t codepoint, int gdiHeight, GdiGlyph& glyph, bool mono = false);
    bool IsBold() const { return bold_; }
    bool IsItalic() const { return italic_; }

private:
    GdiFace() = default;
    bool SetHeight(int gdiHeight);
    // The cell above and below the baseline, in font units.
    void CellUnits(double& ascent, double& descent) const;

    std::mutex lock_;
    FT_FaceRec_* face_ = nullptr;
    std::string path_;
    std::string family_;
    int index_ = 0;
    int currentHeight_ = 0;
    bool bold_ = false;
    bool italic_ = false;
    bool standIn_ = false; // found in place of a Windows face
    // Glyphs already rendered, by character, height and mode: texts drawn
    // again and again (the start-up lines are redrawn whole with each new
    // line) render each character once.
    struct CachedGlyph {
        GdiGlyph glyph;
        bool found = false;
    };
    std::unordered_map<uint64_t, CachedGlyph> rendered_;
};
