// What a media file holds, judged from its first bytes, and the small path
// helpers the graph needs to find it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class MediaKind {
    MpegAudio, // MPEG-1/2/2.5 audio frames, optionally behind an ID3v2 tag
    Video,     // a container that carries a video stream (AVI, MPEG program or video stream)
    Unknown,   // anything else, including damaged MPEG audio
};

// Looks at the start of a file. `head` is the file's first bytes, `afterTag` the
// bytes that follow an ID3v2 tag when there is one (empty otherwise).
MediaKind SniffMedia(const std::uint8_t* head, std::size_t headSize, const std::uint8_t* afterTag,
                     std::size_t afterTagSize);

// Whether the Xing or Info tag in the first frame of the MPEG audio that starts
// `data` claims more frames than `streamBytes` bytes of that stream could hold.
// Without such a tag it claims nothing.
bool InfoTagClaimsTooManyFrames(const std::uint8_t* data, std::size_t size, std::uint64_t streamBytes);

// The size of an ID3v2 tag at the start of data, or 0.
std::size_t Id3v2TagSize(const std::uint8_t* data, std::size_t size);

// UTF-16 to UTF-8; nothing for unpaired surrogates.
std::optional<std::string> Utf16ToUtf8(const char16_t* text);

// A path as the program writes it ("data\x.mp3") made into one that exists here:
// backslashes become slashes, and a component that does not exist with its
// exact case is looked up without regard to ASCII case.
std::string ResolveMediaPath(const std::string& path);
