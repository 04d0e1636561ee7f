#include "win32/gl_visual.h"

#include <SDL_syswm.h>
#include <xcb/glx.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace win32gl {
namespace {

// GLX configuration attributes and values, as the protocol numbers them.
enum : std::uint32_t {
    kLevel = 3,
    kDoubleBuffer = 5,
    kStereo = 6,
    kAuxBuffers = 7,
    kRedSize = 8,
    kGreenSize = 9,
    kBlueSize = 10,
    kAlphaSize = 11,
    kDepthSize = 12,
    kStencilSize = 13,
    kAccumRedSize = 14,
    kAccumGreenSize = 15,
    kAccumBlueSize = 16,
    kAccumAlphaSize = 17,
    kConfigCaveat = 0x20,
    kXVisualType = 0x22,
    kVisualId = 0x800B,
    kDrawableType = 0x8010,
    kRenderType = 0x8011,
    kSampleBuffers = 100000,

    kNone = 0x8000,
    kTrueColor = 0x8002,
    kDirectColor = 0x8003,
    kWindowBit = 1,
    kRgbaBit = 1,
};

struct Config {
    std::uint32_t level = 0, doubleBuffer = 0, stereo = 0, aux = 0, red = 0, green = 0, blue = 0, alpha = 0,
                  depth = 0, stencil = 0, accum = 0, caveat = kNone, visualType = 0, visual = 0, drawable = 0,
                  render = 0, samples = 0;

    void Set(std::uint32_t attribute, std::uint32_t value) {
        // Any accumulation buffer at all counts.
        if (attribute >= kAccumRedSize && attribute <= kAccumAlphaSize) accum |= value;
        static constexpr std::pair<std::uint32_t, std::uint32_t Config::*> kFields[] = {
            {kLevel, &Config::level},         {kDoubleBuffer, &Config::doubleBuffer},
            {kStereo, &Config::stereo},       {kAuxBuffers, &Config::aux},
            {kRedSize, &Config::red},         {kGreenSize, &Config::green},
            {kBlueSize, &Config::blue},       {kAlphaSize, &Config::alpha},
            {kDepthSize, &Config::depth},     {kStencilSize, &Config::stencil},
            {kConfigCaveat, &Config::caveat}, {kXVisualType, &Config::visualType},
            {kVisualId, &Config::visual},     {kDrawableType, &Config::drawable},
            {kRenderType, &Config::render},   {kSampleBuffers, &Config::samples},
        };
        for (const auto& [id, field] : kFields)
            if (id == attribute) this->*field = value;
    }

    // Worth taking at all: a plain double-buffered window configuration of
    // 8-bit red, green and blue with a 16-bit depth buffer and nothing more.
    bool Fits() const {
        return visual != 0 && level == 0 && doubleBuffer && !stereo && aux == 0 && red == 8 && green == 8 &&
               blue == 8 && depth == 16 && stencil == 0 && accum == 0 && samples == 0 && caveat == kNone &&
               (drawable & kWindowBit) && (render & kRgbaBit) &&
               (visualType == kTrueColor || visualType == kDirectColor);
    }

    // Among those: no alpha (the back buffer has none), then true colour.
    int Rank() const { return (alpha == 0 ? 2 : 0) + (visualType == kTrueColor ? 1 : 0); }
};

std::uint32_t FindVisual() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return 0;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    std::uint32_t best = 0;
    int bestRank = -1;
    if (!xcb_connection_has_error(c)) {
        const xcb_query_extension_reply_t* glx = xcb_get_extension_data(c, &xcb_glx_id);
        xcb_glx_get_fb_configs_reply_t* r =
            glx && glx->present
                ? xcb_glx_get_fb_configs_reply(
                      c, xcb_glx_get_fb_configs(c, static_cast<std::uint32_t>(screen)), nullptr)
                : nullptr;
        if (r) {
            const std::uint32_t* p = xcb_glx_get_fb_configs_property_list(r);
            const std::uint64_t length =
                static_cast<std::uint64_t>(xcb_glx_get_fb_configs_property_list_length(r));
            const std::uint64_t configs = r->num_FB_configs, properties = r->num_properties;
            // A reply that does not hold what it announces is not read.
            if (configs * properties * 2 <= length) {
                for (std::uint64_t i = 0; i < configs; ++i) {
                    Config config;
                    for (std::uint64_t k = 0; k < properties; ++k)
                        config.Set(p[(i * properties + k) * 2], p[(i * properties + k) * 2 + 1]);
                    if (config.Fits() && config.Rank() > bestRank) {
                        bestRank = config.Rank();
                        best = config.visual;
                    }
                }
            }
            std::free(r);
        }
    }
    xcb_disconnect(c);
    return best;
}

} // namespace

std::uint32_t SixteenBitDepthVisual() {
    static std::once_flag once;
    static std::uint32_t visual = 0;
    std::call_once(once, [] { visual = FindVisual(); });
    return visual;
}

std::uint32_t VisualOfWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) || !attributes.visual)
        return 0;
    return static_cast<std::uint32_t>(XVisualIDFromVisual(attributes.visual));
}

} // namespace win32gl
