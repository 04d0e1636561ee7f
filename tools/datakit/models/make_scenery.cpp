// Writes the scenery models and hex pictures: make_scenery <data folder>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/datakit/models/scenery_models.h"
#include "tools/jub/jub_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    try {
        std::vector<datakit::GeneratedFile> files = datakit::BuildSceneryModels();
        for (auto& f : datakit::BuildHexPictures())
            files.push_back(std::move(f));
        for (const auto& f : files) {
            std::string error;
            if (!jub::WriteFileAtomically(std::string(argv[1]) + "/" + f.name, f.bytes, &error)) {
                std::fprintf(stderr, "make_scenery: %s\n", error.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_scenery: %s\n", e.what());
        return 1;
    }
    return 0;
}
