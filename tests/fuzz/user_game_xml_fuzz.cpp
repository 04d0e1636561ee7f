// UserGame.xml: the hand-added games read from any file; each is found by
// name, removing the first and adding one save the list back, and the file
// then reads back as the same list. A file with a root element takes both
// changes; what the load left out is kept in a copy of the input.
#include <cstdlib>
#include <tinyxml2.h>

#include "launcher/core/game_store.h"
#include "launcher/core/xml_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/launcher_xml_check.h"

namespace {

bool SameGames(const std::vector<GameInfo>& a, const std::vector<GameInfo>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].path != b[i].path || a[i].type != b[i].type || a[i].id != b[i].id)
            return false;
    return true;
}

bool HasRoot(const std::string& path) {
    std::string error;
    auto document = LoadXmlFile(path, &error);
    return document && document->FirstChildElement();
}

} // namespace

// No file here is written by another program while it is read: the pause
// that waits for one to finish would only slow each input down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetHalfSavedPause(std::chrono::milliseconds(0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearWorkFolder();
    const std::string path = fuzz::WriteInput("UserGame.xml", data, size);
    // Without a root element nothing is saved: a game cannot be added.
    const bool rooted = HasRoot(path);
    GameStore store;
    store.LoadUserFile(path);
    for (const GameInfo& g : store.Games())
        store.FindByName(g.name);
    if (!store.Games().empty() && !store.RemoveUserGame(store.Games().front().name) && rooted) std::abort();
    if (!store.AddUserGame({"新游戏", "/opt/game/run", "", 0, 0}) && rooted) std::abort();

    GameStore again;
    again.LoadUserFile(path);
    if (!SameGames(store.Games(), again.Games())) std::abort();
    fuzz::CheckKeptCopy(path, data, size);
    return 0;
}
