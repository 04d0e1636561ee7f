#include "launcher/core/autorun.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/message_box.h"
#include "launcher/core/xml_file.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/ui/game_menu.h"
#include "launcher/ui/game_page.h"
#include "launcher/ui/main_frame.h"
#include "launcher/ui/menu_wnd.h"
#include "launcher/ui/system_set.h"
#include "tests/launcher/core/test_support.h"
#include "tests/launcher/ui/headless_loop.h"
#include "uilib/ui_headless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <span>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace UiLib;

namespace {

void Script(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    WriteAll(file, "#!/bin/sh\n" + body);
    ::chmod(file.c_str(), 0755);
}

struct MainWindow : testing::Test {
    TempEnv env;
    RecordingBoxes boxes;
    CHeadlessBackend backend;
    std::span<const unsigned char> skin = LoadSkinArchive();
    std::unique_ptr<MainFrame> frame;
    std::vector<std::int32_t> guideRequests;
    std::mutex guideLock;

    fs::path Games() const { return env.root / "games"; }
    fs::path Entries() const { return env.SystemData() / "QV_Tavolan" / "uninstall"; }

    void Installed(const std::string& name, int id) {
        const fs::path folder = Games() / name;
        Script(folder / "run.sh", "pwd > \"$0.ran\"\n");
        Script(folder / "uninstall.sh", "exit 0\n");
        fs::create_directories(Entries());
        WriteAll(Entries() / ("ZERoru_" + name),
                 "[Uninstall]\nDisplayName=" + name + "\nGamePath=" + (folder / "run.sh").string() +
                     "\nUninstallString=" + (folder / "uninstall.sh").string() +
                     "\nDisplayID=" + std::to_string(id) + "\n");
        ::chmod((Entries() / ("ZERoru_" + name)).c_str(), 0644);
    }

    void SetUp() override {
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
        SetBackend(&backend);
        SetMessageBoxPresenter(&boxes);
        Installed("alpha", 11);
        Installed("beta", 37);
        Installed("gamma", 0);
    }
    // Every window gone, the main window's among them.
    void CloseWindows() {
        if (frame) frame->WaitForGuideRequests();
        backend.ProcessPending();
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        backend.ProcessPending();
        frame.reset();
        g_mainFrame = nullptr;
    }
    void TearDown() override {
        CloseWindows();
        SetMessageBoxPresenter(nullptr);
        SetFolderOpener(nullptr);
        SetExeChooser(nullptr);
        SetBackend(nullptr);
        CPaintManagerUI::ClearResourceZip();
    }

    void Open(const std::string& isColse = "0") {
        frame = std::make_unique<MainFrame>();
        g_mainFrame = frame.get();
        frame->disableWorkers = true;
        frame->settings.SaveOptions(frame->settings.AutoRun, isColse, frame->settings.IsShow,
                                    frame->settings.UpdateType);
        frame->SetGuideFetcher([this](std::int32_t id) {
            std::lock_guard lock(guideLock);
            guideRequests.push_back(id);
            return "#success#https://guide.example/" + std::to_string(id) + "#";
        });
        ASSERT_TRUE(frame->Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0, 0, 0, 970, 660));
        UiLib::ShowWindow(frame->GetHWND(), SW_SHOWNORMAL);
        frame->GetPaintManager().UpdateLayout();
        Settle();
    }
    void Settle() {
        frame->WaitForGuideRequests();
        backend.ProcessPending();
    }

    CContainerUI* ButtonLayout() { return dynamic_cast<CContainerUI*>(frame->FindControl("gamebtnlayout")); }
    std::vector<std::string> Column() {
        std::vector<std::string> texts;
        CContainerUI* layout = ButtonLayout();
        for (int i = 0; i < layout->GetCount(); ++i) {
            CControlUI* c = layout->GetItemAt(i);
            texts.push_back(c->GetName() == "gamebtn" ? c->GetText()
                            : c->GetName().empty()    ? "-"
                                                      : c->GetName());
        }
        return texts;
    }
    COptionUI* Button(const std::string& text) {
        CContainerUI* layout = ButtonLayout();
        for (int i = 0; i < layout->GetCount(); ++i)
            if (layout->GetItemAt(i)->GetName() == "gamebtn" && layout->GetItemAt(i)->GetText() == text)
                return dynamic_cast<COptionUI*>(layout->GetItemAt(i));
        return nullptr;
    }
    std::string GuidePage() {
        auto* browser = dynamic_cast<CWebBrowserUI*>(
            frame->gamePage->FindControl([](CControlUI* c) { return c->GetName() == "ie7"; }));
        if (!browser || !browser->GetWebBrowser()) return {};
        return browser->GetWebBrowser()->GetUrl();
    }
    static HWND FindWindowOf(const char* className) {
        for (HWND h : EnumWindows())
            if (GetWindowClassName(h) == className) return h;
        return nullptr;
    }
    static void ClickControl(HWND h, const char* name) {
        CControlUI* c = GetWindowManager(h)->FindControl(name);
        ASSERT_NE(c, nullptr) << name;
        RECT rc = c->GetPos();
        LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        DispatchInput(h, WM_MOUSEMOVE, 0, at);
        DispatchInput(h, WM_LBUTTONDOWN, 0, at);
        DispatchInput(h, WM_LBUTTONUP, 0, at);
    }
    bool RunUntil(const std::function<bool()>& done) { return RunUiUntil(backend, done); }
    // A game added as the add dialog adds one: stored, then the buttons
    // brought in line with the list.
    void AddGame(const GameInfo& game) {
        ASSERT_TRUE(frame->games.AddUserGame(game)) << game.name;
        frame->SyncUserGameButtons();
    }
    // Opens the menu of the game of `button` as a right click on the button
    // does; null when none opened.
    HWND OpenGameMenu(COptionUI* button) {
        if (!button) return nullptr;
        frame->GetPaintManager().UpdateLayout(); // as the paint before the click
        const RECT rc = button->GetPos();
        POINT at{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        if (frame->GetPaintManager().FindControl(at) != button) return nullptr; // not where a click reaches
        const LPARAM client = MAKELPARAM(at.x, at.y);
        ClientToScreen(frame->GetHWND(), at);
        backend.SetCursorPos(at);
        DispatchInput(frame->GetHWND(), WM_RBUTTONDOWN, 0, client);
        DispatchInput(frame->GetHWND(), WM_RBUTTONUP, 0, client);
        return FindWindowOf("MenuWnd");
    }
    // Chooses `item` in the menu of the game of `button`; when `third` is
    // given, the menu's third item must read so.
    void ChooseInGameMenu(COptionUI* button, const char* item, const char* third = nullptr) {
        HWND menu = OpenGameMenu(button);
        ASSERT_NE(menu, nullptr) << item;
        if (third) {
            EXPECT_EQ(GetWindowManager(menu)->FindControl("deletegame")->GetText(), third);
        }
        ClickControl(menu, item);
        backend.ProcessPending();
    }
};

} // namespace

TEST_F(MainWindow, GameColumnFollowsTheStoreAndHandAddedGamesGoLast) {
    Open();
    std::vector<std::string> expected{"-"};
    for (const GameInfo& g : frame->games.Games())
        expected.push_back(g.name);
    expected.insert(expected.end(), {"moregame", "-"});
    ASSERT_EQ(frame->games.Games().size(), 3u);
    EXPECT_EQ(Column(), expected);

    ASSERT_NO_FATAL_FAILURE(AddGame({"delta", "/opt/delta/delta", "ignored", 0, 0}));
    expected.insert(expected.end() - 2, "delta");
    EXPECT_EQ(Column(), expected);

    // The button's data is its path; the uninstall command and where the game
    // came from are kept beside it.
    const fs::path beta = Games() / "beta";
    EXPECT_EQ(Button("beta")->GetUserData(), (beta / "run.sh").string());
    const auto installed = frame->GameOfKey(frame->KeyOfButton(Button("beta")));
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->path, (beta / "run.sh").string());
    EXPECT_EQ(installed->uninstall, (beta / "uninstall.sh").string());
    EXPECT_FALSE(installed->addedByHand);
    EXPECT_EQ(Button("beta")->GetTag(), 37u);
    EXPECT_EQ(Button("delta")->GetUserData(), "/opt/delta/delta");
    const auto byHand = frame->GameOfKey(frame->KeyOfButton(Button("delta")));
    ASSERT_TRUE(byHand);
    EXPECT_EQ(byHand->uninstall, ""); // whatever the added record held
    EXPECT_TRUE(byHand->addedByHand);
    EXPECT_FALSE(frame->GameOfKey(0));
    EXPECT_EQ(frame->versionText->GetText(), "版本: 1.0.0.0");
    EXPECT_EQ(frame->gamePage->GetClass(), "MyGameWndUI"); // the page, not the option of the same name
}

TEST_F(MainWindow, SelectingAGameShowsItAndRequestsItsGuide) {
    Open();
    EXPECT_EQ(guideRequests, std::vector<std::int32_t>{0}); // the start-up page
    EXPECT_EQ(GuidePage(), "https://guide.example/0");
    CControlUI* start = frame->FindControl("startgame");
    EXPECT_FALSE(start->IsEnabled());

    Button("beta")->Selected(true);
    Settle();
    EXPECT_TRUE(start->IsEnabled());
    EXPECT_EQ(frame->FindControl("gamename")->GetText(), "beta");
    EXPECT_EQ(start->GetUserData(), (Games() / "beta" / "run.sh").string());
    EXPECT_EQ(guideRequests.back(), 37);
    EXPECT_EQ(GuidePage(), "https://guide.example/37");

    // Removing the selected game clears the selection display.
    frame->RemoveGameButton(Button("beta"));
    EXPECT_EQ(Button("beta"), nullptr);
    EXPECT_FALSE(start->IsEnabled());
    EXPECT_EQ(frame->FindControl("gamename")->GetText(), "");
}

TEST_F(MainWindow, StaleGuideRepliesAreDropped) {
    Open();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    frame->SetGuideFetcher([gate](std::int32_t id) {
        if (id == 11) gate.wait(); // the first request answers late
        return "#success#https://guide.example/" + std::to_string(id) + "#";
    });
    Button("alpha")->Selected(true);
    Button("beta")->Selected(true);
    RunUntil([&] { return GuidePage() == "https://guide.example/37"; });
    release.set_value();
    Settle();
    EXPECT_EQ(GuidePage(), "https://guide.example/37");
}

TEST_F(MainWindow, StartGameRunsTheProgramInItsFolder) {
    Open();
    const fs::path program = Games() / "alpha" / "run.sh";
    CMyGameMenuUI::StartGame({program.string(), {}});
    const fs::path marker = program.string() + ".ran";
    ASSERT_TRUE(RunUntil([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
    EXPECT_EQ(ReadAll(marker), (Games() / "alpha").string() + "\n");

    // The start button does the same for the selected game.
    fs::remove(marker);
    Button("alpha")->Selected(true);
    Settle();
    ClickControl(frame->GetHWND(), "startgame");
    EXPECT_TRUE(RunUntil([&] { return fs::exists(marker); }));

    CMyGameMenuUI::StartGame({(Games() / "nothere").string(), {}});
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"找不到文件."});
}

TEST_F(MainWindow, OpenFolderUsesTheOpenerAndReportsRefusal) {
    Open();
    std::vector<std::string> opened;
    bool accept = true;
    SetFolderOpener([&](const std::string& folder) {
        opened.push_back(folder);
        return accept;
    });
    CMyGameMenuUI::OpenGameFolder({"/opt/some game/bin/game", {}});
    EXPECT_EQ(opened, std::vector<std::string>{"/opt/some game/bin"});
    EXPECT_TRUE(boxes.shown.empty());
    accept = false;
    CMyGameMenuUI::OpenGameFolder({"/opt/gone/game", {}});
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"找不到文件."});
}

TEST_F(MainWindow, UninstallIsWatchedUntilItAndItsChildrenAreGone) {
    Open();
    const fs::path folder = Games() / "gamma";
    const fs::path gate = env.root / "gate";
    // The uninstaller hands the work to a child and exits at once; the child
    // waits for the test's signal, then removes the game and the uninstaller.
    Script(folder / "uninstall.sh", "( while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done; rm -f '" +
                                        (folder / "run.sh").string() + "' \"$0\" ) &\nexit 0\n");
    const int key = frame->KeyOfButton(Button("gamma"));
    CMyGameMenuUI::DeleteGame(key, *frame->GameOfKey(key));
    // The uninstaller itself is gone by now, the child is not: the button stays.
    for (int i = 0; i < 20; ++i) {
        backend.WaitForTask(10);
        backend.ProcessPending();
    }
    EXPECT_NE(Button("gamma"), nullptr);
    WriteAll(gate, "");
    EXPECT_TRUE(RunUntil([&] { return Button("gamma") == nullptr; }));
    EXPECT_EQ(frame->ButtonOfKey(key), nullptr);
}

TEST_F(MainWindow, UninstallThatLeavesTheGameKeepsTheButton) {
    Open();
    const int key = frame->KeyOfButton(Button("alpha"));
    CMyGameMenuUI::DeleteGame(key, *frame->GameOfKey(key)); // "exit 0", nothing removed
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    backend.ProcessPending();
    EXPECT_NE(Button("alpha"), nullptr);

    // An uninstaller that cannot be run, and one that is not there.
    const fs::path plain = Games() / "beta" / "uninstall.sh";
    ::chmod(plain.c_str(), 0644);
    const int beta = frame->KeyOfButton(Button("beta"));
    CMyGameMenuUI::DeleteGame(beta, *frame->GameOfKey(beta));
    CMyGameMenuUI::DeleteGame(0, {"/x", "/no/such/uninstaller"});
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"启动卸载失败.", "找不到文件."}));
}

TEST_F(MainWindow, DeletingAHandAddedGameForgetsItAtOnce) {
    Open();
    ASSERT_NO_FATAL_FAILURE(AddGame({"delta", "/opt/delta/delta", "", 0, 0}));
    const fs::path userFile = env.DataHome() / "QV_Tavolan" / "UserGame.xml";
    ASSERT_NE(ReadAll(userFile).find("delta"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(ChooseInGameMenu(Button("delta"), "deletegame", "取消收藏"));
    EXPECT_EQ(Button("delta"), nullptr);
    EXPECT_EQ(ReadAll(userFile).find("delta"), std::string::npos);
    EXPECT_FALSE(frame->games.FindByName("delta"));
}

TEST_F(MainWindow, GamesThatCannotBeSavedKeepTheButtonsTrueToTheFile) {
    Open();
    ASSERT_NO_FATAL_FAILURE(AddGame({"delta", "/opt/delta/delta", "", 0, 0}));
    SetExeChooser([] { return std::string("/opt/blocks/tetris.EXE"); });
    ReadOnlyFolder readOnly(env.DataHome() / "QV_Tavolan");
    // The dialog says why and stays open; no button appears.
    backend.Post([] {
        HWND d = FindWindowOf("AddGameManualWnd");
        ClickControl(d, "browser");
        ClickControl(d, "ok");
        EXPECT_TRUE(IsWindow(d));
        ClickControl(d, "cancel");
    });
    EXPECT_EQ(RunModalDialog(new AddGameManualWnd, frame->GetHWND()), kDialogCancelled);
    EXPECT_EQ(Button("tetris"), nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseInGameMenu(Button("delta"), "deletegame"));
    EXPECT_NE(Button("delta"), nullptr);
    EXPECT_TRUE(frame->games.FindByName("delta"));
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"配置文件保存失败.", "配置文件保存失败."}));
}

TEST_F(MainWindow, GameMenuNamesTheThirdItemByKindOfGame) {
    Open();
    ASSERT_NO_FATAL_FAILURE(AddGame({"delta", "/opt/delta/delta", "", 0, 0}));
    struct Case {
        const char* game;
        const char* third;
    } cases[] = {{"alpha", "删除游戏"}, {"delta", "取消收藏"}};
    for (const Case& c : cases) {
        HWND h = OpenGameMenu(Button(c.game));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetWindowManager(h)->FindControl("deletegame")->GetText(), c.third) << c.game;
        DestroyWindow(h);
        backend.ProcessPending();
        EXPECT_TRUE(g_menuObserver.Empty());
    }
}

// Commas are ordinary in folder names: a game's path is kept whole whatever
// it holds, and whether a game was added by hand comes from where it was
// listed from (the game list file or the add dialog, or an installer's entry).
TEST_F(MainWindow, GamesWithCommasInTheirPathsStartAndGoWhole) {
    enum From { kUserFile, kAddDialog, kInstallerEntry };
    struct Case {
        const char* name;
        const char* path;
        const char* uninstall;
        From from;
        const char* third;
    } cases[] = {
        {"foobar", "Foo, Bar/run", "", kUserFile, "取消收藏"},
        {"abc", "a,b,c/run", "", kUserFile, "取消收藏"},
        {"cd", "c, d/run", "", kAddDialog, "取消收藏"},
        {"x", "x/run", "u", kInstallerEntry, "删除游戏"},
        {"xy", "x, y/run", "u, v/uninstall", kInstallerEntry, "删除游戏"},
        {"nouninstall", "n/run", "", kInstallerEntry, "删除游戏"}, // an installer that left no command
    };
    const fs::path g = env.root / "g";
    const fs::path started = env.root / "started";
    const fs::path userFile = env.DataHome() / "QV_Tavolan" / "UserGame.xml";
    // Each program notes the path it was started by; an uninstaller then
    // removes its game and itself, so that the watch lets the button go.
    auto startedPrograms = [&] {
        std::vector<std::string> lines;
        std::istringstream in(fs::exists(started) ? ReadAll(started) : std::string());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    const std::string note = "printf '%s\\n' \"$0\" >> '" + started.string() + "'\n";
    std::string userGames = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<UserGame>\n";
    for (const Case& c : cases) {
        Script(g / c.path, note);
        if (c.from == kUserFile)
            userGames += std::string("<Game name=\"") + c.name + "\" path=\"" + (g / c.path).string() +
                         "\" type=\"0\" id=\"0\" />\n";
        if (c.from != kInstallerEntry) continue;
        const std::string uninstall = *c.uninstall ? (g / c.uninstall).string() : std::string();
        if (!uninstall.empty()) Script(uninstall, note + "rm -f '" + (g / c.path).string() + "' \"$0\"\n");
        const fs::path entry = Entries() / (std::string("ZERoru_") + c.name);
        WriteAll(entry, std::string("[Uninstall]\nDisplayName=") + c.name + "\nGamePath=" +
                            (g / c.path).string() + "\nUninstallString=" + uninstall + "\nDisplayID=5\n");
        ::chmod(entry.c_str(), 0644);
    }
    fs::create_directories(userFile.parent_path());
    WriteAll(userFile, userGames + "</UserGame>\n");
    Open();
    for (const Case& c : cases) {
        if (c.from != kAddDialog) continue;
        const std::string path = (g / c.path).string();
        SetExeChooser([path] { return path; });
        backend.Post([name = std::string(c.name)] {
            HWND d = FindWindowOf("AddGameManualWnd");
            ClickControl(d, "browser");
            GetWindowManager(d)->FindControl("gamename")->SetText(name);
            ClickControl(d, "ok");
        });
        ASSERT_EQ(RunModalDialog(new AddGameManualWnd, frame->GetHWND()), kDialogDone);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (g / c.path).string();
        fs::remove(started);
        ASSERT_NE(Button(c.name), nullptr);
        auto startedOrRefused = [&](std::size_t count) {
            return RunUntil([&] { return startedPrograms().size() == count || !boxes.shown.empty(); });
        };
        // 运行 in the game's menu, then 开始游戏 on the page.
        ASSERT_NO_FATAL_FAILURE(ChooseInGameMenu(Button(c.name), "startgame"));
        EXPECT_TRUE(startedOrRefused(1));
        Button(c.name)->Selected(true);
        Settle();
        ClickControl(frame->GetHWND(), "startgame");
        EXPECT_TRUE(startedOrRefused(2));
        EXPECT_EQ(startedPrograms(), (std::vector<std::string>{path, path}));

        ASSERT_NO_FATAL_FAILURE(ChooseInGameMenu(Button(c.name), "deletegame", c.third));
        if (c.from == kInstallerEntry && !*c.uninstall) {
            // Nothing to run: the game stays, and the box says so.
            EXPECT_NE(Button(c.name), nullptr);
            EXPECT_EQ(boxes.shown, std::vector<std::string>{"找不到文件."});
            EXPECT_EQ(startedPrograms().size(), 2u);
            boxes.shown.clear();
        } else if (c.from == kInstallerEntry) {
            // Its own uninstaller ran, and the watch removed the button once
            // the game and the uninstaller were gone.
            EXPECT_TRUE(RunUntil([&] { return Button(c.name) == nullptr || !boxes.shown.empty(); }));
            EXPECT_EQ(startedPrograms(), (std::vector<std::string>{path, path, (g / c.uninstall).string()}));
        } else {
            // Forgotten at once, in the file and the list; nothing else ran.
            EXPECT_EQ(Button(c.name), nullptr);
            EXPECT_FALSE(frame->games.FindByName(c.name));
            EXPECT_EQ(ReadAll(userFile).find(std::string("name=\"") + c.name + "\""), std::string::npos);
            EXPECT_EQ(startedPrograms().size(), 2u);
        }
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
        boxes.shown.clear();
    }
    EXPECT_TRUE(g_menuObserver.Empty());
}

// 取消收藏 forgets the very game whose button was chosen, in the file and the
// list, also when other games show the same name; every game of the user's
// list or of the add dialog is one the user added, whatever its type says.
TEST_F(MainWindow, ForgettingAGameTakesTheChosenButtonsOwnGame) {
    struct Game {
        std::string name; // as written in the file, in any encoding
        int n;            // its program is g/<n>
        const char* type = "0";
    };
    const std::string dup = "dup", gbkName = "\uFFFD\uFFFD\uFFFD\uFFFD";
    const struct Row {
        const char* what;
        std::vector<Game> file;
        std::optional<Game> addedThisRun;
        std::string chosen; // the name on the chosen button
        int occurrence;     // which button of that name, in the column's order
        std::vector<int> kept;
    } rows[] = {
        {"two games of one name, the second chosen", {{dup, 1}, {dup, 2}}, {}, dup, 1, {1}},
        {"two games of one name, the first chosen", {{dup, 1}, {dup, 2}}, {}, dup, 0, {2}},
        // 象棋 and 军棋 in GBK both read as four replacement characters.
        {"two GBK names that read alike",
         {{"\xCF\xF3\xC6\xE5", 1}, {"\xBE\xFC\xC6\xE5", 2}},
         {},
         gbkName,
         1,
         {1}},
        {"a game added this run named as one of the file", {{dup, 1}}, Game{dup, 2}, dup, 1, {1}},
        {"a game of the file named as one added this run", {{dup, 1}}, Game{dup, 2}, dup, 0, {2}},
        {"type 1 in the user's file", {{"typed", 1, "1"}, {"other", 2}}, {}, "typed", 0, {2}},
        {"a user's game named as an installed one", {{"alpha", 1}, {"other", 2}}, {}, "alpha", 1, {2}},
    };
    const fs::path g = env.root / "g";
    const fs::path started = env.root / "started";
    const fs::path userFile = env.DataHome() / "QV_Tavolan" / "UserGame.xml";
    for (int n = 1; n <= 2; ++n)
        Script(g / std::to_string(n), "printf '%s\\n' \"$0\" > '" + started.string() + "'\n");
    auto pathOf = [&](int n) { return (g / std::to_string(n)).string(); };
    auto byHand = [&] {
        std::vector<std::pair<COptionUI*, std::string>> buttons; // with their paths, in the column's order
        CContainerUI* layout = ButtonLayout();
        for (int i = 0; i < layout->GetCount(); ++i) {
            auto* b = dynamic_cast<COptionUI*>(layout->GetItemAt(i));
            auto game = b ? frame->GameOfKey(frame->KeyOfButton(b)) : std::nullopt;
            if (game && game->addedByHand) buttons.emplace_back(b, game->path);
        }
        return buttons;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        boxes.shown.clear();
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<UserGame>\n";
        for (const Game& game : row.file)
            text += "<Game name=\"" + game.name + "\" path=\"" + pathOf(game.n) + "\" type=\"" + game.type +
                    "\" id=\"0\" />\n";
        fs::create_directories(userFile.parent_path());
        WriteAll(userFile, text + "</UserGame>\n");
        Open();
        // The store takes a name it lists already; the add dialog does so for
        // a name the user wrote into the file after the list was read.
        if (row.addedThisRun) {
            ASSERT_NO_FATAL_FAILURE(AddGame({row.addedThisRun->name, pathOf(row.addedThisRun->n), "", 0, 0}));
        }
        std::vector<COptionUI*> named;
        for (int i = 0; i < ButtonLayout()->GetCount(); ++i)
            if (CControlUI* c = ButtonLayout()->GetItemAt(i);
                c->GetName() == "gamebtn" && c->GetText() == row.chosen)
                named.push_back(dynamic_cast<COptionUI*>(c));
        ASSERT_GT(named.size(), static_cast<std::size_t>(row.occurrence));
        COptionUI* chosen = named[static_cast<std::size_t>(row.occurrence)];

        ASSERT_NO_FATAL_FAILURE(ChooseInGameMenu(chosen, "deletegame", "取消收藏"));
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_FALSE(frame->KeyOfButton(chosen)); // that very button went

        // The buttons left start the games kept; the installed games stay.
        std::vector<std::string> kept;
        for (int n : row.kept)
            kept.push_back(pathOf(n));
        std::vector<std::string> paths;
        for (const auto& [button, path] : byHand()) {
            paths.push_back(path);
            fs::remove(started);
            button->Selected(true);
            Settle();
            ClickControl(frame->GetHWND(), "startgame");
            EXPECT_TRUE(RunUntil([&] { return fs::exists(started) && fs::file_size(started) > 0; }));
            EXPECT_EQ(ReadAll(started), path + "\n");
        }
        EXPECT_EQ(paths, kept);
        EXPECT_EQ(Column().size(), 3 + 3 + kept.size()) << "the three installed games stay";
        // The user's games follow the three installed ones in the list.
        auto usersGames = [](const GameStore& store) {
            std::vector<std::string> listed;
            for (std::size_t i = 3; i < store.Games().size(); ++i)
                listed.push_back(store.Games()[i].path);
            return listed;
        };
        EXPECT_EQ(usersGames(frame->games), kept);
        // The file holds exactly the games kept, as a fresh start lists them.
        GameStore fresh;
        fresh.Load();
        EXPECT_EQ(usersGames(fresh), kept);

        CloseWindows();
        EXPECT_TRUE(g_menuObserver.Empty());
    }
}

// The user edits UserGame.xml while the launcher runs: after an add through
// the dialog or 取消收藏 the column shows the user's games as the file holds
// them, those written by hand too, in its order.
TEST_F(MainWindow, TheButtonsFollowWhatTheUserWroteIntoTheFile) {
    const fs::path userFile = env.DataHome() / "QV_Tavolan" / "UserGame.xml";
    auto write = [&](const std::vector<std::string>& names) {
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<UserGame>\n";
        for (const std::string& name : names)
            text += "<Game name=\"" + name + "\" path=\"/g/" + name + "\" type=\"0\" id=\"0\" />\n";
        WriteAll(userFile, text + "</UserGame>\n");
    };
    auto column = [](const std::vector<std::string>& users) {
        std::vector<std::string> expected{"-", "alpha", "beta", "gamma"};
        expected.insert(expected.end(), users.begin(), users.end());
        expected.insert(expected.end(), {"moregame", "-"});
        return expected;
    };
    write({"mine1", "mine2", "mine3"});
    Open();
    ASSERT_EQ(Column(), column({"mine1", "mine2", "mine3"}));

    // One written in, one taken out by hand; then an add through the dialog.
    write({"mine1", "hand", "mine2"});
    SetExeChooser([] { return std::string("/g/tetris"); });
    backend.Post([] {
        HWND d = FindWindowOf("AddGameManualWnd");
        ClickControl(d, "browser");
        ClickControl(d, "ok");
    });
    ASSERT_EQ(RunModalDialog(new AddGameManualWnd, frame->GetHWND()), kDialogDone);
    ASSERT_EQ(Column(), column({"mine1", "hand", "mine2", "tetris"}));
    Button("hand")->Selected(true);
    Settle();
    ASSERT_EQ(frame->FindControl("gamename")->GetText(), "hand");

    // The selected game taken out by hand, another written in, the rest
    // reordered; then 取消收藏 of one that is still there.
    const std::string tetris = "<Game name=\"tetris\" path=\"/g/tetris\" type=\"0\" id=\"0\" />\n";
    write({"mine2", "hand2", "mine1"});
    std::string text = ReadAll(userFile);
    text.insert(text.find("<Game"), tetris);
    WriteAll(userFile, text);
    ASSERT_NO_FATAL_FAILURE(ChooseInGameMenu(Button("mine2"), "deletegame", "取消收藏"));
    EXPECT_EQ(Column(), column({"tetris", "hand2", "mine1"}));
    EXPECT_EQ(frame->FindControl("gamename")->GetText(), "");
    EXPECT_FALSE(frame->FindControl("startgame")->IsEnabled());
    EXPECT_TRUE(boxes.shown.empty());
    // Each button stands for its own record and its program.
    for (const std::string name : {"tetris", "hand2", "mine1"}) {
        const int key = frame->KeyOfButton(Button(name));
        const GameStore::RecordId record = frame->RecordOfKey(key);
        EXPECT_TRUE(frame->games.IsUserGame(record)) << name;
        const auto game = frame->GameOfKey(key);
        ASSERT_TRUE(game) << name;
        EXPECT_EQ(game->path, "/g/" + name);
    }
    GameStore fresh;
    fresh.Load();
    std::vector<std::string> listed;
    for (const GameInfo& g : fresh.Games())
        listed.push_back(g.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"alpha", "beta", "gamma", "tetris", "hand2", "mine1"}));
    EXPECT_TRUE(g_menuObserver.Empty());
}

// A menu lies whole in the work area wherever it opens. Where it fits, the
// corner its alignment names is at the anchor. On an axis without alignment,
// a menu that would cross the right or bottom edge slides back to 4 pixels
// inside it (a menu button at the right edge of the screen keeps its menu
// under it), and one that would cross the left or top edge slides onto it.
// On an aligned axis where it would cross the edge, it opens the other way
// from the anchor (a tray at the top or left edge of the screen), and what
// still lies outside slides in.
TEST(MenuPlacement, KeepsItsAlignmentWhereItFitsAndStaysOnTheWorkArea) {
    const SIZE size{120, 80};
    const int leftTop = MENU_ALIGN_LEFT | MENU_ALIGN_TOP, rightBottom = MENU_ALIGN_RIGHT | MENU_ALIGN_BOTTOM;
    struct Case {
        const char* what;
        POINT anchor;
        int alignment;
        RECT expected;
    } cases[] = {
        {"plain", {100, 100}, leftTop, {100, 100, 220, 180}},
        {"10 px from the right edge: 4 px inside it", {1270, 100}, leftTop, {1156, 100, 1276, 180}},
        {"nearer the right edge than it is wide: 4 px inside it",
         {1200, 100},
         leftTop,
         {1156, 100, 1276, 180}},
        {"just fits at the right edge: at the anchor", {1160, 100}, leftTop, {1160, 100, 1280, 180}},
        {"near the bottom: 4 px above it", {100, 1000}, leftTop, {100, 940, 220, 1020}},
        {"nearer the bottom edge than it is high: 4 px above it", {100, 970}, leftTop, {100, 940, 220, 1020}},
        {"near the bottom-right corner: 4 px inside both edges",
         {1270, 1000},
         leftTop,
         {1156, 940, 1276, 1020}},
        {"right-aligned near the bottom: 4 px above it",
         {500, 1000},
         MENU_ALIGN_RIGHT | MENU_ALIGN_TOP,
         {380, 940, 500, 1020}},
        {"bottom-aligned near the right edge: 4 px inside it",
         {1270, 500},
         MENU_ALIGN_LEFT | MENU_ALIGN_BOTTOM,
         {1156, 420, 1276, 500}},
        {"left of the screen", {-50, -20}, leftTop, {0, 0, 120, 80}},
        {"right and bottom", {500, 400}, rightBottom, {380, 320, 500, 400}},
        {"right and bottom at the corner", {1280, 1024}, rightBottom, {1160, 944, 1280, 1024}},
        {"right and bottom near the origin: right and below", {30, 20}, rightBottom, {30, 20, 150, 100}},
        {"a tray at the top edge: below the cursor", {1200, 8}, rightBottom, {1080, 8, 1200, 88}},
        {"a tray at the left edge: right of the cursor", {8, 900}, rightBottom, {8, 820, 128, 900}},
        {"an anchor right of the work area", {2000, 100}, leftTop, {1156, 100, 1276, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RECT rc = PlaceTopMenu(c.anchor, size, c.alignment, {0, 0, 1280, 1024});
        EXPECT_EQ(rc.left, c.expected.left);
        EXPECT_EQ(rc.top, c.expected.top);
        EXPECT_EQ(rc.right, c.expected.right);
        EXPECT_EQ(rc.bottom, c.expected.bottom);
    }

    // Anchors on each edge and corner of a work area that a panel at the top
    // and one at the left leave, just inside them and in the panels, for each
    // alignment.
    const RECT work{60, 24, 1280, 1024};
    const LONG xs[] = {0, 30, work.left, work.left + 10, 640, work.right - 10, work.right};
    const LONG ys[] = {0, 10, work.top, work.top + 10, 500, work.bottom - 10, work.bottom};
    const int alignments[] = {leftTop, MENU_ALIGN_RIGHT | MENU_ALIGN_TOP, MENU_ALIGN_LEFT | MENU_ALIGN_BOTTOM,
                              rightBottom};
    // Whether the span of `length` that begins at `start` lies in [lo, hi].
    const auto fits = [](LONG start, LONG length, LONG lo, LONG hi) {
        return start >= lo && start + length <= hi;
    };
    for (int alignment : alignments)
        for (LONG x : xs)
            for (LONG y : ys) {
                SCOPED_TRACE("alignment " + std::to_string(alignment) + " at " + std::to_string(x) + "," +
                             std::to_string(y));
                const RECT rc = PlaceTopMenu({x, y}, size, alignment, work);
                EXPECT_EQ(rc.right - rc.left, size.cx);
                EXPECT_EQ(rc.bottom - rc.top, size.cy);
                EXPECT_GE(rc.left, work.left);
                EXPECT_GE(rc.top, work.top);
                EXPECT_LE(rc.right, work.right);
                EXPECT_LE(rc.bottom, work.bottom);
                const bool right = alignment & MENU_ALIGN_RIGHT, bottom = alignment & MENU_ALIGN_BOTTOM;
                const LONG alignedLeft = right ? x - size.cx : x, turnedLeft = right ? x : x - size.cx;
                const LONG alignedTop = bottom ? y - size.cy : y, turnedTop = bottom ? y : y - size.cy;
                if (fits(alignedLeft, size.cx, work.left, work.right)) {
                    EXPECT_EQ(rc.left, alignedLeft) << "fits as aligned across";
                } else if (!right) {
                    // Without alignment it slides in rather than turning.
                    if (alignedLeft + size.cx > work.right)
                        EXPECT_EQ(rc.right, work.right - 4) << "slides to 4 px inside the right edge";
                    else
                        EXPECT_EQ(rc.left, work.left) << "slides onto the left edge";
                } else if (fits(turnedLeft, size.cx, work.left, work.right)) {
                    EXPECT_EQ(rc.left, turnedLeft) << "opens the other way across";
                }
                if (fits(alignedTop, size.cy, work.top, work.bottom)) {
                    EXPECT_EQ(rc.top, alignedTop) << "fits as aligned down";
                } else if (!bottom) {
                    if (alignedTop + size.cy > work.bottom)
                        EXPECT_EQ(rc.bottom, work.bottom - 4) << "slides to 4 px above the bottom edge";
                    else
                        EXPECT_EQ(rc.top, work.top) << "slides onto the top edge";
                } else if (fits(turnedTop, size.cy, work.top, work.bottom)) {
                    EXPECT_EQ(rc.top, turnedTop) << "opens the other way down";
                }
            }
}

TEST_F(MainWindow, TrayMenuQuitEndsTheProgramWhateverTheCloseSetting) {
    Open("0");
    backend.SetCursorPos({1200, 1000});
    SendMessage(frame->GetHWND(), UIMSG_TRAYICON, 7, WM_RBUTTONDOWN); // another icon: nothing
    EXPECT_EQ(FindWindowOf("MenuWnd"), nullptr);
    SendMessage(frame->GetHWND(), UIMSG_TRAYICON, kTrayIconId, WM_RBUTTONDOWN);
    HWND menu = FindWindowOf("MenuWnd");
    ASSERT_NE(menu, nullptr);
    RECT rc;
    GetWindowRect(menu, rc);
    EXPECT_EQ(rc.right, 1200); // opens above and left of the cursor
    EXPECT_EQ(rc.bottom, 1000);
    ClickControl(menu, "quit");
    backend.ProcessPending();
    EXPECT_FALSE(IsWindow(menu));
    EXPECT_TRUE(g_menuObserver.Empty());
    EXPECT_FALSE(IsWindow(frame->GetHWND()));
    EXPECT_TRUE(backend.QuitRequested());
}

TEST_F(MainWindow, CloseButtonHidesOrQuitsAsTheSettingsSay) {
    Open("0");
    HWND h = frame->GetHWND();
    ClickControl(h, "closebtn");
    backend.ProcessPending();
    EXPECT_TRUE(IsWindow(h));
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_FALSE(backend.QuitRequested());
    // The tray icon shows it again; a second click on a visible window does nothing.
    SendMessage(h, UIMSG_TRAYICON, kTrayIconId, WM_LBUTTONDOWN);
    EXPECT_TRUE(IsWindowVisible(h));

    frame->settings.IsColse = "1";
    ClickControl(h, "closebtn");
    backend.ProcessPending();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(backend.QuitRequested());
}

TEST_F(MainWindow, SettingsDialogWritesTheConfigAndTheAutostartEntry) {
    Open();
    frame->settings.SaveOptions("0", "0", "1", "0");
    const fs::path config = env.DataHome() / "QV_Tavolan" / "config.xml";
    struct Step {
        std::vector<const char*> clicks;
        const char* autoRun;
        const char* isColse;
        const char* isShow;
        const char* updateType;
        bool entry;
    } steps[] = {
        {{"autorun", "toclose", "ok"}, "1", "1", "1", "0", true},
        {{"autoupdate", "showmsg", "ok"}, "1", "1", "0", "1", true},
        {{"autorun", "totray", "noauto", "ok"}, "0", "0", "0", "0", false},
        {{"autorun", "cancel"}, "0", "0", "0", "0", false}, // cancel changes nothing
    };
    for (const Step& s : steps) {
        backend.Post([&] {
            HWND d = FindWindowOf("SystemSetWnd");
            ASSERT_NE(d, nullptr);
            for (const char* name : s.clicks)
                ClickControl(d, name);
        });
        RunModalDialog(new CSystemSetUI(frame->settings), frame->GetHWND());
        const std::string text = ReadAll(config);
        EXPECT_NE(text.find(std::string("AutoRun=\"") + s.autoRun + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("IsColse=\"") + s.isColse + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("IsShow=\"") + s.isShow + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("UpdateType=\"") + s.updateType + "\""), std::string::npos) << text;
        EXPECT_EQ(fs::exists(AutoRunEntryPath()), s.entry);
    }
}

// config.xml edited by hand while the launcher runs, then 系统设置 confirmed
// with nothing changed in it: the dialog showed the file's values, and the
// file keeps the edit.
TEST_F(MainWindow, TheSettingsDialogShowsAndKeepsAHandEditOfTheFile) {
    const fs::path config = env.DataHome() / "QV_Tavolan" / "config.xml";
    // The file with one attribute's value replaced, as an editor leaves it.
    auto edit = [&](const std::string& from, const std::string& to, bool newInode) {
        std::string text = ReadAll(config);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, from.size(), to);
        if (!newInode) return WriteAll(config, text);
        WriteByRename(config, text);
    };
    const struct Row {
        const char* what;
        const char* from;
        const char* to;
        bool newInode;
        bool whileOpen;                  // written while the dialog is open, after it showed the file
        const char* shown;               // the option shown selected, none when the edit came after
        std::string AppSettings::*value; // "1" in memory after the save
    } rows[] = {
        {"IsColse in place", "IsColse=\"0\"", "IsColse=\"1\"", false, false, "toclose",
         &AppSettings::IsColse},
        {"IsColse under a new inode", "IsColse=\"0\"", "IsColse=\"1\"", true, false, "toclose",
         &AppSettings::IsColse},
        {"IsColse while the dialog is open", "IsColse=\"0\"", "IsColse=\"1\"", false, true, nullptr,
         &AppSettings::IsColse},
        {"AutoRun", "AutoRun=\"0\"", "AutoRun=\"1\"", false, false, "autorun", &AppSettings::AutoRun},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        frame->settings.SaveOptions("0", "0", "1", "1");
        ASSERT_FALSE(fs::exists(AutoRunEntryPath()));
        if (!row.whileOpen) edit(row.from, row.to, row.newInode);
        bool shown = false;
        backend.Post([&] {
            HWND d = FindWindowOf("SystemSetWnd");
            ASSERT_NE(d, nullptr);
            if (row.shown) {
                auto* option = dynamic_cast<COptionUI*>(GetWindowManager(d)->FindControl(row.shown));
                shown = option && option->IsSelected();
            }
            if (row.whileOpen) edit(row.from, row.to, row.newInode);
            ClickControl(d, "ok");
        });
        RunModalDialog(new CSystemSetUI(frame->settings), frame->GetHWND());
        if (row.shown) {
            EXPECT_TRUE(shown) << row.shown;
        }
        const std::string text = ReadAll(config);
        EXPECT_NE(text.find(row.to), std::string::npos) << text;
        // Nothing else changed either: no autostart entry follows a value the
        // user did not change in the dialog.
        EXPECT_NE(text.find("IsShow=\"1\" UpdateType=\"1\""), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(AutoRunEntryPath()));
        EXPECT_TRUE(boxes.shown.empty());
        // The close button follows the file too.
        EXPECT_EQ(frame->settings.Get(row.value), "1");
    }
}

// config.xml cut short by hand while the launcher runs, then 系统设置 opened
// and cancelled twice: the dialog shows the settings last read, the file stays
// as the user left it, no copy of it is made, and the log says once that it
// cannot be read, never that it was replaced.
TEST_F(MainWindow, TheSettingsDialogLeavesAFileThatCannotBeReadAsItIs) {
    const fs::path config = env.DataHome() / "QV_Tavolan" / "config.xml";
    Open();
    frame->settings.SaveOptions("0", "1", "1", "1");
    const std::string whole = ReadAll(config);
    const std::string cut = whole.substr(0, whole.size() / 2);
    WriteAll(config, cut);
    int pauses = 0;
    SetHalfSavedPauseHook([&](const fs::path&) { ++pauses; });
    testing::internal::CaptureStderr();
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        bool shown = false;
        backend.Post([&] {
            HWND d = FindWindowOf("SystemSetWnd");
            ASSERT_NE(d, nullptr);
            auto* option = dynamic_cast<COptionUI*>(GetWindowManager(d)->FindControl("toclose"));
            shown = option && option->IsSelected();
            ClickControl(d, "cancel");
        });
        RunModalDialog(new CSystemSetUI(frame->settings), frame->GetHWND());
        EXPECT_TRUE(shown);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    SetHalfSavedPauseHook(nullptr);
    EXPECT_EQ(ReadAll(config), cut);
    EXPECT_FALSE(fs::exists(XmlFileCopyPath(config, 0)));
    EXPECT_EQ(pauses, 0);
    const std::string line = config.string() + " cannot be read";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("cannot be read", first + line.size()), std::string::npos) << log;
    EXPECT_EQ(log.find("replaced"), std::string::npos) << log;
    EXPECT_EQ(frame->settings.Get(&AppSettings::IsColse), "1");
    EXPECT_TRUE(boxes.shown.empty());
}

// Values other than "1" and "0" written by hand show as "0"; confirmed
// unchanged, they are stored as the "0" shown, since the news and the
// automatic updates would count them as on.
TEST_F(MainWindow, TheSettingsDialogStoresValuesItShowedAsZeroAsZero) {
    const fs::path config = env.DataHome() / "QV_Tavolan" / "config.xml";
    Open();
    frame->settings.SaveOptions("0", "0", "1", "1");
    std::string text = ReadAll(config);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"AutoRun=\"0\"", "AutoRun=\"2\""},
                                   {"IsColse=\"0\"", "IsColse=\"x\""},
                                   {"IsShow=\"1\"", "IsShow=\"2\""},
                                   {"UpdateType=\"1\"", "UpdateType=\"7\""}}) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, from.size(), to);
    }
    WriteAll(config, text);
    std::vector<std::string> selected;
    backend.Post([&] {
        HWND d = FindWindowOf("SystemSetWnd");
        ASSERT_NE(d, nullptr);
        for (const char* name : {"autorun", "totray", "toclose", "showmsg", "autoupdate", "noauto"})
            if (auto* option = dynamic_cast<COptionUI*>(GetWindowManager(d)->FindControl(name));
                option && option->IsSelected())
                selected.push_back(name);
        ClickControl(d, "ok");
    });
    RunModalDialog(new CSystemSetUI(frame->settings), frame->GetHWND());
    EXPECT_EQ(selected, (std::vector<std::string>{"totray", "noauto"}));
    text = ReadAll(config);
    EXPECT_NE(text.find("AutoRun=\"0\" IsColse=\"0\" IsShow=\"0\" UpdateType=\"0\""), std::string::npos) << text;
    EXPECT_FALSE(frame->settings.AutoDownloadEnabled());
    EXPECT_FALSE(fs::exists(AutoRunEntryPath()));
}

TEST_F(MainWindow, AddGameDialogThroughClicksAndKeys) {
    Open();
    SetExeChooser([] { return std::string("/opt/blocks/tetris.EXE"); });
    // Enter does nothing; Esc cancels.
    backend.Post([] {
        HWND d = FindWindowOf("AddGameManualWnd");
        ASSERT_NE(d, nullptr);
        DispatchInput(d, WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_TRUE(IsWindow(d));
        ClickControl(d, "browser");
        DispatchInput(d, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(RunModalDialog(new AddGameManualWnd, frame->GetHWND()), kDialogCancelled);
    EXPECT_FALSE(frame->games.FindByName("tetris"));

    // Browse, then ok: stored, and its button is added.
    backend.Post([] {
        HWND d = FindWindowOf("AddGameManualWnd");
        ClickControl(d, "browser");
        EXPECT_EQ(GetWindowManager(d)->FindControl("gamename")->GetText(), "tetris");
        ClickControl(d, "ok");
    });
    EXPECT_EQ(RunModalDialog(new AddGameManualWnd, frame->GetHWND()), kDialogDone);
    EXPECT_TRUE(frame->games.FindByName("tetris"));
    ASSERT_NE(Button("tetris"), nullptr);
    EXPECT_EQ(Button("tetris")->GetUserData(), "/opt/blocks/tetris.EXE");

    // No program, then a taken name: the dialog stays open with a notice.
    backend.Post([] {
        HWND d = FindWindowOf("AddGameManualWnd");
        ClickControl(d, "ok");
        GetWindowManager(d)->FindControl("exepath")->SetText("/opt/other/run");
        GetWindowManager(d)->FindControl("gamename")->SetText("tetris");
        ClickControl(d, "ok");
        EXPECT_TRUE(IsWindow(d));
        ClickControl(d, "cancel");
    });
    EXPECT_EQ(RunModalDialog(new AddGameManualWnd, frame->GetHWND()), kDialogCancelled);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"请指定游戏执行文件!", "游戏名称已存在."}));
}

TEST(GameNames, FromTheChosenFile) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"/g/tetris.exe", "tetris"},
                 {"/g/Tetris.EXE", "Tetris"},
                 {"/g/supertuxkart", "supertuxkart"},
                 {"/g/.exe", ""},
                 {"/g/a.ex", "a.ex"},
                 {"plain.exe", "plain"}};
    for (const Case& c : cases)
        EXPECT_EQ(GameNameFromPath(c.path), c.name) << c.path;
}

TEST(GameData, WorkingFolderIsBeforeTheLastSlash) {
    EXPECT_EQ(WorkingFolderOf("/opt/x/run"), "/opt/x");
    EXPECT_EQ(WorkingFolderOf("run"), "");
}

TEST_F(MainWindow, NoticeRepliesPassTheCommonChecks) {
    Open();
    std::vector<std::string> seen;
    MainFrame::NoticeHandlers h;
    h.newsPopup = [&](const std::string& r) { seen.push_back("news " + r); };
    h.adPopup = [&](const std::string& r) { seen.push_back("ad " + r); };
    h.dailyNews = [&](const std::string& r) { seen.push_back("daily " + r); };
    frame->SetNoticeHandlers(h);
    frame->settings.SaveNewsUrl("https://n.example/1");
    auto send = [&](UINT msg, const char* reply) {
        SendMessage(frame->GetHWND(), msg, reinterpret_cast<WPARAM>(new std::string(reply)), 0);
    };
    send(MSG_SHOW_NEWS_POPUP, "#success#https://n.example/1#5#30#300#170#"); // shown already
    send(MSG_SHOW_NEWS_POPUP, "#success#https://n.example/2#5#30#300#170#");
    send(MSG_SHOW_AD_POPUP, "#failure#https://a.example#");
    send(MSG_SHOW_AD_POPUP, "");
    send(MSG_SHOW_AD_POPUP, "#success#https://a.example#");
    send(MSG_SHOW_DAILY_NEWS, "#success#https://d.example#");
    EXPECT_EQ(seen, (std::vector<std::string>{"news #success#https://n.example/2#5#30#300#170#",
                                              "ad #success#https://a.example#",
                                              "daily #success#https://d.example#"}));
}

TEST_F(MainWindow, MenusOpenUnderTheButtonIgnoreRightClicksAndCloseOnEsc) {
    Open();
    ClickControl(frame->GetHWND(), "menubtn");
    HWND menu = FindWindowOf("MenuWnd");
    ASSERT_NE(menu, nullptr);
    RECT button = frame->menuButton->GetPos(), rc{};
    POINT corner{button.left, button.bottom};
    ClientToScreen(frame->GetHWND(), corner);
    GetWindowRect(menu, rc);
    EXPECT_EQ(rc.left, corner.x);
    EXPECT_EQ(rc.top, corner.y);
    EXPECT_NE(GetWindowManager(menu)->FindControl("checkupdate"), nullptr);

    DispatchInput(menu, WM_RBUTTONDOWN, 0, MAKELPARAM(10, 10));
    DispatchInput(menu, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    backend.ProcessPending();
    EXPECT_TRUE(IsWindow(menu));
    DispatchInput(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    backend.ProcessPending();
    EXPECT_FALSE(IsWindow(menu));
    EXPECT_TRUE(g_menuObserver.Empty());
}

TEST_F(MainWindow, TraySettingsShowTheHiddenWindowFirst) {
    Open();
    HWND h = frame->GetHWND();
    UiLib::ShowWindow(h, SW_HIDE);
    SendMessage(h, UIMSG_TRAYICON, kTrayIconId, WM_RBUTTONDOWN);
    HWND menu = FindWindowOf("MenuWnd");
    ASSERT_NE(menu, nullptr);
    bool dialogSeen = false;
    ClickControl(menu, "systemset");
    backend.Post([&] {
        HWND d = FindWindowOf("SystemSetWnd");
        ASSERT_NE(d, nullptr);
        dialogSeen = true;
        EXPECT_TRUE(IsWindowVisible(h)); // shown before the dialog opened
        ClickControl(d, "cancel");
    });
    backend.ProcessPending();
    EXPECT_TRUE(dialogSeen);
    EXPECT_FALSE(IsWindow(menu));
    EXPECT_TRUE(IsWindow(h));
}

TEST_F(MainWindow, SitePagesAreAddedAtWindowInit) {
    frame = std::make_unique<MainFrame>();
    g_mainFrame = frame.get();
    frame->disableWorkers = true; // no threads of any kind in this test
    std::vector<std::string> steps;
    frame->SetWebParts(
        {[&](MainFrame& f) { steps.push_back(f.gamePage ? "pages after the game page" : "pages"); },
         [&](MainFrame&) { steps.push_back("threads"); }});
    frame->SetGuideFetcher([](std::int32_t) { return std::string(); });
    ASSERT_TRUE(frame->Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0, 0, 0, 970, 660));
    UiLib::ShowWindow(frame->GetHWND(), SW_SHOWNORMAL);
    frame->GetPaintManager().UpdateLayout();
    EXPECT_EQ(steps, std::vector<std::string>{"pages after the game page"});
    frame->WaitForGuideRequests();
}

TEST_F(MainWindow, AWindowHiddenToATrayThatGoesAwayComesBack) {
    Open("0");
    HWND h = frame->GetHWND();
    auto* tray = dynamic_cast<CHeadlessBackend::Tray*>(frame->GetPaintManager().GetTrayIcon());
    ASSERT_NE(tray, nullptr);
    ClickControl(h, "closebtn");
    backend.ProcessPending();
    ASSERT_FALSE(IsWindowVisible(h));
    // The notification area ends: the window is back on the task bar.
    tray->SetAvailable(false);
    backend.ProcessPending();
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(IsIconic(h));
    // Without one the close button only minimises; once one is back, it hides.
    UiLib::ShowWindow(h, SW_SHOWNORMAL);
    ClickControl(h, "closebtn");
    backend.ProcessPending();
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(IsIconic(h));
    tray->SetAvailable(true);
    backend.ProcessPending();
    UiLib::ShowWindow(h, SW_SHOWNORMAL);
    ClickControl(h, "closebtn");
    backend.ProcessPending();
    EXPECT_FALSE(IsWindowVisible(h));
}
