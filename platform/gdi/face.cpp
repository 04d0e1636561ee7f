#include "gdi/face.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

namespace {

std::mutex g_libraryLock; // FreeType library and fontconfig set-up
FT_Library g_library = nullptr;
// Faces stay open for the whole run: programs use a handful, again and again.
std::map<std::pair<std::string, int>, std::shared_ptr<GdiFace>> g_faces;

// The preload's thread; a run that ends first waits for it (before the faces
// above go).
struct PreloadThread {
    std::mutex lock;
    std::thread thread;
    ~PreloadThread() {
        if (thread.joinable()) thread.join();
    }
} g_preload;

struct Substitute {
    const char* windowsName;
    const char* family;
};
// The Windows Japanese faces and their metric-compatible stand-ins.
const Substitute kSubstitutes[] = {
    {"ＭＳ ゴシック", "IPAGothic"}, {"MS Gothic", "IPAGothic"},   {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},   {"ＭＳ 明朝", "IPAMincho"},   {"MS Mincho", "IPAMincho"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},  {"MS PMincho", "IPAPMincho"},
};

} // namespace

std::string GdiFace::SubstituteFamily(const std::string& faceName) {
    for (const auto& s : kSubstitutes)
        if (faceName == s.windowsName) return s.family;
    return faceName;
}

std::shared_ptr<GdiFace> GdiFace::Find(const std::string& faceName, int weight, bool italic) {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    if (!g_library && FT_Init_FreeType(&g_library) != 0) return nullptr;

    std::string family = SubstituteFamily(faceName);
    FcPattern* pattern = FcPatternCreate();
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Japanese first among the fallbacks: the engine's texts are Japanese.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("IPAGothic"));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    FcChar8* file = nullptr;
    FcChar8* matchedFamily = nullptr;
    int index = 0;
    std::string path, name;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        path = reinterpret_cast<const char*>(file);
    if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch && matchedFamily)
        name = reinterpret_cast<const char*>(matchedFamily);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
    if (path.empty()) return nullptr;

    bool bold = weight >= 600;
    auto key = std::make_pair(path + (bold ? "#b" : "") + (italic ? "#i" : ""), index);
    if (auto existing = g_faces[key]) return existing;

    // Opened before the face object exists: a file fontconfig lists may still
    // fail to open (damaged, replaced behind a stale cache, no descriptors
    // left), and no object may be torn down here, under the library lock its
    // destructor takes.
    FT_Face opened = nullptr;
    if (FT_New_Face(g_library, path.c_str(), index, &opened) != 0) return nullptr;
    std::shared_ptr<GdiFace> face(new GdiFace);
    face->face_ = opened;
    if (italic) {
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000}; // about 12 degrees, like GDI's synthetic italic
        FT_Set_Transform(face->face_, &shear, nullptr);
    }
    face->path_ = path;
    face->family_ = name;
    face->index_ = index;
    face->bold_ = bold;
    face->italic_ = italic;
    face->standIn_ = family != faceName;
    g_faces[key] = face;
    return face;
}

void GdiFace::Preload(const std::string& faceName) {
    std::lock_guard<std::mutex> lock(g_preload.lock);
    if (g_preload.thread.joinable()) return;
    g_preload.thread = std::thread([faceName] { Find(faceName, 400 /* regular */, false); });
}

GdiFace::~GdiFace() {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    if (face_) FT_Done_Face(face_);
}

void GdiFace::CellUnits(double& ascent, double& descent) const {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    if (os2 && standIn_ && os2->sTypoAscender > 0 && os2->sTypoDescender <= 0) {
        // A stand-in carries the Windows face's cell in its typographic
        // values; its own Windows values are taller, which would shrink every
        // glyph below the size programs lay their text out for.
        ascent = os2->sTypoAscender;
        descent = -os2->sTypoDescender;
    } else if (os2) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    } else {
        ascent = face_->ascender;
        descent = -face_->descender;
    }
}

bool GdiFace::SetHeight(int gdiHeight) {
    if (gdiHeight == 0) gdiHeight = 12; // GDI's default size
    if (gdiHeight == currentHeight_) return true;
    double em = 0;
    if (gdiHeight > 0) {
        // Cell height: scale so that usWinAscent + usWinDescent fills it.
        double asc = 0, desc = 0;
        CellUnits(asc, desc);
        double cell = asc + desc;
        if (cell <= 0) cell = face_->units_per_EM;
        em = gdiHeight * static_cast<double>(face_->units_per_EM) / cell;
    } else {
        em = -gdiHeight;
    }
    if (FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) != 0) return false;
    currentHeight_ = gdiHeight;
    return true;
}

GdiFaceMetrics GdiFace::Metrics(int gdiHeight) {
    std::lock_guard<std::mutex> lock(lock_);
    GdiFaceMetrics m;
    if (!SetHeight(gdiHeight)) return m;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    double upem = face_->units_per_EM;
    // The exact em size in pixels (x_ppem is rounded to whole pixels).
    double em = static_cast<double>(face_->size->metrics.x_scale) * upem / 65536.0 / 64.0;
    double asc = 0, desc = 0;
    CellUnits(asc, desc);
    m.emPixels = em;
    m.ascent = static_cast<int>(std::lround(asc * em / upem));
    int cell = static_cast<int>(std::lround((asc + desc) * em / upem));
    if (gdiHeight > 0) cell = gdiHeight;
    m.height = cell;
    m.descent = cell - m.ascent;
    m.internalLeading = cell - static_cast<int>(std::lround(em));
    double avg = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    m.averageWidth = static_cast<int>(std::lround(avg * em / upem));
    m.maxWidth = static_cast<int>(std::lround((face_->max_advance_width) * em / upem));
    return m;
}

bool GdiFace::RenderGlyph(char32_t codepoint, int gdiHeight, GdiGlyph& glyph, bool mono) {
    std::lock_guard<std::mutex> lock(lock_);
    const uint64_t key = static_cast<uint64_t>(codepoint) << 33 |
                         static_cast<uint64_t>(static_cast<uint32_t>(gdiHeight)) << 1 | (mono ? 1u : 0u);
    if (auto it = rendered_.find(key); it != rendered_.end()) {
        glyph = it->second.glyph;
        return it->second.found;
    }
    glyph = GdiGlyph{};
    if (!SetHeight(gdiHeight)) return false;
    FT_UInt index = FT_Get_Char_Index(face_, codepoint);
    FT_Int32 target = mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    if (FT_Load_Glyph(face_, index, FT_LOAD_NO_BITMAP | target) != 0) return false;
    if (bold_) FT_GlyphSlot_Embolden(face_->glyph);
    if (FT_Render_Glyph(face_->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
    FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    glyph.width = static_cast<int>(bm.width);
    glyph.rows = static_cast<int>(bm.rows);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
    for (int y = 0; y < glyph.rows; ++y) {
        const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::memcpy(&glyph.coverage[static_cast<size_t>(y) * glyph.width], row, glyph.width);
        } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int x = 0; x < glyph.width; ++x)
                glyph.coverage[static_cast<size_t>(y) * glyph.width + x] =
                    (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
    }
    // Bounded: a face asked for thousands of characters (the glyph sheets)
    // starts over rather than keeping them all.
    constexpr size_t kMaxCached = 2048;
    if (rendered_.size() >= kMaxCached) rendered_.clear();
    rendered_.emplace(key, CachedGlyph{glyph, index != 0});
    return index != 0;
}
