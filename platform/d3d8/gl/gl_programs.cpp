/*
 * Generates GLSL 330 source that reproduces Direct3D 8 drawing in OpenGL: the texture stage
 * cascade, pretransformed and transformed vertices, and translated vertex shader bodies. It then
 * compiles, links and caches the resulting programs. ProgramKey::Bytes turns the drawing state
 * into a string key. ProgramCache::Get looks that key up and, on a miss, builds a program from
 * VertexSource and FragmentSource, binds sampler units and records uniform locations. Failed
 * builds are cached with name 0 and return null until Forget or Clear removes them. Every GL call
 * here needs a current context; FirstFramePrograms only returns source text.
 */
#include "d3d8/gl/gl_programs.h"

#include "win32/gl_preload.h"

#include <cstdio>

namespace d3d8gl {

namespace {

constexpr int kStages = d3d8core::kMaxStages;

// Turns a stage argument into a GLSL expression. Alpha replicate is applied before complement, so
// both together give 1 minus alpha in every channel. For example, TEXTURE|COMPLEMENT at stage 1
// gives "(vec4(1.0) - tex1)". Unknown selectors read zero.
std::string Arg(DWORD a, int stage) {
    std::string v;
    switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        v = "v_diffuse";
        break;
    case D3DTA_CURRENT:
        v = stage == 0 ? "v_diffuse" : "cur";
        break;
    case D3DTA_TEXTURE:
        v = "tex" + std::to_string(stage);
        break;
    case D3DTA_TFACTOR:
        v = "u_tfactor";
        break;
    case D3DTA_SPECULAR:
        v = "v_specular";
        break;
    default:
        v = "vec4(0.0)";
        break;
    }
    if (a & D3DTA_ALPHAREPLICATE) v = "vec4((" + v + ").a)";
    if (a & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
    return v;
}

// Results are left unclamped here; FragmentSource clamps once per stage, so a MODULATE4X
// intermediate above 1.0 survives until the end of that stage.
std::string Op(DWORD op, const std::string& a1, const std::string& a2) {
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a1;
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE2X:
        return "(" + a1 + " * " + a2 + " * 2.0)";
    case D3DTOP_MODULATE4X:
        return "(" + a1 + " * " + a2 + " * 4.0)";
    case D3DTOP_ADD:
        return "(" + a1 + " + " + a2 + ")";
    case D3DTOP_SUBTRACT:
        return "(" + a1 + " - " + a2 + ")";
    case D3DTOP_MODULATE:
    default:
        // Operations the engine never sets multiply, the device default.
        return "(" + a1 + " * " + a2 + ")";
    }
}

// The condition reads a local `a` that FragmentSource declares as alpha rounded to 0..255, so
// u_alphaRef is compared on that scale. ALWAYS and any unlisted value pass.
const char* Compare(BYTE func) {
    switch (func) {
    case D3DCMP_NEVER:
        return "false";
    case D3DCMP_LESS:
        return "a < u_alphaRef";
    case D3DCMP_EQUAL:
        return "a == u_alphaRef";
    case D3DCMP_LESSEQUAL:
        return "a <= u_alphaRef";
    case D3DCMP_GREATER:
        return "a > u_alphaRef";
    case D3DCMP_NOTEQUAL:
        return "a != u_alphaRef";
    case D3DCMP_GREATEREQUAL:
        return "a >= u_alphaRef";
    default:
        return "true";
    }
}

// Passes no error string, so a failure is printed to stderr together with the source, and the
// result is 0.
GLuint Compile(GLenum type, const std::string& src) {
    return CompileShader(type, src, nullptr);
}

// Links the two stages, which it then deletes; 0 on failure (logged). The
// colour output, if any, is `o_color`.
GLuint Link(GLuint vs, GLuint fs) {
    GLuint program = 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        // Binding the output name only takes effect at link time, so it must come before
        // glLinkProgram.
        glBindFragDataLocation(program, 0, "o_color");
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            std::fprintf(stderr, "d3d8gl: program link failed: %s\n", log);
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Both shaders are released whether linking succeeded, failed or was skipped because one
    // compile returned 0. A linked program keeps its attached shaders alive.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return program;
}

// A depth rounded to the nearest of a 16-bit surface's steps.
std::string Depth16(const std::string& z) {
    // The top step exactly 1 (as 0 is): clears to 0 or 1 can then go through
    // the driver's own clear, which stores the ends as every draw does.
    const std::string k = "floor(" + z + " * 65535.0 + 0.5)";
    // Example: z = 0.5 gives k = floor(128.0 * 256 - 0.0) = 32768, stored as 32768/65535. Any z
    // that rounds to the top step returns exactly 1.0 rather than 65535 * (1/65535), which may
    // round below it.
    return "(" + k + " >= 65535.0 ? 1.0 : " + k + " * (1.0 / 65535.0))";
}

} // namespace

// Returns the shader name, or 0 after deleting it on failure. The log is cut at 2047 characters
// and goes to *errors when given, otherwise to stderr with the source.
GLuint CompileShader(GLenum type, const std::string& src, std::string* errors) {
    GLuint s = glCreateShader(type);
    const char* text = src.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    // This context now holds what the compiler set up on first use: the
    // preload that did it ahead of the window may go (after the first time
    // this costs a lock).
    win32gl::EndPreload();
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        if (errors)
            *errors = log;
        else
            std::fprintf(stderr, "d3d8gl: shader compile failed: %s\n%s\n", log, text);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Packs every field that changes the generated source into one string key. Only the first
// stageCount stages are appended, so unused stages never split the cache. Each stage adds 8 bytes;
// two stages give 4 + 8 + 16 = 28 bytes. programText and declaration are not serialised: only
// programId tells programmable shaders apart.
std::string ProgramKey::Bytes() const {
    std::string b;
    b.push_back(static_cast<char>(vertexKind));
    // Four flags share one byte. For example, flat plus specular gives 1 | 4 = 5.
    b.push_back(static_cast<char>(flat | (fog << 1) | (specular << 2) | (depth16 << 3)));
    b.push_back(static_cast<char>(alphaFunc));
    b.push_back(static_cast<char>(stageCount));
    // programId is stored as 8 bytes, lowest byte first.
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<char>((programId >> (8 * i)) & 0xFF));
    for (int i = 0; i < stageCount; ++i) {
        const StageKey& s = stages[i];
        for (BYTE v : {s.colorOp, s.colorArg1, s.colorArg2, s.alphaOp, s.alphaArg1, s.alphaArg2, s.texCoord,
                       static_cast<BYTE>(s.textured)})
            b.push_back(static_cast<char>(v));
    }
    return b;
}

// Both shader stages call this with the same key, so the `flat` qualifiers on the colours match on
// each side. All kStages texture varyings are declared regardless of stageCount.
static std::string Interface(const ProgramKey& key, const char* dir) {
    std::string q = key.flat ? "flat " : "";
    std::string s = q + dir + " vec4 v_diffuse;\n" + q + dir + " vec4 v_specular;\n";
    s += std::string(dir) + " float v_fog;\n";
    for (int i = 0; i < kStages; ++i)
        s += std::string(dir) + " vec4 v_tex" + std::to_string(i) + ";\n";
    return s;
}

// Wraps a translated shader body with declarations for its input, constant, temporary and output
// registers. Inputs left out of the declaration read (0,0,0,1). The body sits in its own block so
// its locals cannot clash with the surrounding names.
std::string ProgrammableVertexSource(const std::string& body, const d3d8vs::Declaration& declaration,
                                     bool flat) {
    std::string s = "#version 330 core\n";
    bool declared[d3d8vs::kInputRegisters] = {};
    for (const d3d8vs::Element& e : declaration.elements) {
        // Each element's register number serves as both its attribute location and its name
        // suffix.
        declared[e.reg] = true;
        std::string n = std::to_string(e.reg);
        s += "layout(location = ";
        s += n;
        s += ") in vec4 a_v";
        s += n;
        s += ";\n";
    }
    s += "uniform vec4 c[";
    s += std::to_string(d3d8vs::kConstantRegisters);
    s += "];\nuniform vec2 u_viewport;\n";
    // A default key is used only to carry `flat` into Interface.
    ProgramKey k;
    k.flat = flat;
    s += Interface(k, "out");
    s += "void main() {\n";
    for (int i = 0; i < d3d8vs::kInputRegisters; ++i) {
        std::string n = std::to_string(i);
        s += "    vec4 v";
        s += n;
        s += " = ";
        if (declared[i]) {
            s += "a_v";
            s += n;
        } else {
            s += "vec4(0.0, 0.0, 0.0, 1.0)";
        }
        s += ";\n";
    }
    for (int i = 0; i < d3d8vs::kTemporaryRegisters; ++i) {
        s += "    vec4 r";
        s += std::to_string(i);
        s += " = vec4(0.0);\n";
    }
    // Outputs a program leaves unwritten: white colour, no fog.
    s += "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n"
         "    vec4 oD0 = vec4(1.0);\n"
         "    vec4 oD1 = vec4(0.0, 0.0, 0.0, 1.0);\n"
         "    vec4 oFog = vec4(1.0);\n";
    for (int i = 0; i < kStages; ++i) {
        s += "    vec4 oT";
        s += std::to_string(i);
        s += " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
    s += "    {\n";
    s += body;
    s += "\n    }\n";
    // The same clip-space mapping as transformed fixed-function vertices.
    s += "    gl_Position = vec4(oPos.x + oPos.w / u_viewport.x, -oPos.y + oPos.w / u_viewport.y, "
         "2.0 * oPos.z - oPos.w, oPos.w);\n"
         "    v_diffuse = clamp(oD0, 0.0, 1.0);\n"
         "    v_specular = clamp(oD1, 0.0, 1.0);\n"
         "    v_fog = clamp(oFog.x, 0.0, 1.0);\n";
    for (int i = 0; i < kStages; ++i) {
        std::string n = std::to_string(i);
        s += "    v_tex";
        s += n;
        s += " = oT";
        s += n;
        s += ";\n";
    }
    s += "}\n";
    return s;
}

// Falls back to the transformed fixed-function path when a programmable key lacks its text or
// declaration. Attribute locations are: 0 position, 1 diffuse, 2 specular, 3+i texture set i.
std::string VertexSource(const ProgramKey& key) {
    if (key.vertexKind == VertexKind::Programmable && key.programText && key.declaration)
        return ProgrammableVertexSource(*key.programText, *key.declaration, key.flat);
    std::string s = "#version 330 core\n"
                    "layout(location = 0) in vec4 a_pos;\n"
                    "layout(location = 1) in vec4 a_diffuse;\n"
                    "layout(location = 2) in vec4 a_specular;\n";
    for (int i = 0; i < kStages; ++i)
        s += "layout(location = " + std::to_string(3 + i) + ") in vec4 a_tex" + std::to_string(i) + ";\n";
    s += "uniform vec2 u_target;\nuniform vec2 u_viewport;\nuniform mat4 u_wvp;\n";
    s += Interface(key, "out");
    s += "void main() {\n";
    // Example: with u_target.x = 640, x = 0 maps to (0.5 * 2/640) - 1 = -0.9984375, the centre of
    // the first pixel column in NDC.
    if (key.vertexKind == VertexKind::Pretransformed) {
        // Screen pixels of the render target; +0.5 puts the device's pixel
        // centres (at whole numbers) onto GL's. w = 1/rhw keeps texture and
        // colour interpolation perspective-correct; depth 0..1 maps to -w..w.
        s += "    float w = a_pos.w != 0.0 ? 1.0 / a_pos.w : 1.0;\n"
             "    vec2 ndc = (a_pos.xy + 0.5) * 2.0 / u_target - 1.0;\n"
             "    gl_Position = vec4(ndc * w, (2.0 * a_pos.z - 1.0) * w, w);\n"
             "    v_fog = a_specular.a;\n";
    } else {
        // Row vectors times the matrix; the y flip matches the back buffer's
        // top-row-first storage, and the same half-pixel shift applies.
        s += "    vec4 p = u_wvp * vec4(a_pos.xyz, 1.0);\n"
             "    gl_Position = vec4(p.x + p.w / u_viewport.x, -p.y + p.w / u_viewport.y, 2.0 * p.z - p.w, "
             "p.w);\n"
             "    v_fog = 1.0;\n";
    }
    // Colours pass through unclamped on this path, unlike the programmable path.
    s += "    v_diffuse = a_diffuse;\n    v_specular = a_specular;\n";
    for (int i = 0; i < kStages; ++i)
        s += "    v_tex" + std::to_string(i) + " = a_tex" + std::to_string(i) + ";\n";
    s += "}\n";
    return s;
}

// cur starts as diffuse. Each of the stageCount stages samples its texture with the coordinate set
// it selects, computes rgb and alpha separately and clamps the result. Specular, fog, the alpha
// test and 16-bit depth follow in that order. A v_fog of 1 leaves the colour unfogged.
std::string FragmentSource(const ProgramKey& key) {
    std::string s = "#version 330 core\n";
    s += Interface(key, "in");
    for (int i = 0; i < kStages; ++i)
        s += "uniform sampler2D s" + std::to_string(i) + ";\n";
    s += "uniform vec4 u_tfactor;\nuniform vec4 u_fogColor;\nuniform float u_alphaRef;\n"
         "out vec4 o_color;\n"
         "void main() {\n"
         "    vec4 cur = v_diffuse;\n";
    for (int i = 0; i < key.stageCount; ++i) {
        const StageKey& st = key.stages[i];
        std::string n = std::to_string(i);
        // A stage without a texture reads white.
        if (st.textured)
            s +=
                "    vec4 tex" + n + " = texture(s" + n + ", v_tex" + std::to_string(st.texCoord) + ".xy);\n";
        else
            s += "    vec4 tex" + n + " = vec4(1.0);\n";
        std::string rgb = Op(st.colorOp, Arg(st.colorArg1, i), Arg(st.colorArg2, i));
        // A disabled alpha op keeps the previous alpha, which is diffuse at stage 0.
        std::string alpha = st.alphaOp == D3DTOP_DISABLE
                                ? (i == 0 ? std::string("v_diffuse") : std::string("cur"))
                                : Op(st.alphaOp, Arg(st.alphaArg1, i), Arg(st.alphaArg2, i));
        s += "    cur = clamp(vec4((" + rgb + ").rgb, (" + alpha + ").a), 0.0, 1.0);\n";
    }
    if (key.specular) s += "    cur.rgb = clamp(cur.rgb + v_specular.rgb, 0.0, 1.0);\n";
    if (key.fog) s += "    cur.rgb = mix(u_fogColor.rgb, cur.rgb, clamp(v_fog, 0.0, 1.0));\n";
    if (key.alphaFunc) {
        // Example: cur.a = 0.5 gives floor(127.5 + 0.5) = 128.
        s += "    float a = floor(cur.a * 255.0 + 0.5);\n";
        s += std::string("    if (!(") + Compare(key.alphaFunc) + ")) discard;\n";
    }
    // Writes the depth quantised to 16-bit steps, so draws store the same values as the depth
    // clear program.
    if (key.depth16) s += "    gl_FragDepth = " + Depth16("gl_FragCoord.z") + ";\n";
    s += "    o_color = cur;\n}\n";
    return s;
}

// Deletes GL programs, so the context must still be current when the cache is destroyed.
ProgramCache::~ProgramCache() {
    Clear();
}

// Removes every entry built for programId, failed ones included, so the next Get rebuilds it.
// Fixed-function entries are stored with programId 0.
void ProgramCache::Forget(std::uint64_t programId) {
    for (auto it = programs_.begin(); it != programs_.end();) {
        if (it->second.programId == programId) {
            if (it->second.name) glDeleteProgram(it->second.name);
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// Draws one attribute-free triangle covering the viewport. Vertex IDs 0, 1 and 2 give (-1,-1),
// (3,-1) and (-1,3).
std::string DepthClearVertexSource() {
    return "#version 330 core\n"
           "void main() {\n"
           "    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
           "    gl_Position = vec4(p, 0.0, 1.0);\n"
           "}\n";
}

// Quantises u_z with the same rounding draws use, so a cleared depth equals what a draw at that
// depth stores.
std::string DepthClearFragmentSource() {
    return "#version 330 core\n"
           "uniform float u_z;\n"
           "void main() {\n"
           "    gl_FragDepth = " +
           Depth16("u_z") + ";\n}\n";
}

} // namespace

// Returns 0 if compile or link fails; the caller owns the returned program.
GLuint DepthClearProgram() {
    return Link(Compile(GL_VERTEX_SHADER, DepthClearVertexSource()),
                Compile(GL_FRAGMENT_SHADER, DepthClearFragmentSource()));
}

// Returns vertex and fragment source pairs for a flat textured sprite, an untextured smooth fill
// and the depth clear. These are text only, so no context is needed to build them.
std::vector<std::pair<std::string, std::string>> FirstFramePrograms() {
    ProgramKey sprite;
    sprite.flat = true;
    sprite.stageCount = 1;
    StageKey& stage = sprite.stages[0];
    stage.colorOp = stage.alphaOp = D3DTOP_MODULATE;
    stage.colorArg1 = stage.alphaArg1 = D3DTA_TEXTURE;
    stage.colorArg2 = stage.alphaArg2 = D3DTA_CURRENT;
    ProgramKey fill = sprite;
    fill.flat = false;
    // With no texture, tex0 reads white, so MODULATE yields the diffuse colour.
    fill.stages[0].textured = false;
    std::vector<std::pair<std::string, std::string>> texts;
    for (const ProgramKey* key : {&sprite, &fill})
        texts.emplace_back(VertexSource(*key), FragmentSource(*key));
    texts.emplace_back(DepthClearVertexSource(), DepthClearFragmentSource());
    return texts;
}

void ProgramCache::Clear() {
    for (auto& [k, p] : programs_)
        if (p.name) glDeleteProgram(p.name);
    programs_.clear();
}

// Returns null for a key whose build failed, now or on an earlier call.
const Program* ProgramCache::Get(const ProgramKey& key) {
    std::string bytes = key.Bytes();
    auto it = programs_.find(bytes);
    if (it != programs_.end()) return it->second.name ? &it->second : nullptr;
    Program p;
    p.name =
        Link(Compile(GL_VERTEX_SHADER, VertexSource(key)), Compile(GL_FRAGMENT_SHADER, FragmentSource(key)));
    if (p.name) {
        // glUniform1i applies to the program in use, so this program is left bound. Sampler sN is
        // assigned texture unit N.
        glUseProgram(p.name);
        for (int i = 0; i < kStages; ++i) {
            GLint loc = glGetUniformLocation(p.name, ("s" + std::to_string(i)).c_str());
            if (loc >= 0) glUniform1i(loc, i);
        }
        // Uniforms the program does not use get location -1.
        p.target = glGetUniformLocation(p.name, "u_target");
        p.viewport = glGetUniformLocation(p.name, "u_viewport");
        p.wvp = glGetUniformLocation(p.name, "u_wvp");
        p.tfactor = glGetUniformLocation(p.name, "u_tfactor");
        p.fogColor = glGetUniformLocation(p.name, "u_fogColor");
        p.alphaRef = glGetUniformLocation(p.name, "u_alphaRef");
        p.constants = glGetUniformLocation(p.name, "c");
    }
    // Only programmable entries keep their id, so Forget with a nonzero id never touches
    // fixed-function programs.
    p.programId = key.vertexKind == VertexKind::Programmable ? key.programId : 0;
    auto pos = programs_.emplace(std::move(bytes), p).first;
    return pos->second.name ? &pos->second : nullptr;
}

} // namespace d3d8gl
