#include "tools/datakit/audio/mp3_encoder.h"

#include <lame.h>

#include <algorithm>
#include <memory>

namespace datakit {

std::vector<uint8_t> EncodeMp3Stereo(std::span<const int16_t> interleaved, const Mp3Settings& settings,
                                     std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return std::vector<uint8_t>{};
    };
    if (interleaved.size() % 2 != 0) return fail("stereo samples must come in pairs");
    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> gf(lame_init(), lame_close);
    if (!gf) return fail("lame_init failed");
    lame_set_num_channels(gf.get(), 2);
    lame_set_in_samplerate(gf.get(), settings.sampleRate);
    lame_set_out_samplerate(gf.get(), settings.sampleRate);
    lame_set_mode(gf.get(), JOINT_STEREO);
    lame_set_VBR(gf.get(), vbr_off);
    lame_set_brate(gf.get(), settings.bitRateKbps);
    lame_set_quality(gf.get(), settings.quality);
    lame_set_bWriteVbrTag(gf.get(), 1);
    lame_set_write_id3tag_automatic(gf.get(), 0);
    if (lame_init_params(gf.get()) < 0) return fail("lame_init_params refused the settings");

    std::vector<uint8_t> out;
    const size_t frames = interleaved.size() / 2;
    const size_t block = 8192;
    std::vector<uint8_t> buffer(block * 5 / 4 + 7200);
    for (size_t at = 0; at < frames; at += block) {
        const size_t n = std::min(block, frames - at);
        const int got = lame_encode_buffer_interleaved(
            gf.get(), const_cast<short*>(interleaved.data() + 2 * at), static_cast<int>(n), buffer.data(),
            static_cast<int>(buffer.size()));
        if (got < 0) return fail("lame_encode_buffer_interleaved failed");
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    const int got = lame_encode_flush(gf.get(), buffer.data(), static_cast<int>(buffer.size()));
    if (got < 0) return fail("lame_encode_flush failed");
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);

    // The first frame was a placeholder; now that the stream is complete, the
    // info frame with the real frame count, delay and padding replaces it.
    const size_t tagSize = lame_get_lametag_frame(gf.get(), buffer.data(), buffer.size());
    if (tagSize == 0 || tagSize > out.size()) return fail("no LAME info frame");
    std::copy(buffer.begin(), buffer.begin() + tagSize, out.begin());
    return out;
}

} // namespace datakit
