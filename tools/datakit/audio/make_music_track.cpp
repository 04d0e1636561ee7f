// Writes one music track: make_music_track <index 0-14> <output .mp3>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/datakit/audio/music.h"
#include "tools/jub/jub_writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <track 0-14> <output.mp3>\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long index = std::strtol(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || index < 0 || index >= datakit::kMusicTrackCount) {
        std::fprintf(stderr, "make_music_track: no track \"%s\"\n", argv[1]);
        return 2;
    }
    try {
        const std::vector<uint8_t> mp3 = datakit::BuildMusicTrackMp3(static_cast<int>(index));
        std::string error;
        if (!jub::WriteFileAtomically(argv[2], mp3, &error)) {
            std::fprintf(stderr, "make_music_track: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_music_track: %s\n", e.what());
        return 1;
    }
    return 0;
}
