// A sprite table as the generator describes it: pictures with their sequence
// ids, anchors and hit circles. Building one packs the frames into a sheet
// image and writes the matching element file text (el/et/ec/sp lines).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace datakit {

struct HitCircle {
    int x, y, r; // centre offset and radius in unscaled pixels
};

// Draws frame `frame` of a sprite into a w x h cell whose top-left is (0, 0).
using DrawFrame = std::function<void(cairo_t* cr, int frame, double w, double h)>;

struct SpriteDef {
    int seq = -1;     // sequence id, global across all tables
    int w = 0, h = 0; // element size
    int frames = 1;   // frame count (one element each)
    int looper = 0;   // frame to loop back to; -1 = plays once and ends
    double cx = -1;   // drawing centre; negative = the element's middle
    double cy = -1;
    double scale = 1;     // drawn at this fraction of its pixels (a finer picture for big draws)
    std::vector<HitCircle> circles; // same circles for every frame, in unscaled pixels
    DrawFrame draw;
};

struct TableDef {
    std::string name; // QIM entry and .spd base name
    bool alpha = true;
    uint32_t background = 0; // opaque fill for tables without alpha (RGB)
    std::vector<SpriteDef> sprites;
};

struct PlacedSprite {
    const SpriteDef* def;
    int x, y, cols; // block origin in the sheet, frames per row
};

struct BuiltTable {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> bgra; // straight alpha
    std::string spd;           // element file text
    std::vector<PlacedSprite> placed;
};

// Lays out, draws and describes one table. Exits with a message on a sprite
// that cannot be described (no frames, empty size, too many circles).
BuiltTable BuildTable(const TableDef& table);

// One PNG per table for a quick look: the sheet on a dark checker, every
// element outlined, every block labelled with its sequence id.
bool WriteContactSheet(const TableDef& table, const BuiltTable& built, const std::string& path);

// The given sequences' first frames over light and dark scenery, blended
// normally and additively, to see that every bullet reads everywhere.
bool WriteBulletPreview(const BuiltTable& built, const std::vector<int>& seqs, const std::string& path);

// A still of a play screen put together from the built tables (field frame,
// boss, bullets, heroine, gauge, score, portrait and balloon at their places)
// to judge sizes and placements by eye.
bool WritePlayMock(const std::vector<BuiltTable>& built, const std::string& path);

} // namespace datakit
