// Draws every sprite table, writes its element file and packs the sheets
// into the sprite archive; the scenery textures go into their own archive.
//   datakit_sprites --out <data dir>        the data set
//   datakit_sprites --contact <dir>         one PNG per table to look at
#include "tools/datakit/sprites/tables.h"
#include "tools/datakit/sprites/textures.h"
#include "tools/qim/qim_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

bool WriteText(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

int Fail(const std::string& msg) {
    std::fprintf(stderr, "datakit_sprites: %s\n", msg.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string out, contact;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--out"))
            out = argv[i + 1];
        else if (!std::strcmp(argv[i], "--contact"))
            contact = argv[i + 1];
        else
            return Fail(std::string("unknown option ") + argv[i]);
    }
    if (out.empty() && contact.empty())
        return Fail("usage: datakit_sprites [--out <data dir>] [--contact <dir>]");
    for (const std::string& dir : {out, contact}) {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    }

    const std::vector<datakit::TableDef> tables = datakit::AllTables();
    std::vector<datakit::BuiltTable> built(tables.size());
    // Two workers; each table is drawn on its own surface.
    std::vector<std::thread> workers;
    const size_t nThreads = 2;
    for (size_t w = 0; w < nThreads; ++w)
        workers.emplace_back([&, w] {
            for (size_t i = w; i < tables.size(); i += nThreads)
                built[i] = datakit::BuildTable(tables[i]);
        });
    for (auto& t : workers)
        t.join();

    if (!contact.empty()) {
        for (size_t i = 0; i < tables.size(); ++i)
            if (!datakit::WriteContactSheet(tables[i], built[i], contact + "/" + tables[i].name + ".png"))
                return Fail("cannot write the contact sheet of " + tables[i].name);
        datakit::WriteTextureContactSheets(contact);
        for (size_t i = 0; i < tables.size(); ++i) {
            if (tables[i].name != "system2") continue;
            std::vector<int> bullets;
            for (const auto& s : tables[i].sprites)
                if (s.seq >= 253 && s.seq <= 320) bullets.push_back(s.seq);
            datakit::WriteBulletPreview(built[i], bullets, contact + "/bullets.png");
        }
        datakit::WritePlayMock(built, contact + "/play.png");
    }
    if (out.empty()) return 0;

    qim::CQimWriter sprites;
    std::string err;
    for (size_t i = 0; i < tables.size(); ++i) {
        const auto& b = built[i];
        if (!sprites.AddBgra8(b.name, b.width, b.height, qim::QIM_FMT_BGRA8 | qim::QIM_FMT_COMPRESSED, b.bgra,
                              &err))
            return Fail(err);
        if (!WriteText(out + "/" + b.name + ".spd", b.spd)) return Fail("cannot write " + b.name + ".spd");
    }
    if (!sprites.Save(out + "/sprite.qim", &err)) return Fail(err);

    qim::CQimWriter textures;
    if (!datakit::AddTextures(textures, &err)) return Fail(err);
    if (!textures.Save(out + "/texture.qim", &err)) return Fail(err);
    return 0;
}
