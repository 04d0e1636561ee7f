// The engine's texture: a device texture in video memory plus a system-memory
// backup it is rebuilt from after a lost device. Created from image files,
// from QIM archive entries, or blank.
#pragma once

#include "d3d8/core/device.h"
#include "d3d8/d3d8.h"
#include "engine/core/object.h"
#include "engine/graphics/float_rect.h"
#include "engine/graphics/geometry.h"

#include <string>

class CSurface;

class CTexture : public CZelkObject {
public:
    CTexture();
    ~CTexture() override;

    virtual void OnLostDevice();
    virtual void OnResetDevice();
    virtual int CreateBackup();
    virtual const char* CopyFromSurface(IDirect3DSurface8* surface);
    // CopyFromSurface from pixels in memory.
    const char* CopyFromImage(const LockedImage& image);
    virtual int GetWidth() { return nWidth; }
    virtual int GetHeight() { return nHeight; }
    virtual int GetImageWidth() { return nImageWidth; }
    virtual int GetImageHeight() { return nImageHeight; }
    virtual float GetInvImageWidth() { return fInvImageWidth; }
    virtual float GetInvImageHeight() { return fInvImageHeight; }
    virtual D3DFORMAT GetFormat() { return nFormat; }
    virtual IDirect3DTexture8* GetD3DTexture() { return pTexture; }
    virtual int SetAsRenderTarget();
    virtual int Lock(void** bits, int* pitch);
    virtual void Unlock();
    virtual void UpdateFromBackup();
    virtual void DrawToRenderTarget(int x, int y, int left, int top, int right, int bottom);
    virtual void CopyFromRenderTarget(int x, int y, int left, int top, int right, int bottom);
    virtual void CopyFromBackBuffer(int x, int y, int left, int top, int right, int bottom);
    virtual void CopyFromSurfaceRect(int x, int y, int left, int top, int right, int bottom,
                                     CSurface* surface);
    virtual void DrawRectF(CFloatRect* dst, float z, CFloatRect* src, D3DCOLOR colour, int kind);
    virtual void DrawRect(const RECT* dst, float z, const RECT* src, D3DCOLOR colour, int kind);
    virtual void DrawRectRotatedF(CFloatRect* dst, float z, CFloatRect* src, int angle, D3DCOLOR colour,
                                  int kind);
    virtual void DrawRectRotated(const RECT* dst, float z, const RECT* src, int angle, D3DCOLOR colour,
                                 int kind);
    virtual void DrawQuadF(CFloatPoint corners[4], float z, CFloatRect* src, D3DCOLOR colour, int kind);
    virtual void DrawQuad(const int corners[8], float z, const RECT* src, D3DCOLOR colour, int kind);
    virtual int GetByteSize();
    virtual int IsValid() { return bValid; }
    virtual int SaveBMP(const char* path);
    virtual int Fill(D3DCOLOR colour);

    int bRenderTarget = 0;
    int bLocked = 0;
    int bValid = 0;
    IDirect3DTexture8* pTexture = nullptr;
    IDirect3DTexture8* pBackup = nullptr;
    int nWidth = 0, nHeight = 0;
    D3DFORMAT nFormat = D3DFMT_UNKNOWN;
    int nImageWidth = 0, nImageHeight = 0;
    float fInvImageWidth = 0, fInvImageHeight = 0;
    // Bytes this texture counted into the video-memory use.
    int nVramBytes = 0;

    // Creation steps shared by the creators.
    int CreateFitting(int width, int height, D3DFORMAT format, ProgressProc progress);
    void Complete();

private:
    // Four corners (top-left, top-right, bottom-right, bottom-left) with
    // texture coordinates of the source rectangle in image pixels.
    void DrawCorners(const float xy[4][2], float z, float left, float top, float right, float bottom,
                     D3DCOLOR colour, int kind);
};

CTexture* CreateTextureFromFile(const char* name, D3DCOLOR colourKey, int bAlpha, ProgressProc progress);
// Takes the entry's prepared image when PrepareArchiveTexture asked for it
// with the texture format now in use (waiting for it while the preparation
// thread makes it); decodes it here otherwise, and also when the thread has
// not started on it yet. Either way the texture is the same.
CTexture* CreateTextureFromArchive(const char* archive, const char* entry, int bAlpha, ProgressProc progress);

// An archive entry decoded for a texture: the loader's message when it could
// not be, otherwise its size and its pixels in the texture format, twice
// over (the system-memory backup and the video-memory texture take one each).
struct PreparedTextureImage {
    const char* pError = nullptr;
    bool bWritten = false; // the pixels could be written in `format`
    int nWidth = 0, nHeight = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    d3d8core::PixelBytes backup, video;
};

// An image file decoded for a texture: whether it could be read at all, and
// when it could, its size and its pixels in the texture format as
// CreateTextureFromFile writes them (bUsable false: the creation decodes it
// itself, and says why it cannot).
struct PreparedFileImage {
    bool bFound = false;
    bool bUsable = false;
    int nWidth = 0, nHeight = 0;
    d3d8core::PixelBytes pixels;
};

// A name of the program folder in full, as another thread must read it: the
// game thread changes the working folder.
std::string FullProgramPath(const char* name);
// Decodes a file for CreateTextureFromFile; any thread. `path` in full.
PreparedFileImage DecodeFileImage(const std::string& path, D3DCOLOR colourKey, D3DFORMAT format);

// Decodes an archive entry for CreateTextureFromArchive; any thread.
// `archive` in full.
PreparedTextureImage DecodeArchiveImage(const std::string& archive, const std::string& entry,
                                        D3DFORMAT format);

// Starts decoding an archive entry for one CreateTextureFromArchive (same
// arguments) on the preparation thread, in the order asked. Main thread
// only, like the creation.
void PrepareArchiveTexture(const char* archive, const char* entry, int bAlpha);
// How many images of the entry wait to be taken, ready or not.
int CountPreparedTextures(const char* archive, const char* entry, int bAlpha);
// The same for CreateTextureFromFile (same arguments but the progress): the
// file is decoded ahead, or found missing, on the preparation thread.
void PrepareFileTexture(const char* name, D3DCOLOR colourKey, int bAlpha);
// An image decoded with a model file on the preparation thread, for the next
// CreateTextureFromFile of the name.
void OfferFileTexture(const char* name, D3DCOLOR colourKey, int bAlpha, PreparedFileImage image);
int CountPreparedFileTextures(const char* name, D3DCOLOR colourKey, int bAlpha);
// The same for the next CreateTextureFromArchive of the entry.
void OfferArchiveTexture(const char* archive, const char* entry, int bAlpha, PreparedTextureImage image);
// Lets go of the newest images of the entry until `keep` wait.
void TrimPreparedTextures(const char* archive, const char* entry, int bAlpha, int keep);
// Lets go of the newest images of the name until `keep` wait.
void TrimPreparedFileTextures(const char* name, D3DCOLOR colourKey, int bAlpha, int keep);
// Asks for images of the entry (of the file) until `wanted` wait; inside a
// preparation::Order, those waiting go in line there.
void KeepArchiveTexturePrepared(const char* archive, const char* entry, int bAlpha, int wanted);
void KeepFileTexturePrepared(const char* name, D3DCOLOR colourKey, int bAlpha, int wanted);
// Waits until everything asked of the preparation thread is made.
void FinishTexturePreparation();
// Waits for the preparation thread and drops what nobody took (model files
// included).
void DropPreparedTextures();
// Test scaffolding, so tests reach each path whatever the timing: the
// preparation thread stops as it starts on its next entry until a creation
// has to wait for an entry (or the preparations are dropped); the wait
// returns once the thread has stopped there.
void HoldTexturePreparation();
void WaitUntilTexturePreparationHeld();
// How many archive textures took a prepared image, and how many of them had to
// wait for it.
int CountPreparedTexturesTaken();
int CountPreparationWaits();
// How many file textures took a prepared image.
int CountPreparedFileTexturesTaken();
CTexture* CreateBlankTexture(int width, int height, int bAlpha, ProgressProc progress);
