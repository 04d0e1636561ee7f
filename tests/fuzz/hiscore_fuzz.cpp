// hiscore.dat: any file reads to a sound table, which saves and reads back
// unchanged.
#include "game/framework/hiscore.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::WriteInput(kHiScoreFileName, data, size);
    CHiScoreStore store(fuzz::WorkFolder());
    CHiScoreTable table;
    std::string messages;
    auto sink = [&](const std::string& text) { messages += text; };
    // Load reads the file just written to the work folder; its messages go only to the sink.
    store.Load(table, sink);
    for (const CHiScoreEntry& e : table)
        if (!IsValidHiScore(e)) __builtin_trap();
    // Encoding the loaded table and decoding it must give kLoaded and an equal entry in each of
    // the kHiScoreCount places; otherwise the run traps.
    HiScoreBytes bytes = EncodeHiScores(table);
    CHiScoreTable again;
    if (DecodeHiScores(bytes.data(), bytes.size(), again, sink) != HiScoreReadResult::kLoaded)
        __builtin_trap();
    for (int i = 0; i < kHiScoreCount; ++i)
        if (!(again[i] == table[i])) __builtin_trap();
    return 0;
}
