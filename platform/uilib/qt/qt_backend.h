// The window kit on Qt 6 Widgets: frameless top-level widgets painted with
// QPainter, QLineEdit and QWebEngineView hosted at their controls'
// rectangles, QSystemTrayIcon for the notification-area icon.
#pragma once

#include "uilib/ui_backend.h"

#include <QIcon>
#include <QObject>
#include <map>

class QDialog;
class QWidget;

namespace UiLib {

class CQtBackend : public IUiBackend {
public:
    // Call before the QApplication is constructed (the web view needs it).
    static void PrepareApplication();

    CQtBackend(); // needs a QApplication; installs itself as the back end
    ~CQtBackend() override;

    std::unique_ptr<INativeWindow> CreateNativeWindow(HWND hwnd, HWND parent, const std::string& title,
                                                      DWORD style, DWORD exStyle, const RECT& rc) override;
    void Post(std::function<void()> task) override;
    void RunBlocking(const std::function<void()>& task) override;
    bool IsUiThread() const override;
    void RunNestedLoop(const std::function<bool()>& done) override;
    int RunMainLoop() override;
    void Quit(int exitCode) override;
    RECT GetWorkArea(HWND near) const override;
    POINT GetCursorPos() const override;
    SIZE MeasureText(std::string_view text, const TFontInfo& font, LONG maxWidth,
                     UINT format = DT_SINGLELINE) const override;
    std::unique_ptr<INativeEdit> CreateEdit(HWND hwnd, CEditUI* owner) override;
    std::unique_ptr<INativeWebView> CreateWebView(HWND hwnd, CWebBrowserUI* owner) override;
    std::unique_ptr<ITrayIcon> CreateTrayIcon(HWND hwnd, int id, const std::string& tip) override;

    // Icons by resource id (window icons, the tray icon).
    void RegisterIcon(int id, const QIcon& icon) { m_icons[id] = icon; }
    QIcon Icon(int id) const;

    // The widget of a window (null when gone): tests grab and drive it.
    static QWidget* WidgetOf(HWND hwnd);

    // Runs a dialog of the toolkit's own (a file dialog) modally over a
    // window of the kit; the answer is its result (QDialog::Rejected when it
    // went with its owner). As it ends, the keyboard goes back to the window
    // the user works in over `owner` (the innermost kit dialog), as the kit's
    // own modal loop gives it back: the window manager may have turned to
    // another window meanwhile.
    static int RunToolkitDialog(QDialog* dialog, HWND owner);

private:
    QObject m_dispatcher;
    std::map<int, QIcon> m_icons;
    bool m_quit = false;
};

// The face list used for a kit font: the layout's name first, then CJK faces
// that Debian ships.
QFont MakeQtFont(const TFontInfo& font);

} // namespace UiLib
