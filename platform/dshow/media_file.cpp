/*
 * Recognises MPEG audio and video containers from a file's first bytes, reads the ID3v2 and
 * Xing/Info headers around MPEG audio, and turns paths as the program writes them into ones that
 * exist on this file system. Frame parsing underlies most of it. FirstFrame scans byte by byte for
 * a header whose computed length lands on a second, matching header. SniffMedia uses it to tell
 * audio from noise, and InfoTagClaimsTooManyFrames uses it to find the tag inside the first frame.
 * The helpers keep no state; the scanning ones check each read against the size they are given,
 * while ParseFrameHeader relies on its caller for that.
 */
#include "dshow/media_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Only the fields that must match between neighbouring frames, plus the byte length that leads
// from one header to the next.
struct FrameHeader {
    int version; // 0 = 2.5, 2 = 2, 3 = 1
    int layer;   // 1..3
    int rate;
    std::size_t length;
};

// One MPEG audio frame header at p, when it is a valid one with a known length.
std::optional<FrameHeader> ParseFrameHeader(const std::uint8_t* p) {
    // Eleven set sync bits start every header: the whole first byte and the top three bits of the
    // second.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    // Reserved version, reserved layer, free-format or invalid bit rate, and reserved sample-rate
    // index all leave no usable length, so the header is refused.
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    // The two layer bits count down: 3 means layer I, 1 means layer III.
    const int layer = 4 - layerBits;
    static const int kBitrates[2][3][15] = {
        // MPEG-1: layers I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        // MPEG-2 and 2.5
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    };
    static const int kRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const bool mpeg1 = version == 3;
    // MPEG-2 and 2.5 share one bit-rate row per layer; the table is in kilobits, hence the factor
    // 1000.
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
    const int rate = kRates[version][rateIndex];
    std::size_t length = 0;
    if (layer == 1)
        length = static_cast<std::size_t>((12 * bitrate / rate + padding) * 4);
    else if (layer == 3 && !mpeg1)
        length = static_cast<std::size_t>(72 * bitrate / rate + padding);
    else
        length = static_cast<std::size_t>(144 * bitrate / rate + padding);
    // A length under four could not step past its own header, so such a header is refused.
    if (length < 4) return std::nullopt;
    return FrameHeader{version, layer, rate, length};
}

// The first of two frames in a row with the same stream parameters: random
// bytes almost never manage that, so a stray 0xFFE pattern does not pass for
// audio.
std::optional<std::size_t> FirstFrame(const std::uint8_t* data, std::size_t size) {
    // Each offset is tried in turn; a frame whose following header would run past the end is
    // skipped, so audio shorter than two frames is never found.
    for (std::size_t i = 0; i + 4 <= size; ++i) {
        const auto first = ParseFrameHeader(data + i);
        if (!first) continue;
        const std::size_t next = i + first->length;
        if (next + 4 > size) continue;
        const auto second = ParseFrameHeader(data + next);
        if (second && second->version == first->version && second->layer == first->layer &&
            second->rate == first->rate)
            return i;
    }
    return std::nullopt;
}

bool FindMpegAudio(const std::uint8_t* data, std::size_t size) {
    return FirstFrame(data, size).has_value();
}

bool Has(const std::uint8_t* data, std::size_t size, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return at + n <= size && std::memcmp(data + at, text, n) == 0;
}

bool Contains(const std::uint8_t* data, std::size_t size, const char* text) {
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i + n <= size; ++i)
        if (std::memcmp(data + i, text, n) == 0) return true;
    return false;
}

// An AVI without a vids stream header counts as not video and is not tested as MPEG either.
bool IsVideo(const std::uint8_t* d, std::size_t size) {
    // AVI with a video stream header.
    if (Has(d, size, 0, "RIFF") && Has(d, size, 8, "AVI ")) return Contains(d, size, "vids");
    // MPEG video elementary stream, or a program stream with a video packet.
    static const std::uint8_t kStart[3] = {0, 0, 1};
    // 00 00 01 B3 is an MPEG sequence header. 00 00 01 BA opens a program stream, which counts as
    // video only if some start code in it names a stream id in E0..EF, the video stream ids.
    if (size >= 4 && std::memcmp(d, kStart, 3) == 0) {
        if (d[3] == 0xB3) return true;
        if (d[3] == 0xBA) {
            for (std::size_t i = 0; i + 4 <= size; ++i)
                if (std::memcmp(d + i, kStart, 3) == 0 && (d[i + 3] & 0xF0) == 0xE0) return true;
        }
    }
    return false;
}

} // namespace

// The four size bytes are syncsafe, seven bits each, so any byte with its top bit set means no
// valid tag. Bytes 00 00 02 01 give (2 << 7) | 1 = 257, plus the ten-byte header: 267.
std::size_t Id3v2TagSize(const std::uint8_t* d, std::size_t size) {
    if (size < 10 || !Has(d, size, 0, "ID3")) return 0;
    for (int i = 6; i < 10; ++i)
        if (d[i] & 0x80) return 0;
    std::size_t tag = 10 + ((static_cast<std::size_t>(d[6]) << 21) | (static_cast<std::size_t>(d[7]) << 14) |
                            (static_cast<std::size_t>(d[8]) << 7) | d[9]);
    if (d[5] & 0x10) tag += 10; // footer
    return tag;
}

MediaKind SniffMedia(const std::uint8_t* head, std::size_t headSize, const std::uint8_t* afterTag,
                     std::size_t afterTagSize) {
    // Video is checked first, so a video file that also holds audio frames is still video. With a
    // tag present, only the bytes after it are searched for frames.
    if (IsVideo(head, headSize)) return MediaKind::Video;
    if (Id3v2TagSize(head, headSize) > 0)
        return FindMpegAudio(afterTag, afterTagSize) ? MediaKind::MpegAudio : MediaKind::Unknown;
    return FindMpegAudio(head, headSize) ? MediaKind::MpegAudio : MediaKind::Unknown;
}

bool InfoTagClaimsTooManyFrames(const std::uint8_t* data, std::size_t size, std::uint64_t streamBytes) {
    // Without two matching frames there is no first frame, and so no tag to check.
    const auto at = FirstFrame(data, size);
    if (!at) return false;
    const std::uint8_t* p = data + *at;
    // FirstFrame has already parsed this header, so frame holds a value.
    const auto frame = ParseFrameHeader(p);
    if (frame->layer != 3) return false;
    // The tag follows the header, its check word when there is one, and the
    // side information, whose size depends on the version and the channels.
    const bool mono = (p[3] >> 6) == 3;
    const std::size_t side = frame->version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // A clear protection bit means a two-byte CRC follows the header. For a stereo MPEG-1 frame at
    // offset 0 without CRC, the tag sits at 0 + 4 + 0 + 32 = 36.
    const std::size_t tag = *at + 4 + ((p[1] & 1) ? 0 : 2) + side;
    // The twelve bytes cover the tag name, four flag bytes and the big-endian frame count; bit 0
    // of the last flag byte says whether the count is present.
    if (!(Has(data, size, tag, "Xing") || Has(data, size, tag, "Info")) || tag + 12 > size) return false;
    const std::uint8_t* f = data + tag + 4;
    if (!(f[3] & 1)) return false; // no frame count
    const std::uint64_t frames = (std::uint64_t{f[4]} << 24) | (f[5] << 16) | (f[6] << 8) | f[7];
    // The shortest frame this stream can have: its lowest bit rate, unpadded.
    const std::uint8_t shortest[4] = {p[0], p[1], static_cast<std::uint8_t>(0x10 | (p[2] & 0x0C)), p[3]};
    const auto least = ParseFrameHeader(shortest);
    return least && frames > streamBytes / least->length;
}

// Converts up to the first zero unit. A high surrogate must be followed by a low one; a terminator
// in that place fails the check, so reading stops there. D83D DE00 combines to 0x1F600 and comes
// out as four bytes.
std::optional<std::string> Utf16ToUtf8(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        // Each code point takes the shortest UTF-8 form: one byte below 0x80, two below 0x800,
        // three below 0x10000, otherwise four.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ResolveMediaPath(const std::string& path) {
    std::string unix = path;
    for (char& c : unix)
        if (c == '\\') c = '/';
    struct stat st {};
    // A path that exists as written, or an empty one, returns after the slash conversion alone;
    // the directory walk runs only when the exact path fails.
    if (unix.empty() || stat(unix.c_str(), &st) == 0) return unix;

    // Walk the components, matching each one without regard to case when needed.
    std::string resolved = unix[0] == '/' ? "/" : "";
    std::size_t pos = unix[0] == '/' ? 1 : 0;
    // After the last component pos becomes size + 1, which ends the loop and keeps a trailing
    // slash off the result. Empty parts from doubled or trailing slashes are skipped.
    while (pos <= unix.size()) {
        const std::size_t slash = unix.find('/', pos);
        const std::string part =
            unix.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? unix.size() + 1 : slash + 1;
        if (part.empty()) continue;
        std::string candidate = resolved + part;
        // A component that exists with its exact case is kept. Otherwise the first directory entry
        // that matches it ignoring ASCII case replaces it, and with no match the name stays as
        // written so later components still build a path. For data/X.mp3 where only Data/x.MP3
        // exists, the result is Data/x.MP3.
        if (stat(candidate.c_str(), &st) != 0) {
            const std::string dir = resolved.empty() ? "." : resolved;
            if (DIR* d = opendir(dir.c_str())) {
                while (dirent* entry = readdir(d)) {
                    if (strcasecmp(entry->d_name, part.c_str()) == 0) {
                        candidate = resolved + entry->d_name;
                        break;
                    }
                }
                closedir(d);
            }
        }
        resolved = candidate;
        if (pos <= unix.size()) resolved += '/';
    }
    return resolved;
}
