// QIM image archives: named images in four pixel layouts, optionally LZSS
// packed. CQimLoader reads one entry, decodes it to 32-bit BGRA and writes it
// into locked texture memory, dithering down to 16-bit formats.
#pragma once

#include "d3d8/core/device.h"
#include "d3d8/d3d8.h"
#include "engine/core/object.h"
#include "engine/graphics/geometry.h"

#include <memory>
#include <vector>

// Largest side an entry may have; anything larger is refused as broken.
constexpr int QIM_MAX_SIDE = 16384;

class CQimLoader : public CZelkObject {
public:
    CQimLoader();
    ~CQimLoader() override;

    virtual int Dither565(int value, int x, int y);
    virtual int Dither4444(int value, int x, int y);
    virtual void ConvertPixels(int width, int height, int sourceFormat, const void* source, int targetFormat,
                               void** target, ProgressProc progress);
    // Enters the program's folder and decodes the entry (DecodeEntry).
    virtual const char* LoadEntry(const char* archive, const char* entry, ProgressProc progress);
    // Decodes the entry to 32-bit BGRA pixels (GetPixels); null, or the
    // reason it could not. `archive` is opened as given.
    const char* DecodeEntry(const char* archive, const char* entry, ProgressProc progress);
    // Decoded byte count of the entry, or 0 when it cannot be had (no file,
    // not a QIM file, not found, or a broken entry). Only the entry's own
    // data is read: a raw image whose stored data falls short by a tail no
    // larger than what is there (or than 64 KiB) reads that tail as zero; an
    // entry its data cannot account for is broken. `bufferSize` bounds the
    // write into *buffer.
    virtual int ReadEntry(const char* archive, const char* lowerName, int* width, int* height, BYTE** buffer,
                          int* format, ProgressProc progress, size_t bufferSize = 0);
    virtual int GetDecodedSize(int width, int height, int format);
    virtual bool IsCompressed(int format);
    virtual void GetPixels(BYTE** pixels, int* pitch);
    // Hands over the decoded pixels (rows of nPitch bytes); GetPixels then
    // has none.
    d3d8core::PixelBytes TakePixels();
    virtual void GetSize(int* width, int* height);
    virtual int WriteToSurface(void* bits, int pitch, D3DFORMAT format, ProgressProc progress);

    BYTE* pPixels = nullptr;
    int nWidth = 0, nHeight = 0;
    int nPitch = 0;

protected:
    struct Unlisted {};
    // A loader kept off the loader list (which only the main thread
    // touches), for decoding on other threads.
    explicit CQimLoader(Unlisted) {}

private:
    d3d8core::PixelBytes pixelStore_;
};

CQimLoader* CreateQimLoader();
// The size of an archive entry (named in any letter case) from its header,
// without decoding it; false when the entry cannot be read. Any thread.
bool ReadQimEntrySize(const char* archive, const char* entry, int* width, int* height);
// Storage about to be written whole is made resident in one call rather than
// a page at a time as the writes first reach each page (storage too small
// to be mapped on its own is left as it is).
void MakeResident(d3d8core::PixelBytes& bytes);
// Decodes an LZSS stream of `streamSize` bytes into exactly `outputSize`
// bytes. 0 when outputSize is 0 or the stream ends before the output is
// complete (the output is then partly written); 1 on success.
int DecodeLzss(const BYTE* stream, size_t streamSize, BYTE** out, int outputSize, ProgressProc progress);
