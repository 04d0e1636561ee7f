// UserGame.xml: the hand-added games read from any file; each is found by
// name, and removing the first saves the list back.
#include "launcher/core/game_store.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteInput("UserGame.xml", data, size);
    GameStore store;
    store.LoadUserFile(path);
    for (const GameInfo& g : store.Games())
        store.FindByName(g.name);
    if (!store.Games().empty()) store.RemoveUserGame(store.Games().front().name);
    return 0;
}
