// A font that fontconfig lists but FreeType cannot open: every lookup returns
// without a face, at once, however often it is made, as with no font at all.
#include "broken_font.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Cut {
    const char* name;
    std::uintmax_t keptBytes;
};
void PrintTo(const Cut& cut, std::ostream* os) {
    *os << cut.name;
}

class BrokenFontTest : public ::testing::TestWithParam<Cut> {};

TEST_P(BrokenFontTest, LookupsReturnWithoutAFace) {
    broken_font::Folder folder;
    ASSERT_NO_FATAL_FAILURE(folder.Make(GetParam().keptBytes));
    broken_font::Run probe(FONT_LOOKUP_PROBE, {}, {"FONTCONFIG_FILE=" + folder.Conf().string()});
    ASSERT_TRUE(probe.Started());
    auto status = probe.Wait(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the lookups did not return within 30 s\n" << probe.Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << probe.Output();
    EXPECT_NE(probe.Output().find("done"), std::string::npos) << probe.Output();
}

INSTANTIATE_TEST_SUITE_P(, BrokenFontTest,
                         ::testing::Values(Cut{"CutAfterItsTableDirectory", 4096}, Cut{"Emptied", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
