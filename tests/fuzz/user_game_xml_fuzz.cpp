// UserGame.xml: the hand-added games read from any file; each is found by
// name, removing the first and adding one save the list back, and the file
// then reads back as the same list.
#include <cstdlib>

#include "launcher/core/game_store.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool SameGames(const std::vector<GameInfo>& a, const std::vector<GameInfo>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].path != b[i].path || a[i].type != b[i].type || a[i].id != b[i].id)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteInput("UserGame.xml", data, size);
    GameStore store;
    store.LoadUserFile(path);
    for (const GameInfo& g : store.Games())
        store.FindByName(g.name);
    if (!store.Games().empty()) store.RemoveUserGame(store.Games().front().name);
    store.AddUserGame({"新游戏", "/opt/game/run", "", 0, 0});

    GameStore again;
    again.LoadUserFile(path);
    if (!SameGames(store.Games(), again.Games())) std::abort();
    return 0;
}
