#include "gdi/face.h"
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// "ＭＳ ゴシック" in CP932, as programs pass it.
const char kMsGothic[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

// The face the preload looked up is the one text later draws with, whatever
// order the two threads reach the font set-up in.
TEST(FacePreloadTest, LaterLookupsShareThePreloadedFace) {
    GdiPreloadFont(kMsGothic);
    GdiPreloadFont(kMsGothic); // a second call starts nothing more
    auto first = GdiFace::Find("ＭＳ ゴシック", 400, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, GdiFace::Find("ＭＳ ゴシック", 400, false));
    EXPECT_EQ(first->FamilyName(), "IPAGothic");
}

// A run that ends while the preload still works ends normally (no abort from
// an unjoined thread, no face torn down under it).
TEST(FacePreloadDeathTest, ARunMayEndRightAfterThePreloadStarts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh run, as a program's would be
    EXPECT_EXIT(
        {
            GdiPreloadFont(kMsGothic);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
