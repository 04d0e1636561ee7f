// The launcher's main window: caption buttons, navigation tabs, the game list
// page with one button per game, the notification-area icon, and the private
// messages through which the news threads hand over their replies.
#pragma once

#include "launcher/core/main_frame_core.h"
#include "launcher/ui/game_process.h"
#include "launcher/ui/skinned_dialog.h"
#include "uilib/ui_window.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CMyGameWndUI;

// The news threads' replies (wParam: a heap std::string with the whole
// reply, owned by the receiver; lParam 0).
constexpr UINT MSG_SHOW_NEWS_POPUP = 30203;
constexpr UINT MSG_SHOW_AD_POPUP = 30204;
constexpr UINT MSG_SHOW_DAILY_NEWS = 30205;

constexpr int kTrayIconId = 101;

// The attributes every game button is made with. The name keeps clear of the
// game-pad icon at the button's left end; a name too long for the rest ends
// in "…", and the tooltip gives it whole.
inline constexpr const char* kGameButtonAttributes =
    "float=\"false\" width=\"170\" height=\"30\" selectedimage=\"btn_bj3.png\" normalimage=\"btn_bj1.png\" "
    "hotimage=\"btn_bj2.png\" pushedimage=\"btn_bj3.png\" menu=\"true\" group=\"gamebtn\" "
    "textpadding=\"30,0,10,0\" endellipsis=\"true\"";

class MainFrame : public UiLib::WindowImplBase, public MainFrameCore {
public:
    MainFrame();
    ~MainFrame() override;

    std::string GetWindowClassName() const override { return "TavolaMainFrame"; }
    std::string GetSkinFolder() const override { return "skin/"; }
    std::string GetSkinFile() const override { return "MainFrame.xml"; }
    UiLib::CControlUI* CreateControl(std::string_view tag) override;

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void Notify(UiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hwnd) override;

    // MainFrameCore: requests from the core, from any thread.
    void SetVersionText(const std::string& text) override;
    void PostQuit() override;
    void ShowRestored() override;

    UiLib::CPaintManagerUI& GetPaintManager() { return m_PaintManager; }
    UiLib::CControlUI* FindControl(std::string_view name) const { return m_PaintManager.FindControl(name); }

    // Game buttons.
    void BuildGameButtons();
    // Shows the game of `button` (null: none) and asks for its guide page.
    void SelectGame(UiLib::COptionUI* button);
    void RemoveGameButton(UiLib::COptionUI* button);
    // Makes the buttons of the user's games those of the store's list, after
    // an add or a removal (which take in what the user wrote into the file
    // meanwhile): a button for each of the user's records, in the list's
    // order, and none for a record no longer listed. Installed games' buttons
    // stay as they are.
    void SyncUserGameButtons();
    // Each game button has a key of its own for the life of the window; a
    // worker keeps the key and the UI thread resolves it (null once removed).
    int KeyOfButton(UiLib::CControlUI* button) const;
    UiLib::COptionUI* ButtonOfKey(int key) const;
    // The game of a button: its path (the button's user data) and what the
    // window keeps beside the button; none once the button is removed.
    std::optional<GameCommands> GameOfKey(int key) const;
    // The game store's record that a button stands for (GameStore::IdAt); 0
    // for a key no longer in use.
    GameStore::RecordId RecordOfKey(int key) const;

    // Notification-area icon (message 28).
    LRESULT HandleTrayIcon(WPARAM wParam, LPARAM lParam);
    // A notification area appeared or went away (UIMSG_TRAYCHANGED).
    void OnTrayChanged(bool available);
    // The close button: quits when IsColse is "1", else hides to the
    // notification area, or minimises when there is no notification area.
    void OnCloseButton();

    // The guide page request of a game id, made on a worker thread; its reply
    // is the service's whole answer (empty on failure). Tests replace it.
    using GuideFetcher = std::function<std::string(std::int32_t gameId)>;
    void SetGuideFetcher(GuideFetcher fetcher) { m_guideFetcher = std::move(fetcher); }
    // Waits until no guide request is outstanding (tests).
    void WaitForGuideRequests();
    // Quitting: replies still to come are dropped and never reach the UI
    // thread, so nothing waits for them.
    void AbandonGuideRequests();

    // What the replies of the news threads turn into, once they passed the
    // common checks (the text is a whole reply whose status is "success").
    struct NoticeHandlers {
        std::function<void(const std::string&reply)> newsPopup, adPopup, dailyNews;
    };
    void SetNoticeHandlers(NoticeHandlers handlers) { m_notices = std::move(handlers); }

    // The browser pages' part of the window, installed before the window is
    // created: the four site tabs appended to "tabswitch" at "windowinit", and
    // the connectivity probe and news threads started with the window.
    struct WebParts {
        std::function<void(MainFrame&)> addSitePages;
        std::function<void(MainFrame&)> startNewsThreads;
        // Ends them before the window and its settings go.
        std::function<void(MainFrame&)> stopNewsThreads = {};
        // What the guide pane shows when no service is set up, so the user
        // sees why it stays empty (the browser panes' error page).
        std::string noServicePage = {};
    };
    void SetWebParts(WebParts parts) { m_webParts = std::move(parts); }

    // The notification area exists (the close button may hide the window).
    bool TrayAvailable() const;

    UiLib::CControlUI* versionText = nullptr;
    UiLib::CControlUI* closeButton = nullptr;
    UiLib::CControlUI* maxButton = nullptr;
    UiLib::CControlUI* restoreButton = nullptr;
    UiLib::CControlUI* minButton = nullptr;
    UiLib::CControlUI* menuButton = nullptr;
    CMyGameWndUI* gamePage = nullptr;
    // Tests run the window without the start-up worker threads.
    bool disableWorkers = false;

private:
    bool OnMenuButton(UiLib::TNotifyUI* msg);
    bool OnMoreGame(UiLib::TNotifyUI* msg);
    void OnWindowInit();
    UiLib::COptionUI* InsertGameButton(const GameInfo& game, bool addedByHand, GameStore::RecordId record);
    // Takes the button of `key` out of the window; the game shown goes with it
    // when clearShown (always, or only when it is the selected one).
    void DropGameButton(int key, bool clearShown);
    void ShowGuideReply(std::uint64_t generation, const std::string& reply);
    LRESULT OnNoticeMessage(UINT uMsg, WPARAM wParam);

    CDialogBuilderCallbackEx m_builderCallback;
    // What a game button needs beside its path, which is its user data.
    struct GameButton {
        UiLib::COptionUI* button = nullptr;
        std::string uninstall;
        bool addedByHand = false;
        GameStore::RecordId record = 0;
    };
    std::map<int, GameButton> m_buttons; // key -> button
    int m_nextKey = 1;
    GuideFetcher m_guideFetcher;
    NoticeHandlers m_notices;
    WebParts m_webParts;
    // Guide requests: only the newest one's reply is shown.
    std::uint64_t m_guideGeneration = 0;
    struct GuideState {
        std::mutex lock;
        std::condition_variable idle;
        int outstanding = 0;
        bool alive = true;
    };
    std::shared_ptr<GuideState> m_guide = std::make_shared<GuideState>();
};

// The one main window; the menus, dialogs and worker threads reach it here.
extern MainFrame* g_mainFrame;
