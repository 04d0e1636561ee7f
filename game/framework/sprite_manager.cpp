/*
 * Keeps one texture and one element array per sprite table, plus sequences shared by all tables,
 * and turns draw calls into vertex batches. Reading .spd descriptions can be requested ahead
 * through a table keyed by the .spd path; LoadSpriteTable then takes the prepared result or reads
 * the file itself. Each draw call resolves a sequence and frame to an element, computes four
 * screen corners, appends two triangles to the batch for its layer, table and blend kind, and
 * returns the next frame. Render draws every batch in layer order and empties it. Tables must be
 * loaded before drawing, and Render is called after the frame's draw calls.
 */
#include "game/framework/sprite_manager.h"

#include "engine/core/angle.h"
#include "engine/core/log.h"
#include "engine/core/matrix.h"
#include "engine/core/preparation.h"
#include "engine/core/window.h"
#include "engine/graphics/render.h"
#include "engine/texture/qim.h"
#include "engine/texture/texture.h"
#include "game/framework/game_world.h"
#include "win32/msgbox.h"
#include "win32/paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// std::vector::at's message in the game's own words.
[[noreturn]] void OutOfRange() {
    // Bad table, layer or sequence indices in the checked accessors end here, so callers see the
    // same exception type as a failed std::vector::at.
    throw std::out_of_range("invalid vector<T> subscript");
}

float Snap(float v) {
    // Truncates toward zero, then moves half a pixel back: 10.7 gives 9.5, and -3.2 gives -3.5.
    return std::trunc(v) - 0.5f;
}

// A description read ahead: its lines (when it could be read) and an empty
// element array whose room for the elements the lines define is in memory
// already.
struct PreparedDefinition {
    // False when the .spd file could not be opened or read; LoadSpriteTable then shows its
    // warning.
    bool bRead = false;
    std::vector<std::vector<std::string>> fields; // the lines, split
    // Either empty with capacity reserved, when only the lines were read, or left with no capacity
    // when a full reading was made.
    std::vector<CSpriteElement> room;
    // Used only when the loaded texture turns out to have this same width and height.
    std::optional<CSpriteDefReading> reading; // read for the picture's size, when it was known
};

// A function-local static, so the table exists on first use and is shared by every manager.
preparation::Table<std::string, PreparedDefinition>& DefinitionTable() {
    static preparation::Table<std::string, PreparedDefinition> table;
    return table;
}

// How many elements the element lines (split) define at most, read as the
// reader reads them; ids out of range count for nothing.
std::size_t ElementsDefined(const std::vector<std::vector<std::string>>& lines) {
    // Summed in 64 bits because both fields saturate at the int32 limits, and their sum could pass
    // that range in 32 bits.
    std::int64_t most = 0;
    for (const std::vector<std::string>& f : lines) {
        // Only element lines are counted: at least three fields, no '#' in the first, and "el"
        // somewhere in it.
        if (f.size() < 3 || f[0].find('#') != std::string::npos || f[0].find("el") == std::string::npos)
            continue;
        // An id and a count: "el,10,5" gives first 10 and end 15, so at least 15 slots are needed.
        const std::int64_t first = ParseSpdInt(f[1]), end = first + ParseSpdInt(f[2]);
        // A negative start or an end past 65536 defines nothing. A negative count makes end fall
        // below first, so it never raises the maximum.
        if (first >= 0 && end <= std::int64_t{kMaxSpriteElementId} + 1) most = std::max(most, end);
    }
    return static_cast<std::size_t>(most);
}

// `named` is the file as the game names it (quoted in error lines); the
// picture's archive and entry may be empty.
PreparedDefinition ReadDefinitionAhead(const std::string& path, const std::string& named,
                                       const std::string& archive, const std::string& image) {
    PreparedDefinition prepared;
    std::vector<std::string> lines;
    // The .spd path is turned into a native path before reading; the split lines below are kept
    // even when the image size is unknown.
    prepared.bRead = ReadSpdTextLines(Win32PathToNative(path.c_str()), lines);
    if (prepared.bRead) {
        prepared.fields.reserve(lines.size());
        for (const std::string& line : lines)
            prepared.fields.push_back(SplitSpdLine(line));
        int width = 0, height = 0;
        // A full reading needs the image size, which is taken from the archive entry's header
        // without loading the texture.
        if (!archive.empty() && ReadQimEntrySize(archive.c_str(), image.c_str(), &width, &height)) {
            prepared.reading = ReadSpriteDefinitionAhead(prepared.fields, named, width, height);
        } else {
            // Made and emptied here, so that the load finds the memory ready.
            prepared.room.resize(ElementsDefined(prepared.fields));
            // clear keeps the capacity that resize gave, so the vector stays empty but already
            // owns room for every element the lines define.
            prepared.room.clear();
        }
    }
    return prepared;
}

} // namespace

void PrepareSpriteDefinition(const char* spdPath, const char* archive, const char* image) {
    if (!spdPath) return;
    // Without both an archive and an image name, the reading ahead only splits the lines.
    std::string archivePath = archive && image ? FullProgramPath(archive) : std::string();
    // The task captures owned copies of every string, so it can run after the caller's pointers
    // are gone.
    DefinitionTable().Ask(spdPath,
                          [path = FullProgramPath(spdPath), named = std::string(spdPath),
                           archivePath = std::move(archivePath), image = std::string(image ? image : "")] {
                              return ReadDefinitionAhead(path, named, archivePath, image);
                          });
}

void KeepSpriteDefinitionPrepared(const char* spdPath, int wanted, const char* archive, const char* image) {
    if (!spdPath) return;
    // Queues further readings until the table holds `wanted` entries for this path; none are
    // queued when it already holds that many.
    for (int n = DefinitionTable().Count(spdPath); n < wanted; ++n)
        PrepareSpriteDefinition(spdPath, archive, image);
    DefinitionTable().PutFirst(spdPath);
}

int CountPreparedSpriteDefinitionsTaken() {
    return DefinitionTable().Taken();
}

LayerVertex* VertexBatch::Append6() {
    if (nCount + 6 > nCapacity) {
        // Capacity starts at 6 and doubles: with room for 6 and 6 vertices held, it grows to 12.
        int capacity = nCapacity == 0 ? 6 : nCapacity * 2;
        while (capacity < nCount + 6)
            capacity *= 2;
        auto grown = std::make_unique<LayerVertex[]>(static_cast<std::size_t>(capacity));
        if (nCount > 0)
            std::memcpy(grown.get(), pVertices.get(), sizeof(LayerVertex) * static_cast<std::size_t>(nCount));
        pVertices = std::move(grown);
        nCapacity = capacity;
    }
    LayerVertex* out = pVertices.get() + nCount;
    nCount += 6;
    // The pointer is valid only until the next Append6, which may move the buffer.
    return out;
}

// Negative counts give a manager with no tables or no layers, and every checked accessor then
// throws.
CSpriteManager::CSpriteManager(int numLayers, int numSpriteTables)
    : textures(static_cast<std::size_t>(std::max(numSpriteTables, 0)), nullptr),
      elements(static_cast<std::size_t>(std::max(numSpriteTables, 0))),
      sink_([](const std::string& text) { OutputDebugText(text); }) {
    layers.resize(static_cast<std::size_t>(std::max(numLayers, 0)));
    for (SpriteLayer& layer : layers) {
        // Each layer holds one normal and one additive batch per table, indexed like textures.
        layer.normal.resize(textures.size());
        layer.additive.resize(textures.size());
    }
    char line[160];
    std::snprintf(line, sizeof line, "%s CSpriteManager constructed. numLayers:%d, numSpriteTables:%d\r\n",
                  SjisText("○"), numLayers, numSpriteTables);
    Debug(line);
}

CSpriteManager::~CSpriteManager() {
    for (CTexture*& texture : textures) {
        // Releasing every texture here means a table must not be released twice, which is why
        // ReleaseSpriteTable nulls its entry.
        if (texture) texture->Release();
        texture = nullptr;
    }
    Debug(std::string(SjisText("●")) + " CSpriteManager destructed.\r\n");
}

void CSpriteManager::Debug(const std::string& text) {
    if (sink_) sink_(text);
}

bool CSpriteManager::LoadSpriteTable(int table, const char* archivePath, const char* imageName, bool bAlpha,
                                     const char* spdPath) {
    // Clears the table first, so its element array is empty before the new description is applied.
    // A bad table index throws here, before anything is created.
    ReleaseSpriteTable(table);
    // The texture may come back null; the image size then reads as 0 by 0 below.
    CTexture* texture = CreateTextureFromArchive(archivePath, imageName, bAlpha ? 1 : 0, nullptr);
    textures[static_cast<std::size_t>(table)] = texture;

    std::vector<std::string> lines;
    std::optional<PreparedDefinition> prepared;
    if (spdPath) prepared = DefinitionTable().Take(spdPath);
    bool read = false;
    if (prepared) {
        read = prepared->bRead;
        std::vector<CSpriteElement>& room = elements[static_cast<std::size_t>(table)];
        // Takes over the prepared block only when it is larger; both vectors are empty at this
        // point, so no elements are lost.
        if (prepared->room.capacity() > room.capacity()) room = std::move(prepared->room);
    } else {
        read = ReadSpdTextLines(Win32PathToNative(spdPath ? spdPath : ""), lines);
    }
    // What the reading ahead leaves (its lines, its room) is let go of on the
    // preparation thread.
    struct LetGo {
        std::optional<PreparedDefinition>& prepared;
        // Runs on every return below, including the failed read, so the prepared result is always
        // handed off rather than destroyed here.
        ~LetGo() {
            if (prepared) preparation::LetGo(std::packaged_task<void()>([left = std::move(*prepared)] {}));
        }
    } letGo{prepared};
    if (!read) {
        // The box says only that data is missing: the terminal hears which file.
        std::error_code ec;
        const std::filesystem::path file = Win32PathToNative(spdPath ? spdPath : "");
        const std::filesystem::path shown = std::filesystem::absolute(file, ec);
        // Falls back to the relative path when absolute fails.
        OutputWarningText("warning: cannot read the data file " + (ec ? file : shown).string() + "\n");
        MessageBoxA(GetWindowHandle(), SjisText("データファイルが存在しません"), "warning", MB_OK);
        return false;
    }
    CSpriteDefSource source;
    source.path = spdPath ? spdPath : "";
    source.nTable = table;
    source.nImageWidth = texture ? texture->GetImageWidth() : 0;
    source.nImageHeight = texture ? texture->GetImageHeight() : 0;
    std::vector<CSpriteElement>& tableElements = elements[static_cast<std::size_t>(table)];
    // The prepared result is applied only when the image size it was read for equals the loaded
    // texture's size and the element array is still empty. Otherwise the split lines are read
    // again for the actual size.
    if (prepared && prepared->reading && tableElements.empty() &&
        prepared->reading->nImageWidth == source.nImageWidth &&
        prepared->reading->nImageHeight == source.nImageHeight)
        ApplySpriteDefinition(*prepared->reading, source, tableElements, sequences, sink_);
    else if (prepared)
        ReadSpriteDefinition(prepared->fields, source, elements[static_cast<std::size_t>(table)], sequences,
                             sink_);
    else
        ReadSpriteDefinition(lines, source, elements[static_cast<std::size_t>(table)], sequences, sink_);
    return true;
}

void CSpriteManager::ReleaseSpriteTable(int table) {
    if (table < 0 || table >= GetTableCount()) OutOfRange();
    CTexture*& texture = textures[static_cast<std::size_t>(table)];
    if (texture) {
        texture->Release();
        texture = nullptr;
    }
    elements[static_cast<std::size_t>(table)].clear();
    // Sequences that point at this table become invalid, so GetElement returns null for them until
    // they are defined again.
    InvalidateTableSequences(sequences, table);
}

bool CSpriteManager::IsSpriteTableLoaded(int table) const {
    if (table < 0 || table >= GetTableCount()) OutOfRange();
    return textures[static_cast<std::size_t>(table)] != nullptr;
}

void CSpriteManager::SetTableElements(int table, std::vector<CSpriteElement> tableElements) {
    if (table < 0 || table >= GetTableCount()) OutOfRange();
    elements[static_cast<std::size_t>(table)] = std::move(tableElements);
}

const CSpriteSequence& CSpriteManager::GetSequence(int seq) const {
    if (seq < 0 || seq >= static_cast<int>(sequences.size())) OutOfRange();
    return sequences[static_cast<std::size_t>(seq)];
}

// Returns null instead of throwing, so draw calls can report a missing element and go on.
const CSpriteElement* CSpriteManager::GetElement(int seq, int frame) const {
    if (seq < 0 || seq >= static_cast<int>(sequences.size())) return nullptr;
    const CSpriteSequence& s = sequences[static_cast<std::size_t>(seq)];
    if (!s.bValid || s.TableID < 0 || s.TableID >= GetTableCount()) return nullptr;
    // A negative frame gives -1, and a frame past the end gives the first id. The id is checked
    // below against this table's element count.
    int id = s.GetElementId(frame);
    const auto& table = elements[static_cast<std::size_t>(s.TableID)];
    if (id < 0 || id >= static_cast<int>(table.size())) return nullptr;
    return &table[static_cast<std::size_t>(id)];
}

void CSpriteManager::Dump() {
    Debug("<---- CSpriteManager Dump start ---->\r\n");
    char line[256];
    for (int t = 0; t < GetTableCount(); ++t) {
        // Each element prints as its uv edges, size, centre and scale, or as "[invalid]".
        std::snprintf(line, sizeof line, "%s Elements on sprite table %2d:\r\n", SjisText("■"), t);
        Debug(line);
        const auto& table = elements[static_cast<std::size_t>(t)];
        for (int n = 0; n < static_cast<int>(table.size()); ++n) {
            const CSpriteElement& e = table[static_cast<std::size_t>(n)];
            if (e.bValid)
                std::snprintf(
                    line, sizeof line,
                    "  no.%3d [uv:%.4f,%.4f,%.4f,%.4f/wh:%4d,%4d/center:%2.1f,%2.1f/scale:%.2f,%.2f]\r\n", n,
                    e.fU0, e.fV0, e.fU1, e.fV1, e.nWidth, e.nHeight, e.fCenterX, e.fCenterY, e.fScaleX,
                    e.fScaleY);
            else
                std::snprintf(line, sizeof line, "  no.%3d [invalid]\r\n", n);
            Debug(line);
        }
    }
    Debug(std::string(SjisText("■")) + " Sequences:\r\n");
    for (int n = 0; n < static_cast<int>(sequences.size()); ++n) {
        std::snprintf(line, sizeof line, "  no.%3d ", n);
        Debug(line + sequences[static_cast<std::size_t>(n)].Dump() + "\r\n");
    }
    Debug("<---- CSpriteManager Dump  end  ---->\r\n");
}

const VertexBatch& CSpriteManager::GetBatch(int layer, int table, bool bAdditive) const {
    if (layer < 0 || layer >= GetLayerCount() || table < 0 || table >= GetTableCount()) OutOfRange();
    const SpriteLayer& l = layers[static_cast<std::size_t>(layer)];
    return (bAdditive ? l.additive : l.normal)[static_cast<std::size_t>(table)];
}

VertexBatch* CSpriteManager::Target(int seq, int layer, int frame, bool bAdditive,
                                    const CSpriteElement** element, int* next) {
    // Only the layer index throws here; a bad sequence or frame leads to a report and a null
    // batch.
    if (layer < 0 || layer >= GetLayerCount()) OutOfRange();
    *next = -1;
    *element = GetElement(seq, frame);
    if (!*element) {
        // Nothing is drawn; *next stays -1, so a caller that loops on the returned frame stops.
        ReportNothingDrawn(seq, frame);
        return nullptr;
    }
    const CSpriteSequence& s = sequences[static_cast<std::size_t>(seq)];
    *next = s.NextFrame(frame);
    SpriteLayer& l = layers[static_cast<std::size_t>(layer)];
    // Vertices go to the batch of the sequence's table, so they are drawn with that table's
    // texture.
    return &(bAdditive ? l.additive : l.normal)[static_cast<std::size_t>(s.TableID)];
}

void CSpriteManager::ReportNothingDrawn(int seq, int frame) {
    // A negative frame on a valid sequence means the caller passed on the -1 returned after the
    // sequence ended.
    bool ended = frame < 0 && seq >= 0 && seq < static_cast<int>(sequences.size()) &&
                 sequences[static_cast<std::size_t>(seq)].bValid;
    // Each sequence is reported at most once for each kind, so a call repeated every frame logs
    // one line.
    if (!(ended ? reportedEnded_ : reportedMissing_).insert(seq).second) return;
    char line[160];
    if (ended)
        std::snprintf(line, sizeof line, "CSpriteManager: sprite sequence %d drawn after its end\r\n", seq);
    else
        std::snprintf(line, sizeof line,
                      "CSpriteManager: sprite sequence %d (frame %d) has no element to draw\r\n", seq, frame);
    Debug(line);
}

void CSpriteManager::Emit(VertexBatch& batch, const CSpriteElement& e, const Corner c[4],
                          std::uint32_t colour) {
    // Two triangles: top-left, top-right, bottom-right and top-left, bottom-right, bottom-left.
    static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
    // Corners run top-left, top-right, bottom-right, bottom-left, so the element's U0/V0 edge maps
    // to corner 0 and U1/V1 to corner 2.
    const float u[4] = {e.fU0, e.fU1, e.fU1, e.fU0};
    const float v[4] = {e.fV0, e.fV0, e.fV1, e.fV1};
    LayerVertex* out = batch.Append6();
    for (int i = 0; i < 6; ++i) {
        int k = kOrder[i];
        out[i] = LayerVertex{c[k].x, c[k].y, 0.0f, c[k].rhw, colour, u[k], v[k]};
    }
}

int CSpriteManager::DrawSprite(int seq, int layer, int frame, float x, float y, bool bAdditive,
                               std::uint32_t colour) {
    const CSpriteElement* e;
    int next;
    VertexBatch* batch = Target(seq, layer, frame, bAdditive, &e, &next);
    if (!batch) return next;
    // Only the anchor is snapped. With x=100.6, a centre of 16 and a width of 32, left is 99.5-16
    // = 83.5 and right is 115.5.
    float left = Snap(x) - e->fCenterX, top = Snap(y) - e->fCenterY;
    float right = left + static_cast<float>(e->nWidth), bottom = top + static_cast<float>(e->nHeight);
    const Corner c[4] = {{left, top, 1.0f}, {right, top, 1.0f}, {right, bottom, 1.0f}, {left, bottom, 1.0f}};
    Emit(*batch, *e, c, colour);
    return next;
}

int CSpriteManager::DrawSpriteScaled(int seq, int layer, int frame, float x, float y, float scaleX,
                                     float scaleY, bool bAdditive, std::uint32_t colour) {
    const CSpriteElement* e;
    int next;
    VertexBatch* batch = Target(seq, layer, frame, bAdditive, &e, &next);
    if (!batch) return next;
    // Each edge is snapped on its own so scaled sprites stay sharp.
    float left = Snap(x - scaleX * e->fCenterX);
    float right = Snap(x + scaleX * (static_cast<float>(e->nWidth) - e->fCenterX));
    float top = Snap(y - scaleY * e->fCenterY);
    float bottom = Snap(y + scaleY * (static_cast<float>(e->nHeight) - e->fCenterY));
    const Corner c[4] = {{left, top, 1.0f}, {right, top, 1.0f}, {right, bottom, 1.0f}, {left, bottom, 1.0f}};
    Emit(*batch, *e, c, colour);
    return next;
}

namespace {

// Corner offsets from the element centre: top-left, top-right, bottom-right, bottom-left.
void Offsets(const CSpriteElement& e, float scaleX, float scaleY, float dx[4], float dy[4]) {
    // Scaling is applied around the centre, so the centre stays at the drawing point.
    float l = -e.fCenterX * scaleX, r = (static_cast<float>(e.nWidth) - e.fCenterX) * scaleX;
    float t = -e.fCenterY * scaleY, b = (static_cast<float>(e.nHeight) - e.fCenterY) * scaleY;
    dx[0] = l, dy[0] = t;
    dx[1] = r, dy[1] = t;
    dx[2] = r, dy[2] = b;
    dx[3] = l, dy[3] = b;
}

} // namespace

int CSpriteManager::DrawSpriteRotated(int seq, int layer, int frame, float x, float y, int angle,
                                      bool bAdditive, std::uint32_t colour) {
    return DrawSpriteRotatedScaled(seq, layer, frame, x, y, angle, 1.0f, 1.0f, bAdditive, colour);
}

int CSpriteManager::DrawSpriteRotatedScaled(int seq, int layer, int frame, float x, float y, int angle,
                                            float scaleX, float scaleY, bool bAdditive,
                                            std::uint32_t colour) {
    const CSpriteElement* e;
    int next;
    VertexBatch* batch = Target(seq, layer, frame, bAdditive, &e, &next);
    if (!batch) return next;
    float dx[4], dy[4];
    Offsets(*e, scaleX, scaleY, dx, dy);
    float X = Snap(x), Y = Snap(y);
    // Standard 2D rotation of each offset about the snapped centre, with sine and cosine taken for
    // the integer angle.
    float sn = SinAngle(angle), cs = CosAngle(angle);
    Corner c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = {X + dx[i] * cs - dy[i] * sn, Y + dx[i] * sn + dy[i] * cs, 1.0f};
    Emit(*batch, *e, c, colour);
    return next;
}

int CSpriteManager::DrawSprite3D(int seq, int layer, int frame, float x, float y, int angle1, int angle2,
                                 int angle3, bool bAdditive, std::uint32_t colour) {
    return DrawSprite3DScaled(seq, layer, frame, x, y, angle1, angle2, angle3, 1.0f, 1.0f, bAdditive, colour);
}

int CSpriteManager::DrawSprite3DScaled(int seq, int layer, int frame, float x, float y, int angle1,
                                       int angle2, int angle3, float scaleX, float scaleY, bool bAdditive,
                                       std::uint32_t colour) {
    const CSpriteElement* e;
    int next;
    VertexBatch* batch = Target(seq, layer, frame, bAdditive, &e, &next);
    if (!batch) return next;
    float dx[4], dy[4];
    Offsets(*e, scaleX, scaleY, dx, dy);
    CMatrix m;
    m.SetRotation(angle1, angle2, angle3);
    float X = Snap(x), Y = Snap(y);
    // The viewing distance is twice the element's longer side. A 32 by 16 element gives d = 64.
    float d = 2.0f * static_cast<float>(std::max(e->nWidth, e->nHeight));
    Corner c[4];
    for (int i = 0; i < 4; ++i) {
        CVector3 p(dx[i], dy[i], 0.0f);
        // p is overwritten with the rotated offset. Its z is the depth used for the perspective
        // below.
        p.SetTransformCoord(CVector3(dx[i], dy[i], 0.0f), m);
        float w = p.z + d;
        // A corner at the eye plane would divide by zero; keep it flat there.
        float k = (w != 0.0f) ? d / w : 1.0f;
        // A corner rotated to z = 32 gives w = 96 and k = 2/3, so its offset shrinks by a third; k
        // is also stored as the vertex's rhw.
        c[i] = {X + p.x * k, Y + p.y * k, k};
    }
    Emit(*batch, *e, c, colour);
    return next;
}

int CSpriteManager::DrawSpriteQuad(int seq, int layer, int frame, float x0, float y0, float x1, float y1,
                                   float x2, float y2, float x3, float y3, bool bAdditive,
                                   std::uint32_t colour) {
    const CSpriteElement* e;
    int next;
    VertexBatch* batch = Target(seq, layer, frame, bAdditive, &e, &next);
    if (!batch) return next;
    // Corners are used as given, with no snapping, in Emit's order: texture top-left, top-right,
    // bottom-right, bottom-left.
    const Corner c[4] = {{x0, y0, 1.0f}, {x1, y1, 1.0f}, {x2, y2, 1.0f}, {x3, y3, 1.0f}};
    Emit(*batch, *e, c, colour);
    return next;
}

void CSpriteManager::Render() {
    SetVertexFormat(kLayerVertexFormat);
    for (int stage = 1; stage <= 3; ++stage)
        SetTextureCached(nullptr, stage);
    SetTextureStageStateCached(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTextureStageStateCached(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Depth is off, so draw order alone decides overlap: later layers cover earlier ones.
    SetRenderStateCached(D3DRS_ZENABLE, 0);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, 0);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, 0);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, 1);
    SetRenderStateCached(D3DRS_LIGHTING, 0);
    SetRenderStateCached(D3DRS_FOGENABLE, 0);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_NONE);
    SetFillMode(FILL_FLAT);
    IDirect3DDevice8* device = GetDevice();
    for (SpriteLayer& layer : layers) {
        for (std::size_t t = 0; t < textures.size(); ++t) {
            CTexture* texture = textures[t];
            if (!texture) continue;
            // Within a layer, each table draws its normal batch first and then its additive batch,
            // switching the blend kind between them.
            for (int pass = 0; pass < 2; ++pass) {
                VertexBatch& batch = pass == 0 ? layer.normal[t] : layer.additive[t];
                // Six vertices make two triangles, so a batch with one sprite yields 2.
                int triangles = batch.GetCount() / 3;
                if (triangles < 1) continue;
                SetTextureCached(texture, 0);
                SetBlendKind(pass == 0 ? BLEND_NORMAL : BLEND_ADD);
                if (device)
                    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles),
                                            batch.GetVertices(), sizeof(LayerVertex));
                AddPolygonCount(triangles);
                // Emptied once drawn, even without a device, so the next frame's draw calls start
                // from an empty batch.
                batch.Clear();
            }
        }
    }
}
