#pragma once
// The 3D scenery of the data set: the .x models the stages, the intro and the
// music room load, and the two hex floor pictures.
#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

struct GeneratedFile {
    std::string name; // file name inside data/
    std::vector<uint8_t> bytes;
};

// The 20 model files, each "<name>.x" in DirectX text format.
std::vector<GeneratedFile> BuildSceneryModels();

// "hex.png" (the cell face) and "hex2.png" (the glow of a crumbling cell),
// 64 x 64 RGBA.
std::vector<GeneratedFile> BuildHexPictures();

} // namespace datakit
