// Image files through the d3dx8 layer's decoder: PNG, JPEG, BMP and TGA.
#include "d3dx8/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    d3dx8::DecodedImage image;
    std::string error;
    if (d3dx8::DecodeImage(data, size, &image, &error) &&
        image.bgra.size() != static_cast<size_t>(image.width) * image.height * 4)
        __builtin_trap();
    return 0;
}
