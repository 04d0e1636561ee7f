// Sprite elements, sprite sequences and the reader of .spd sprite-definition
// files. A .spd file cuts one table's image into elements (rectangles with a
// drawing centre, scale and hit circles) and defines numbered sequences of
// them. Element ids count per table; sequence ids are shared by all tables.
//
// The reader works on plain arrays so that the sprite manager can keep them
// beside the table's texture; only the image size is needed from the texture.
#pragma once

#include "game/framework/debug_text.h"
#include "game/framework/hit_circle.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct CSpriteElement {
    bool bValid = false; // defined, and its rectangle lies inside the image
    float fU0 = 0.0f;    // texture coordinates of the left, top, right and bottom edges
    float fV0 = 0.0f;
    float fU1 = 0.0f;
    float fV1 = 0.0f;
    std::int32_t nWidth = 0; // size in pixels as drawn
    std::int32_t nHeight = 0;
    float fCenterX = 0.0f; // drawing centre in pixels from the left and top edges
    float fCenterY = 0.0f;
    CHitCircleSet hitCircles;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
};

class CSpriteSequence {
public:
    bool bValid = false;
    std::vector<std::int32_t> Seq; // element ids of table TableID
    std::int32_t SeqLen = 0;
    std::int32_t Looper = -1; // frame that follows the last one; -1: the sequence ends
    std::int32_t TableID = -1;

    // Defines the sequence; without ids it becomes invalid. The looper is held
    // to -1 .. number of ids - 1.
    void Set(int table, const std::vector<std::int32_t>& ids, int looper);
    // The same, taking the ids over.
    void Set(int table, std::vector<std::int32_t>&& ids, int looper);
    // -1 for a negative frame; the first id for a frame past the end (and -1
    // for a sequence without ids).
    int GetElementId(int frame) const;
    // The frame drawn after this one: -1 for a negative frame, Looper after the last.
    int NextFrame(int frame) const;
    // "[TableID:%2d/SeqLen:%3d/Looper:%3d/Seq:  0,  1,<end>]" or "[invalid]".
    std::string Dump() const;
};

// Highest element and sequence ids a .spd file may use.
constexpr std::int32_t kMaxSpriteElementId = 65535;
constexpr std::int32_t kMaxSpriteSequenceId = 65535;

// One .spd file being read into a table.
struct CSpriteDefSource {
    std::string path; // as the caller names the file; quoted in error lines
    int nTable = 0;   // the table the elements belong to
    int nImageWidth = 0;
    int nImageHeight = 0;
};

// Reads the lines of a .spd file: a line ends at LF (a CR LF pair counts as
// one end), empty lines are kept, the last line only when it is not empty.
// False when the file cannot be opened or read.
bool ReadSpdTextLines(const std::filesystem::path& file, std::vector<std::string>& lines);
std::vector<std::string> SplitSpdText(std::string_view text);

// Splits at every comma: no trimming, empty fields kept.
std::vector<std::string> SplitSpdLine(std::string_view line);

// Lenient numbers: leading blanks skipped, reading stops at the first
// character that does not fit, an empty field reads 0. Integers saturate at
// the int32 limits; decimals that are not finite read as NaN.
std::int32_t ParseSpdInt(std::string_view field);
double ParseSpdDecimal(std::string_view field);

// Applies every line of a .spd file to the table's elements and the global
// sequences. Bad lines are reported one by one to the sink, as the CP932 line
// "spd読み込みエラー:<path>(<n>行目) <detail>\r\n", and skipped.
void ReadSpriteDefinition(const std::vector<std::string>& lines, const CSpriteDefSource& source,
                          std::vector<CSpriteElement>& elements, std::vector<CSpriteSequence>& sequences,
                          const DebugTextSink& sink);

// The same from lines already split with SplitSpdLine (a description read
// and split ahead, off the game thread), one entry a line.
void ReadSpriteDefinition(const std::vector<std::vector<std::string>>& fields, const CSpriteDefSource& source,
                          std::vector<CSpriteElement>& elements, std::vector<CSpriteSequence>& sequences,
                          const DebugTextSink& sink);

// A description read ahead, off the game thread, for an image of a known
// size: the table's elements as they will be, and in line order the error
// lines and the sequences to define. Only the sequences depend on what other
// tables defined before; ApplySpriteDefinition defines them then.
struct CSpriteDefReading {
    struct Step {
        std::string error; // an error line as the sink takes it; empty: a sequence
        std::int32_t nSequence = 0;
        std::int32_t nLooper = 0;
        std::vector<std::int32_t> ids;
        int nLine = 0;
    };
    int nImageWidth = 0;
    int nImageHeight = 0;
    std::vector<CSpriteElement> elements;
    std::vector<Step> steps;
};
CSpriteDefReading ReadSpriteDefinitionAhead(const std::vector<std::vector<std::string>>& fields,
                                            const std::string& path, int imageWidth, int imageHeight);
// Gives the table the elements read ahead (its element array must be empty)
// and the sequences and error lines in their order: the same as
// ReadSpriteDefinition over the same lines and image size.
void ApplySpriteDefinition(CSpriteDefReading& reading, const CSpriteDefSource& source,
                           std::vector<CSpriteElement>& elements, std::vector<CSpriteSequence>& sequences,
                           const DebugTextSink& sink);

// Marks every sequence of the table invalid (its ids stay until it is defined again).
void InvalidateTableSequences(std::vector<CSpriteSequence>& sequences, int table);
