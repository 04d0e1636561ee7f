// The settings dialog: start with the session, daily news, what the close
// button does, and automatic updates.
#pragma once

#include "launcher/core/app_settings.h"
#include "launcher/ui/skinned_dialog.h"

class CSystemSetUI : public CSkinnedDialog {
public:
    explicit CSystemSetUI(AppSettings& settings);
    void Notify(UiLib::TNotifyUI& msg) override;
    // "ok": stores the four choices and brings the autostart entry in line.
    void Save();

protected:
    void OnInitDialog() override;

private:
    AppSettings& m_settings;
    UiLib::COptionUI *m_autorun = nullptr, *m_totray = nullptr, *m_toclose = nullptr, *m_showmsg = nullptr,
                     *m_autoupdate = nullptr, *m_noauto = nullptr;
    UiLib::CControlUI *m_ok = nullptr, *m_cancel = nullptr;
};
