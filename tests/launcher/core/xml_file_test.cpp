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
