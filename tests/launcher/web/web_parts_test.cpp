// The main window's web parts for a user who has no service settings yet:
// the site tabs and the guide pane show the program's error page, so the
// user sees why they are empty.
#include "launcher/core/service_settings.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/ui/game_page.h"
#include "launcher/ui/main_frame.h"
#include "launcher/web/web_parts.h"
#include "launcher/web/web_policy.h"
#include "tests/launcher/core/test_support.h"
#include "uilib/ui_headless.h"

#include <gtest/gtest.h>

#include <span>

using namespace UiLib;

namespace {

// Every browser in the main window's tree, by name, with the address it shows.
std::vector<std::pair<std::string, std::string>> Browsers(CControlUI* root) {
    std::vector<std::pair<std::string, std::string>> out;
    root->FindControl([&](CControlUI* c) {
        if (auto* b = dynamic_cast<CWebBrowserUI*>(c))
            out.emplace_back(b->GetName(), b->GetWebBrowser() ? b->GetWebBrowser()->GetUrl() : "");
        return false;
    });
    return out;
}

} // namespace

TEST(WebParts, WithoutServiceSettingsTheSiteTabsAndTheGuideShowTheErrorPage) {
    TempEnv env;
    CHeadlessBackend backend;
    std::span<const unsigned char> skin = LoadSkinArchive();
    CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
    SetBackend(&backend);
    {
        auto frame = std::make_unique<MainFrame>();
        g_mainFrame = frame.get();
        frame->disableWorkers = true;
        InstallWebParts(*frame, ServiceSettings{});
        ASSERT_TRUE(frame->Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0, 0, 0, 970, 660));
        UiLib::ShowWindow(frame->GetHWND(), SW_SHOWNORMAL);
        frame->GetPaintManager().UpdateLayout();
        frame->WaitForGuideRequests();
        backend.ProcessPending();

        const auto browsers = Browsers(frame->GetPaintManager().GetRoot());
        std::vector<std::pair<std::string, std::string>> expected = {{"ie7", ErrorPageAddress()}};
        for (int i = 0; i < 4; ++i)
            expected.emplace_back("ie8", ErrorPageAddress());
        EXPECT_EQ(browsers, expected);
        DestroyWindow(frame->GetHWND());
        backend.ProcessPending();
        g_mainFrame = nullptr;
    }
    SetBackend(nullptr);
    CPaintManagerUI::ClearResourceZip();
}
