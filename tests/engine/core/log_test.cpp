#include "engine_fixture.h"

#include <fstream>
#include <sstream>
#include <string>

using namespace enginetest;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string NativeAppFolder() {
    std::string p = GetAppFolder();
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

class TextInputTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetAppName("TextInputTest");
        SetWindowed(1);
        ASSERT_TRUE(CreateMainWindow());
        InitTextInput();
        ASSERT_TRUE(IsTextInputOn());
    }
    static std::string Text() {
        char buffer[300] = {};
        ReadTextInput(buffer, 299);
        return buffer;
    }
    static void Type(const std::string& bytes) {
        for (unsigned char c : bytes)
            AddTextInputChar(c);
    }
};

} // namespace

TEST_F(TextInputTest, BackspaceRemovesWholeCharacters) {
    const std::string a = "a", aa = "\x82\xA0"; // "あ"
    struct Case {
        std::vector<std::string> typed; // "\b" is a backspace
        std::string text;
    } cases[] = {
        {{a, aa, "\b"}, a}, {{a, aa, "\b", "\b"}, ""},      {{aa, a, "\b"}, aa}, {{aa, "\b"}, ""},
        {{"\b"}, ""},       {{a, "\r", "\x1b", "b"}, "ab"}, // Enter and Esc are ignored
    };
    for (const auto& c : cases) {
        ClearTextInput();
        for (const auto& t : c.typed)
            Type(t);
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(TextInputTest, TheTextHoldsAtMost256Bytes) {
    ClearTextInput();
    for (int i = 0; i < 300; ++i)
        AddTextInputChar('a' + i % 26);
    std::string text = Text();
    EXPECT_EQ(text.size(), 256u);
    EXPECT_EQ(text.substr(0, 3), "abc");
    AddTextInputChar(8);
    EXPECT_EQ(Text().size(), 255u);
    AddTextInputChar('z');
    EXPECT_EQ(Text().size(), 256u);
}

TEST_F(TextInputTest, TypedCharactersArriveThroughTheWindow) {
    ClearTextInput();
    HWND h = GetWindowHandle();
    for (unsigned char c : std::string("x\x82\xA0"))
        PostMessageA(h, WM_CHAR, c, 0);
    PumpMessages();
    EXPECT_EQ(Text(), "x\x82\xA0");
}

TEST_F(TextInputTest, NothingHappensWhileTextInputIsOff) {
    Type("ab");
    ReleaseTextInput();
    EXPECT_FALSE(IsTextInputOn());
    AddTextInputChar('c');
    char buffer[8] = {};
    EXPECT_EQ(ReadTextInput(buffer, 8), 0);
    EXPECT_EQ(ReadTextInput(buffer, 0), 0);
}

TEST_F(EngineTest, LogFileIsReplacedAtEveryStartAndWrittenLineByLine) {
    EnterAppFolder();
    std::string path = NativeAppFolder() + "/zelk_log_test.log";
    std::ofstream(path) << "old run\n";
    EXPECT_TRUE(SetLogFile("zelk_log_test.log"));
    EXPECT_EQ(ReadFile(path), "");
    LogPrintf("\n============================================== Initialize %s\n", "Test");
    LogPrintf("  ■ %d\n", 42);
    EXPECT_EQ(ReadFile(path), "\n============================================== Initialize Test\n  ■ 42\n");
    LogSystemInfo();
    std::string log = ReadFile(path);
    EXPECT_NE(log.find("SystemInfomarion"), std::string::npos);
    EXPECT_NE(log.find("  ■ Directory  : " + std::string(GetAppFolder())), std::string::npos);
    EXPECT_NE(log.find("  ■ RAM        : Total "), std::string::npos);
    EXPECT_NE(log.find("  ■ OS         : Linux"), std::string::npos);
    EXPECT_NE(log.find("  ■ Boot Mode  : Normal Boot"), std::string::npos);
    EXPECT_NE(log.find("  ■ DriveInfo"), std::string::npos);
    std::remove(path.c_str());
}

TEST_F(EngineTest, AnEmptyLogNameWritesNothing) {
    EnterAppFolder();
    EXPECT_FALSE(SetLogFile(""));
    std::string p = GetLogPath();
    EXPECT_EQ(p.back(), '\\');
    LogPrintf("nothing\n"); // the folder itself cannot be opened as a file
    // And an overlong name is cut instead of overrunning the path.
    std::string longName(400, 'x');
    SetLogFile(longName.c_str());
    EXPECT_EQ(std::string(GetLogPath()).size(), 255u);
}

TEST_F(EngineTest, AppFolderIsTheProgramsFolder) {
    EnterAppFolder();
    std::string folder = GetAppFolder();
    EXPECT_EQ(folder.find('/'), std::string::npos);
    EXPECT_NE(folder.back(), '\\');
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(NativeAppFolder(), cwd);
}

TEST_F(EngineTest, SettingsAndTheirLimits) {
    EXPECT_STREQ(GetAppName(), "Zelk");
    EXPECT_EQ(SetAppName("Korvel"), 7);
    std::string longName(300, 'n');
    EXPECT_EQ(SetAppName(longName.c_str()), 256);
    EXPECT_EQ(std::string(GetAppName()).size(), 255u);
    int w = 0;
    GetScreenSize(&w, nullptr);
    EXPECT_EQ(w, 640);
    SetInitFlags(INIT_THREAD_MODE);
    EXPECT_TRUE(IsThreadMode());
    EXPECT_EQ(GetInitFlags(), INIT_THREAD_MODE | INIT_GRAPHICS);
}

TEST(SjisHelpers, LeadBytesAndCharacterCodes) {
    struct Case {
        int byte;
        bool lead;
    } cases[] = {{0x80, false}, {0x81, true}, {0x9F, true},  {0xA0, false}, {0xDF, false},
                 {0xE0, true},  {0xFE, true}, {0xFF, false}, {0x181, true}, {0x41, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsLeadByte(c.byte), c.lead) << c.byte;
    int16_t code = 0;
    EXPECT_EQ(ReadCharCode("\x82\xA0", &code), 2);
    EXPECT_EQ(static_cast<uint16_t>(code), 0x82A0);
    EXPECT_EQ(ReadCharCode("A", &code), 1);
    EXPECT_EQ(code, 'A');
    EXPECT_EQ(ReadCharCode("\xB1", &code), 1); // half-width katakana
    EXPECT_EQ(code, 0xB1);
    EXPECT_EQ(GetCharCode("\x81\x60"), 0x8160);
    unsigned total = 0, available = 0;
    GetPhysicalMemory(&total, &available);
    EXPECT_GT(total, 0u);
    GetPhysicalMemory(nullptr, nullptr);
}
