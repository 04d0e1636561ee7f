#include "mp3_maker.h"

#include <lame/lame.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

std::vector<std::uint8_t> EncodeToneMp3(double hz, float left, float right, double seconds, int rate,
                                        int channels) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> l(frames), r(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto s =
            static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        l[i] = left * s;
        r[i] = right * s;
    }
    lame_global_flags* gf = lame_init();
    lame_set_in_samplerate(gf, rate);
    lame_set_out_samplerate(gf, rate);
    lame_set_num_channels(gf, channels);
    lame_set_mode(gf, channels == 1 ? MONO : STEREO);
    lame_set_brate(gf, 128);
    lame_set_quality(gf, 5);
    lame_set_bWriteVbrTag(gf, 1); // the info frame carries the exact length
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        throw std::runtime_error("lame_init_params");
    }
    std::vector<std::uint8_t> out(frames * 5 / 4 + 7200 + 16384);
    int n = lame_encode_buffer_ieee_float(gf, l.data(), channels == 1 ? nullptr : r.data(),
                                          static_cast<int>(frames), out.data(), static_cast<int>(out.size()));
    if (n < 0) throw std::runtime_error("lame_encode_buffer_ieee_float");
    std::size_t used = static_cast<std::size_t>(n);
    n = lame_encode_flush(gf, out.data() + used, static_cast<int>(out.size() - used));
    if (n < 0) throw std::runtime_error("lame_encode_flush");
    used += static_cast<std::size_t>(n);
    out.resize(used);
    // The first frame was kept free for the info frame, now that it is known.
    std::uint8_t tag[8192];
    const std::size_t tagSize = lame_get_lametag_frame(gf, tag, sizeof(tag));
    if (tagSize > 0 && tagSize <= used) std::copy(tag, tag + tagSize, out.begin());
    lame_close(gf);
    return out;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
