#include "launcher/web/web_parts.h"

#include "launcher/core/service_settings.h"
#include "launcher/ui/main_frame.h"
#include "launcher/web/ie_page.h"
#include "launcher/web/notices.h"
#include "launcher/web/web_policy.h"
#include "launcher/web/web_workers.h"
#include "uilib/ui_web.h"

#include <QLoggingCategory>

#include <memory>

using namespace UiLib;

void QuietWebEngineLogging() {
    // Rules set here come before those of the environment, which win.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webengine*.debug=false\nqt.webengine*.info=false"));
}

void InstallWebParts(MainFrame& frame, const ServiceSettings& service) {
    QuietWebEngineLogging();
    RegisterErrorPage();
    RegisterIEWndFactory(&frame.GetPaintManager());

    AppSettings& settings = frame.settings;
    frame.SetNoticeHandlers({
        [&settings](const std::string& reply) { OpenNewsPopup(reply, settings); },
        [&settings](const std::string& reply) { OpenAdPopup(reply, settings); },
        [&settings](const std::string& reply) { OpenDailyNews(reply, settings); },
    });

    auto workers = std::make_shared<WebWorkers>();
    MainFrame::WebParts parts;
    // Tabs 1 to 4: hot games, single-player, online, web games.
    parts.addSitePages = [service](MainFrame& f) {
        auto* tabs = dynamic_cast<CContainerUI*>(f.FindControl("tabswitch"));
        if (!tabs) return;
        const std::string sites[] = {service.gameSite + "/pomu/tj.htm", service.gameSite + "/pomu/",
                                     service.secondSite + "/pomu/", service.supportHost + "/pomu.htm"};
        for (const std::string& site : sites) {
            auto* page = new CMyIEWndUI(&f.GetPaintManager());
            tabs->Add(page);
            page->Navigate("about:blank");
            // A site that is not set up shows the error page, not a blank pane.
            page->Navigate(IsExternalBrowserAddress(site) ? site : ErrorPageAddress());
        }
    };
    parts.startNewsThreads = [workers, config = WebWorkerConfig::FromService(service)](MainFrame& f) {
        workers->Start(f.GetHWND(), f.settings, config);
    };
    parts.stopNewsThreads = [workers](MainFrame&) { workers->Stop(); };
    parts.noServicePage = ErrorPageAddress();
    frame.SetWebParts(std::move(parts));
}
