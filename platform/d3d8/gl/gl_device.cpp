// The OpenGL 3.3 back end. Where the window is exactly the back buffer's size,
// frames are drawn straight into it (its rows run bottom up, so draws, clears
// and reads flip their rows) and Present only swaps; a depth surface of the
// back buffer's size is then held in the window's own depth buffer. Otherwise
// the back buffer is an off-screen framebuffer of the requested size holding
// the top row at GL row 0, which Present scales into the window with its
// aspect kept (letterbox) and flips upright.
#include "d3d8/core/device.h"
#include "d3d8/gl/gl_context.h"
#include "d3d8/gl/gl_programs.h"
#include "d3d8/letterbox.h"
#include "win32/sdl_window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace d3d8gl {

namespace {

using d3d8core::BackendData;
using d3d8core::kMaxStages;

constexpr UINT kTextureMemory = 512u << 20;
constexpr DWORD kMaxTextureSize = 4096;
// Depth clears a surface may hold back while frames go into the window.
constexpr std::size_t kMaxPendingDepthClears = 16;

struct GlTexture final : BackendData {
    GLuint name = 0;
    std::uint64_t version = 0;
    ~GlTexture() override { glDeleteTextures(1, &name); }
};

struct GlDepth final : BackendData {
    GLuint renderbuffer = 0;
    // Clears made while frames went straight into the window, where the
    // surface is not: carried out, in order, before it is next tested.
    struct PendingClear {
        std::vector<RECT> rects;
        float z;
    };
    std::vector<PendingClear> pending;
    ~GlDepth() override { glDeleteRenderbuffers(1, &renderbuffer); }
};

struct UploadFormat {
    GLenum internal, format, type;
    bool opaque; // X formats: alpha reads as one
};

bool UploadFormatFor(D3DFORMAT f, UploadFormat* out) {
    switch (f) {
    // 8-bit colour without a size asked for: the driver then stores the texels
    // in the order they come (B, G, R, A), and uploading them is a copy
    // rather than a reordering of every texel.
    case D3DFMT_A8R8G8B8:
        *out = {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, false};
        return true;
    case D3DFMT_X8R8G8B8:
        *out = {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, true};
        return true;
    case D3DFMT_R5G6B5:
        *out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true};
        return true;
    case D3DFMT_A1R5G5B5:
        *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
        return true;
    case D3DFMT_X1R5G5B5:
        *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true};
        return true;
    case D3DFMT_A4R4G4B4:
        *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false};
        return true;
    case D3DFMT_X4R4G4B4:
        *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true};
        return true;
    default:
        return false;
    }
}

GLenum BlendFactor(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

GLenum CompareFunc(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

GLenum AddressMode(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE t) {
    switch (t) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

void ColorOf(D3DCOLOR c, float out[4]) {
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// Whether a stage's texture reaches the pixel stage; without one (or in a
// format the device cannot upload) the stage reads white.
bool Sampled(const d3d8core::Texture* t) {
    UploadFormat f;
    return t && UploadFormatFor(t->Format(), &f);
}

bool HasAlpha(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_A1R5G5B5;
}

// A buffer the draws' vertices (or indices) stream through. Its storage is
// allocated once and filled front to back as a ring, each draw's data written
// without waiting into a part no queued draw still reads. The ring is cut in
// segments: a segment left behind gets a fence after the draws that read it
// (at the end of the frame, where the frame's draws are handed over anyway: a
// fence in the middle of a frame would hand them over early), and coming back
// to it a pass later (long done in practice) waits for that fence. The ring
// starts small and only grows when it is too small for its traffic: for a
// draw larger than the whole ring, or where coming round would reach a part
// the draws still read (written earlier in this same frame, or in a frame not
// finished yet); then it doubles. The driver zeroes new storage, and fresh
// memory costs a page fault a page: a ring sized for what the program
// streams keeps that off the first frame and out of the play (a program that
// streams a few hundred kilobytes a frame never pays for megabytes).
class StreamBuffer {
public:
    static constexpr GLsizeiptr kInitialBytes = 64 << 10, kRingBytes = 4 << 20;
    static constexpr int kSegments = 8;

    explicit StreamBuffer(GLenum target) : target_(target) {}
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    // Drops the fences; the context must be current.
    void Release() {
        for (int s = 0; s < kSegments; ++s) {
            if (fences_[s]) glDeleteSync(fences_[s]);
            fences_[s] = nullptr;
            left_[s] = false;
        }
    }

    // Fences the segments left since the last call: their draws are all queued.
    void EndFrame() {
        for (int s = 0; s < kSegments; ++s)
            if (left_[s]) Fence(s);
    }

    // The offset the data went to, a multiple of `align`. The buffer must be bound.
    GLintptr Write(GLsizeiptr bytes, const void* data, GLsizeiptr align) {
        GLsizeiptr at = (pos_ + align - 1) / align * align;
        if (size_ == 0 || bytes > size_) {
            Allocate(std::max(kInitialBytes, bytes * 2));
            at = 0;
        } else if (at + bytes > size_) {
            at = 0;
            if (size_ < kRingBytes && !Free(0, bytes)) Allocate(std::min(kRingBytes, size_ * 2));
        }
        if (bytes > 0 && !Claim(at, at + bytes)) {
            // A fence that cannot be waited for: fresh storage instead.
            Allocate(size_);
            at = 0;
        }
        void* p =
            bytes > 0
                ? glMapBufferRange(target_, at, bytes,
                                   GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT)
                : nullptr;
        if (p) {
            std::memcpy(p, data, static_cast<std::size_t>(bytes));
            glUnmapBuffer(target_);
        } else if (bytes > 0) {
            glBufferSubData(target_, at, bytes, data);
        }
        pos_ = at + bytes;
        return at;
    }

private:
    void Allocate(GLsizeiptr bytes) {
        Release();
        size_ = bytes;
        glBufferData(target_, size_, nullptr, GL_STREAM_DRAW);
        segment_ = unfenced_ = 0;
        pos_ = 0;
    }

    // Whether [from, to) can be written without waiting: no draw queued in
    // this frame reads it, and the frames that did are finished.
    bool Free(GLsizeiptr from, GLsizeiptr to) {
        for (int s = SegmentOf(from), last = SegmentOf(to - 1); s <= last; ++s) {
            if (left_[s] || (s >= unfenced_ && s <= segment_)) return false;
            if (fences_[s] && glClientWaitSync(fences_[s], 0, 0) == GL_TIMEOUT_EXPIRED) return false;
        }
        return true;
    }

    int SegmentOf(GLsizeiptr offset) const {
        return static_cast<int>(std::min<GLsizeiptr>(offset * kSegments / size_, kSegments - 1));
    }

    // Makes [from, to) writable. Segments the earlier writes have left are
    // marked for a fence; segments this write enters wait for the fence of
    // their last pass.
    bool Claim(GLsizeiptr from, GLsizeiptr to) {
        const int first = SegmentOf(from), last = SegmentOf(to - 1);
        for (; unfenced_ < segment_; ++unfenced_)
            left_[unfenced_] = true;
        const bool leaving = first != segment_ || from < pos_;
        if (leaving) left_[segment_] = true;
        for (int s = leaving ? first : segment_ + 1; s <= last; ++s)
            if (!Wait(s)) return false;
        if (leaving) unfenced_ = first;
        segment_ = last;
        return true;
    }

    void Fence(int s) {
        if (fences_[s]) glDeleteSync(fences_[s]);
        fences_[s] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        left_[s] = false;
    }

    bool Wait(int s) {
        // Left in this very frame: its draws may still be queued.
        if (left_[s]) Fence(s);
        GLsync& f = fences_[s];
        if (!f) return true;
        GLenum r = GL_TIMEOUT_EXPIRED;
        for (int tries = 0; tries < 50 && r == GL_TIMEOUT_EXPIRED; ++tries)
            r = glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, 100'000'000);
        glDeleteSync(f);
        f = nullptr;
        return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
    }

    GLenum target_;
    GLsizeiptr size_ = 0, pos_ = 0;
    int segment_ = 0;  // the segment the last write ended in
    int unfenced_ = 0; // the first segment of the last write: [unfenced_, segment_] are not left yet
    GLsync fences_[kSegments] = {};
    bool left_[kSegments] = {}; // left since the last EndFrame, not fenced yet
};

class GlDevice final : public d3d8core::Device {
public:
    GlDevice(const d3d8core::DeviceSetup& setup, SDL_Window* window, std::unique_ptr<WindowContext> context)
        : Device(setup), window_(window), context_(std::move(context)) {
        caps_.MaxTextureWidth = caps_.MaxTextureHeight = kMaxTextureSize;
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        if (maxSize > 0 && static_cast<DWORD>(maxSize) < kMaxTextureSize)
            caps_.MaxTextureWidth = caps_.MaxTextureHeight = static_cast<DWORD>(maxSize);
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glGenBuffers(1, &ibo_);
        glGenFramebuffers(1, &fbo_);
        glGenFramebuffers(1, &scratchFbo_);
        glGenFramebuffers(1, &depthFbo_);
        glGenRenderbuffers(1, &color_);
        // Depth only: no colour buffer to draw into or read from.
        glBindFramebuffer(GL_FRAMEBUFFER, depthFbo_);
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        glGenSamplers(kMaxStages, samplers_);
        glGenSamplers(1, &whiteSampler_);
        glSamplerParameteri(whiteSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(whiteSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(whiteSampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(whiteSampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glGenTextures(1, &white_);
        const BYTE white[4] = {255, 255, 255, 255};
        glBindTexture(GL_TEXTURE_2D, white_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, white);
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION); // flat shading takes the first vertex
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        MakeBackBuffer(Params().BackBufferWidth, Params().BackBufferHeight);
        windowUsable_ = WindowTakesFrames();
        if (windowUsable_) windowDepth_ = WindowDepthFormat();
        if (RoundsDepth()) {
            depthClear_ = DepthClearProgram();
            depthClearZ_ = glGetUniformLocation(depthClear_, "u_z");
        }
        int dw = 0, dh = 0;
        context_->DrawableSize(&dw, &dh);
        SetDirect(WindowCanHoldFrame(dw, dh));
        Start();
        DoClear({RECT{0, 0, static_cast<LONG>(bbWidth_), static_cast<LONG>(bbHeight_)}}, D3DCLEAR_TARGET, 0,
                1.0f, 0);
    }

protected:
    ~GlDevice() override {
        MakeCurrent();
        programs_.Clear();
        if (depthClear_) glDeleteProgram(depthClear_);
        vertexStream_.Release();
        indexStream_.Release();
        glDeleteTextures(1, &white_);
        glDeleteSamplers(kMaxStages, samplers_);
        glDeleteSamplers(1, &whiteSampler_);
        glDeleteRenderbuffers(1, &color_);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteFramebuffers(1, &scratchFbo_);
        glDeleteFramebuffers(1, &depthFbo_);
        glDeleteBuffers(1, &vbo_);
        glDeleteBuffers(1, &ibo_);
        glDeleteVertexArrays(1, &vao_);
        context_.reset();
    }

    void ReleaseBackend(d3d8core::ResourceNode* node) override {
        // Called as the resource goes (its own part may already be gone).
        firstFills_.erase(node);
        if (!node->backend) return;
        MakeCurrent();
        if (auto* d = dynamic_cast<GlDepth*>(node->backend.get()); d && d->renderbuffer == depthInWindow_)
            depthInWindow_ = 0;
        node->backend.reset();
    }

    UINT TextureMemory() override { return kTextureMemory; }

    HRESULT DoReset(const D3DPRESENT_PARAMETERS& params) override {
        MakeCurrent();
        if (params.BackBufferWidth != bbWidth_ || params.BackBufferHeight != bbHeight_)
            MakeBackBuffer(params.BackBufferWidth, params.BackBufferHeight);
        attachedDepth_ = 0;
        depthInWindow_ = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        // The back buffer's contents are undefined after a reset: nothing to carry over.
        int dw = 0, dh = 0;
        context_->DrawableSize(&dw, &dh);
        depthUsed_ = false;
        SetDirect(WindowCanHoldFrame(dw, dh, params));
        glBindFramebuffer(GL_FRAMEBUFFER, TargetFramebuffer());
        return D3D_OK;
    }

    HRESULT DoClear(const std::vector<RECT>& rects, DWORD flags, D3DCOLOR color, float z, DWORD) override {
        MakeCurrent();
        BindTargets();
        float c[4];
        ColorOf(color, c);
        if (!HasAlpha(Params().BackBufferFormat)) c[3] = 1.0f;
        GLbitfield bits = 0;
        if (flags & D3DCLEAR_TARGET) bits |= GL_COLOR_BUFFER_BIT;
        if ((flags & D3DCLEAR_ZBUFFER) && attachedDepth_) {
            GlDepth& depth = AttachedDepth();
            if (direct_ && DepthFitsWindow()) {
                // Held in the window: cleared there, in the frame's order.
                // A clear of the whole surface need not bring its old
                // contents in first.
                TakeWindowDepth(depth, !Covers(rects, DepthStencil()));
                bits |= GL_DEPTH_BUFFER_BIT;
            } else if (direct_) {
                // The depth surface lives on the off-screen framebuffer only.
                // Clearing it now would hand the frame drawn so far over to
                // the rasteriser in the middle of the frame (a change of
                // framebuffer does), and most frames drawn in the window
                // never test depth: the clear waits for the first draw that does.
                if (Covers(rects, DepthStencil())) depth.pending.clear();
                depth.pending.push_back({rects, z});
                if (depth.pending.size() > kMaxPendingDepthClears) {
                    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
                    ApplyPendingDepthClears(depth);
                    glBindFramebuffer(GL_FRAMEBUFFER, 0);
                }
            } else {
                ApplyPendingDepthClears(depth);
                bits |= GL_DEPTH_BUFFER_BIT;
            }
        }
        if (!bits) return D3D_OK;
        // Set after the depth surface's earlier clears, which have their own values.
        glClearColor(c[0], c[1], c[2], c[3]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glEnable(GL_SCISSOR_TEST);
        if (bits & GL_DEPTH_BUFFER_BIT) ClearDepthRects(rects, z, direct_);
        if (bits & GL_COLOR_BUFFER_BIT) ClearRects(rects, GL_COLOR_BUFFER_BIT, direct_);
        return D3D_OK;
    }

    HRESULT DoPresent(HWND hwnd) override {
        MakeCurrent();
        SDL_Window* target = Win32GetSdlWindow(hwnd);
        if (target && target != window_) return D3DERR_INVALIDCALL;
        int dw = 0, dh = 0;
        context_->DrawableSize(&dw, &dh);
        // The window changed size under a frame drawn into it: the frame is
        // finished off-screen and shown letterboxed.
        if (direct_ && !WindowCanHoldFrame(dw, dh)) MoveFrameOffscreen();
        if (!direct_) ShowOffscreenFrame(dw, dh);
        UploadFirstFills();
        vertexStream_.EndFrame();
        indexStream_.EndFrame();
        context_->Swap();
        // The next frame goes where this one suits best. The back buffer keeps
        // the frame after Present, so a change of place carries it over: from
        // the off-screen buffer it was just copied into the window, which
        // keeps it through the swap.
        bool direct = WindowCanHoldFrame(dw, dh) && !depthUsed_;
        if (direct_ && !direct) MoveFrameOffscreen();
        SetDirect(direct);
        depthUsed_ = false;
        glBindFramebuffer(GL_FRAMEBUFFER, TargetFramebuffer());
        return D3D_OK;
    }

    // Copies the off-screen back buffer into the window's back buffer,
    // letterboxed and flipped upright.
    void ShowOffscreenFrame(int dw, int dh) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glViewport(0, 0, dw, dh);
        RECT r = LetterboxRect(dw, dh, static_cast<int>(bbWidth_), static_cast<int>(bbHeight_));
        // The bars only: where the picture covers the whole window (a window of
        // the back buffer's size) the blit alone fills it.
        if (r.left > 0 || r.top > 0 || r.right < dw || r.bottom < dh) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        if (r.right > r.left && r.bottom > r.top) {
            bool exact = r.right - r.left == static_cast<LONG>(bbWidth_) &&
                         r.bottom - r.top == static_cast<LONG>(bbHeight_);
            // Row 0 of the back buffer is the top: blit it flipped into GL's
            // bottom-up window.
            glBlitFramebuffer(0, 0, bbWidth_, bbHeight_, r.left, dh - r.top, r.right, dh - r.bottom,
                              GL_COLOR_BUFFER_BIT, exact ? GL_NEAREST : GL_LINEAR);
        }
    }

    HRESULT ReadBackBuffer(const RECT& r, BYTE* dst, UINT pitch) override {
        MakeCurrent();
        UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
        std::vector<BYTE> bgra(static_cast<size_t>(w) * h * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, TargetFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(r.left, Row(r.top, static_cast<GLsizei>(h)), w, h, GL_BGRA, GL_UNSIGNED_BYTE,
                     bgra.data());
        for (UINT y = 0; y < h; ++y) {
            UINT from = direct_ ? h - 1 - y : y;
            d3d8core::RowFromBgra8(Params().BackBufferFormat, bgra.data() + static_cast<size_t>(from) * w * 4,
                                   dst + static_cast<size_t>(y) * pitch, w);
        }
        return D3D_OK;
    }

    HRESULT WriteBackBuffer(const RECT& r, const BYTE* src, UINT pitch) override {
        MakeCurrent();
        UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
        std::vector<BYTE> bgra(static_cast<size_t>(w) * h * 4);
        for (UINT y = 0; y < h; ++y)
            d3d8core::RowToBgra8(Params().BackBufferFormat, src + static_cast<size_t>(y) * pitch,
                                 bgra.data() + static_cast<size_t>(y) * w * 4, w);
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, scratchFbo_);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, TargetFramebuffer());
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Into the window the rows go bottom up: the blit turns them over.
        GLint y0 = direct_ ? static_cast<GLint>(bbHeight_) - r.top : r.top;
        GLint y1 = direct_ ? static_cast<GLint>(bbHeight_) - r.bottom : r.bottom;
        glBlitFramebuffer(0, 0, w, h, r.left, y0, r.right, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, TargetFramebuffer());
        glDeleteTextures(1, &tex);
        return D3D_OK;
    }

    HRESULT DoDraw(const d3d8core::DrawCall& call) override {
        MakeCurrent();
        BindTargets();
        if (UsesDepth()) {
            if (direct_ && DepthFitsWindow()) {
                TakeWindowDepth(AttachedDepth(), true);
            } else {
                // Depth testing needs the depth surface, which only the
                // off-screen framebuffer carries here; the rest of the frame
                // and the next one are drawn there.
                depthUsed_ = true;
                if (direct_) MoveFrameOffscreen();
                ApplyPendingDepthClears(AttachedDepth());
            }
        }
        ProgramKey key = KeyFor(call);
        const Program* program = programs_.Get(key);
        if (!program) return D3DERR_DRIVERINTERNALERROR;
        ApplyFixedState(call);
        glUseProgram(program->name);
        SetUniforms(*program, call);
        BindStages(key);
        const GLint first = SetupVertices(call);
        GLenum mode = PrimitiveMode(call.type);
        GLsizei count = static_cast<GLsizei>(d3d8core::VertexCountFor(call.type, call.primitiveCount));
        if (call.indices) {
            const GLintptr at = indexStream_.Write(static_cast<GLsizeiptr>(call.indexCount) * call.indexSize,
                                                   call.indices, call.indexSize);
            glDrawElementsBaseVertex(mode, count, call.indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                     reinterpret_cast<const void*>(at), first);
        } else {
            glDrawArrays(mode, first, count);
        }
        return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
    }

    // Textures filled for the first time are uploaded at the end of the frame
    // that filled them, where the engine builds what it will draw, rather than
    // at their first draw, often frames later in play: the driver's fresh
    // storage for them is taken in the building frame. Later changes are
    // uploaded at the next draw that reads them.
    void Note(const d3d8core::DeviceCall& call) override {
        if (call.kind != d3d8core::CallKind::UpdateTexture || !call.q) return;
        auto* base = static_cast<IDirect3DBaseTexture8*>(const_cast<void*>(call.q));
        auto* texture = static_cast<d3d8core::Texture*>(base);
        // Only this device's own: it hears when they go.
        if (texture->OwnerDevice() == this && !texture->backend)
            firstFills_.emplace(static_cast<d3d8core::ResourceNode*>(texture), texture);
    }

    void UploadFirstFills() {
        for (const auto& [node, t] : firstFills_)
            if (!t->backend && t->Pool() == D3DPOOL_DEFAULT) Upload(*t);
        firstFills_.clear();
    }

protected:
    // A program that does not compile is refused at creation, not at its first draw.
    HRESULT DoCreateVertexShader(const d3d8core::VertexProgram& program) override {
        MakeCurrent();
        std::string log;
        GLuint vs = CompileShader(GL_VERTEX_SHADER,
                                  ProgrammableVertexSource(program.text, program.declaration, false), &log);
        if (!vs) {
            std::fprintf(stderr, "d3d8gl: vertex shader refused: %s\n", log.c_str());
            return D3DERR_INVALIDCALL;
        }
        glDeleteShader(vs);
        return D3D_OK;
    }

    void DoDeleteVertexShader(const d3d8core::VertexProgram& program) override {
        MakeCurrent();
        programs_.Forget(program.id);
    }

private:
    void MakeCurrent() { context_->MakeCurrent(); }

    void MakeBackBuffer(UINT w, UINT h) {
        bbWidth_ = w;
        bbHeight_ = h;
        glBindRenderbuffer(GL_RENDERBUFFER, color_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    }

    // Binds the frame's target. The off-screen framebuffer always has the
    // back buffer; the depth surface in use is attached when it changes.
    void BindTargets() {
        GLuint want = 0;
        if (d3d8core::Surface* ds = DepthStencil()) {
            auto& node = *ds->node;
            if (!node.backend) {
                auto d = std::make_unique<GlDepth>();
                glGenRenderbuffers(1, &d->renderbuffer);
                glBindRenderbuffer(GL_RENDERBUFFER, d->renderbuffer);
                glRenderbufferStorage(GL_RENDERBUFFER, windowDepth_ ? windowDepth_ : GL_DEPTH_COMPONENT16,
                                      static_cast<GLsizei>(ds->Width()), static_cast<GLsizei>(ds->Height()));
                node.backend = std::move(d);
            }
            want = static_cast<GlDepth*>(node.backend.get())->renderbuffer;
        }
        if (want != attachedDepth_) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, want);
            attachedDepth_ = want;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, TargetFramebuffer());
    }

    bool UsesDepth() const { return attachedDepth_ != 0 && rs_[D3DRS_ZENABLE] != D3DZB_FALSE; }

    // The depth surface attached by BindTargets.
    GlDepth& AttachedDepth() { return static_cast<GlDepth&>(*DepthStencil()->node->backend); }

    // Whether depth surfaces are stored with more bits than their 16, so
    // draws round their depths to 16 bits (see ProgramKey::depth16).
    bool RoundsDepth() const { return windowDepth_ != 0 && windowDepth_ != GL_DEPTH_COMPONENT16; }

    // Clears depth in the rects of the bound target. Where draws round their
    // depths, a clear between the ends writes its value through the same
    // rounding, drawn, so that a draw at the cleared depth compares equal to
    // it (the driver's clear and its pixel path turn a depth into stored bits
    // differently but for 0 and 1).
    void ClearDepthRects(const std::vector<RECT>& rects, float z, bool flipped) {
        glDepthMask(GL_TRUE);
        glEnable(GL_SCISSOR_TEST);
        if (!RoundsDepth() || !depthClear_ || z <= 0.0f || z >= 1.0f) {
            glClearDepth(std::clamp(z, 0.0f, 1.0f));
            ClearRects(rects, GL_DEPTH_BUFFER_BIT, flipped);
            return;
        }
        glUseProgram(depthClear_);
        glUniform1f(depthClearZ_, std::clamp(z, 0.0f, 1.0f));
        glViewport(0, 0, static_cast<GLsizei>(bbWidth_), static_cast<GLsizei>(bbHeight_));
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        for (const RECT& r : rects) {
            glScissor(r.left, flipped ? static_cast<GLint>(bbHeight_) - r.bottom : r.top, r.right - r.left,
                      r.bottom - r.top);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    // Whether the depth surface in use can be held in the window's depth
    // buffer: the window has one its renderbuffers copy to and from, and the
    // surface is the back buffer's size.
    bool DepthFitsWindow() const {
        const d3d8core::Surface* ds = DepthStencil();
        return windowDepth_ && ds && ds->Width() == bbWidth_ && ds->Height() == bbHeight_;
    }

    // Makes the window's depth buffer hold `depth` (a frame drawn in the
    // window): the surface held there before goes back to its renderbuffer,
    // and this one's contents come in unless `load` is false. Leaves the
    // window bound.
    void TakeWindowDepth(GlDepth& depth, bool load) {
        if (depthInWindow_ == depth.renderbuffer) return;
        if (depthInWindow_) CopyDepth(depthInWindow_, false);
        if (load) {
            if (!depth.pending.empty()) {
                glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
                ApplyPendingDepthClears(depth);
            }
            CopyDepth(depth.renderbuffer, true);
        }
        depth.pending.clear();
        depthInWindow_ = depth.renderbuffer;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Copies a depth renderbuffer into the window's depth buffer or back,
    // turning its rows over.
    void CopyDepth(GLuint renderbuffer, bool toWindow) {
        glBindFramebuffer(GL_FRAMEBUFFER, depthFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, toWindow ? depthFbo_ : 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, toWindow ? 0 : depthFbo_);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        GLint w = static_cast<GLint>(bbWidth_), h = static_cast<GLint>(bbHeight_);
        glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, depthFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    }

    // The format of the window's depth buffer when depth surfaces can be
    // held in it, 0 when not: it must store every value a 16-bit surface does
    // (16 or 32 bits: k/65535 = k·65537/(2^32−1)), and a renderbuffer of the
    // same format, which every depth surface then gets, must copy to and
    // from it (a copy of depth needs formats that match exactly).
    GLenum WindowDepthFormat() {
        GLint bits = 0, stencil = 0, type = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                                              &bits);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL,
                                              GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
        if (bits > 0)
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH,
                                                  GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &type);
        glGetError();
        GLenum format = 0;
        if (type == GL_UNSIGNED_NORMALIZED && stencil == 0 && bits == 32)
            format = GL_DEPTH_COMPONENT32;
        else if (type == GL_UNSIGNED_NORMALIZED && stencil == 0 && bits == 16)
            format = GL_DEPTH_COMPONENT16;
        if (format) {
            // Tried once both ways.
            GLuint rb = 0;
            glGenRenderbuffers(1, &rb);
            glBindRenderbuffer(GL_RENDERBUFFER, rb);
            glRenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(bbWidth_),
                                  static_cast<GLsizei>(bbHeight_));
            CopyDepth(rb, false);
            CopyDepth(rb, true);
            if (glGetError() != GL_NO_ERROR) format = 0;
            glDeleteRenderbuffers(1, &rb);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        return format;
    }

    // Carries out the clears a depth surface was given while frames went
    // into the window. The off-screen framebuffer must be bound.
    void ApplyPendingDepthClears(GlDepth& depth) {
        if (depth.pending.empty()) return;
        glDepthMask(GL_TRUE);
        glEnable(GL_SCISSOR_TEST);
        for (const GlDepth::PendingClear& c : depth.pending)
            ClearDepthRects(c.rects, c.z, false);
        depth.pending.clear();
    }

    static bool Covers(const std::vector<RECT>& rects, d3d8core::Surface* surface) {
        const LONG w = static_cast<LONG>(surface->Width()), h = static_cast<LONG>(surface->Height());
        return std::any_of(rects.begin(), rects.end(), [&](const RECT& r) {
            return r.left <= 0 && r.top <= 0 && r.right >= w && r.bottom >= h;
        });
    }

    GLuint TargetFramebuffer() const { return direct_ ? 0 : fbo_; }

    // The first row, in the target's own rows, of `height` back buffer rows
    // starting at `top`.
    GLint Row(GLint top, GLsizei height) const {
        return direct_ ? static_cast<GLint>(bbHeight_) - top - height : top;
    }

    void ClearRects(const std::vector<RECT>& rects, GLbitfield bits, bool flipped) {
        for (const RECT& r : rects) {
            GLsizei h = r.bottom - r.top;
            glScissor(r.left, flipped ? static_cast<GLint>(bbHeight_) - r.bottom : r.top, r.right - r.left,
                      h);
            glClear(bits);
        }
    }

    // Whether a window drawable of this size can take the frame itself: the
    // same size as the back buffer, the driver keeps the back buffer through
    // a swap (the back buffer must still hold the frame after Present), and
    // the window stores what the back buffer format stores.
    bool WindowCanHoldFrame(int dw, int dh) const { return WindowCanHoldFrame(dw, dh, Params()); }
    bool WindowCanHoldFrame(int dw, int dh, const D3DPRESENT_PARAMETERS& p) const {
        return windowUsable_ && dw == static_cast<int>(p.BackBufferWidth) &&
               dh == static_cast<int>(p.BackBufferHeight) &&
               (!HasAlpha(p.BackBufferFormat) || windowHasAlpha_);
    }

    // Whether frames can be drawn into the window at all. The back buffer
    // must still hold the frame after a swap: Mesa's software rasterisers
    // present to an X11 window by copying the back buffer into it, while
    // other drivers may exchange buffers, so there frames stay off-screen.
    bool WindowTakesFrames() {
        if (!epoxy_has_gl_extension("GL_ARB_clip_control")) return false;
        const char* video = SDL_GetCurrentVideoDriver();
        if (!video || std::strcmp(video, "x11") != 0 || !SoftwareRasteriser()) return false;
        GLint red = 0, green = 0, blue = 0, alpha = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                              GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                              GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, &green);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                              GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, &blue);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT,
                                              GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        windowHasAlpha_ = alpha >= 8;
        return red == 8 && green == 8 && blue == 8;
    }

    static bool SoftwareRasteriser() {
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
    }

    // Moves the frame drawn so far from the window into the off-screen
    // buffer, which becomes the target.
    void MoveFrameOffscreen() {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        GLint w = static_cast<GLint>(bbWidth_), h = static_cast<GLint>(bbHeight_);
        glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The depth surface held in the window goes back to its renderbuffer.
        if (depthInWindow_) CopyDepth(depthInWindow_, false);
        depthInWindow_ = 0;
        SetDirect(false);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    }

    // In the window, whose rows run bottom up, the upper-left clip origin
    // puts the back buffer's top row at the top with everything else as in
    // the off-screen buffer (facing, and which pixels an edge through their
    // centres covers).
    void SetDirect(bool direct) {
        if (direct == direct_) return;
        direct_ = direct;
        glClipControl(direct ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    }

    ProgramKey KeyFor(const d3d8core::DrawCall& call) const {
        ProgramKey k;
        k.vertexKind = call.layout.pretransformed ? VertexKind::Pretransformed : VertexKind::Transformed;
        if (call.program) {
            k.vertexKind = VertexKind::Programmable;
            k.programId = call.program->id;
            k.programText = &call.program->text;
            k.declaration = &call.program->declaration;
        }
        k.flat = rs_[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
        k.fog = rs_[D3DRS_FOGENABLE] != 0;
        k.specular = rs_[D3DRS_SPECULARENABLE] != 0;
        k.depth16 = UsesDepth() && RoundsDepth();
        k.alphaFunc = rs_[D3DRS_ALPHATESTENABLE] ? static_cast<BYTE>(rs_[D3DRS_ALPHAFUNC]) : 0;
        for (int i = 0; i < kMaxStages; ++i) {
            const DWORD* s = tss_[i];
            if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
            StageKey& st = k.stages[i];
            st.colorOp = static_cast<BYTE>(s[D3DTSS_COLOROP]);
            st.colorArg1 = static_cast<BYTE>(s[D3DTSS_COLORARG1]);
            st.colorArg2 = static_cast<BYTE>(s[D3DTSS_COLORARG2]);
            st.alphaOp = static_cast<BYTE>(s[D3DTSS_ALPHAOP]);
            st.alphaArg1 = static_cast<BYTE>(s[D3DTSS_ALPHAARG1]);
            st.alphaArg2 = static_cast<BYTE>(s[D3DTSS_ALPHAARG2]);
            st.texCoord =
                static_cast<BYTE>(std::min<DWORD>(s[D3DTSS_TEXCOORDINDEX] & 0xFFFF, kMaxStages - 1));
            st.textured = Sampled(BoundTexture(i));
            k.stageCount = static_cast<BYTE>(i + 1);
        }
        return k;
    }

    void ApplyFixedState(const d3d8core::DrawCall& call) {
        const D3DVIEWPORT8& vp = viewport_;
        // Every draw is clipped to the viewport, pre-transformed ones too.
        const GLint y = Row(static_cast<GLint>(vp.Y), static_cast<GLsizei>(vp.Height));
        glEnable(GL_SCISSOR_TEST);
        glScissor(vp.X, y, vp.Width, vp.Height);
        if (call.layout.pretransformed) {
            glViewport(0, 0, bbWidth_, bbHeight_);
            glDepthRange(0.0, 1.0);
        } else {
            glViewport(vp.X, y, vp.Width, vp.Height);
            glDepthRange(vp.MinZ, vp.MaxZ);
        }
        bool depth = UsesDepth();
        if (depth) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(CompareFunc(rs_[D3DRS_ZFUNC]));
            glDepthMask(rs_[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        if (rs_[D3DRS_ALPHABLENDENABLE]) {
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            DWORD src = rs_[D3DRS_SRCBLEND], dst = rs_[D3DRS_DESTBLEND];
            if (src == D3DBLEND_BOTHSRCALPHA)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            else if (src == D3DBLEND_BOTHINVSRCALPHA)
                glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
            else
                glBlendFunc(BlendFactor(src), BlendFactor(dst));
        } else {
            glDisable(GL_BLEND);
        }
        DWORD mask = rs_[D3DRS_COLORWRITEENABLE];
        // A back buffer without alpha keeps alpha at one, so DESTALPHA reads one.
        glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1,
                    HasAlpha(Params().BackBufferFormat) && ((mask >> 3) & 1));
        switch (rs_[D3DRS_CULLMODE]) {
        case D3DCULL_NONE:
            glDisable(GL_CULL_FACE);
            break;
        case D3DCULL_CW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        default:
            // Clockwise-on-screen faces are GL's counter-clockwise ones here,
            // because the back buffer is stored top row first (in the window
            // the upper-left clip origin keeps that so).
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        }
        glFrontFace(GL_CCW);
        DWORD fill = rs_[D3DRS_FILLMODE];
        glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT       ? GL_POINT
                                         : fill == D3DFILL_WIREFRAME ? GL_LINE
                                                                     : GL_FILL);
        if (rs_[D3DRS_DITHERENABLE])
            glEnable(GL_DITHER);
        else
            glDisable(GL_DITHER);
    }

    void SetUniforms(const Program& p, const d3d8core::DrawCall& call) {
        if (p.constants >= 0 && call.constants)
            glUniform4fv(p.constants, d3d8vs::kConstantRegisters, &(*call.constants)[0][0]);
        if (p.target >= 0) glUniform2f(p.target, static_cast<float>(bbWidth_), static_cast<float>(bbHeight_));
        if (p.viewport >= 0)
            glUniform2f(p.viewport, static_cast<float>(viewport_.Width),
                        static_cast<float>(viewport_.Height));
        if (p.wvp >= 0) {
            D3DMATRIX m = Multiply(Multiply(TransformValue(D3DTS_WORLD), TransformValue(D3DTS_VIEW)),
                                   TransformValue(D3DTS_PROJECTION));
            // Row-major rows become GLSL columns: u_wvp * v is the row vector v times m.
            glUniformMatrix4fv(p.wvp, 1, GL_FALSE, &m.m[0][0]);
        }
        float c[4];
        if (p.tfactor >= 0) {
            ColorOf(rs_[D3DRS_TEXTUREFACTOR], c);
            glUniform4fv(p.tfactor, 1, c);
        }
        if (p.fogColor >= 0) {
            ColorOf(rs_[D3DRS_FOGCOLOR], c);
            glUniform4fv(p.fogColor, 1, c);
        }
        if (p.alphaRef >= 0) glUniform1f(p.alphaRef, static_cast<float>(rs_[D3DRS_ALPHAREF] & 0xFF));
    }

    static D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
        D3DMATRIX r{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    r.m[i][j] += a.m[i][k] * b.m[k][j];
        return r;
    }

    void BindStages(const ProgramKey& key) {
        for (int i = 0; i < key.stageCount; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            d3d8core::Texture* t = BoundTexture(i);
            GLuint name = t ? Upload(*t) : 0;
            if (!name) {
                // White everywhere: no filtering or addressing can change it.
                glBindTexture(GL_TEXTURE_2D, white_);
                glBindSampler(i, whiteSampler_);
                continue;
            }
            glBindTexture(GL_TEXTURE_2D, name);
            const DWORD* s = tss_[i];
            SamplerState want;
            want.wrapS = static_cast<GLint>(AddressMode(s[D3DTSS_ADDRESSU]));
            want.wrapT = static_cast<GLint>(AddressMode(s[D3DTSS_ADDRESSV]));
            bool linearMag = s[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR;
            bool linearMin = s[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR;
            want.min = linearMin ? GL_LINEAR : GL_NEAREST;
            if (t->Levels() > 1 && s[D3DTSS_MIPFILTER] != D3DTEXF_NONE) {
                bool linearMip = s[D3DTSS_MIPFILTER] >= D3DTEXF_LINEAR;
                want.min = linearMin ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                     : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
            }
            want.mag = linearMag ? GL_LINEAR : GL_NEAREST;
            want.border = s[D3DTSS_BORDERCOLOR];
            GLuint smp = samplers_[i];
            if (!(want == samplerState_[i])) {
                glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, want.wrapS);
                glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, want.wrapT);
                glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, want.mag);
                glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, want.min);
                float border[4];
                ColorOf(want.border, border);
                glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
                samplerState_[i] = want;
            }
            glBindSampler(i, smp);
        }
        glActiveTexture(GL_TEXTURE0);
    }

    // The GL copy of a texture, refreshed when its contents changed.
    GLuint Upload(d3d8core::Texture& t) {
        UploadFormat f;
        if (!UploadFormatFor(t.Format(), &f)) return 0;
        if (!t.backend) {
            auto g = std::make_unique<GlTexture>();
            glGenTextures(1, &g->name);
            t.backend = std::move(g);
        }
        auto* g = static_cast<GlTexture*>(t.backend.get());
        if (g->version == t.ContentVersion()) return g->name;
        glBindTexture(GL_TEXTURE_2D, g->name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t.Levels()) - 1);
        if (f.opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        UINT bpp = d3d8core::TextureFormatBytes(t.Format());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (UINT i = 0; i < t.Levels(); ++i) {
            const d3d8core::PixelLevel& l = t.LevelPixels(i);
            // Rows go up top row first; texture coordinates are used unchanged.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(l.pitch / bpp));
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(f.internal),
                         static_cast<GLsizei>(l.width), static_cast<GLsizei>(l.height), 0, f.format, f.type,
                         l.bits.data());
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        g->version = t.ContentVersion();
        return g->name;
    }

    // Declared elements feed their input registers; the rest read (0, 0, 0, 1).
    void SetupProgramVertices(const d3d8core::DrawCall& call) {
        auto offset = [](UINT bytes) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(bytes)); };
        GLsizei stride = static_cast<GLsizei>(call.stride);
        bool declared[d3d8vs::kInputRegisters] = {};
        for (const d3d8vs::Element& e : call.program->declaration.elements) {
            GLuint loc = e.reg;
            declared[e.reg] = true;
            glEnableVertexAttribArray(loc);
            switch (e.type) {
            case D3DVSDT_D3DCOLOR:
                glVertexAttribPointer(loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset(e.offset));
                break;
            case D3DVSDT_UBYTE4:
                glVertexAttribPointer(loc, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, offset(e.offset));
                break;
            default:
                glVertexAttribPointer(loc, static_cast<GLint>(e.type + 1), GL_FLOAT, GL_FALSE, stride,
                                      offset(e.offset));
                break;
            }
        }
        for (int i = 0; i < d3d8vs::kInputRegisters; ++i) {
            if (declared[i]) continue;
            glDisableVertexAttribArray(static_cast<GLuint>(i));
            glVertexAttrib4f(static_cast<GLuint>(i), 0.0f, 0.0f, 0.0f, 1.0f);
        }
    }

    // Writes the draw's vertices into the stream and points the inputs at them;
    // answers the number of the first one in the buffer.
    GLint SetupVertices(const d3d8core::DrawCall& call) {
        const d3d8core::FvfLayout& l = call.layout;
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        const GLintptr at = vertexStream_.Write(static_cast<GLsizeiptr>(call.vertexCount) * call.stride,
                                                call.vertices, static_cast<GLsizeiptr>(call.stride));
        const GLint first = static_cast<GLint>(at / static_cast<GLintptr>(call.stride));
        if (call.program) {
            SetupProgramVertices(call);
            return first;
        }
        // Inputs only a vertex shader uses stay off for fixed-function draws.
        for (GLuint i = 3 + kMaxStages; i < static_cast<GLuint>(d3d8vs::kInputRegisters); ++i)
            glDisableVertexAttribArray(i);
        auto offset = [](int bytes) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(bytes)); };
        GLsizei stride = static_cast<GLsizei>(call.stride);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, l.positionFloats, GL_FLOAT, GL_FALSE, stride, offset(0));
        // D3DCOLOR is stored B, G, R, A: GL_BGRA reads it as r, g, b, a.
        if (l.diffuse >= 0) {
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset(l.diffuse));
        } else {
            glDisableVertexAttribArray(1);
            glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (l.specular >= 0) {
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset(l.specular));
        } else {
            glDisableVertexAttribArray(2);
            glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 1.0f);
        }
        for (int i = 0; i < kMaxStages; ++i) {
            GLuint loc = static_cast<GLuint>(3 + i);
            if (i < l.texCount) {
                glEnableVertexAttribArray(loc);
                glVertexAttribPointer(loc, l.texFloats[i], GL_FLOAT, GL_FALSE, stride, offset(l.tex[i]));
            } else {
                glDisableVertexAttribArray(loc);
                glVertexAttrib4f(loc, 0.0f, 0.0f, 0.0f, 1.0f);
            }
        }
        return first;
    }

    SDL_Window* window_;
    std::unique_ptr<WindowContext> context_;
    GLuint vao_ = 0, vbo_ = 0, ibo_ = 0, fbo_ = 0, scratchFbo_ = 0, depthFbo_ = 0, color_ = 0, white_ = 0;
    // What the stages' samplers were last set to (a new sampler object holds GL's defaults).
    struct SamplerState {
        GLint wrapS = GL_REPEAT, wrapT = GL_REPEAT, mag = GL_LINEAR, min = GL_NEAREST_MIPMAP_LINEAR;
        DWORD border = 0;
        bool operator==(const SamplerState&) const = default;
    };
    GLuint samplers_[kMaxStages] = {}, whiteSampler_ = 0;
    SamplerState samplerState_[kMaxStages];
    GLuint attachedDepth_ = 0;
    GLenum windowDepth_ = 0;   // the window's depth format, where it can hold depth surfaces
    GLuint depthInWindow_ = 0; // the renderbuffer whose contents the window's depth buffer holds
    GLuint depthClear_ = 0;    // DepthClearProgram, where draws round their depths
    GLint depthClearZ_ = -1;
    UINT bbWidth_ = 0, bbHeight_ = 0;
    bool windowUsable_ = false, windowHasAlpha_ = false;
    bool direct_ = false;    // the frame is drawn straight into the window
    bool depthUsed_ = false; // this frame tested depth off-screen (its next one starts there too)
    ProgramCache programs_;
    // Textures filled this frame and never uploaded, by their resource part.
    std::unordered_map<d3d8core::ResourceNode*, d3d8core::Texture*> firstFills_;
    StreamBuffer vertexStream_{GL_ARRAY_BUFFER}, indexStream_{GL_ELEMENT_ARRAY_BUFFER};
};

// A start tries several device settings in turn, each failing for the same
// reason on the same display: the reason is said once, not once a try.
void SayOnce(const std::string& line) {
    static std::mutex lock;
    static std::string said;
    std::lock_guard hold(lock);
    if (line == said) return;
    said = line;
    std::fprintf(stderr, "%s\n", line.c_str());
}

class GlDirect3D final : public d3d8core::Direct3D {
public:
    explicit GlDirect3D(d3d8core::AdapterInfo info) : Direct3D(std::move(info)) {}

protected:
    HRESULT MakeDevice(const d3d8core::DeviceSetup& setup, IDirect3DDevice8** out) override {
        SDL_Window* window =
            Win32GetSdlWindow(setup.params.hDeviceWindow ? setup.params.hDeviceWindow : setup.focusWindow);
        if (!window) return D3DERR_INVALIDCALL;
        std::unique_ptr<WindowContext> context = MakeWindowContext(window);
        if (!context) {
            SayOnce(std::string("d3d8gl: no OpenGL 3.3 context: ") + SDL_GetError());
            return D3DERR_NOTAVAILABLE;
        }
        // Without tearing where the display allows; the engine's frame limiter
        // paces the game either way.
        if (setup.params.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE)
            context->SetSwapInterval(0);
        else if (!context->SetSwapInterval(-1))
            context->SetSwapInterval(1);
        *out = new GlDevice(setup, window, std::move(context));
        return D3D_OK;
    }
};

} // namespace

} // namespace d3d8gl

IDirect3D8* Direct3DCreate8(UINT SDKVersion) {
    if (SDKVersion != D3D_SDK_VERSION) return nullptr;
    d3d8core::AdapterInfo info;
    std::snprintf(info.identifier.Driver, sizeof info.identifier.Driver, "%s", "OpenGL 3.3");
    std::snprintf(info.identifier.Description, sizeof info.identifier.Description, "%s",
                  "SDL2 OpenGL device");
    info.identifier.DriverVersion = (1ll << 48) | 1;
    info.desktop = D3DDISPLAYMODE{1280, 1024, 60, D3DFMT_X8R8G8B8};
    SDL_DisplayMode dm;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0)
        info.desktop = D3DDISPLAYMODE{static_cast<UINT>(dm.w), static_cast<UINT>(dm.h),
                                      static_cast<UINT>(dm.refresh_rate), D3DFMT_X8R8G8B8};
    // Full screen is the desktop scaled, so every size can be offered.
    for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        for (auto [w, h] :
             {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {info.desktop.Width, info.desktop.Height}})
            info.modes.push_back(D3DDISPLAYMODE{w, h, info.desktop.RefreshRate, f});
    info.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_X4R4G4B4,
                           D3DFMT_X1R5G5B5, D3DFMT_R5G6B5,   D3DFMT_X8R8G8B8};
    D3DCAPS8& c = info.caps;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.DevCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP;
    c.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
    c.MaxTextureWidth = c.MaxTextureHeight = d3d8gl::kMaxTextureSize;
    c.MaxTextureBlendStages = c.MaxSimultaneousTextures = d3d8core::kMaxStages;
    c.MaxActiveLights = 8;
    c.MaxPointSize = 1.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 1;
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    c.MaxVertexShaderConst = 96;
    c.PixelShaderVersion = 0;
    return new d3d8gl::GlDirect3D(std::move(info));
}
