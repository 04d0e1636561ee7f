// The main menu (the caption's menu button) and the notification-area menu.
#pragma once

#include "launcher/ui/menu_wnd.h"

class CSystemMenuUI : public CMenuWnd {
public:
    using CMenuWnd::CMenuWnd;

protected:
    void OnItemChosen(std::string name) override;
};

class CTrayMenuUI : public CMenuWnd {
public:
    using CMenuWnd::CMenuWnd;

protected:
    void OnItemChosen(std::string name) override;
};

// Opens the settings dialog modally over the main window.
void OpenSystemSettings();
