// Rotated additive 16 × 16 sprites in a 640 × 480 window, N a frame, drawn
// and presented: through the game's sprite manager, through the engine's
// CSprite batch, or through SDL_RenderGeometry as the peer (`--filter linear`
// has it filter its texture linearly, as ours do). One path a run (each needs
// its own window and context); scripts/bench alternates them.
// Prints one JSON object with the median and p90 milliseconds a frame.
#include "bench/bench_common.h"
#include "engine/core/angle.h"
#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/window.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/sprite/sprite.h"
#include "engine/texture/texture.h"
#include "game/framework/sprite_manager.h"
#include "tools/qim/qim_writer.h"
#include "win32/gl_preload.h"
#include "win32/msgbox.h"

#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The sprite's side in pixels. The quads below are built with a fixed half-side of 8, so they stay
// 16 × 16 only while this is 16.
constexpr int kSize = 16;

// A soft round dot, the usual bullet picture.
std::vector<std::uint8_t> DotBgra() {
    // Row-major pixels, four bytes each, kSize × kSize of them (1024 bytes). The SDL path uploads
    // them as ARGB8888 with a pitch of kSize * 4.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // d is the distance from the centre (7.5, 7.5) over 8, so alpha falls from near 255 to
            // 0. Pixel (7, 7) gives d ≈ 0.088 and alpha 232; corner (0, 0) gives d ≈ 1.33 and
            // alpha 0.
            const float dx = x - 7.5f, dy = y - 7.5f, d = std::sqrt(dx * dx + dy * dy) / 8.0f;
            const auto a = static_cast<std::uint8_t>(255 * std::max(0.0f, 1.0f - d));
            px.insert(px.end(), {200, 120, 60, a});
        }
    return px;
}

// Where sprite i is in frame f, and its turn (16-bit angle units).
struct Placement {
    float x, y;
    int angle;
};
// Deterministic, so every path draws the same scene. The modulo wraps positions into the 640 × 480
// window, and the mask keeps the angle in 0..65535. For example, i = 1, f = 0 gives (37, 53) at
// 811, and f = 1 gives (40, 55) at 1111.
Placement Place(int i, int f) {
    return {static_cast<float>((i * 37 + f * 3) % 640), static_cast<float>((i * 53 + f * 2) % 480),
            (i * 811 + f * 300) & 0xFFFF};
}

// Each kept frame's milliseconds. The warm-up frames are never added.
struct Timing {
    std::vector<double> frames;
};

// The file name carries the process id, so runs side by side write different files. Each Run
// function removes the file after its frames.
std::string MakeArchive(const std::string& dir) {
    qim::CQimWriter writer;
    std::string error;
    writer.AddBgra8("dot", kSize, kSize, 5, DotBgra(), &error);
    const std::string path = dir + "/bench-sprite-" + std::to_string(getpid()) + ".qim";
    writer.Save(path, &error);
    return path;
}

// Engine and graphics state are reset first, so each run starts from the same state. Returns false
// when CreateMainWindow or InitGraphics reports anything but 1.
bool StartEngine() {
    ResetEngineState();
    ResetGraphicsState();
    // Message boxes go to stderr, and each is answered with 1.
    SetMessageBoxSink([](HWND, const char* caption, const char* text, UINT) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return 1;
    });
    InitAngleTables();
    SetAppName("sprite bench");
    SetScreenSize(640, 480);
    SetWindowed(1);
    Enable32BitTextures();
    RegisterGraphicsParts();
    if (CreateMainWindow() != 1 || InitGraphics() != 1) return false;
    // The allocator setting the game's start makes once its device is up.
    win32gl::KeepFreedMemoryOnSoftwareGl();
    InitializeAllFamilies();
    return true;
}

// Undoes StartEngine in reverse order.
void StopEngine() {
    DestroyAllFamilies();
    ReleaseGraphics();
    ResetGraphicsState();
    ResetEngineState();
}

// A frame is timed from before BeginRender to after PresentFrame. Frames 0 to 4 are dropped, so
// 200 frames give 195 samples and a quick run of 10 gives 5.
template <typename DrawAll> void RunFrames(int frames, Timing& t, DrawAll&& draw) {
    for (int f = 0; f < frames; ++f) {
        const double start = bench::NowMs();
        BeginRender();
        ClearScreen(0xFF000000);
        draw(f);
        EndRender();
        PresentFrame();
        if (f >= 5) t.frames.push_back(bench::NowMs() - start); // after the warm-up
    }
}

bool RunManager(int count, int frames, const std::string& dir, Timing& t) {
    if (!StartEngine()) return false;
    const std::string archive = MakeArchive(dir);
    {
        CSpriteManager manager(1, 1);
        manager.SetDebugSink([](const std::string&) {});
        // The layout is not read from a file: the .spd path names no file, and SetTableElements
        // below gives the one element by hand.
        manager.LoadSpriteTable(0, archive.c_str(), "dot", true, (dir + "/no-such.spd").c_str());
        CSpriteElement e;
        e.bValid = true;
        // The element spans the whole texture (U and V up to 1) at 16 × 16, centred at (8, 8).
        e.fU1 = e.fV1 = 1.0f;
        e.nWidth = e.nHeight = kSize;
        e.fCenterX = e.fCenterY = kSize / 2.0f;
        manager.SetTableElements(0, {e});
        auto& sequences = manager.GetSequences();
        // Makes sure sequence 0 exists before it is set to show element 0.
        if (sequences.empty()) sequences.resize(1);
        sequences[0].Set(0, {0}, 0);
        RunFrames(frames, t, [&](int f) {
            for (int i = 0; i < count; ++i) {
                const Placement p = Place(i, f);
                manager.DrawSpriteRotated(0, 0, 0, p.x, p.y, p.angle, true, 0xFFFFFFFF);
            }
            // The frame's count rotated draws are followed by one Render call.
            manager.Render();
        });
        manager.ReleaseSpriteTable(0);
    }
    std::remove(archive.c_str());
    StopEngine();
    return true;
}

bool RunCSprite(int count, int frames, const std::string& dir, Timing& t) {
    if (!StartEngine()) return false;
    const std::string archive = MakeArchive(dir);
    CTexture* texture = CreateTextureFromArchive(archive.c_str(), "dot", 1, nullptr);
    // The batch is sized for count quads. It is cleared and refilled each frame, then drawn with
    // one Render.
    CSprite* sprite = CreateSprite(count, 1, BLEND_ADD);
    sprite->SetTexture(texture, 0);
    RunFrames(frames, t, [&](int f) {
        sprite->Clear();
        CFloatRect src{0, 0, kSize, kSize};
        for (int i = 0; i < count; ++i) {
            const Placement p = Place(i, f);
            // c and s are the angle's cosine and sine times the half-side, 8. Each corner is the
            // centre plus (±8, ±8) turned by the angle.
            const float c = CosAngle(p.angle) * 8, s = SinAngle(p.angle) * 8;
            CFloatPoint q[4] = {{p.x + (-c + s), p.y + (-s - c)},
                                {p.x + (c + s), p.y + (s - c)},
                                {p.x + (c - s), p.y + (s + c)},
                                {p.x + (-c - s), p.y + (-s + c)}};
            sprite->DrawQuadF(q, 0, &src, 0xFFFFFFFF, 1);
        }
        sprite->Render();
    });
    // Released in reverse order of creation, before the engine stops.
    sprite->Release();
    texture->Release();
    std::remove(archive.c_str());
    StopEngine();
    return true;
}

// The peer: SDL's own renderer on OpenGL, one SDL_RenderGeometry call a frame.
bool RunSdl(int count, int frames, bool linear, Timing& t) {
    // Both hints are set before SDL_Init. With vsync off, presenting is not held to the display's
    // refresh.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_Window* window = SDL_CreateWindow("sprite bench peer", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, 640, 480, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!renderer) return false;
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kSize, kSize);
    const std::vector<std::uint8_t> dot = DotBgra();
    // A pitch of kSize * 4 = 64 bytes a row.
    SDL_UpdateTexture(texture, nullptr, dot.data(), kSize * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_ADD);
    // The stock renderer samples the nearest texel; our paths filter
    // linearly, which `linear` gives the peer too (the same picture).
    if (linear) SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    // Four vertices and six indices a sprite. The indices never change, so they are filled once,
    // outside the frame loop.
    std::vector<SDL_Vertex> vertices(static_cast<std::size_t>(count) * 4);
    std::vector<int> indices(static_cast<std::size_t>(count) * 6);
    for (int i = 0; i < count; ++i) {
        const int b = i * 4;
        // Two triangles a quad, (b, b+1, b+2) and (b, b+2, b+3). Sprite 2 gives 8, 9, 10, 8, 10,
        // 11.
        const int idx[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        std::copy(idx, idx + 6, indices.begin() + i * 6);
    }
    for (int f = 0; f < frames; ++f) {
        const double start = bench::NowMs();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (int i = 0; i < count; ++i) {
            const Placement p = Place(i, f);
            // 65536 units make a full turn: 16384 becomes π/2.
            const float a = static_cast<float>(p.angle) * (2.0f * static_cast<float>(M_PI) / 65536.0f);
            // At angle 0, c = 8 and s = 0, so the corners are (x−8, y−8), (x+8, y−8), (x+8, y+8)
            // and (x−8, y+8). Texture corners are 0,0 to 0,1 in the same order.
            const float c = std::cos(a) * 8, s = std::sin(a) * 8;
            const SDL_Color white{255, 255, 255, 255};
            SDL_Vertex* v = &vertices[static_cast<std::size_t>(i) * 4];
            v[0] = {{p.x + (-c + s), p.y + (-s - c)}, white, {0, 0}};
            v[1] = {{p.x + (c + s), p.y + (s - c)}, white, {1, 0}};
            v[2] = {{p.x + (c - s), p.y + (s + c)}, white, {1, 1}};
            v[3] = {{p.x + (-c - s), p.y + (-s + c)}, white, {0, 1}};
        }
        SDL_RenderGeometry(renderer, texture, vertices.data(), count * 4, indices.data(), count * 6);
        SDL_RenderPresent(renderer);
        // The same five-frame warm-up as RunFrames, so the three paths' samples compare.
        if (f >= 5) t.frames.push_back(bench::NowMs() - start);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return true;
}

} // namespace

// Exactly one path runs. An unknown --path leaves ok false and exits with 1.
int main(int argc, char** argv) {
    const bench::Args args(argc, argv);
    const std::string path = args.Get("--path", "manager");
    const int count = std::atoi(args.Get("--count", "2000").c_str());
    // --quick overrides --frames with 10 frames, which leave 5 samples.
    const int frames = args.quick ? 10 : std::atoi(args.Get("--frames", "200").c_str());
    Timing t;
    bool ok = false;
    if (path == "manager")
        ok = RunManager(count, frames, args.tmpDir, t);
    else if (path == "csprite")
        ok = RunCSprite(count, frames, args.tmpDir, t);
    else if (path == "sdl")
        ok = RunSdl(count, frames, args.Get("--filter", "nearest") == "linear", t);
    // Also catches a run of five or fewer frames, which keeps no samples.
    if (!ok || t.frames.empty()) {
        std::fprintf(stderr, "sprite bench: the %s path did not run\n", path.c_str());
        return 1;
    }
    // One JSON line. The median and p90 come from nearest-rank order statistics over the kept
    // frames.
    std::printf("{\"bench\":\"sprites\",\"path\":\"%s\",\"count\":%d,\"median_ms\":%.4f,\"p90_ms\":%.4f}\n",
                path.c_str(), count, bench::Median(t.frames), bench::Quantile(t.frames, 0.9));
    return 0;
}
