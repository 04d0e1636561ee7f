// Looks faces up the way the engine's start does (the face preloaded on its
// thread first, then the start-up lines' and the glyph sheets' lookups), a few
// rounds over, in a fresh process on whatever fontconfig configuration the
// environment names. With "beside-gl-preload" the GL preload runs meanwhile,
// as it does while the window comes up. Prints one line per lookup that found
// a face and "done" at the end; exits 0 when no lookup found one, 1 when some
// did, 2 when the GL preload could not start.
#include "gdi/face.h"
#include "gdi/gdi.h"
#include "win32/gl_preload.h"

#include <cstdio>
#include <cstring>

namespace {

// "ＭＳ ゴシック" in CP932, as programs pass it.
const char kMsGothic[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

struct Lookup {
    const char* face; // UTF-8
    int weight;
    bool italic;
};
const Lookup kLookups[] = {
    {"ＭＳ ゴシック", FW_NORMAL, false},
    {"ＭＳ ゴシック", FW_BOLD, false},
    {"ＭＳ Ｐゴシック", FW_NORMAL, true},
    {"IPAGothic", FW_NORMAL, false},
    {"", FW_NORMAL, false},
};

} // namespace

int main(int argc, char** argv) {
    const bool besideGl = argc > 1 && std::strcmp(argv[1], "beside-gl-preload") == 0;
    GdiPreloadFont(kMsGothic);
    if (besideGl) {
        win32gl::StartPreload();
        if (!win32gl::PreloadRunning()) {
            std::puts("no GL preload (no display?)");
            return 2;
        }
    }
    int found = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Lookup& l : kLookups)
            if (auto face = GdiFace::Find(l.face, l.weight, l.italic)) {
                std::printf("found %s for \"%s\"\n", face->FilePath().c_str(), l.face);
                ++found;
            }
        if (HFONT font =
                CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_TT_PRECIS,
                            CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_MODERN, kMsGothic)) {
            std::puts("found a font for CreateFontA");
            DeleteObject(font);
            ++found;
        }
        // The system font, as the start-up lines measure and draw with it.
        HDC screen = GetDC(nullptr);
        TEXTMETRICA metrics{};
        if (GetTextMetricsA(screen, &metrics)) {
            std::puts("found the system font");
            ++found;
        }
        ReleaseDC(nullptr, screen);
        HDC picture = GdiCreateBitmapDC(64, 32);
        if (TextOutA(picture, 0, 0, "Zelk", 4)) {
            std::puts("drew with the system font");
            ++found;
        }
        DeleteDC(picture);
    }
    if (besideGl) win32gl::FinishPreload();
    std::puts("done");
    return found == 0 ? 0 : 1;
}
