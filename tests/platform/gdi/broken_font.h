// A fontconfig configuration of a test's own whose only folder holds a font
// that its cache still lists but that can no longer be opened: the cache is
// made with the whole font, then the file is cut. The folder itself is left
// as it was, so fontconfig keeps taking the cache as current (it compares the
// folder's time, not its files'), as it does for a font damaged or replaced
// behind a stale cache. And a run of another program, read with a time bound.
#pragma once

#include "gdi/face.h"
#include "tests/support/process.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace broken_font {

namespace fs = std::filesystem;

// Whether a configuration made from `conf` (its cache read, not the
// process's own configuration) lists `file`.
inline bool Lists(const fs::path& conf, const fs::path& file) {
    FcConfig* config = FcConfigCreate();
    bool listed = false;
    if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue) &&
        FcConfigBuildFonts(config)) {
        FcPattern* any = FcPatternCreate();
        FcObjectSet* fileOnly = FcObjectSetBuild(FC_FILE, nullptr);
        if (FcFontSet* fonts = FcFontList(config, any, fileOnly)) {
            for (int i = 0; i < fonts->nfont; ++i) {
                FcChar8* listedFile = nullptr;
                if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &listedFile) == FcResultMatch &&
                    file == reinterpret_cast<const char*>(listedFile))
                    listed = true;
            }
            FcFontSetDestroy(fonts);
        }
        FcObjectSetDestroy(fileOnly);
        FcPatternDestroy(any);
    }
    FcConfigDestroy(config);
    return listed;
}

// The folder, its configuration and the cut font; removed again at the end.
class Folder {
public:
    // Keeps the first `keptBytes` of the Japanese face the system has.
    void Make(std::uintmax_t keptBytes) {
        auto face = GdiFace::Find("ＭＳ ゴシック", 400, false);
        ASSERT_NE(face, nullptr) << "the system has no Japanese face to cut";
        std::string pattern = (fs::temp_directory_path() / "gdi-broken-font-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "fonts");
        font_ = root_ / "fonts" / fs::path(face->FilePath()).filename();
        fs::copy_file(face->FilePath(), font_);
        conf_ = root_ / "fonts.conf";
        std::ofstream(conf_) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                             << "<fontconfig>\n  <dir>" << (root_ / "fonts").string()
                             << "</dir>\n  <cachedir>" << (root_ / "cache").string()
                             << "</cachedir>\n</fontconfig>\n";
        // Reading the folder writes its cache, with the whole font in it.
        ASSERT_TRUE(Lists(conf_, font_)) << "the whole font is not listed";
        ASSERT_FALSE(fs::is_empty(root_ / "cache")) << "no cache was written";
        fs::resize_file(font_, keptBytes);
        ASSERT_TRUE(Lists(conf_, font_)) << "the cache no longer lists the cut font";
    }
    ~Folder() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    const fs::path& Root() const { return root_; }
    const fs::path& Conf() const { return conf_; }

private:
    fs::path root_, font_, conf_;
};

// A program started with some variables added to the environment, its
// standard output and error read into `output`.
class Run {
public:
    Run(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env) {
        testsupport::ChildOptions options;
        options.set = env;
        options.readOutput = options.readError = true;
        // A group of its own, so that whatever it starts goes with it.
        options.ownGroup = true;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        const testsupport::Child child = testsupport::Spawn(argv, options);
        pid_ = child.pid;
        out_ = child.output;
    }
    ~Run() {
        if (pid_ > 0 && !exited_) testsupport::KillAndReap(pid_, true);
        if (out_ >= 0) close(out_);
    }
    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    const std::string& Output() const { return output_; }
    // The end of the output, for messages.
    std::string Tail() const { return output_.substr(output_.size() > 4096 ? output_.size() - 4096 : 0); }

    // Reads the output until `done` holds for it (true), or the program's
    // output ends or the bound passes first (false).
    bool ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::seconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!done(output_))
            if (std::chrono::steady_clock::now() > end || !testsupport::ReadSome(out_, output_, 100))
                return false;
        return true;
    }
    // Waits for the end within the bound, reading on; the status as waitpid
    // gives it, or nothing when the bound passed.
    std::optional<int> Wait(std::chrono::seconds bound) {
        std::optional<int> status = testsupport::WaitStatus(pid_, bound, out_, &output_);
        exited_ = status.has_value();
        return status;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string output_;
};

} // namespace broken_font
