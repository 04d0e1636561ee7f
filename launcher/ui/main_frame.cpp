/*
 * Builds and runs the launcher's main window. OnCreate loads the skin, finds the caption and menu
 * controls, builds one option button per game from the store and starts the news and update
 * workers, and Notify routes clicks, selections and context menus. Each game button gets a key
 * from m_nextKey and is kept in m_buttons with its uninstall command, origin and store record, so
 * menus and workers can hold a key that the UI thread resolves later. Selecting a game starts a
 * guide request on a detached thread, and its reply comes back through the backend's queue,
 * checked against a generation count and a shared GuideState that can outlive the frame. Work from
 * other threads reaches the window only through OnUiThread or Post, and only while g_mainFrame is
 * still the frame that queued it.
 */
#include "launcher/ui/main_frame.h"

#include "launcher/core/self_update.h"
#include "launcher/core/service_settings.h"
#include "launcher/core/web_client.h"
#include "launcher/ui/game_menu.h"
#include "launcher/ui/game_page.h"
#include "launcher/ui/game_process.h"
#include "launcher/ui/system_menus.h"

#include <algorithm>
#include <thread>
#include <vector>

using namespace UiLib;

// Posted tasks compare this with the frame they captured, and the destructor clears it, so a task
// queued before its frame ended does nothing.
MainFrame* g_mainFrame = nullptr;

namespace {

// Runs on the UI thread: directly there, queued from any other thread.
void OnUiThread(std::function<void()> task) {
    IUiBackend* backend = GetBackend();
    // Without a backend the task is dropped, not run.
    if (!backend) return;
    if (backend->IsUiThread())
        task();
    else
        backend->Post(std::move(task));
}

} // namespace

MainFrame::MainFrame() {
    // The default guide request, run on a worker thread by SelectGame: when ApiRequest yields no
    // address, no request is made and the reply stays empty.
    m_guideFetcher = [this](std::int32_t id) {
        std::string reply;
        const std::string address = ApiRequest(ApiEndpoint(service), GongLueQuery(id));
        if (!address.empty()) HttpGetString(address, reply);
        return reply;
    };
}

MainFrame::~MainFrame() {
    // The news threads are stopped first, while the frame's members still exist.
    if (m_webParts.stopNewsThreads) m_webParts.stopNewsThreads(*this);
    {
        // Cleared under the lock, so each guide thread has either posted already or sees alive
        // false; the state itself lives on through the threads' copies of the shared_ptr.
        std::lock_guard lock(m_guide->lock);
        m_guide->alive = false;
    }
    if (g_mainFrame == this) g_mainFrame = nullptr;
}

CControlUI* MainFrame::CreateControl(std::string_view tag) {
    return m_builderCallback.CreateControl(tag);
}

LRESULT MainFrame::OnCreate(UINT, WPARAM, LPARAM, bool& handled) {
    handled = true;
    HWND hwnd = GetHWND();
    LONG_PTR style = GetWindowLong(hwnd, GWL_STYLE);
    style = (style & static_cast<LONG_PTR>(0xFF3EFFFF)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    SetWindowLong(hwnd, GWL_STYLE, style);
    m_PaintManager.Init(hwnd);
    // Without the skin archive the window stays empty.
    if (!CPaintManagerUI::GetResourceZip()) return 0;

    // The game list page is built with this window's manager.
    CDialogBuilderCallbackEx::Register("MyGameWnd", [this] { return new CMyGameWndUI(&m_PaintManager); });
    CDialogBuilder builder;
    // This frame is passed to the builder as its callback, so tags the builder does not know can
    // reach CreateControl and m_builderCallback.
    CControlUI* root = builder.Create(GetSkinFile(), GetResourceType(), this, &m_PaintManager);
    if (!root) return 0;
    m_PaintManager.AttachDialog(root);
    m_PaintManager.AddNotifier(this);
    SetIcon(101);

    closeButton = FindControl("closebtn");
    maxButton = FindControl("maxbtn");
    restoreButton = FindControl("restorebtn");
    minButton = FindControl("minbtn");
    menuButton = FindControl("menubtn");
    if (menuButton) menuButton->OnNotify += MakeDelegate(this, &MainFrame::OnMenuButton);
    if (CControlUI* more = FindControl("moregame"))
        more->OnNotify += MakeDelegate(this, &MainFrame::OnMoreGame);
    versionText = FindControl("vertext");
    if (versionText) versionText->SetText(VersionText());

    // "mygame" names both the navigation option and the page: take the page.
    gamePage = static_cast<CMyGameWndUI*>(
        root->FindControl([](CControlUI* c) { return dynamic_cast<CMyGameWndUI*>(c) != nullptr; }));
    // Buttons exist before windowinit, where SelectGame(nullptr) runs.
    BuildGameButtons();
    if (!disableWorkers) {
        if (m_webParts.startNewsThreads) m_webParts.startNewsThreads(*this);
        // Detached, and it holds this frame by reference.
        std::thread([this] { AutoUpdateThread(*this); }).detach();
    }
    return 0;
}

LRESULT MainFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case UIMSG_TRAYICON:
        return HandleTrayIcon(wParam, lParam);
    case UIMSG_TRAYCHANGED:
        OnTrayChanged(wParam != 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved by the system, hence the mask. A
        // close from the system menu quits the loop directly, without OnCloseButton's choice to
        // hide.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            PostQuitMessage(0);
            return 0;
        } else {
            // The zoom state is compared around the default handling, so the maximise and restore
            // buttons swap only when the window really changed state.
            bool wasZoomed = IsZoomed(GetHWND());
            LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
            bool zoomed = IsZoomed(GetHWND());
            if (wasZoomed != zoomed) {
                if (maxButton) maxButton->SetVisible(!zoomed);
                if (restoreButton) restoreButton->SetVisible(zoomed);
            }
            return r;
        }
    default:
        return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    }
}

LRESULT MainFrame::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& handled) {
    if (uMsg == MSG_SHOW_NEWS_POPUP || uMsg == MSG_SHOW_AD_POPUP || uMsg == MSG_SHOW_DAILY_NEWS) {
        handled = true;
        return OnNoticeMessage(uMsg, wParam);
    }
    handled = false;
    return 0;
}

LRESULT MainFrame::OnNoticeMessage(UINT uMsg, WPARAM wParam) {
    // Ownership is taken at once, so the string is freed on every return; a null wParam gives an
    // empty reply, which is ignored.
    std::unique_ptr<std::string> owned(reinterpret_cast<std::string*>(wParam));
    std::string reply = owned ? *owned : std::string();
    owned.reset();
    if (reply.empty() || !ReplySucceeded(reply)) return 0;
    if (uMsg == MSG_SHOW_NEWS_POPUP) {
        // That news item was shown already.
        if (ReplyField(reply, 2) == settings.Get(&AppSettings::NewsUrl)) return 0;
        if (m_notices.newsPopup) m_notices.newsPopup(reply);
    } else if (uMsg == MSG_SHOW_AD_POPUP) {
        if (m_notices.adPopup) m_notices.adPopup(reply);
    } else if (m_notices.dailyNews) {
        m_notices.dailyNews(reply);
    }
    return 0;
}

void MainFrame::Notify(TNotifyUI& msg) {
    CControlUI* sender = msg.pSender;
    if (msg.sType == "windowinit") {
        OnWindowInit();
        return;
    }
    if (!sender) return;
    const std::string& name = sender->GetName();
    if (msg.sType == "click") {
        // Minimise, maximise and restore go through WM_SYSCOMMAND, so HandleMessage swaps the
        // caption buttons. Close goes to OnCloseButton instead, which may hide rather than quit.
        if (name == "closebtn")
            OnCloseButton();
        else if (name == "minbtn")
            SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
        else if (name == "maxbtn")
            SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
        else if (name == "restorebtn")
            SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    } else if (msg.sType == "selectchanged" && name == "gamebtn") {
        auto* option = dynamic_cast<COptionUI*>(sender);
        // Only a button that became selected shows its game.
        if (!option || !option->IsSelected()) return;
        // Enables the start button again after DropGameButton disabled it for a removed game that
        // was being shown.
        if (CControlUI* start = FindControl("startgame"); start && !start->IsEnabled())
            start->SetEnabled(true);
        SelectGame(option);
    } else if (msg.sType == "menu" && name == "gamebtn") {
        auto* option = dynamic_cast<COptionUI*>(sender);
        if (!option) return;
        POINT at = UiLib::GetCursorPos();
        // The menu gets the button's key, not its pointer, so it can tell later whether the button
        // was removed meanwhile.
        auto* menu = new CMyGameMenuUI(GetHWND(), KeyOfButton(option));
        menu->ShowAt(at.x, at.y);
    }
}

void MainFrame::OnWindowInit() {
    if (gamePage) {
        // The browser goes into gameweblayout only when that control is a container; otherwise it
        // is deleted here, since nothing else holds it.
        auto* browser = new CWebBrowserUI;
        browser->SetName("ie7");
        CControlUI* layout =
            gamePage->FindControl([](CControlUI* c) { return c->GetName() == "gameweblayout"; });
        if (auto* container = dynamic_cast<CContainerUI*>(layout))
            container->Add(browser);
        else
            delete browser;
        gamePage->ShowGuide("about:blank");
    }
    // Nothing is shown yet, but a guide request for id 0 still starts.
    SelectGame(nullptr);
    if (m_webParts.addSitePages) m_webParts.addSitePages(*this);
}

bool MainFrame::OnMenuButton(TNotifyUI* msg) {
    if (!msg || msg->sType != "click" || !menuButton) return true;
    RECT rc = menuButton->GetPos();
    POINT at{rc.left, rc.bottom};
    // The menu opens at the button's bottom-left corner, converted from client to screen
    // coordinates.
    ClientToScreen(GetHWND(), at);
    auto* menu = new CSystemMenuUI(GetHWND());
    menu->Popup("xml", "SystemtMenu.xml", MENU_ALIGN_LEFT | MENU_ALIGN_TOP, at);
    return true;
}

bool MainFrame::OnMoreGame(TNotifyUI* msg) {
    if (!msg || msg->sType != "click") return true;
    auto* tabs = dynamic_cast<CTabLayoutUI*>(FindControl("tabswitch"));
    auto* hot = dynamic_cast<COptionUI*>(FindControl("hotgame"));
    if (hot) hot->Selected(true);
    if (tabs) tabs->SelectItem(1);
    return true;
}

bool MainFrame::TrayAvailable() const {
    ITrayIcon* tray = m_PaintManager.GetTrayIcon();
    return tray && tray->IsAvailable();
}

void MainFrame::OnCloseButton() {
    HWND hwnd = GetHWND();
    if (!IsWindow(hwnd)) return;
    // Only the exact text "1" quits; any other value, empty included, hides or minimises.
    if (settings.Get(&AppSettings::IsColse) == "1")
        Close(1);
    else if (TrayAvailable())
        UiLib::ShowWindow(hwnd, SW_HIDE);
    else
        UiLib::ShowWindow(hwnd, SW_MINIMIZE); // nowhere to hide: keep it reachable
}

void MainFrame::OnTrayChanged(bool available) {
    // Hidden to a notification area that went away: the window comes back to
    // the task bar, so it is never out of reach.
    HWND hwnd = GetHWND();
    if (!available && IsWindow(hwnd) && !IsWindowVisible(hwnd)) UiLib::ShowWindow(hwnd, SW_SHOWMINIMIZED);
}

LRESULT MainFrame::HandleTrayIcon(WPARAM wParam, LPARAM lParam) {
    if (wParam != static_cast<WPARAM>(kTrayIconId)) return 0;
    HWND hwnd = GetHWND();
    if (lParam == WM_LBUTTONDOWN) {
        // A left click shows a hidden window; a visible one is left as it is.
        if (IsWindow(hwnd) && !IsWindowVisible(hwnd)) UiLib::ShowWindow(hwnd, SW_SHOWNORMAL);
    } else if (lParam == WM_RBUTTONDOWN) {
        auto* menu = new CTrayMenuUI(hwnd);
        menu->Popup("xml", "TrayMenu.xml", MENU_ALIGN_RIGHT | MENU_ALIGN_BOTTOM, UiLib::GetCursorPos());
    }
    return 0;
}

void MainFrame::OnFinalMessage(HWND hwnd) {
    // Stops the news threads before the base class ends the window.
    if (m_webParts.stopNewsThreads) m_webParts.stopNewsThreads(*this);
    WindowImplBase::OnFinalMessage(hwnd);
    // The entry owns this object; the window's end ends the program.
    PostQuitMessage(0);
}

// ---- MainFrameCore ----

void MainFrame::SetVersionText(const std::string& text) {
    // The update thread calls this: the window is looked at on the UI thread
    // only, and only while this frame is still the main frame.
    OnUiThread([self = this, text] {
        // self is dereferenced only after g_mainFrame confirms that it is still the main frame.
        if (g_mainFrame != self || !IsWindow(self->GetHWND())) return;
        if (self->versionText) self->versionText->SetText(text);
    });
}

void MainFrame::PostQuit() {
    PostQuitMessage(0);
}

void MainFrame::ShowRestored() {
    HWND hwnd = GetHWND();
    // Captures the handle, not the frame, so a task that runs after the window ended finds
    // IsWindow false.
    OnUiThread([hwnd] {
        if (IsWindow(hwnd)) UiLib::ShowWindow(hwnd, SW_RESTORE);
    });
}

// ---- game buttons ----

COptionUI* MainFrame::InsertGameButton(const GameInfo& game, bool addedByHand, GameStore::RecordId record) {
    auto* layout = dynamic_cast<CContainerUI*>(FindControl("gamebtnlayout"));
    if (!layout) return nullptr;
    auto* button = new COptionUI;
    // Inserted before the column's last two items, which stay at its end. For example, with 5
    // items it goes to index 3; with fewer than two it goes first.
    layout->AddAt(button, std::max(0, layout->GetCount() - 2));
    button->ApplyAttributeList(kGameButtonAttributes);
    button->SetText(game.name);
    button->SetAttribute("tooltip", game.name);
    // Passed through uint32_t so that a negative id comes back when SelectGame casts the tag to
    // int32_t: -1 becomes 4294967295 and then -1 again.
    button->SetTag(static_cast<UINT_PTR>(static_cast<std::uint32_t>(game.id)));
    button->SetName("gamebtn");
    button->SetUserData(game.path);
    // A game added by hand keeps no uninstall command. Keys only grow, so no key is ever reused.
    m_buttons[m_nextKey++] = {button, addedByHand ? std::string() : game.uninstall, addedByHand, record};
    return button;
}

void MainFrame::BuildGameButtons() {
    // Where a game was listed from tells whether the user added it, not its
    // type: the user's own list may say anything there.
    for (std::size_t i = 0; i < games.Games().size(); ++i) {
        const GameStore::RecordId record = games.IdAt(i);
        InsertGameButton(games.Games()[i], games.IsUserGame(record), record);
    }
}

void MainFrame::SyncUserGameButtons() {
    // The buttons that stand for the user's records, by record.
    std::map<GameStore::RecordId, int> keys;
    // Keys are gathered first and dropped after the loop, because DropGameButton erases from
    // m_buttons.
    std::vector<int> gone;
    for (const auto& [key, b] : m_buttons) {
        if (!b.addedByHand) continue;
        if (games.IsUserGame(b.record))
            keys[b.record] = key;
        else
            gone.push_back(key);
    }
    for (int key : gone)
        DropGameButton(key, false);
    // In the list's order, the buttons kept and a new one for each record new
    // in the list (added at the end for now).
    std::vector<COptionUI*> ordered;
    for (std::size_t i = 0; i < games.Games().size(); ++i) {
        const GameStore::RecordId record = games.IdAt(i);
        if (!games.IsUserGame(record)) continue;
        const GameInfo& game = games.Games()[i];
        auto it = keys.find(record);
        COptionUI* button =
            it == keys.end() ? InsertGameButton(game, true, record) : m_buttons[it->second].button;
        // Stops at the first button that could not be inserted (no gamebtnlayout), and the reorder
        // is not done.
        if (!button) return;
        // The id the guide page asks for, as the file now says.
        button->SetTag(static_cast<UINT_PTR>(static_cast<std::uint32_t>(game.id)));
        ordered.push_back(button);
    }
    // The user's games keep the places their buttons hold in the column,
    // given out in the list's order: a game the user moved in the file moves.
    auto* layout = dynamic_cast<CContainerUI*>(FindControl("gamebtnlayout"));
    if (!layout) return;
    // The slots held by the user's buttons, sorted, are given out again in list order, so
    // installed games' buttons between them stay put. For example, with A at 1, B at 4 and list
    // order B, A, the places are 1 and 4; B goes to 1 and A to 4.
    std::vector<int> places;
    for (COptionUI* button : ordered)
        places.push_back(layout->GetItemIndex(button));
    std::sort(places.begin(), places.end());
    bool inOrder = true;
    // When every sorted slot already holds the button the list puts there, nothing is touched.
    for (std::size_t i = 0; i < ordered.size() && inOrder; ++i)
        inOrder = layout->GetItemAt(places[i]) == ordered[i];
    if (inOrder) return;
    // Taken out without being destroyed, then put back in order.
    const bool autoDestroy = layout->IsAutoDestroy();
    // Auto-destroy is turned off around Remove so the buttons survive being taken out, then
    // restored to its old value.
    layout->SetAutoDestroy(false);
    for (COptionUI* button : ordered)
        layout->Remove(button);
    // Inserting in ascending slot order puts each button at its final index, because every earlier
    // slot is already filled.
    for (std::size_t i = 0; i < ordered.size(); ++i)
        layout->AddAt(ordered[i], places[i]);
    layout->SetAutoDestroy(autoDestroy);
    if (layout->IsVisible()) layout->NeedUpdate();
}

int MainFrame::KeyOfButton(CControlUI* button) const {
    for (const auto& [key, b] : m_buttons)
        if (b.button == button) return key;
    // 0 means no button, since keys start at 1.
    return 0;
}

COptionUI* MainFrame::ButtonOfKey(int key) const {
    auto it = m_buttons.find(key);
    return it == m_buttons.end() ? nullptr : it->second.button;
}

std::optional<GameCommands> MainFrame::GameOfKey(int key) const {
    auto it = m_buttons.find(key);
    if (it == m_buttons.end()) return std::nullopt;
    const GameButton& b = it->second;
    // The path is the button's user data.
    return GameCommands{b.button->GetUserData(), b.uninstall, b.addedByHand};
}

GameStore::RecordId MainFrame::RecordOfKey(int key) const {
    auto it = m_buttons.find(key);
    return it == m_buttons.end() ? 0 : it->second.record;
}

void MainFrame::SelectGame(COptionUI* button) {
    // With no button the id stays 0; the request still runs and bumps the generation, so replies
    // to older selections go stale.
    std::int32_t id = 0;
    if (button) {
        if (CControlUI* name = FindControl("gamename")) name->SetText(button->GetText());
        if (CControlUI* start = FindControl("startgame")) start->SetUserData(button->GetUserData());
        id = static_cast<std::int32_t>(button->GetTag());
    }
    // The request runs off the UI thread; a newer selection makes older
    // replies stale.
    std::uint64_t generation = ++m_guideGeneration;
    std::shared_ptr<GuideState> state = m_guide;
    {
        std::lock_guard lock(state->lock);
        ++state->outstanding;
    }
    // The thread takes copies of the state and the fetcher, so it never touches the frame's
    // members.
    GuideFetcher fetch = m_guideFetcher;
    HWND hwnd = GetHWND();
    std::thread([state, fetch, id, generation, hwnd] {
        std::string reply = fetch ? fetch(id) : std::string();
        {
            std::lock_guard lock(state->lock);
            // Posting happens under the lock that the destructor and AbandonGuideRequests hold
            // while they clear alive, so once they return no new task is posted.
            if (state->alive && GetBackend())
                GetBackend()->Post([state, hwnd, generation, reply] {
                    // The posted task checks alive again, for a task queued before it was cleared,
                    // and also checks that the main frame is still the one with this handle.
                    bool alive;
                    {
                        std::lock_guard inner(state->lock);
                        alive = state->alive;
                    }
                    if (alive && g_mainFrame && g_mainFrame->GetHWND() == hwnd)
                        g_mainFrame->ShowGuideReply(generation, reply);
                });
            // Decremented whether or not a task was posted, and still under the lock; the notify
            // that follows lets WaitForGuideRequests see zero.
            --state->outstanding;
        }
        state->idle.notify_all();
    }).detach();
}

void MainFrame::ShowGuideReply(std::uint64_t generation, const std::string& reply) {
    if (generation != m_guideGeneration) return; // a newer selection is on its way
    // An empty reply while no service endpoint is set shows the no-service page, when one was
    // installed.
    if (reply.empty() && ApiEndpoint(service).empty() && !m_webParts.noServicePage.empty()) {
        if (gamePage) gamePage->ShowGuide(m_webParts.noServicePage);
        return;
    }
    if (reply.empty() || !ReplySucceeded(reply)) return;
    // Field 2 of the reply is the address the guide pane loads.
    if (gamePage) gamePage->ShowGuide(ReplyField(reply, 2));
}

void MainFrame::WaitForGuideRequests() {
    std::unique_lock lock(m_guide->lock);
    // Returns once every guide thread has counted itself out; tasks they posted may still be
    // queued.
    m_guide->idle.wait(lock, [this] { return m_guide->outstanding == 0; });
}

void MainFrame::AbandonGuideRequests() {
    std::lock_guard lock(m_guide->lock);
    // Threads still running keep counting down outstanding but post nothing more.
    m_guide->alive = false;
}

void MainFrame::RemoveGameButton(COptionUI* button) {
    if (!button) return;
    // Key 0 means the button is not in m_buttons.
    if (int key = KeyOfButton(button)) DropGameButton(key, true);
}

void MainFrame::DropGameButton(int key, bool clearShown) {
    auto it = m_buttons.find(key);
    if (it == m_buttons.end()) return;
    COptionUI* button = it->second.button;
    // A selected button clears the shown game even when the caller passed false.
    clearShown = clearShown || button->IsSelected();
    // The pointer is read before erasing and used only for Remove.
    m_buttons.erase(it);
    if (auto* layout = dynamic_cast<CContainerUI*>(FindControl("gamebtnlayout"))) {
        layout->Remove(button);
        if (layout->IsVisible()) layout->NeedUpdate();
    }
    if (!clearShown) return;
    if (CControlUI* start = FindControl("startgame")) start->SetEnabled(false);
    if (CControlUI* name = FindControl("gamename")) name->SetText("");
}
