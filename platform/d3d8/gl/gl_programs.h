// GLSL generated for the device's fixed-function paths: a vertex program per
// vertex kind (pre-transformed screen vertices, or positions through the
// world-view-projection transforms) and a fragment program per pixel-stage
// state. Programs are compiled once per key and cached.
#pragma once

#include "d3d8/core/formats.h"
#include "d3d8/vertex_program.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace d3d8gl {

enum class VertexKind : BYTE { Pretransformed = 0, Transformed = 1, Programmable = 2 };

struct StageKey {
    BYTE colorOp = 0, colorArg1 = 0, colorArg2 = 0;
    BYTE alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
    BYTE texCoord = 0;
    bool textured = true; // false: nothing bound, the stage's texture reads white
};

struct ProgramKey {
    VertexKind vertexKind = VertexKind::Pretransformed;
    bool flat = false;
    bool fog = false;
    bool specular = false;
    // Depth is tested against a surface stored with more bits than its 16:
    // the pixel's depth is rounded to the 16-bit value it would have there.
    bool depth16 = false;
    BYTE alphaFunc = 0;  // D3DCMPFUNC, 0 when alpha testing is off
    BYTE stageCount = 0; // stages before the first disabled colour operation
    StageKey stages[d3d8core::kMaxStages];
    // Programmable vertex kind: the device's shader (its id alone keys the cache).
    std::uint64_t programId = 0;
    const std::string* programText = nullptr;
    const d3d8vs::Declaration* declaration = nullptr;

    std::string Bytes() const;
};

struct Program {
    GLuint name = 0;
    GLint target = -1, viewport = -1, wvp = -1, tfactor = -1, fogColor = -1, alphaRef = -1;
    GLint constants = -1;
    std::uint64_t programId = 0;
};

// Source text of the two stages, exposed for tests of the generator.
std::string VertexSource(const ProgramKey& key);
std::string FragmentSource(const ProgramKey& key);
// The GLSL vertex stage around a device vertex program's text.
std::string ProgrammableVertexSource(const std::string& body, const d3d8vs::Declaration& declaration,
                                     bool flat);
// A program that writes the depth in its uniform `u_z`, rounded as
// ProgramKey::depth16 rounds the pixels' own, over the whole target (its
// vertices come from their numbers: three of them, no inputs); 0 on failure.
GLuint DepthClearProgram();
// The vertex and fragment texts of the programs a first 2D frame draws with:
// textured sprites (texture times diffuse, flat-shaded as the sprite batches
// draw) and untextured fills, both pre-transformed, and the depth clear. A
// warm-up that compiles and links them before the device does leaves them in
// the driver's shader cache.
std::vector<std::pair<std::string, std::string>> FirstFramePrograms();
// Compiles one stage; 0 on failure (the log goes to `log` when given).
GLuint CompileShader(GLenum type, const std::string& src, std::string* log = nullptr);

class ProgramCache {
public:
    ~ProgramCache();
    // The linked program for a key; null when it cannot be built (logged).
    const Program* Get(const ProgramKey& key);
    void Clear();
    // Drops the programs built for a deleted vertex shader.
    void Forget(std::uint64_t programId);
    size_t Size() const { return programs_.size(); }

private:
    std::unordered_map<std::string, Program> programs_;
};

} // namespace d3d8gl
