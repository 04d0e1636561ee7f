// Image files decoded into BGRA8 (bytes B, G, R, A; rows top to bottom):
// PNG through libpng, JPEG through libjpeg, BMP and TGA by small readers of
// our own. Broken or oversized input gives false and a message saying why.
#pragma once

#include "win32/base_types.h"

#include <string>
#include <vector>

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
};

namespace d3dx8 {

// Largest side accepted; larger images are refused before any allocation.
constexpr UINT kMaxImageSide = 16384;

struct DecodedImage {
    UINT width = 0, height = 0;
    bool hasAlpha = false;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    std::vector<BYTE> bgra; // width × height × 4
};

bool DecodeImage(const void* data, size_t size, DecodedImage* out, std::string* error);
// `path` is a program path: backslashes and any letter case are accepted.
bool DecodeImageFile(const char* path, DecodedImage* out, std::string* error);

} // namespace d3dx8
