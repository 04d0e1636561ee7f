#pragma once
// Reading files of the generated data set in tests.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string DataPath(const std::string& name) {
    return std::string(KORVEL_DATA_DIR) + "/" + name;
}

// Empty when the file is missing (the data set has not been built).
inline std::vector<uint8_t> ReadDataFile(const std::string& name) {
    std::ifstream in(DataPath(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
