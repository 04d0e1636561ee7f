// Key files of installed games: the parser on its own and the entry reader
// that takes a game from a file.
#include "launcher/core/game_store.h"
#include "launcher/core/key_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto parsed = ParseKeyFile(fuzz::Text(data, size))) {
        for (const auto& [group, keys] : *parsed)
            for (const auto& [key, value] : keys) {
                std::string escaped = EscapeKeyFileValue(value);
                (void)escaped;
            }
    }
    const std::string path = fuzz::WriteInput("game.desktop", data, size);
    GameStore::ReadInstalledEntry(path);
    return 0;
}
