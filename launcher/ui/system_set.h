// The settings dialog: start with the session, daily news, what the close
// button does, and automatic updates.
#pragma once

#include <string>

#include "launcher/core/app_settings.h"
#include "launcher/ui/skinned_dialog.h"

class CSystemSetUI : public CSkinnedDialog {
public:
    explicit CSystemSetUI(AppSettings& settings);
    void Notify(UiLib::TNotifyUI& msg) override;
    // "ok": stores the choices the user changed from what the dialog showed,
    // and brings the autostart entry in line when the start-up choice is one
    // of them. A choice left as shown keeps what the file holds then, so an
    // edit of the file made while the dialog is open stays.
    void Save();

protected:
    void OnInitDialog() override;

private:
    AppSettings& m_settings;
    UiLib::COptionUI *m_autorun = nullptr, *m_totray = nullptr, *m_toclose = nullptr, *m_showmsg = nullptr,
                     *m_autoupdate = nullptr, *m_noauto = nullptr;
    UiLib::CControlUI *m_ok = nullptr, *m_cancel = nullptr;
    // The values of autostart, close quits, news and automatic updates that
    // the dialog was filled from.
    std::string m_shown[4];
};
