// Every sprite table of the data set. Sequence ids are global: each id is
// defined in exactly one table, and ids drawn in every stage live in the
// common tables (system, system2, system3, table1).
#pragma once

#include "tools/datakit/sprites/sheet.h"

#include <vector>

namespace datakit {

std::vector<TableDef> FrontEndTables(); // logo, title1-4, girlsroom, ranking1-2, ending1-2, demo1, demo2a/2b
std::vector<TableDef> CommonTables();   // system, system2, system3, table1
std::vector<TableDef> StageTables();    // stage1, stage2, stage2-2, stage3
std::vector<TableDef> BossTables();     // boss-sayuki, boss-saku, boss-sumire, boss-chikage, boss-ayame

std::vector<TableDef> AllTables();

// Helpers shared by the table files.
SpriteDef Sprite(int seq, int w, int h, DrawFrame draw, int frames = 1, int looper = 0);
SpriteDef TopLeft(SpriteDef s);
SpriteDef WithCircle(SpriteDef s, int r);
// One 640 x 480 scene split into a 512-wide left and a 128-wide right half,
// both anchored at their top-left corner.
void AddSceneHalves(TableDef& t, int leftSeq, int rightSeq, std::function<void(cairo_t*)> paint);
// Three button states as three sequences first, first+1, first+2.
void AddButton(TableDef& t, int first, const std::string& label, int w, int h, uint32_t tint);

} // namespace datakit
