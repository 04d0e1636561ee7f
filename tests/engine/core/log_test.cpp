#include "engine_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
    // An overlong name is kept whole, never cut into the name of another
    // file: no file of that name can be made, so nothing is written.
    std::string longName(400, 'x');
    EXPECT_FALSE(SetLogFile(longName.c_str()));
    EXPECT_EQ(std::string(GetLogPath()), std::string(GetAppFolder()) + "\\" + longName);
    LogPrintf("nothing\n");
}

// A log path longer than 255 bytes (a long program folder, or a name with
// folders) names the file itself, not the file or folder its first 255 bytes
// would name.
TEST_F(EngineTest, ALongLogPathIsWrittenWhole) {
    EnterAppFolder();
    const std::string top = "zelk_long_log_" + std::to_string(::getpid());
    for (std::size_t length : {255u, 256u, 300u, 600u}) {
        SCOPED_TRACE("a path of " + std::to_string(length) + " bytes");
        // Folders of 100 bytes under the top folder, then a file name that
        // brings the whole path (folder, "\", name) to the length.
        std::string name = top;
        while (std::strlen(GetAppFolder()) + 1 + name.size() + 1 + 150 < length)
            name += "\\" + std::string(100, 'd');
        const std::size_t fileLength = length - std::strlen(GetAppFolder()) - 1 - name.size() - 1;
        ASSERT_GE(fileLength, 5u);
        name += "\\" + std::string(fileLength - 4, 'l') + ".log";
        std::string native = name;
        std::replace(native.begin(), native.end(), '\\', '/');
        const std::string path = NativeAppFolder() + "/" + native;
        ASSERT_EQ(path.size(), length);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "old run\n";

        EXPECT_TRUE(SetLogFile(name.c_str()));
        EXPECT_EQ(std::string(GetLogPath()).size(), length);
        LogPrintf("  ■ %d\n", 42);
        EXPECT_EQ(ReadFile(path), "  ■ 42\n");
        // Nothing else was made beside the top folder's chain.
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(NativeAppFolder() + "/" + top))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1u);
        SetLogFile("");
        std::filesystem::remove_all(NativeAppFolder() + "/" + top);
    }
}

// The log stays open between lines: a new SetLogFile, of the same name or
// another, and the engine's reset must each leave the old file behind.
TEST_F(EngineTest, EachLogFileGetsOnlyTheLinesWrittenWhileItIsSet) {
    EnterAppFolder();
    const std::string a = "zelk_log_a_" + std::to_string(::getpid()) + ".log";
    const std::string b = "zelk_log_b_" + std::to_string(::getpid()) + ".log";
    const auto path = [](const std::string& name) { return NativeAppFolder() + "/" + name; };
    struct Case {
        const char* what;
        std::string second; // the name set after the first line; empty: the engine is reset
        std::string firstFile, secondFile;
    } cases[] = {
        {"another name", b, "one\n", "two\n"},
        {"the same name again", a, "two\n", "two\n"},
        {"reset", "", "one\n", ""},
    };
    for (const Case& c : cases) {
        SetLogFile(a.c_str());
        LogPrintf("one\n");
        EXPECT_EQ(ReadFile(path(a)), "one\n") << c.what; // there before the call returns
        if (c.second.empty())
            ResetLogState();
        else
            SetLogFile(c.second.c_str());
        LogPrintf("two\n");
        EXPECT_EQ(ReadFile(path(a)), c.firstFile) << c.what;
        if (!c.second.empty()) {
            EXPECT_EQ(ReadFile(path(c.second)), c.secondFile) << c.what;
        }
        SetLogFile("");
        std::remove(path(a).c_str());
        std::remove(path(b).c_str());
    }
}

namespace {

// What a path names: a regular file's text, or what else is there.
std::string Entry(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "(none)";
    if (S_ISLNK(st.st_mode)) return "(link)";
    if (S_ISFIFO(st.st_mode)) return "(fifo)";
    return ReadFile(path);
}

// One LogPrintf on a thread of its own, so that a call stuck in the file
// system fails the test instead of hanging it. The bound is only there to end
// the test; a stuck call is let go by opening the FIFO it waits for, and that
// reader stays open, as writing to a FIFO with none would end the program.
class LogCall {
public:
    explicit LogCall(std::string path) : m_path(std::move(path)) {}
    ~LogCall() {
        if (m_reader >= 0) ::close(m_reader);
    }
    bool Write(const char* line) {
        std::promise<void> done;
        std::future<void> returned = done.get_future();
        std::thread call([&] {
            LogPrintf("%s", line);
            done.set_value();
        });
        const bool inTime = returned.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!inTime && m_reader < 0) m_reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        call.join();
        return inTime;
    }

private:
    std::string m_path;
    int m_reader = -1;
};

} // namespace

// The log is kept open between lines, but the lines go to the file its path
// names when they are written, as if it were opened for each line. Only a
// regular file there is written to: not what a link there points to, and not
// a FIFO, which would hold the call (and every thread that logs) until
// something reads it.
TEST_F(EngineTest, ALogFileTakenAwayWhileTheEngineRunsIsMadeAgain) {
    EnterAppFolder();
    const std::string name = "zelk_log_gone_" + std::to_string(::getpid()) + ".log";
    const std::string path = NativeAppFolder() + "/" + name, aside = path + ".old";
    struct Case {
        const char* what;
        std::function<void()> takeAway;
        std::string atPath, aside; // what the two paths name after the second line
        std::string atPathAfterThird;
    } cases[] = {
        {"deleted", [&] { std::remove(path.c_str()); }, "two\n", "(none)", "two\nthree\n"},
        {"moved away", [&] { std::rename(path.c_str(), aside.c_str()); }, "two\n", "one\n", "two\nthree\n"},
        {"replaced",
         [&] {
             std::ofstream(aside) << "other\n";
             std::rename(aside.c_str(), path.c_str());
         },
         "other\ntwo\n", "(none)", "other\ntwo\nthree\n"},
        {"replaced by a link to another file",
         [&] {
             std::ofstream(aside) << "other\n";
             std::remove(path.c_str());
             ASSERT_EQ(::symlink(aside.c_str(), path.c_str()), 0);
         },
         "(link)", "other\n", "(link)"},
        {"replaced by a link to nothing",
         [&] {
             std::remove(path.c_str());
             ASSERT_EQ(::symlink(aside.c_str(), path.c_str()), 0);
         },
         "(link)", "(none)", "(link)"},
        {"replaced by a FIFO nobody reads",
         [&] {
             std::remove(path.c_str());
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         "(fifo)", "(none)", "(fifo)"},
    };
    for (const Case& c : cases) {
        SetLogFile(name.c_str());
        LogCall log(path);
        EXPECT_TRUE(log.Write("one\n")) << c.what;
        c.takeAway();
        EXPECT_TRUE(log.Write("two\n")) << c.what << ": the call did not return";
        EXPECT_EQ(Entry(path), c.atPath) << c.what;
        EXPECT_EQ(Entry(aside), c.aside) << c.what;
        EXPECT_TRUE(log.Write("three\n")) << c.what << ": the call did not return";
        EXPECT_EQ(Entry(path), c.atPathAfterThird) << c.what; // a new file is kept
        EXPECT_EQ(Entry(aside), c.aside) << c.what;
        SetLogFile("");
        std::remove(path.c_str());
        std::remove(aside.c_str());
    }
}

TEST_F(EngineTest, LinesFromManyThreadsStayWholeAndNoneIsLost) {
    EnterAppFolder();
    const std::string name = "zelk_log_threads_" + std::to_string(::getpid()) + ".log";
    SetLogFile(name.c_str());
    constexpr int kThreads = 6, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogPrintf("thread %d line %d %s\n", t, i,
                          std::string(static_cast<std::size_t>(i % 50), 'x').c_str());
        });
    for (std::thread& t : threads)
        t.join();
    std::istringstream log(ReadFile(NativeAppFolder() + "/" + name));
    std::set<std::string> seen;
    std::vector<int> next(kThreads, 0);
    for (std::string line; std::getline(log, line);) {
        int t = -1, i = -1;
        char tail[64] = {};
        ASSERT_GE(std::sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, tail), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                            std::string(static_cast<std::size_t>(i % 50), 'x'));
        EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++) << "each thread's lines in its own order";
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
    SetLogFile("");
    std::remove((NativeAppFolder() + "/" + name).c_str());
}

TEST_F(EngineTest, TheLogIsCompleteWhenTheProgramEndsWithoutClosingIt) {
    EnterAppFolder();
    const std::string name = "zelk_log_exit_" + std::to_string(::getpid()) + ".log";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetLogFile(name.c_str());
        LogPrintf("first\n");
        LogPrintf("last %d\n", 2);
        _exit(0); // no clean-up, no stdio flush
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(ReadFile(NativeAppFolder() + "/" + name), "first\nlast 2\n");
    std::remove((NativeAppFolder() + "/" + name).c_str());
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
