// Writes the game's sound-effect pack: make_sound_pack <output sound.jub>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/datakit/audio/sound_effects.h"
#include "tools/jub/jub_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <sound.jub>\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<uint8_t> pack = datakit::BuildSoundPack();
        std::string error;
        if (!jub::WriteFileAtomically(argv[1], pack, &error)) {
            std::fprintf(stderr, "make_sound_pack: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sound_pack: %s\n", e.what());
        return 1;
    }
    return 0;
}
