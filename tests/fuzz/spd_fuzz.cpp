// .spd sprite definitions: lines, fields, elements and sequences, then the
// lookups the sprite manager makes with them.
#include "game/framework/sprite_def.h"
#include "tests/fuzz/fuzz_support.h"

#include <vector>

// Table 1 with a 256 by 128 image is the table these definitions are read into, and it is the same
// table whose sequences are invalidated at the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines = SplitSpdText(fuzz::Text(data, size));
    CSpriteDefSource source;
    source.path = "fuzz.spd";
    source.nTable = 1;
    source.nImageWidth = 256;
    source.nImageHeight = 128;
    std::vector<CSpriteElement> elements;
    std::vector<CSpriteSequence> sequences;
    size_t reported = 0;
    // The callback only adds up the length of each reported text, so every report is consumed
    // without being stored.
    ReadSpriteDefinition(lines, source, elements, sequences,
                         [&](const std::string& text) { reported += text.size(); });
    for (CSpriteSequence& s : sequences) {
        int frame = 0;
        // Sixty-four NextFrame steps from frame 0 carry a short sequence past its last frame, and
        // each frame reached is looked up.
        for (int i = 0; i < 64; ++i) {
            s.GetElementId(frame);
            frame = s.NextFrame(frame);
        }
        // Looks up a frame number below the valid range.
        s.GetElementId(-1);
        (void)s.Dump();
    }
    InvalidateTableSequences(sequences, 1);
    return 0;
}
