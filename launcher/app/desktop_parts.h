// What the launcher takes from the desktop toolkit besides its own skinned
// windows: the program's icon (windows and notification area), Qt's own
// Chinese texts for its standard dialogs, and the dialog that picks a
// program file for the add-game dialog.
#pragma once

#include "uilib/ui_base.h"

#include <QIcon>
#include <QString>
#include <functional>
#include <string>

namespace UiLib {
class CQtBackend;
}

// The program's own picture (舟, as the main window's title strip shows it),
// in every size the skin draws. Null before the skin archive is set.
QIcon ProgramIcon();

// Loads Qt's Chinese translations (qtbase_zh_CN.qm and qtwebengine_zh_CN.qm
// from Qt's translations folder) into the application, so that file dialogs
// and the web pages' context menu speak the launcher's language. Call before
// the first web view. False when a file is missing or unreadable.
bool LoadQtTranslations();
QString QtTranslationsFolder();

// The window the user works in now: `main`, or the innermost window opened
// modally over it (the modal loop disables each owner in turn).
HWND InputWindow(HWND main);

// The file filters of the program chooser, first shown first.
QString ProgramChooserFilters();

// Shows the open-file dialog owned by `owner` and answers the chosen path,
// or "" when the user cancels.
std::string ChooseProgramFile(HWND owner);

// Registers the program icon for the window icons and the notification-area
// icon (resource id `iconId`), loads the translations, installs the
// chooser of the add-game dialog, owned by the window the user works in
// over the main window. Call once the skin archive is set.
void InstallDesktopParts(UiLib::CQtBackend& backend, int iconId, std::function<HWND()> mainWindow);
