#include <functional>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "launcher/core/app_settings.h"
#include "launcher/core/game_store.h"
#include "launcher/core/message_box.h"
#include "launcher/core/xml_file.h"
#include "tests/launcher/core/test_support.h"

namespace {

// What may follow the root element of a file written by hand or by another
// program; the launcher reads only the root.
struct Tail {
    const char* what;
    const char* text;
};
const Tail kTails[] = {
    {"text then an end tag", "x</Root>"},
    {"text then an element", "x<Game name=\"z\" path=\"/z\"/>"},
    {"an element alone", "<Game name=\"z\" path=\"/z\"/>"},
    {"a comment", "<!-- kept by hand -->"},
    {"plain trailing white space", "\n \t\r\n\n"},
};

std::string WithTail(std::string xml, const Tail& tail) {
    std::string text = tail.text;
    // The stray end tag names the file's own root.
    if (auto at = text.find("Root"); at != std::string::npos)
        text.replace(at, 4, xml.substr(xml.rfind("</") + 2, xml.rfind('>') - xml.rfind("</") - 2));
    return xml + text;
}

class XmlFileTest : public ::testing::Test {
protected:
    TempEnv env;
    RecordingBoxes boxes;
    void SetUp() override { SetMessageBoxPresenter(&boxes); }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }
    fs::path Folder() const { return env.DataHome() / "QV_Tavolan"; }

    static std::vector<std::string> Records(const GameStore& store) {
        std::vector<std::string> records;
        for (const GameInfo& g : store.Games())
            records.push_back(g.name + "=" + g.path);
        return records;
    }
};

} // namespace

TEST_F(XmlFileTest, UserGamesWithContentAfterTheRootSurviveSaves) {
    const fs::path file = Folder() / "UserGame.xml";
    for (const Tail& tail : kTails) {
        SCOPED_TRACE(tail.what);
        WriteAll(file, WithTail("<UserGame><Game name=\"a\" path=\"/x\"/><Game name=\"b\" path=\"/y\"/>"
                                "</UserGame>",
                                tail));
        GameStore first;
        first.Load();
        ASSERT_EQ(Records(first), (std::vector<std::string>{"a=/x", "b=/y"}));
        ASSERT_TRUE(first.AddUserGame({"c", "/w", "", 0, 0}));

        GameStore second;
        second.Load();
        EXPECT_EQ(Records(second), (std::vector<std::string>{"a=/x", "b=/y", "c=/w"})) << ReadAll(file);
        ASSERT_TRUE(second.RemoveUserGame("a"));

        GameStore third;
        third.Load();
        EXPECT_EQ(Records(third), (std::vector<std::string>{"b=/y", "c=/w"})) << ReadAll(file);
        EXPECT_TRUE(third.AddUserGame({"d", "/v", "", 0, 0}));
        // A comment after the root stays in the file.
        const bool comment = std::string(tail.text).find("<!--") != std::string::npos;
        EXPECT_EQ(ReadAll(file).find("<!-- kept by hand -->") != std::string::npos, comment) << ReadAll(file);
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    }
}

TEST_F(XmlFileTest, SettingsWithContentAfterTheRootSurviveSaves) {
    const fs::path file = Folder() / "config.xml";
    for (const Tail& tail : kTails) {
        SCOPED_TRACE(tail.what);
        fs::remove(file.string() + ".bad");
        WriteAll(file, WithTail("<SysSet><Setting AutoRun=\"0\" IsColse=\"1\" IsShow=\"0\" UpdateType=\"2\" "
                                "NewsUrl=\"http://n/1\" AdTime=\"20200101\" NewsTime=\"20200102\"/></SysSet>",
                                tail));
        AppSettings first;
        first.Load();
        EXPECT_EQ(first.IsColse, "1");
        first.SaveAdTime("20260101");

        AppSettings second;
        second.Load();
        EXPECT_FALSE(fs::exists(file.string() + ".bad")) << ReadAll(file);
        EXPECT_EQ(second.AutoRun, "0");
        EXPECT_EQ(second.IsColse, "1");
        EXPECT_EQ(second.IsShow, "0");
        EXPECT_EQ(second.UpdateType, "2");
        EXPECT_EQ(second.NewsUrl, "http://n/1");
        EXPECT_EQ(second.AdTime, "20260101");
        EXPECT_EQ(second.NewsTime, "20200102");
        second.SaveNewsTime("20260102");

        AppSettings third;
        third.Load();
        EXPECT_FALSE(fs::exists(file.string() + ".bad")) << ReadAll(file);
        EXPECT_EQ(third.AdTime, "20260101");
        EXPECT_EQ(third.NewsTime, "20260102");
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    }
}

TEST_F(XmlFileTest, BytesThatWouldNotReadBackAreNeverWritten) {
    const fs::path file = Folder() / "UserGame.xml";
    const std::string old = "<UserGame><Game name=\"a\" path=\"/x\"/></UserGame>";
    WriteAll(file, old);
    // Text after the root prints last, where the reader refuses it.
    auto document = NewXmlDocument();
    document->InsertEndChild(document->NewElement("UserGame"));
    document->InsertEndChild(document->NewText("x"));
    EXPECT_FALSE(SaveXmlFile(*document, file));
    EXPECT_EQ(ReadAll(file), old);
    // Without it the same document is written.
    document->DeleteNode(document->LastChild());
    EXPECT_TRUE(SaveXmlFile(*document, file));
    std::string error;
    EXPECT_NE(LoadXmlFile(file, &error), nullptr) << error;
}

TEST_F(XmlFileTest, LineEndsAndTabsInValuesSurviveASave) {
    const fs::path file = Folder() / "config.xml";
    WriteAll(file, "<SysSet><Setting NewsUrl=\"a&#13;b&#13;&#10;c&#10;d&#9;e\tf\"/></SysSet>");
    AppSettings first;
    first.Load();
    ASSERT_EQ(first.NewsUrl, "a\rb\r\nc\nd\te\tf");
    first.SaveAdTime("20260101");
    first.SaveNewsTime("20260102");
    AppSettings second;
    second.Load();
    EXPECT_EQ(second.NewsUrl, first.NewsUrl);
    EXPECT_EQ(second.NewsTime, "20260102");
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
}

namespace {

// A launcher file as written by hand or by another program: what comes before
// and after the launcher's own document, and whether a load leaves any of it
// out.
struct Wrapping {
    const char* what;
    std::string before;
    std::string after;
    bool leftOut;
};
const Wrapping kWrappings[] = {
    {"a clean file", "", "", false},
    {"a comment after the root", "", "<!-- kept by hand -->", false},
    {"trailing white space", "", "\n \t\r\n", false},
    {"a comment before the root", "<!-- note -->\n", "", false},
    {"an element before the root", "<Other/>", "", true},
    {"an element after the root", "", "<Game name=\"z\" path=\"/z\"/>", true},
    {"a second root", "", "<Root><Game name=\"z\" path=\"/z\"/></Root>", true},
    {"text then a stray end tag", "", "x</Root>", true},
    {"a stray end tag, then a comment", "", "</Root><!-- after the end tag -->", true},
    {"a NUL byte, then an element", "", std::string("\0<Game name=\"z\"/>", 17), true},
};

// The file's own text with the wrapping around its root; "Root" in the
// wrapping names that root.
std::string Wrapped(const std::string& xml, const Wrapping& w) {
    const std::string root = xml.substr(1, xml.find_first_of(" >/") - 1);
    auto named = [&](std::string text) {
        for (std::size_t at; (at = text.find("Root")) != std::string::npos;)
            text.replace(at, 4, root);
        return text;
    };
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n" + named(w.before) + xml +
           named(w.after);
}

struct LauncherFile {
    const char* name;
    std::string xml;
    // Loads the file from the data folder and saves a change to it, the n-th.
    std::function<void(int n)> loadAndSave;
};

std::vector<LauncherFile> LauncherFiles() {
    return {
        {"UserGame.xml", "<UserGame><Game name=\"a\" path=\"/x\"/></UserGame>",
         [](int n) {
             GameStore store;
             store.Load();
             EXPECT_TRUE(store.AddUserGame({"g" + std::to_string(n), "/g", "", 0, 0}));
         }},
        {"config.xml", "<SysSet><Setting AutoRun=\"0\" IsColse=\"1\" NewsTime=\"20200102\"/></SysSet>",
         [](int n) {
             AppSettings settings;
             settings.Load();
             settings.SaveAdTime("2026010" + std::to_string(n));
         }},
    };
}

} // namespace

TEST_F(XmlFileTest, WhatALoadLeavesOutIsKeptInACopyThatLaterSavesKeep) {
    for (const LauncherFile& f : LauncherFiles()) {
        const fs::path file = Folder() / f.name;
        const fs::path copy = file.string() + ".bak";
        for (const Wrapping& w : kWrappings) {
            SCOPED_TRACE(std::string(f.name) + ", " + w.what);
            for (const char* old : {".bak", ".bak.1", ".bad"})
                fs::remove(file.string() + old);
            const std::string original = Wrapped(f.xml, w);
            WriteAll(file, original);
            f.loadAndSave(1);
            ASSERT_NE(ReadAll(file), original);
            EXPECT_EQ(fs::exists(copy), w.leftOut);
            if (!w.leftOut) continue;
            EXPECT_EQ(ReadAll(copy), original);
            // The saved file loses nothing more, and makes no other copy.
            f.loadAndSave(2);
            f.loadAndSave(3);
            EXPECT_EQ(ReadAll(copy), original);
            EXPECT_FALSE(fs::exists(file.string() + ".bak.1"));
            // The same file again is kept once; another one goes beside the
            // first copy, which stays.
            WriteAll(file, original);
            f.loadAndSave(4);
            EXPECT_FALSE(fs::exists(file.string() + ".bak.1"));
            const std::string later = original + "<Later/>";
            WriteAll(file, later);
            f.loadAndSave(5);
            EXPECT_EQ(ReadAll(copy), original);
            EXPECT_EQ(ReadAll(file.string() + ".bak.1"), later);
        }
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    }
}

TEST_F(XmlFileTest, AFileReadInPartThatCanGetNoCopyIsReadButNeverReplaced) {
    // Every copy's name is taken by another file.
    auto takeEveryCopy = [](const fs::path& file) {
        for (int n = 0; n < kXmlFileCopies; ++n)
            WriteAll(XmlFileCopyPath(file, n), "another file " + std::to_string(n));
    };
    const fs::path games = Folder() / "UserGame.xml";
    const std::string gamesText = "<UserGame><Game name=\"a\" path=\"/x\"/></UserGame><Game name=\"b\"/>";
    WriteAll(games, gamesText);
    takeEveryCopy(games);
    GameStore store;
    store.Load();
    ASSERT_EQ(Records(store), (std::vector<std::string>{"a=/x"}));
    EXPECT_FALSE(store.AddUserGame({"c", "/w", "", 0, 0}));
    EXPECT_FALSE(store.RemoveUserGame("a"));
    EXPECT_EQ(ReadAll(games), gamesText);
    EXPECT_EQ(Records(store), (std::vector<std::string>{"a=/x"}));

    const fs::path config = Folder() / "config.xml";
    const std::string configText = "<SysSet><Setting IsColse=\"1\"/></SysSet></SysSet><!-- mine -->";
    WriteAll(config, configText);
    takeEveryCopy(config);
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.IsColse, "1");
    settings.SaveAdTime("20260101");
    EXPECT_EQ(settings.AdTime, "20260101");
    EXPECT_EQ(ReadAll(config), configText);
    EXPECT_FALSE(fs::exists(config.string() + ".bad"));
    EXPECT_EQ(ReadAll(XmlFileCopyPath(config, 0)), "another file 0");
    // Each refused save was told.
    EXPECT_EQ(boxes.shown.size(), 3u);
}
