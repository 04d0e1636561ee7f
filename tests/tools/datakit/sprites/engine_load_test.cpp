// Every picture of the data set loads through the engine's own archive reader,
// at the size the element files were cut for.
#include "engine/texture/qim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kData = KORVEL_DATA_DIR;

struct ArchiveCase {
    const char* archive;
    std::vector<const char*> entries;
};

const ArchiveCase kArchives[] = {
    {"sprite.qim",
     {"system", "system2", "system3", "table1", "logo", "title1", "title2", "title3", "title4", "girlsroom",
      "ranking1", "ranking2", "ending1", "ending2", "demo1", "demo2a", "demo2b", "stage1", "stage2", "stage2-2",
      "stage3", "boss-sayuki", "boss-saku", "boss-sumire", "boss-chikage", "boss-ayame"}},
    {"texture.qim",
     {"cloud", "moon", "halo", "f_ground", "f_tree", "f_treeshadow", "c_floor", "c_pole", "c_chair",
      "c_chairshadow", "c_desk", "c_cross", "c_wall", "c_window", "sanskrit", "ball", "rosegarden", "s_wall",
      "s_stair", "s_floor"}},
};

TEST(DataSetPictures, EveryEntryLoadsThroughTheEngineReader) {
    for (const ArchiveCase& c : kArchives) {
        const std::string archive = kData + "/" + c.archive;
        for (const char* entry : c.entries) {
            CQimLoader* loader = CreateQimLoader();
            ASSERT_NE(loader, nullptr);
            const char* error = loader->LoadEntry(archive.c_str(), entry, nullptr);
            EXPECT_EQ(error, nullptr) << c.archive << " / " << entry << ": " << (error ? error : "");
            if (!error) {
                int w = 0, h = 0;
                loader->GetSize(&w, &h);
                EXPECT_GT(w, 0) << entry;
                EXPECT_GT(h, 0) << entry;
                // Power-of-two sides keep every texture loadable on any device.
                EXPECT_EQ(w & (w - 1), 0) << entry << " width " << w;
                EXPECT_EQ(h & (h - 1), 0) << entry << " height " << h;
            }
            loader->Release();
        }
    }
}

} // namespace
