// Lookups of a font that fontconfig lists but FreeType cannot open, while the
// GL preload loads the driver on its thread, as they run at the engine's
// start (the preload itself asks fontconfig nothing).
#include "broken_font.h"

#include <gtest/gtest.h>

#include <string>

TEST(BrokenFontGlTest, LookupsBesideTheGlPreloadReturnWithoutAFace) {
    broken_font::Folder folder;
    ASSERT_NO_FATAL_FAILURE(folder.Make(4096));
    for (int run = 0; run < 3; ++run) {
        broken_font::Run probe(FONT_LOOKUP_PROBE, {"beside-gl-preload"},
                               {"FONTCONFIG_FILE=" + folder.Conf().string()});
        ASSERT_TRUE(probe.Started());
        auto status = probe.Wait(std::chrono::seconds(30));
        ASSERT_TRUE(status) << "the lookups did not return within 30 s\n" << probe.Output();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << probe.Output();
        EXPECT_NE(probe.Output().find("done"), std::string::npos) << probe.Output();
    }
}
