// The .x reader: the same small models in text, binary (32- and 64-bit floats)
// and compressed form must enumerate identically; broken files fail cleanly.
#include "xfile_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace xfile_test;

namespace {

// Lets std::unique_ptr end an IDirectXFile with Release instead of delete, so the fixture and the
// tests drop their reference when the pointer goes out of scope.
struct FileDeleter {
    void operator()(IDirectXFile* f) const { f->Release(); }
};
struct EnumDeleter {
    void operator()(IDirectXFileEnumObject* e) const { e->Release(); }
};
using FilePtr = std::unique_ptr<IDirectXFile, FileDeleter>;
using EnumPtr = std::unique_ptr<IDirectXFileEnumObject, EnumDeleter>;

// Header for every text image: the "xof" signature, version 0303, the txt format and a float size
// of 0032. The broken cases below change each of these fields in turn and expect a distinct error.
const char kHeader[] = "xof 0303txt 0032\n";

// One model for the enumeration tests: a label for SCOPED_TRACE, the body placed after kHeader,
// and the exact string Describe must return in every form.
struct ModelCase {
    const char* name;
    const char* body;
    const char* described;
};

// Sizes in the descriptions are the packed member data of each object.
const ModelCase kModels[] = {
    {"nested frames",
     R"(Frame Root {
          FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 2.5,-3.0,4.0,1.0;; }
          Frame Child { Frame GrandChild { } }
        }
        Frame Second { })",
     "Frame Root(0){FrameTransformMatrix(64) Frame Child(0){Frame GrandChild(0)}} Frame Second(0)"},
    {"mesh with quads, normals, uv",
     R"(Mesh Quad {
          4; -1.0;-1.0;0.0;, -1.0;1.0;0.0;, 1.0;1.0;0.0;, 1.0;-1.0;0.0;;
          1; 4;0,1,2,3;;
          MeshNormals { 1; 0.0;0.0;-1.0;; 1; 4;0,0,0,0;; }
          MeshTextureCoords { 4; 0.0;1.0;, 0.0;0.0;, 1.0;0.0;, 1.0;1.0;; }
        })",
     "Mesh Quad(76){MeshNormals(40) MeshTextureCoords(36)}"},
    {"materials with texture names, referenced by name and by GUID",
     R"(Material Red { 1.0;0.0;0.0;1.0;; 8.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; TextureFilename { "tex\\red.png"; } }
        Material Blue { <12345678-1234-5678-9ABC-DEF012345678> 0.0;0.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
        Mesh Tri {
          3; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;;
          1; 3;0,1,2;;
          MeshMaterialList { 3; 1; 2;; { Red } { <12345678-1234-5678-9ABC-DEF012345678> }
            Material Green { 0.0;1.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } }
        })",
     "Material Red(44){TextureFilename(8)} Material Blue(44) "
     "Mesh Tri(60){MeshMaterialList(12){&Red &Blue Material Green(44)}}"},
    {"templates inline, comments, separators",
     R"(# a comment
        // another comment
        template Pair { <00112233-4455-6677-8899-AABBCCDDEEFF> DWORD n; array FLOAT values[n]; STRING label; [...] }
        template Grid { <00112233-4455-6677-8899-AABBCCDDEEF0> DWORD w; DWORD h; array WORD cells[w][h]; }
        Pair P1 { 3; 1.5, 2.5, 3.5; "one"; }   // commas
        Pair P2 { 2; 1.5; 2.5;; "two", }       # semicolons
        Pair P3 { 2 1.5 2.5 "three" Pair { 0;; ""; } }
        Grid { 2; 3; 1, 2, 3, 4, 5, 6; })",
     "Pair P1(24) Pair P2(20) Pair P3(20){Pair(12)} Grid(20)"},
};

// Builds six images of the same model: the text itself, binary, binary with 64-bit floats, each of
// text and binary compressed, and text compressed with 64 as the second argument.
// ModelsEnumerateAlikeInEveryForm expects all six to give one Describe string. The binary image is
// built once and reused for binary-zip.
std::vector<std::pair<std::string, std::string>> AllForms(const std::string& text) {
    const std::string bin = ToBinary(text);
    return {{"text", text},
            {"binary", bin},
            {"binary64", ToBinary(text, true)},
            {"text-zip", Compress(text)},
            {"binary-zip", Compress(bin)},
            {"text-zip-small-blocks", Compress(text, 64)}};
}

// Fixture whose file is created fresh for each test. The standard names in the models (Frame,
// Mesh, Material) resolve against it. A file made with a bare DirectXFileCreate rejects Frame, as
// UnregisteredTemplatesAreUnknown shows.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT in SetUp ends the test before the body runs, so no test dereferences a null file.
        file.reset(CreateFileWithTemplates());
        ASSERT_TRUE(file);
    }
    // Uses EXPECT, not ASSERT, so it can still return a possibly null enumerator. Each caller
    // follows with ASSERT_TRUE(e) before using it. The error text from Open is printed on failure.
    EnumPtr OpenOk(const std::string& image) {
        HRESULT hr = 0;
        std::string msg;
        EnumPtr e(Open(file.get(), image, &hr, &msg));
        EXPECT_EQ(hr, DXFILE_OK) << msg;
        return e;
    }
    FilePtr file;
};

// The descriptions carry the packed data size of each object. For example, Mesh Quad is 4 bytes of
// vertex count, plus 4 vectors of 12 bytes, plus 4 bytes of face count, plus one face of 4 + 4*4
// bytes: 4+48+4+20 = 76. MeshNormals is 4+12+4+20 = 40.
TEST_F(ReaderTest, ModelsEnumerateAlikeInEveryForm) {
    for (const auto& c : kModels) {
        const std::string text = std::string(kHeader) + c.body;
        for (const auto& [form, image] : AllForms(text)) {
            // Names both the model and the form in any failure, because one loop covers 4 models
            // by 6 forms.
            SCOPED_TRACE(std::string(c.name) + " / " + form);
            EnumPtr e = OpenOk(image);
            ASSERT_TRUE(e);
            EXPECT_EQ(Describe(e.get()), c.described);
        }
    }
}

// Reads one float member of the first top-level object of the given type.
std::vector<float> Floats(IDirectXFileData* d, const char* member) {
    // Size comes back in bytes and the vector holds size/4 floats. For the 16-float matrix that is
    // 64 bytes, so 16 entries. A zero size gives an empty vector, and memcpy is skipped.
    DWORD size = 0;
    void* p = nullptr;
    EXPECT_EQ(d->GetData(member, &size, &p), DXFILE_OK);
    std::vector<float> v(size / 4);
    if (size) std::memcpy(v.data(), p, size);
    return v;
}

// Checks values, not just sizes. In the binary64 form the matrix is stored as doubles, yet GetData
// must still hand back sixteen 4-byte floats with the same numbers.
TEST_F(ReaderTest, MemberDataIsTheSameInEveryForm) {
    const std::string text = std::string(kHeader) + kModels[0].body;
    for (const auto& [form, image] : AllForms(text)) {
        SCOPED_TRACE(form);
        EnumPtr e = OpenOk(image);
        ASSERT_TRUE(e);
        IDirectXFileData* root = nullptr;
        ASSERT_EQ(e->GetNextDataObject(&root), DXFILE_OK);
        IDirectXFileObject* child = nullptr;
        // The first child of Root is its FrameTransformMatrix, since Root's body lists it before
        // Frame Child.
        ASSERT_EQ(root->GetNextObject(&child), DXFILE_OK);
        IDirectXFileData* matrix = nullptr;
        // GetNextObject yields only the IDirectXFileObject interface. QueryInterface gives the
        // data view and adds a reference, which is why matrix, child and root are each released at
        // the end.
        ASSERT_EQ(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&matrix)), DXFILE_OK);
        const std::vector<float> m = Floats(matrix, "frameMatrix");
        ASSERT_EQ(m.size(), 16u);
        EXPECT_FLOAT_EQ(m[0], 1.0f);
        // Entries 12 to 14 are the fourth row of the matrix text, 2.5,-3.0,4.0, so this checks
        // that a negative value and the order of the sixteen floats survive each form.
        EXPECT_FLOAT_EQ(m[12], 2.5f);
        EXPECT_FLOAT_EQ(m[13], -3.0f);
        EXPECT_FLOAT_EQ(m[14], 4.0f);
        const GUID* type = nullptr;
        ASSERT_EQ(matrix->GetType(&type), DXFILE_OK);
        EXPECT_TRUE(IsEqualGUID(*type, TID_D3DRMFrameTransformMatrix));
        matrix->Release();
        child->Release();
        root->Release();
    }
}

// Pair and Grid are defined inline in the file, so their member layout and GUIDs come only from
// the parsed templates. Pair's [...] is what lets P3 hold a nested Pair.
TEST_F(ReaderTest, InlineTemplateDataAndStrings) {
    const std::string text = std::string(kHeader) + kModels[3].body;
    for (const auto& [form, image] : AllForms(text)) {
        SCOPED_TRACE(form);
        EnumPtr e = OpenOk(image);
        ASSERT_TRUE(e);
        const char* labels[] = {"one", "two", "three"};
        // P2 and P3 write their arrays with semicolons and with bare spaces, yet must read as the
        // same floats as P1's comma list.
        const std::vector<std::vector<float>> values = {{1.5f, 2.5f, 3.5f}, {1.5f, 2.5f}, {1.5f, 2.5f}};
        for (int i = 0; i < 3; ++i) {
            IDirectXFileData* d = nullptr;
            ASSERT_EQ(e->GetNextDataObject(&d), DXFILE_OK);
            EXPECT_EQ(Floats(d, "values"), values[std::size_t(i)]);
            DWORD size = 0;
            void* p = nullptr;
            ASSERT_EQ(d->GetData("label", &size, &p), DXFILE_OK);
            // A STRING member is stored as a pointer to the text, not the text itself. The test
            // copies the pointer out of the member bytes and compares the string it points to.
            ASSERT_EQ(size, sizeof(char*));
            const char* label = nullptr;
            std::memcpy(&label, p, sizeof label);
            EXPECT_STREQ(label, labels[i]);
            // A member name absent from the template gives DXFILEERR_NOTFOUND rather than an empty
            // result.
            EXPECT_EQ(d->GetData("nothing", &size, &p), DXFILEERR_NOTFOUND);
            const GUID* type = nullptr;
            d->GetType(&type);
            // Pair's GUID in its template ends in FF, so the type reported is the inline
            // template's GUID. Grid's GUID ends in F0.
            EXPECT_EQ(type->Data4[7], 0xFF);
            d->Release();
        }
        IDirectXFileData* grid = nullptr;
        ASSERT_EQ(e->GetNextDataObject(&grid), DXFILE_OK);
        DWORD size = 0;
        void* p = nullptr;
        ASSERT_EQ(grid->GetData("cells", &size, &p), DXFILE_OK);
        // cells is w*h WORDs: 2*3*2 = 12 bytes. cells[5] is the last value written, 6.
        ASSERT_EQ(size, 12u);
        WORD cells[6];
        std::memcpy(cells, p, 12);
        EXPECT_EQ(cells[5], 6);
        grid->Release();
        IDirectXFileData* none = nullptr;
        // After the three Pairs and the Grid, enumeration reports the end and sets the output
        // pointer to null.
        EXPECT_EQ(e->GetNextDataObject(&none), DXFILEERR_NOMOREOBJECTS);
        EXPECT_EQ(none, nullptr);
    }
}

TEST_F(ReaderTest, BinaryStringTerminatorsOfBothWidths) {
    const std::string dwordForm =
        ToBinary(std::string(kHeader) + "TextureFilename { \"a.png\"; } Frame F { }");
    std::string wordForm = dwordForm;
    // at points just past the string's text in the binary image, at the four bytes that follow it.
    const std::size_t at = wordForm.find("a.png") + 5;
    ASSERT_EQ(wordForm.substr(at, 4), std::string("\x14\x00\x00\x00", 4));
    // Erasing the last two of those four bytes leaves a two-byte form in wordForm. The reader must
    // accept both widths and enumerate the same two objects.
    wordForm.erase(at + 2, 2);
    for (const std::string& image : {dwordForm, wordForm}) {
        EnumPtr e = OpenOk(image);
        ASSERT_TRUE(e);
        EXPECT_EQ(Describe(e.get()), "TextureFilename(8) Frame F(0)");
    }
}

// Each standard template must report its well-known type GUID. The objects use minimal valid data,
// mostly empty arrays with zero counts.
TEST_F(ReaderTest, StandardTypeIdsMatchTheirTemplates) {
    struct TypeCase {
        const char* object;
        const GUID* tid;
    } cases[] = {
        {"Header { 1; 0; 1; }", &TID_D3DRMHeader},
        {"Frame { }", &TID_D3DRMFrame},
        {"FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }",
         &TID_D3DRMFrameTransformMatrix},
        {"Mesh { 0;; 0;; }", &TID_D3DRMMesh},
        {"MeshNormals { 0;; 0;; }", &TID_D3DRMMeshNormals},
        {"MeshTextureCoords { 0;; }", &TID_D3DRMMeshTextureCoords},
        {"MeshMaterialList { 0; 0;; }", &TID_D3DRMMeshMaterialList},
        {"MeshVertexColors { 0;; }", &TID_D3DRMMeshVertexColors},
        {"Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }", &TID_D3DRMMaterial},
        {"TextureFilename { \"a.png\"; }", &TID_D3DRMTextureFilename},
        {"AnimationSet { }", &TID_D3DRMAnimationSet},
        {"Animation { }", &TID_D3DRMAnimation},
        {"AnimationKey { 0; 1; 0; 4; 1.0,0.0,0.0,0.0;;; }", &TID_D3DRMAnimationKey},
        {"AnimationOptions { 1; 0; }", &TID_D3DRMAnimationOptions},
        {"XSkinMeshHeader { 1; 3; 2; }", &DXFILEOBJ_XSkinMeshHeader},
        {"VertexDuplicationIndices { 0; 0;; }", &DXFILEOBJ_VertexDuplicationIndices},
        {"SkinWeights { \"Bone\"; 0;;; 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }",
         &DXFILEOBJ_SkinWeights},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        EnumPtr e = OpenOk(std::string(kHeader) + c.object);
        ASSERT_TRUE(e);
        IDirectXFileData* d = nullptr;
        ASSERT_EQ(e->GetNextDataObject(&d), DXFILE_OK);
        const GUID* type = nullptr;
        ASSERT_EQ(d->GetType(&type), DXFILE_OK);
        EXPECT_TRUE(IsEqualGUID(*type, *c.tid));
        d->Release();
    }
}

TEST_F(ReaderTest, NamesLengthsAndCuts) {
    EnumPtr e = OpenOk(std::string(kHeader) + "Frame { } Frame LongName { }");
    ASSERT_TRUE(e);
    IDirectXFileData* unnamed = nullptr;
    ASSERT_EQ(e->GetNextDataObject(&unnamed), DXFILE_OK);
    DWORD len = 99;
    // An unnamed object reports a length of 0 when asked with a null buffer, replacing the 99 set
    // before.
    EXPECT_EQ(unnamed->GetName(nullptr, &len), DXFILE_OK);
    EXPECT_EQ(len, 0u);
    unnamed->Release();

    IDirectXFileData* named = nullptr;
    ASSERT_EQ(e->GetNextDataObject(&named), DXFILE_OK);
    len = 0;
    named->GetName(nullptr, &len);
    // The length counts the terminating zero: "LongName" is 8 characters plus 1 = 9.
    EXPECT_EQ(len, 9u);
    char small[5];
    len = sizeof small;
    // A 5-byte buffer is too small. The call fails with BADVALUE but still writes a cut name: 4
    // characters plus the zero gives "Long".
    EXPECT_EQ(named->GetName(small, &len), DXFILEERR_BADVALUE);
    EXPECT_STREQ(small, "Long");
    char big[32];
    len = sizeof big;
    EXPECT_EQ(named->GetName(big, &len), DXFILE_OK);
    EXPECT_STREQ(big, "LongName");
    named->Release();

    // Objects handed out stay usable after the enumeration is gone.
    EnumPtr e2 = OpenOk(std::string(kHeader) + "Frame Kept { }");
    IDirectXFileData* kept = nullptr;
    ASSERT_EQ(e2->GetNextDataObject(&kept), DXFILE_OK);
    // Destroying the enumerator first shows that an object already handed out keeps what GetName
    // needs.
    e2.reset();
    len = sizeof big;
    EXPECT_EQ(kept->GetName(big, &len), DXFILE_OK);
    EXPECT_STREQ(big, "Kept");
    kept->Release();
}

TEST_F(ReaderTest, LooksUpTopLevelObjectsByNameAndId) {
    EnumPtr e = OpenOk(std::string(kHeader) + kModels[2].body);
    ASSERT_TRUE(e);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(e->GetDataObjectByName("Tri", &d), DXFILE_OK);
    EXPECT_STREQ(d->GetTypeName(), "Mesh");
    d->Release();
    // Field by field, this matches Material Blue's GUID as written in the text,
    // <12345678-1234-5678-9ABC-DEF012345678>.
    const GUID blue = {0x12345678, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
    ASSERT_EQ(e->GetDataObjectById(blue, &d), DXFILE_OK);
    GUID id{};
    // Lookup by id must return the object carrying that same id.
    d->GetId(&id);
    EXPECT_TRUE(IsEqualGUID(id, blue));
    d->Release();
    // Only Material Red, Material Blue and Mesh Tri are top-level objects; a missing name gives
    // NOTFOUND.
    EXPECT_EQ(e->GetDataObjectByName("Missing", &d), DXFILEERR_NOTFOUND);
}

TEST_F(ReaderTest, ReadsFilesWithBackslashNames) {
    // The process id makes the directory name unique, so parallel test runs do not share files.
    const auto dir = std::filesystem::temp_directory_path() / ("xfile_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "data");
    {
        // The temporary ofstream is flushed and closed at the end of the statement, before the
        // reader opens the file.
        std::ofstream(dir / "data" / "model.x", std::ios::binary)
            << ToBinary(std::string(kHeader) + "Frame F { }");
    }
    // A backslash joins the directory to the file name, so loading succeeds only if the reader
    // accepts that separator on this platform.
    const std::string name = (dir / "data").string() + "\\model.x";
    IDirectXFileEnumObject* e = nullptr;
    ASSERT_EQ(file->CreateEnumObject(const_cast<char*>(name.c_str()), DXFILELOAD_FROMFILE, &e), DXFILE_OK);
    EXPECT_EQ(Describe(e), "Frame F(0)");
    e->Release();
    const std::string missing = (dir / "none.x").string();
    EXPECT_EQ(file->CreateEnumObject(const_cast<char*>(missing.c_str()), DXFILELOAD_FROMFILE, &e),
              DXFILEERR_FILENOTFOUND);
    // The last error text must name the file that was not found.
    EXPECT_NE(std::string(file->GetLastErrorText()).find("none.x"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST_F(ReaderTest, UnregisteredTemplatesAreUnknown) {
    IDirectXFile* bare = nullptr;
    // A file created directly, with no templates registered, so even Frame is unknown.
    ASSERT_EQ(DirectXFileCreate(&bare), DXFILE_OK);
    HRESULT hr = 0;
    std::string msg;
    EXPECT_EQ(Open(bare, std::string(kHeader) + "Frame F { }", &hr, &msg), nullptr);
    EXPECT_EQ(hr, DXFILEERR_NOTEMPLATE);
    // The error message names the missing template.
    EXPECT_NE(msg.find("Frame"), std::string::npos);
    // Binary and compressed template sets register as well.
    const std::string templates = ToBinary(D3DRM_XTEMPLATES);
    // The standard template set is registered from its binary form and the skin templates from a
    // compressed form. Both the Frame and the XSkinMeshHeader objects must then resolve.
    EXPECT_EQ(bare->RegisterTemplates(const_cast<char*>(templates.data()), DWORD(templates.size())),
              DXFILE_OK);
    const std::string skin = Compress(XSKINEXP_TEMPLATES);
    EXPECT_EQ(bare->RegisterTemplates(const_cast<char*>(skin.data()), DWORD(skin.size())), DXFILE_OK);
    IDirectXFileEnumObject* e = Open(bare, std::string(kHeader) + "Frame F { } XSkinMeshHeader { 1; 1; 1; }");
    ASSERT_NE(e, nullptr);
    // XSkinMeshHeader is 6 bytes, three 2-byte members, against 0 for an empty Frame.
    EXPECT_EQ(Describe(e), "Frame F(0) XSkinMeshHeader(6)");
    e->Release();
    bare->Release();
}

// One bad image, the HRESULT it must produce, and a substring the error text must contain.
struct BrokenCase {
    const char* name;
    std::string image;
    HRESULT hr;
    const char* message; // a part of the error text
};

std::string Text(const char* body) {
    return std::string(kHeader) + body;
}

// Overwrites exactly with.size() bytes at position at, so the corrupted image keeps its length and
// only the chosen bytes change.
std::string Replace(std::string s, std::size_t at, const std::string& with) {
    return s.replace(at, with.size(), with);
}

// Builds the bad images. Each keeps the rest of the file valid, so the expected error comes from
// the one broken part. The zip cases start from Mesh Tri compressed.
std::vector<BrokenCase> BrokenCases() {
    const std::string tri = Text(kModels[2].body);
    const std::string zipped = Compress(tri);
    std::vector<BrokenCase> cases = {
        {"empty", "", DXFILEERR_BADFILETYPE, "xof"},
        {"short header", "xof 0303txt", DXFILEERR_BADFILETYPE, "xof"},
        {"not xof", "abc 0303txt 0032Frame{}", DXFILEERR_BADFILETYPE, "xof"},
        {"version", "xof 0203txt 0032Frame{}", DXFILEERR_BADFILEVERSION, "0203"},
        {"format", "xof 0303abc 0032Frame{}", DXFILEERR_BADFILETYPE, "abc"},
        {"float size", "xof 0303txt 0016Frame{}", DXFILEERR_BADFILEFLOATSIZE, "0016"},
        {"missing brace", Text("Frame A { Frame B { }"), DXFILEERR_PARSEERROR, "missing '}'"},
        {"extra brace", Text("Frame A { } }"), DXFILEERR_PARSEERROR, "expected a template or a data object"},
        {"truncated data", Text("Mesh M { 3; 0.0;0.0;0.0;, 1.0;"), DXFILEERR_PARSEERROR, "data ends"},
        {"count past the data", Text("Mesh M { 1000; 0.0;0.0;0.0;; 0;; }"), DXFILEERR_BADARRAYSIZE,
         "runs past the end"},
        {"huge count", Text("Mesh M { 4294967295; 0.0;0.0;0.0;; 0;; }"), DXFILEERR_BADARRAYSIZE,
         "4294967295"},
        {"huge 2-d array",
         Text("template G { <00000000-0000-0000-0000-000000000001> DWORD w; DWORD h; array DWORD c[w][h]; }"
              "G { 65536; 65536; 1; }"),
         DXFILEERR_BADARRAYSIZE, "runs past the end"},
        {"unknown reference", Text("Frame A { { Nobody } }"), DXFILEERR_BADDATAREFERENCE, "Nobody"},
        {"unknown GUID reference", Text("Frame A { { <12345678-1234-5678-9ABC-DEF012345678> } }"),
         DXFILEERR_BADDATAREFERENCE, "unknown object"},
        {"unknown template", Text("Widget W { 1; }"), DXFILEERR_NOTEMPLATE, "Widget"},
        {"unterminated string", Text("TextureFilename { \"abc; }"), DXFILEERR_PARSEERROR,
         "unterminated string"},
        {"bad GUID", Text("Frame A { <1234> }"), DXFILEERR_PARSEERROR, "GUID"},
        {"bad character", Text("Frame A { @ }"), DXFILEERR_PARSEERROR, "0x40"},
        {"string for a number", Text("Header { \"x\"; 0; 1; }"), DXFILEERR_PARSEERROR, "expected a number"},
        {"float beyond an integer member", Text("Header { 1.0e20; 0; 1; }"), DXFILEERR_PARSEERROR,
         "out of range"},
        {"integer beyond 32 bits", Text("Header { 1; 0; 4294967296; }"), DXFILEERR_PARSEERROR,
         "out of range"},
        {"number for a string", Text("TextureFilename { 12; }"), DXFILEERR_PARSEERROR, "expected a string"},
        {"self-nesting template",
         Text("template Loop { <00000000-0000-0000-0000-000000000002> Loop inner; } Loop { }"),
         DXFILEERR_PARSEERROR, "nests too deeply"},
        {"array size not a member",
         Text("template T { <00000000-0000-0000-0000-000000000003> array DWORD a[count]; }"),
         DXFILEERR_PARSEERROR, "count"},
        {"binary unknown token", std::string("xof 0303bin 0032\x63\x00", 18), DXFILEERR_PARSEERROR,
         "unknown token"},
        {"binary list past the end", std::string("xof 0303bin 0032\x06\x00\xff\xff\xff\xff", 22),
         DXFILEERR_PARSEERROR, "past the end"},
        {"binary truncated name",
         std::string("xof 0303bin 0032\x01\x00\x10\x00\x00\x00"
                     "Fr",
                     24),
         DXFILEERR_PARSEERROR, "truncated"},
        {"zip without size", "xof 0303tzip0032", DXFILEERR_BADFILECOMPRESSIONTYPE, "size"},
        {"zip bad signature", Replace(zipped, 24, "XX"), DXFILEERR_BADFILECOMPRESSIONTYPE, "CK"},
        {"zip corrupt data", Replace(zipped, 26, std::string(8, '\xff')), DXFILEERR_BADFILECOMPRESSIONTYPE,
         "corrupt"},
        {"zip block past the end", zipped.substr(0, zipped.size() - 3), DXFILEERR_BADFILECOMPRESSIONTYPE,
         "past the end"},
        {"zip wrong total", Replace(zipped, 16, std::string("\x05\x00\x00\x00", 4)),
         DXFILEERR_BADFILECOMPRESSIONTYPE, "more than the stated size"},
        {"zip huge total", Replace(zipped, 16, std::string("\xff\xff\xff\xff", 4)), DXFILEERR_BADALLOC,
         "too large"},
    };
    // Text("") is the header alone. 5000 opening "Frame {" with no closing brace must hit the
    // nesting limit, not exhaust the stack.
    std::string deep = Text("");
    for (int i = 0; i < 5000; ++i)
        deep += "Frame {";
    cases.push_back({"deep nesting", deep, DXFILEERR_PARSEERROR, "nest too deeply"});
    return cases;
}

TEST_F(ReaderTest, BrokenFilesFailWithAClearError) {
    for (const auto& c : BrokenCases()) {
        SCOPED_TRACE(c.name);
        HRESULT hr = 0;
        std::string msg;
        // Every case must fail to open. A stray enumerator is released so one wrong case does not
        // leak into the next.
        IDirectXFileEnumObject* e = Open(file.get(), c.image, &hr, &msg);
        EXPECT_EQ(e, nullptr);
        if (e) e->Release();
        EXPECT_EQ(hr, c.hr);
        EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    }
}

// Float members take any value a float holds, however far beyond an integer's
// range, and values past the float range become infinities; only integer
// members are held to 32 bits.
TEST_F(ReaderTest, FloatMembersTakeValuesBeyondIntegerRange) {
    // 3.0e38 is still below the float maximum of about 3.4e38, so it reads back as a finite float
    // in all six forms.
    const std::string text =
        Text("FrameTransformMatrix { 1e30,-1e30,1e-30,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, "
             "3.0e38,-2.5e20,4.0,1.0;; }");
    for (const auto& [form, image] : AllForms(text)) {
        SCOPED_TRACE(form);
        EnumPtr e = OpenOk(image);
        ASSERT_TRUE(e);
        IDirectXFileData* matrix = nullptr;
        ASSERT_EQ(e->GetNextDataObject(&matrix), DXFILE_OK);
        const std::vector<float> m = Floats(matrix, "frameMatrix");
        matrix->Release();
        ASSERT_EQ(m.size(), 16u);
        EXPECT_FLOAT_EQ(m[0], 1e30f);
        EXPECT_FLOAT_EQ(m[1], -1e30f);
        EXPECT_FLOAT_EQ(m[2], 1e-30f);
        EXPECT_FLOAT_EQ(m[12], 3.0e38f);
        EXPECT_FLOAT_EQ(m[13], -2.5e20f);
    }
    // Written as text, a value can also lie beyond what a float holds.
    EnumPtr e = OpenOk(Text("FrameTransformMatrix { 1e39,-1e300,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0;; }"));
    ASSERT_TRUE(e);
    IDirectXFileData* matrix = nullptr;
    ASSERT_EQ(e->GetNextDataObject(&matrix), DXFILE_OK);
    const std::vector<float> m = Floats(matrix, "frameMatrix");
    matrix->Release();
    ASSERT_EQ(m.size(), 16u);
    EXPECT_EQ(m[0], HUGE_VALF);
    EXPECT_EQ(m[1], -HUGE_VALF);
}

// Every way of writing a number in a text file reads as the double nearest its
// decimal value (the float nearest that double in a FLOAT member), whether more
// text follows it or it runs up to the last bytes of the file; integers keep
// their 32 bits and nothing beyond them.
TEST_F(ReaderTest, TextNumbersReadAsTheirNearestValue) {
    // Numbers that stress decimal conversion: the many digit counts, values near 2^53, and the
    // ends of the double range, including overflow to infinity and underflow below the smallest
    // denormal.
    const char* const kReals[] = {
        "0.923880", "-0.382683", "0", "-0.0", "1e5", "1.5E-3", "+2.25", ".5", "-.5", "5.", "7e+2", "0.1",
        "0.3", "123456.78901234", "0.00001", "1e22", "1e23", "1e-22", "4.5e-23",
        // 18, 19 and 20 digits; past 2^53; many zeros before or after the point
        "123456789012345678.5", "1234567890123456789e-10", "12345678901234567890.0", "9007199254740993.0",
        "9007199254740992.0", "18446744073709551616.5", "0.000000000000000000000000001",
        "00000000000000000000001.5", "1.000000000000000000001", "3.14159265358979323846264338327950288",
        // the ends of the double range
        "1.7976931348623157e308", "1e309", "-1e309", "1e-400", "4.9e-324", "2.2250738585072011e-308"};
    const std::string templates = "template D { <00112233-4455-6677-8899-AABBCCDDEE01> DOUBLE v; }\n"
                                  "template F { <00112233-4455-6677-8899-AABBCCDDEE02> FLOAT v; }\n";
    for (const char* number : kReals) {
        SCOPED_TRACE(number);
        // strtod is taken as the reference nearest double for each number.
        const double nearest = std::strtod(number, nullptr);
        // 3.4028234663852886e38 is FLT_MAX as a double. Larger magnitudes map to infinity with the
        // number's sign; anything else is rounded by the cast.
        const float nearestFloat = std::fabs(nearest) > 3.4028234663852886e38
                                       ? std::copysign(HUGE_VALF, float(nearest))
                                       : static_cast<float>(nearest);
        // The same number amid the data and as the very end of the file.
        const std::string n = number;
        // Three objects: D ended by ';', F ended by ',', and a last D where the number sits
        // straight before the closing brace with no separator or space. This checks that a number
        // ending at the last bytes is read in full.
        EnumPtr e = OpenOk(Text((templates + "D { " + n + "; } F { " + n + ", } D {" + n).c_str()) + "}");
        ASSERT_TRUE(e);
        for (int object = 0; object < 3; ++object) {
            IDirectXFileData* d = nullptr;
            ASSERT_EQ(e->GetNextDataObject(&d), DXFILE_OK);
            DWORD size = 0;
            void* p = nullptr;
            ASSERT_EQ(d->GetData("v", &size, &p), DXFILE_OK);
            if (object == 1) {
                float f = 0;
                ASSERT_EQ(size, 4u);
                std::memcpy(&f, p, 4);
                // memcmp compares bit patterns, so -0.0 must keep its sign and infinities must
                // match exactly.
                EXPECT_EQ(std::memcmp(&f, &nearestFloat, 4), 0) << f << " for " << nearestFloat;
            } else {
                double v = 0;
                ASSERT_EQ(size, 8u);
                std::memcpy(&v, p, 8);
                EXPECT_EQ(std::memcmp(&v, &nearest, 8), 0)
                    << v << " for " << nearest << " (object " << object << ")";
            }
            d->Release();
        }
    }

    // 32-bit integer cases. Negative values wrap to their two's complement: -1 becomes 0xFFFFFFFF
    // and -2147483648 becomes 0x80000000. Anything past 4294967295 or below -2147483648 must fail
    // with "out of range".
    const struct {
        const char* text;
        bool ok;
        DWORD value;
    } kIntegers[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"+7", true, 7},
        {"123456789", true, 123456789},
        {"4294967295", true, 0xFFFFFFFFu},
        {"-1", true, 0xFFFFFFFFu},
        {"-2147483648", true, 0x80000000u},
        {"000000000000000000000012", true, 12},
        {"4294967296", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"18446744073709551617", false, 0}, // 2^64 + 1
    };
    for (const auto& c : kIntegers) {
        SCOPED_TRACE(c.text);
        // VertexDuplicationIndices begins with two DWORDs.
        const std::string t = std::string("VertexDuplicationIndices { 0; ") + c.text + ";; }";
        HRESULT hr = 0;
        std::string msg;
        // Uses Open rather than OpenOk because half the cases must fail.
        EnumPtr e(Open(file.get(), Text(t.c_str()), &hr, &msg));
        if (!c.ok) {
            EXPECT_FALSE(e);
            EXPECT_EQ(hr, DXFILEERR_PARSEERROR);
            EXPECT_NE(msg.find("out of range"), std::string::npos) << msg;
            continue;
        }
        ASSERT_TRUE(e) << msg;
        IDirectXFileData* d = nullptr;
        ASSERT_EQ(e->GetNextDataObject(&d), DXFILE_OK);
        DWORD size = 0;
        void* p = nullptr;
        ASSERT_EQ(d->GetData("nOriginalVertices", &size, &p), DXFILE_OK);
        DWORD v = 0;
        ASSERT_EQ(size, 4u);
        std::memcpy(&v, p, 4);
        EXPECT_EQ(v, c.value);
        d->Release();
    }

    // Comments and line ends between the values and their separators.
    EnumPtr e =
        OpenOk(Text("VertexDuplicationIndices { 2; # count\n 5 // original\n ;, 1 # first\n ,\n 4;; }"));
    ASSERT_TRUE(e);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(e->GetNextDataObject(&d), DXFILE_OK);
    DWORD size = 0;
    void* p = nullptr;
    // A null member name returns the whole object's data, here 16 bytes.
    ASSERT_EQ(d->GetData(nullptr, &size, &p), DXFILE_OK);
    std::vector<DWORD> values(size / 4);
    std::memcpy(values.data(), p, size);
    EXPECT_EQ(values, (std::vector<DWORD>{2, 5, 1, 4}));
    d->Release();
}

// Every prefix of a good file fails with a message or reads only the objects it
// holds whole; none crashes.
TEST_F(ReaderTest, EveryTruncationFailsCleanly) {
    const std::string text = Text(kModels[2].body);
    for (const auto& [form, image] : AllForms(text)) {
        SCOPED_TRACE(form);
        // Tries every length from 0 to one byte short of the whole image, in every form, so each
        // possible cut is met.
        for (std::size_t n = 0; n < image.size(); ++n) {
            HRESULT hr = 0;
            std::string msg;
            IDirectXFileEnumObject* e = Open(file.get(), image.substr(0, n), &hr, &msg);
            if (e) {
                // Only whole objects before the mesh can make a readable prefix.
                EXPECT_EQ(Describe(e).find("Mesh"), std::string::npos) << n;
                e->Release();
            } else {
                // A failing prefix must still leave an error message.
                EXPECT_FALSE(msg.empty()) << n;
            }
        }
    }
}

TEST_F(ReaderTest, ResourcesAreNotFound) {
    // A resource load with a null module and these names must report RESOURCENOTFOUND and leave
    // the output pointer null.
    DXFILELOADRESOURCE res{nullptr, "model.x", "XFILE"};
    IDirectXFileEnumObject* e = nullptr;
    EXPECT_EQ(file->CreateEnumObject(&res, DXFILELOAD_FROMRESOURCE, &e), DXFILEERR_RESOURCENOTFOUND);
    EXPECT_EQ(e, nullptr);
}

} // namespace
