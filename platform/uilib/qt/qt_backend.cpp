#include "uilib/qt/qt_backend.h"

#include "uilib/ui_web.h"
#include "uilib/ui_window.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QToolTip>
#include <QTimer>
#include <QAction>
#include <QBuffer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <xcb/xcb.h>

namespace UiLib {

namespace {

CQtBackend* g_qtBackend = nullptr;
std::mutex g_widgetLock;
std::map<HWND, QPointer<QWidget>> g_widgets;

HWND HandleOfWidget(QWidget* w) {
    if (!w) return nullptr;
    std::lock_guard lock(g_widgetLock);
    for (auto& [hwnd, widget] : g_widgets)
        if (widget == w) return hwnd;
    return nullptr;
}

QRect ToQRect(const RECT& rc) {
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}
RECT ToRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

WPARAM VirtualKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        break;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<WPARAM>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<WPARAM>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<WPARAM>(0x70 + (key - Qt::Key_F1));
    return 0;
}

// Paints the kit's drawing operations with a QPainter.
class QtRenderTarget : public IRenderTarget {
public:
    explicit QtRenderTarget(QPainter& p) : m_p(p) {}

    void FillRect(const RECT& rc, UiColor color) override {
        m_p.fillRect(ToQRect(rc), QColor::fromRgba(color));
    }

    void DrawRect(const RECT& rc, int width, UiColor color) override {
        m_p.save();
        QPen pen(QColor::fromRgba(color));
        pen.setWidth(width);
        pen.setJoinStyle(Qt::MiterJoin);
        m_p.setPen(pen);
        m_p.setBrush(Qt::NoBrush);
        qreal half = width / 2.0;
        m_p.drawRect(
            QRectF(rc.left + half, rc.top + half, rc.right - rc.left - width, rc.bottom - rc.top - width));
        m_p.restore();
    }

    void DrawImage(const UiImage& image, const RECT& dest, const RECT& src, const RECT& corner, bool hole,
                   BYTE fade) override {
        QImage img(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                   image.width * 4, QImage::Format_ARGB32);
        m_p.save();
        if (fade != 255) m_p.setOpacity(fade / 255.0);
        if (corner.left == 0 && corner.top == 0 && corner.right == 0 && corner.bottom == 0) {
            m_p.drawImage(ToQRect(dest), img, ToQRect(src));
        } else {
            // Nine parts: corners keep their size, edges stretch one way,
            // the middle both ways.
            LONG dx[4] = {dest.left, dest.left + corner.left, dest.right - corner.right, dest.right};
            LONG dy[4] = {dest.top, dest.top + corner.top, dest.bottom - corner.bottom, dest.bottom};
            LONG sx[4] = {src.left, src.left + corner.left, src.right - corner.right, src.right};
            LONG sy[4] = {src.top, src.top + corner.top, src.bottom - corner.bottom, src.bottom};
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) {
                    if (hole && row == 1 && col == 1) continue;
                    QRect d(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
                    QRect s(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
                    if (d.width() > 0 && d.height() > 0 && s.width() > 0 && s.height() > 0)
                        m_p.drawImage(d, img, s);
                }
        }
        m_p.restore();
    }

    void DrawText(std::string_view text, const RECT& rc, const TFontInfo& font, UiColor color,
                  UINT format) override {
        m_p.save();
        m_p.setFont(MakeQtFont(font));
        m_p.setPen(QColor::fromRgba(color));
        int flags = 0;
        flags |= (format & DT_CENTER)  ? Qt::AlignHCenter
                 : (format & DT_RIGHT) ? Qt::AlignRight
                                       : Qt::AlignLeft;
        flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
                 : (format & DT_BOTTOM) ? Qt::AlignBottom
                                        : Qt::AlignTop;
        if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
        if (format & DT_SINGLELINE) flags |= Qt::TextSingleLine;
        QString s = Q(text);
        QRect r = ToQRect(rc);
        if (format & DT_END_ELLIPSIS) s = QFontMetrics(m_p.font()).elidedText(s, Qt::ElideRight, r.width());
        m_p.drawText(r, flags, s);
        m_p.restore();
    }

    void PushClip(const RECT& rc) override {
        m_p.save();
        m_p.setClipRect(ToQRect(rc), Qt::IntersectClip);
    }
    void PopClip() override { m_p.restore(); }

private:
    QPainter& m_p;
};

class WindowWidget : public QWidget {
public:
    WindowWidget(HWND hwnd, bool translucent) : m_hwnd(hwnd) {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_DeleteOnClose, false);
        if (translucent)
            setAttribute(Qt::WA_TranslucentBackground);
        else
            setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void Detach() { m_hwnd = nullptr; }
    HWND Handle() const { return m_hwnd; }
    bool translucent() const { return testAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!m_hwnd) return;
        QPainter p(this);
        if (!translucent()) p.fillRect(e->rect(), Qt::white);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        QtRenderTarget target(p);
        RECT area = ToRect(e->rect());
        ::UiLib::SendMessage(m_hwnd, WM_PAINT, reinterpret_cast<WPARAM>(static_cast<IRenderTarget*>(&target)),
                             reinterpret_cast<LPARAM>(&area));
    }
    void resizeEvent(QResizeEvent*) override {
        if (m_hwnd) NotifyWindowResized(m_hwnd, width(), height());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!m_hwnd) return;
        QPoint g = e->globalPosition().toPoint(), l = e->position().toPoint();
        if (e->button() == Qt::LeftButton) {
            LRESULT hit = ::UiLib::SendMessage(m_hwnd, WM_NCHITTEST, 0, MAKELPARAM(g.x(), g.y()));
            if (hit == HTCAPTION) {
                // A press on the caption only arms a move: a tap (a press and
                // release at once, as a touchpad sends it) must leave the
                // window where it is. The window follows the pointer once
                // it has gone the drag distance with the button held.
                m_captionPress = true;
                m_dragging = false;
                m_pressAt = g;
                m_dragOffset = g - pos();
                return;
            }
            DispatchInput(m_hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(l.x(), l.y()));
        } else if (e->button() == Qt::RightButton) {
            DispatchInput(m_hwnd, WM_RBUTTONDOWN, 0, MAKELPARAM(l.x(), l.y()));
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (!m_hwnd || e->button() != Qt::LeftButton) return;
        QPoint l = e->position().toPoint();
        DispatchInput(m_hwnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(l.x(), l.y()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (m_captionPress && e->button() == Qt::LeftButton) {
            m_captionPress = m_dragging = false;
            return;
        }
        if (!m_hwnd) return;
        QPoint l = e->position().toPoint();
        if (e->button() == Qt::LeftButton)
            DispatchInput(m_hwnd, WM_LBUTTONUP, 0, MAKELPARAM(l.x(), l.y()));
        else if (e->button() == Qt::RightButton)
            DispatchInput(m_hwnd, WM_RBUTTONUP, 0, MAKELPARAM(l.x(), l.y()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // The window moves itself rather than leaving the move to the window
        // manager: a manager that takes the pointer over after the button
        // has gone up would keep moving the window until the next click.
        if (m_captionPress && !(e->buttons() & Qt::LeftButton)) m_captionPress = m_dragging = false;
        if (m_captionPress) {
            const QPoint g = e->globalPosition().toPoint();
            if (!m_dragging && (g - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
                m_dragging = true;
            if (m_dragging && m_hwnd) {
                const QPoint to = g - m_dragOffset;
                MoveWindow(m_hwnd, {to.x(), to.y(), to.x() + width(), to.y() + height()});
            }
            return;
        }
        if (!m_hwnd) return;
        QPoint l = e->position().toPoint(), g = e->globalPosition().toPoint();
        DispatchMouseMove(m_hwnd, {l.x(), l.y()}, {g.x(), g.y()});
    }
    void leaveEvent(QEvent*) override {
        if (m_hwnd) DispatchInput(m_hwnd, WM_MOUSELEAVE, 0, 0);
    }
    void wheelEvent(QWheelEvent* e) override {
        if (!m_hwnd) return;
        QPoint l = e->position().toPoint();
        auto delta = static_cast<WORD>(static_cast<SHORT>(e->angleDelta().y()));
        DispatchInput(m_hwnd, WM_MOUSEWHEEL, MAKELONG(0, delta), MAKELPARAM(l.x(), l.y()));
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!m_hwnd) return;
        WPARAM vk = VirtualKey(e->key());
        if (vk) DispatchInput(m_hwnd, WM_KEYDOWN, vk, 0);
    }
    bool event(QEvent* e) override {
        if (m_hwnd && e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            CPaintManagerUI* manager = GetWindowManager(m_hwnd);
            CControlUI* c = manager ? manager->FindControl(POINT{help->pos().x(), help->pos().y()}) : nullptr;
            if (c && !c->GetToolTip().empty())
                QToolTip::showText(help->globalPos(), Q(c->GetToolTip()), this);
            else
                QToolTip::hideText();
            return true;
        }
        if (m_hwnd && e->type() == QEvent::WindowActivate) {
            // While a modal dialog holds this window, its activation (a click
            // on it, the window manager's choice) goes on to the dialog: the
            // keyboard stays with the window the user works in.
            HWND target = GetActivationTarget(m_hwnd);
            QWidget* dialog = target != m_hwnd ? CQtBackend::WidgetOf(target) : nullptr;
            if (dialog)
                dialog->activateWindow();
            else
                ::UiLib::SendMessage(m_hwnd, WM_SETFOCUS, 0, 0);
        } else if (m_hwnd && e->type() == QEvent::WindowDeactivate) {
            // The window that takes over is known only once activation has
            // settled: tell this one a moment later which it is.
            HWND self = m_hwnd;
            QTimer::singleShot(0, [self] {
                HWND next = HandleOfWidget(QApplication::activeWindow());
                if (next != self) ::UiLib::SendMessage(self, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next), 0);
            });
        }
        return QWidget::event(e);
    }
    void closeEvent(QCloseEvent* e) override {
        // The window manager's close button goes the way of the system menu.
        e->ignore();
        if (m_hwnd) ::UiLib::SendMessage(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

private:
    HWND m_hwnd;
    bool m_captionPress = false; // the left button went down on the caption
    bool m_dragging = false;     // ...and the pointer has gone the drag distance since
    QPoint m_pressAt;
    QPoint m_dragOffset;
};

// A window with an owner is a dialog to the window manager: X honours an
// owner (WM_TRANSIENT_FOR) only on dialog-like window types, and a window
// manager keeps such a window above its owner.
Qt::WindowFlags FlagsFor(DWORD exStyle, bool owned) {
    Qt::WindowFlags f = owned ? Qt::Dialog : Qt::Window;
    if (exStyle & WS_EX_TOOLWINDOW) f = Qt::Tool;
    f |= Qt::FramelessWindowHint;
    if (exStyle & WS_EX_TOPMOST) f |= Qt::WindowStaysOnTopHint;
    return f;
}

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Whether a window manager (one that follows the desktop conventions) runs.
bool WindowManagerRuns(xcb_connection_t* c, xcb_window_t root) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, InternAtom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    const bool runs = reply && xcb_get_property_value_length(reply) > 0;
    std::free(reply);
    return runs;
}

// Lets the window manager map a withdrawn window in the normal state. It
// maps a window by the initial state in its WM_HINTS, which the toolkit
// leaves iconic after a minimise that the desktop undid (its task bar, an
// activation request): the toolkit then no longer counts the window as
// minimised and never resets the hint.
void ClearIconicStart(QWidget* widget) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!widget->windowHandle() || !x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    const auto window = static_cast<xcb_window_t>(widget->windowHandle()->winId());
    // flags, input, initial_state, ...: the first fields of WM_HINTS.
    constexpr uint32_t kStateHint = 1u << 1, kNormalState = 1;
    constexpr uint32_t kHintsLength = 9;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintsLength), nullptr);
    if (reply && reply->format == 32 && reply->value_len >= 3) {
        const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        std::vector<uint32_t> hints(value, value + reply->value_len);
        if ((hints[0] & kStateHint) && hints[2] != kNormalState) {
            hints[2] = kNormalState;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                                static_cast<uint32_t>(hints.size()), hints.data());
            xcb_flush(c);
        }
    }
    std::free(reply);
}

class QtNativeWindow : public INativeWindow {
public:
    QtNativeWindow(HWND hwnd, HWND parent, const std::string& title, DWORD exStyle, const RECT& rc,
                   bool translucent)
        : m_hwnd(hwnd), m_parent(parent) {
        m_widget = new WindowWidget(hwnd, translucent);
        m_widget->setWindowFlags(FlagsFor(exStyle, parent != nullptr));
        m_widget->setWindowTitle(Q(title));
        m_widget->setGeometry(ToQRect(rc));
        if (title.empty()) m_widget->setWindowTitle(" ");
        m_exStyle = exStyle;
        std::lock_guard lock(g_widgetLock);
        g_widgets[hwnd] = m_widget;
    }
    ~QtNativeWindow() override { Destroy(); }

    void Show(int cmd) override {
        if (!m_widget) return;
        if (cmd != SW_HIDE) FollowOwner();
        // A hidden window shown in any state but minimised comes back normal,
        // however it was minimised and restored before it was hidden.
        const bool minimise = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED;
        const bool staysMinimised = (m_widget->windowState() & Qt::WindowMinimized) && cmd != SW_RESTORE &&
                                    cmd != SW_SHOWNORMAL && cmd != SW_SHOWMAXIMIZED;
        if (cmd != SW_HIDE && !minimise && !staysMinimised && !m_widget->isVisible())
            ClearIconicStart(m_widget);
        switch (cmd) {
        case SW_HIDE:
            m_widget->hide();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            m_widget->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            m_widget->showMaximized();
            break;
        case SW_SHOWNOACTIVATE:
            m_widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
            m_widget->show();
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            m_widget->setAttribute(Qt::WA_ShowWithoutActivating, false);
            m_widget->showNormal();
            if (QGuiApplication::platformName() != "offscreen") m_widget->raise();
            m_widget->activateWindow();
            break;
        default:
            m_widget->show();
            break;
        }
    }
    bool IsVisible() const override { return m_widget && m_widget->isVisible(); }
    bool IsMinimized() const override { return m_widget && m_widget->isMinimized(); }
    bool IsMaximized() const override { return m_widget && m_widget->isMaximized(); }
    RECT GetRect() const override { return m_widget ? ToRect(m_widget->geometry()) : RECT{}; }
    void Move(const RECT& rc) override {
        if (m_widget) m_widget->setGeometry(ToQRect(rc));
    }
    void SetEnabled(bool enabled) override {
        if (m_widget) m_widget->setEnabled(enabled);
    }
    void SetFocus() override {
        if (!m_widget) return;
        m_widget->activateWindow();
        m_widget->setFocus();
    }
    void Invalidate(const RECT& rc) override {
        if (m_widget) m_widget->update(ToQRect(rc));
    }
    void SetRoundRegion(const RECT& rc, int cx, int cy) override {
        // Without a windowing system there is nothing to shape.
        if (!m_widget || QGuiApplication::platformName() == "offscreen") return;
        if (IsRectEmpty(rc)) {
            m_widget->clearMask();
            return;
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(ToQRect(rc)), cx / 2.0, cy / 2.0);
        m_widget->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    void StackUnder(HWND above) override {
        QWidget* other = CQtBackend::WidgetOf(above);
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!m_widget || !other || !x11 || !x11->connection()) return;
        xcb_connection_t* c = x11->connection();
        // The windows' own ids: one whose flags changed has a new one, which
        // the widget does not always know of.
        m_widget->winId();
        other->winId();
        if (!m_widget->windowHandle() || !other->windowHandle()) return;
        const auto window = static_cast<xcb_window_t>(m_widget->windowHandle()->winId());
        const auto sibling = static_cast<xcb_window_t>(other->windowHandle()->winId());
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (WindowManagerRuns(c, root)) {
            // The window manager stacks the frames: ask it, as a pager would.
            xcb_client_message_event_t ev{};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = window;
            ev.type = InternAtom(c, "_NET_RESTACK_WINDOW");
            ev.data.data32[0] = 2;
            ev.data.data32[1] = sibling;
            ev.data.data32[2] = XCB_STACK_MODE_BELOW;
            xcb_send_event(c, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&ev));
        } else {
            const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        }
        xcb_flush(c);
    }
    void Raise() override {
        if (m_widget) m_widget->raise();
    }
    void SetTitle(const std::string& title) override {
        if (m_widget) m_widget->setWindowTitle(Q(title));
    }
    void SetIcon(int id) override {
        if (m_widget && g_qtBackend) m_widget->setWindowIcon(g_qtBackend->Icon(id));
    }
    void StyleChanged(DWORD, DWORD exStyle) override {
        if (!m_widget || exStyle == m_exStyle) return;
        m_exStyle = exStyle;
        bool visible = m_widget->isVisible();
        m_widget->setWindowFlags(FlagsFor(exStyle, m_parent != nullptr));
        if (visible) m_widget->show();
    }
    void SetTranslucent(bool translucent) override {
        if (!m_widget) return;
        m_widget->setAttribute(Qt::WA_TranslucentBackground, translucent);
        m_widget->setAttribute(Qt::WA_OpaquePaintEvent, !translucent);
    }
    void BeginMove() override {
        if (m_widget && m_widget->windowHandle()) m_widget->windowHandle()->startSystemMove();
    }
    bool IsUnderPointer() const override {
        // Asks the display (through the window manager's frames), not the
        // toolkit's last mouse event: the pointer may not have moved since.
        return m_widget && m_widget->isVisible() && QApplication::topLevelAt(QCursor::pos()) == m_widget;
    }
    void Destroy() override {
        {
            std::lock_guard lock(g_widgetLock);
            g_widgets.erase(m_hwnd);
        }
        if (m_widget) {
            m_widget->Detach();
            m_widget->hide();
            m_widget->deleteLater();
            m_widget = nullptr;
        }
    }

private:
    // Before a show: the owner's window becomes this one's transient parent,
    // and while the owner is disabled (the modal loop disables it) this
    // window is modal to it; not for a tool window (a menu). The display reads both when the window is
    // mapped, so a shown window that changes modality is mapped afresh.
    void FollowOwner() {
        QWidget* owner = m_parent ? CQtBackend::WidgetOf(m_parent) : nullptr;
        if (!owner) return;
        if (m_exStyle & WS_EX_TOOLWINDOW) {
            // A menu stays above its owner by being top-most. Tied to an
            // owner that a modal dialog holds, the toolkit would hold the
            // menu too (or make it modal itself, which sends the activation
            // back to the owner): it could never keep the keyboard and would
            // close at once.
            m_widget->winId();
            if (m_widget->windowHandle()) m_widget->windowHandle()->setTransientParent(nullptr);
            return;
        }
        owner->winId();
        m_widget->winId();
        const Qt::WindowModality modality = owner->isEnabled() ? Qt::NonModal : Qt::WindowModal;
        if (m_widget->windowModality() != modality) {
            if (m_widget->isVisible()) m_widget->hide();
            m_widget->setWindowModality(modality);
        }
        if (m_widget->windowHandle() && owner->windowHandle())
            m_widget->windowHandle()->setTransientParent(owner->windowHandle());
    }

    HWND m_hwnd;
    HWND m_parent;
    DWORD m_exStyle = 0;
    QPointer<WindowWidget> m_widget;
};

// Enter and Esc typed into a line edit reach the window's key filters first.
class EditKeyFilter : public QObject {
public:
    explicit EditKeyFilter(HWND hwnd, QObject* parent) : QObject(parent), m_hwnd(hwnd) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        WPARAM vk = VirtualKey(static_cast<QKeyEvent*>(e)->key());
        if (vk != VK_RETURN && vk != VK_ESCAPE && vk != VK_TAB) return false;
        CPaintManagerUI* manager = GetWindowManager(m_hwnd);
        LRESULT result = 0;
        return manager && manager->PreMessageHandler(WM_KEYDOWN, vk, 0, result);
    }

private:
    HWND m_hwnd;
};

class QtEdit : public INativeEdit {
public:
    QtEdit(QWidget* parent, HWND hwnd, CEditUI* owner) {
        m_edit = new QLineEdit(parent);
        m_edit->setFrame(false);
        m_edit->setStyleSheet("QLineEdit { background: transparent; border: none; }");
        if (CPaintManagerUI* manager = owner->GetManager())
            m_edit->setFont(MakeQtFont(manager->GetFont(owner->GetFont())));
        m_edit->installEventFilter(new EditKeyFilter(hwnd, m_edit));
        QObject::connect(m_edit, &QLineEdit::textEdited, m_edit,
                         [owner](const QString& text) { owner->OnNativeTextChanged(text.toStdString()); });
    }
    ~QtEdit() override { delete m_edit.data(); }
    void SetRect(const RECT& rc) override {
        if (m_edit) m_edit->setGeometry(ToQRect(rc));
    }
    void SetVisible(bool visible) override {
        if (m_edit) m_edit->setVisible(visible);
    }
    void SetEnabled(bool enabled) override {
        if (m_edit) m_edit->setEnabled(enabled);
    }
    void SetText(const std::string& text) override {
        if (m_edit && m_edit->text().toStdString() != text) m_edit->setText(Q(text));
    }
    void SetReadOnly(bool readOnly) override {
        if (m_edit) m_edit->setReadOnly(readOnly);
    }
    void SetPassword(bool password) override {
        if (m_edit) m_edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    }

private:
    QPointer<QLineEdit> m_edit;
};

// Serves the program's own pages and images under res://qv_tavolan/.
class ResSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        if (url.host() != Q(kResAuthority)) {
            job->fail(QWebEngineUrlRequestJob::UrlInvalid);
            return;
        }
        auto resource = FindWebResource(url.path().mid(1).toStdString());
        if (!resource) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(QByteArray::fromStdString(resource->bytes));
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArray::fromStdString(resource->mimeType), buffer);
    }
};

// The profile every view shares: our scheme, no downloads.
QWebEngineProfile* WebProfile() {
    static QWebEngineProfile* profile = [] {
        QWebEngineProfile* p = QWebEngineProfile::defaultProfile();
        p->installUrlSchemeHandler(QByteArray::fromStdString(std::string(kResScheme)),
                                   new ResSchemeHandler(p));
        QObject::connect(p, &QWebEngineProfile::downloadRequested, p,
                         [](QWebEngineDownloadRequest* download) { download->cancel(); });
        return p;
    }();
    return profile;
}

// Puts the page's decisions in the hands of the control's event handler.
class QtWebPage : public QWebEnginePage {
public:
    QtWebPage(QObject* parent, CWebBrowserUI* owner) : QWebEnginePage(WebProfile(), parent), m_owner(owner) {
        QWebEngineSettings* s = settings();
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    }
    // Set while the view reports an event, so that what the handler starts
    // runs after the engine has left its callback.
    bool m_inEvent = false;
    int m_back = -1, m_forward = -1; // last reported states, -1 before any

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const std::string address = url.toString().toStdString();
        if (!IsAllowedNavigation(address)) return false;
        if (!isMainFrame) return true;
        m_inEvent = true;
        bool cancel = m_owner->FireBeforeNavigate2(address, type == NavigationTypeLinkClicked);
        m_inEvent = false;
        return !cancel;
    }
    // New windows are never opened.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    CWebBrowserUI* m_owner;
};

// A left-button press in the page reaches the window's pre-translate filters
// as a press in the window, as one on the window itself does (a pop-up stops
// its timer on it). The press still goes on to the page. The engine draws
// into a child widget of the view, which it replaces when its page process
// starts afresh: every child the view gets is watched.
class PagePressRelay : public QObject {
public:
    // A child of the view: it goes with the view.
    PagePressRelay(HWND hwnd, QWidget* view) : QObject(view), m_hwnd(hwnd) {
        view->installEventFilter(this);
        for (QWidget* child : view->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The filter also sees the view's own end, when it is no view any
        // more: only the two events it needs are looked at.
        if (e->type() == QEvent::ChildAdded) {
            if (QObject* child = static_cast<QChildEvent*>(e)->child();
                watched == parent() && child && child->isWidgetType())
                child->installEventFilter(this);
            return false;
        }
        if (e->type() != QEvent::MouseButtonPress) return false;
        auto* press = static_cast<QMouseEvent*>(e);
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* window = static_cast<QWidget*>(parent())->parentWidget();
        if (press->button() != Qt::LeftButton || !widget || !window || !window->isAncestorOf(widget))
            return false;
        const QPoint at = widget->mapTo(window, press->position().toPoint());
        if (CPaintManagerUI* manager = GetWindowManager(m_hwnd)) {
            LRESULT result = 0;
            manager->PreMessageHandler(WM_LBUTTONDOWN, 0, MAKELPARAM(at.x(), at.y()), result);
        }
        return false;
    }

private:
    HWND m_hwnd;
};

// The engine's context menu without what cannot work in the program's panes:
// saving (downloads are refused), the page's source and new windows (none
// are opened) and the developer tools.
class KitWebEngineView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override {
        QMenu* menu = createStandardContextMenu();
        if (!menu) return;
        if (QWebEnginePage* p = page())
            for (auto action :
                 {QWebEnginePage::SavePage, QWebEnginePage::ViewSource, QWebEnginePage::DownloadLinkToDisk,
                  QWebEnginePage::DownloadImageToDisk, QWebEnginePage::DownloadMediaToDisk,
                  QWebEnginePage::OpenLinkInNewWindow, QWebEnginePage::OpenLinkInNewTab,
                  QWebEnginePage::OpenLinkInNewBackgroundTab, QWebEnginePage::InspectElement})
                menu->removeAction(p->action(action));
        const QList<QAction*> left = menu->actions();
        if (std::all_of(left.begin(), left.end(), [](QAction* a) { return a->isSeparator(); })) {
            delete menu;
            return;
        }
        menu->popup(e->globalPos());
    }
};

class QtWebView : public INativeWebView {
public:
    QtWebView(QWidget* parent, HWND hwnd, CWebBrowserUI* owner) {
        m_view = new KitWebEngineView(parent);
        new PagePressRelay(hwnd, m_view);
        m_page = new QtWebPage(m_view, owner);
        m_view->setPage(m_page);
        if (!owner->IsContextMenuEnabled()) m_view->setContextMenuPolicy(Qt::NoContextMenu);
        QPointer<QtWebPage> page = m_page;
        // Back and forward report their state whenever it changes, and both
        // once the first page has loaded (until then the buttons stay enabled).
        auto sync = [page, owner] {
            if (!page) return;
            for (auto [action, command] :
                 {std::pair{QWebEnginePage::Back, 2L}, {QWebEnginePage::Forward, 1L}}) {
                const int enabled = page->action(action)->isEnabled() ? 1 : 0;
                int& last = command == 2 ? page->m_back : page->m_forward;
                if (last == enabled) continue;
                last = enabled;
                page->m_inEvent = true;
                owner->FireCommandStateChange(command, enabled != 0);
                if (page) page->m_inEvent = false;
            }
        };
        QObject::connect(
            m_page, &QWebEnginePage::loadingChanged, m_view,
            [page, owner, sync](const QWebEngineLoadingInfo& info) {
                if (!page) return;
                const std::string url = info.url().toString().toStdString();
                page->m_inEvent = true;
                if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
                    owner->FireNavigateComplete2(url);
                } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                    int status = info.errorCode();
                    // A navigation we cancelled or replaced is no error.
                    // (net::ERR_ABORTED, whatever domain reports it).
                    if (!(info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain && status == -3))
                        owner->FireNavigateError(url, std::string(), status);
                }
                if (!page) return;
                page->m_inEvent = false;
                if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) sync();
            });
        for (auto action : {QWebEnginePage::Back, QWebEnginePage::Forward})
            QObject::connect(m_page->action(action), &QAction::changed, m_page, [page, sync] {
                if (page && (page->m_back >= 0 || page->m_forward >= 0)) sync();
            });
        // A page process that ended on its own (crashed, or killed as the
        // out-of-memory killer does) leaves a blank view with nothing in it
        // to answer a press or a link: its page failed, and the handler
        // hears so as it hears of a page that did not load.
        QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, m_view,
                         [page, owner](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                             if (!page || status == QWebEnginePage::NormalTerminationStatus) return;
                             QUrl at = page->url();
                             if (at.isEmpty()) at = page->requestedUrl();
                             const std::string url =
                                 at.isEmpty() ? "about:blank" : at.toString().toStdString();
                             page->m_inEvent = true;
                             owner->FireNavigateError(url, std::string(), kPageProcessEndedStatus);
                             if (page) page->m_inEvent = false;
                         });
    }
    ~QtWebView() override {
        // The view's own end is no failure of its page: whatever the engine
        // reports as it goes is not passed on.
        if (m_page) QObject::disconnect(m_page, &QWebEnginePage::renderProcessTerminated, nullptr, nullptr);
        delete m_view.data();
    }
    void SetRect(const RECT& rc) override {
        if (m_view) m_view->setGeometry(ToQRect(rc));
    }
    void SetVisible(bool visible) override {
        if (m_view) m_view->setVisible(visible);
    }
    void SetEnabled(bool enabled) override {
        if (m_view) m_view->setEnabled(enabled);
    }
    void Navigate(const std::string& url) override {
        if (!m_view) return;
        QUrl target(Q(url));
        // A new view is blank already; loading about:blank into it would race
        // with (and abort) the navigation that usually follows at once.
        if (url == "about:blank" && m_view->url().isEmpty()) {
            m_blank = true;
            return;
        }
        if (m_page && m_page->m_inEvent) {
            // Started from inside an event of this view: after it returns.
            QPointer<QWebEngineView> view = m_view;
            QTimer::singleShot(0, m_view, [view, target] {
                if (view) view->setUrl(target);
            });
            return;
        }
        m_view->setUrl(target);
    }
    void GoBack() override {
        if (m_view) m_view->back();
    }
    void GoForward() override {
        if (m_view) m_view->forward();
    }
    void Refresh() override {
        if (m_view) m_view->reload();
    }
    void Stop() override {
        if (m_view) m_view->stop();
    }
    std::string GetUrl() const override {
        if (!m_view) return {};
        if (m_view->url().isEmpty() && m_blank) return "about:blank";
        return m_view->url().toString().toStdString();
    }
    QWebEngineView* View() const { return m_view; }

private:
    QPointer<QWebEngineView> m_view;
    QPointer<QtWebPage> m_page;
    bool m_blank = false; // asked for about:blank while still empty
};

class QtTray : public ITrayIcon {
public:
    QtTray(HWND hwnd, int id, const std::string& tip, const QIcon& icon) : m_hwnd(hwnd) {
        m_icon = new QSystemTrayIcon(icon.isNull() ? QApplication::windowIcon() : icon, qApp);
        m_icon->setObjectName(QString("UiLibTray:%1").arg(id));
        m_icon->setToolTip(Q(tip));
        QObject::connect(
            m_icon, &QSystemTrayIcon::activated, m_icon,
            [hwnd, id](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    ::UiLib::PostMessage(hwnd, UIMSG_TRAYICON, static_cast<WPARAM>(id), WM_LBUTTONDOWN);
                else if (reason == QSystemTrayIcon::Context)
                    ::UiLib::PostMessage(hwnd, UIMSG_TRAYICON, static_cast<WPARAM>(id), WM_RBUTTONDOWN);
            });
        m_available = QSystemTrayIcon::isSystemTrayAvailable();
        if (m_available) m_icon->show();
        // A notification area may start after the program or go away: the
        // icon follows it, and the window hears of it.
        m_watch = new QTimer(m_icon);
        QObject::connect(m_watch, &QTimer::timeout, m_icon, [this] { Follow(); });
        m_watch->start(kWatchIntervalMs);
    }
    ~QtTray() override { delete m_icon.data(); }
    void SetToolTip(const std::string& tip) override {
        if (m_icon) m_icon->setToolTip(Q(tip));
    }
    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

private:
    static constexpr int kWatchIntervalMs = 500;

    void Follow() {
        const bool available = QSystemTrayIcon::isSystemTrayAvailable();
        if (available == m_available || !m_icon) return;
        m_available = available;
        // Shown afresh, the icon docks into the new notification area.
        m_icon->hide();
        if (available) m_icon->show();
        ::UiLib::PostMessage(m_hwnd, UIMSG_TRAYCHANGED, available ? 1 : 0, 0);
    }

    HWND m_hwnd;
    QPointer<QSystemTrayIcon> m_icon;
    QTimer* m_watch = nullptr;
    bool m_available = false;
};

} // namespace

QFont MakeQtFont(const TFontInfo& font) {
    QFont f;
    QStringList families;
    if (!font.name.empty()) families << Q(font.name);
    families << "WenQuanYi Micro Hei"
             << "Noto Sans CJK SC"
             << "WenQuanYi Zen Hei"
             << "Droid Sans Fallback";
    f.setFamilies(families);
    f.setPixelSize(std::max(1, font.size));
    f.setBold(font.bold);
    f.setUnderline(font.underline);
    f.setItalic(font.italic);
    return f;
}

void CQtBackend::PrepareApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The program's own pages: "res://qv_tavolan/102" resolves "../2/106"
    // to "res://qv_tavolan/2/106".
    static bool registered = false;
    if (!registered) {
        QWebEngineUrlScheme scheme(QByteArray::fromStdString(std::string(kResScheme)));
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(scheme);
        registered = true;
    }
}

CQtBackend::CQtBackend() {
    // Windows hide to the notification area and come back; only the quit
    // message ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // On a display of fewer than 24 bits a colour the web views, composed
    // into their window through OpenGL, stay black: there they are drawn in
    // software. Decided before the first view exists.
    if (QScreen* screen = QGuiApplication::primaryScreen();
        screen && screen->depth() < 24 && QGuiApplication::platformName() == "xcb")
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    g_qtBackend = this;
    SetBackend(this);
}

CQtBackend::~CQtBackend() {
    if (GetBackend() == this) SetBackend(nullptr);
    if (g_qtBackend == this) g_qtBackend = nullptr;
}

QIcon CQtBackend::Icon(int id) const {
    auto it = m_icons.find(id);
    return it == m_icons.end() ? QIcon() : it->second;
}

QWidget* CQtBackend::WidgetOf(HWND hwnd) {
    std::lock_guard lock(g_widgetLock);
    auto it = g_widgets.find(hwnd);
    return it == g_widgets.end() ? nullptr : it->second.data();
}

int CQtBackend::RunToolkitDialog(QDialog* dialog, HWND owner) {
    QPointer<QDialog> running = dialog;
    const int result = running ? running->exec() : QDialog::Rejected;
    // The kit's modal loop hands the keyboard back when its dialog ends;
    // this one ran outside it.
    HWND target = GetActivationTarget(owner);
    if (IsWindow(target)) ::UiLib::SetFocus(target);
    return running ? result : QDialog::Rejected;
}

std::unique_ptr<INativeWindow> CQtBackend::CreateNativeWindow(HWND hwnd, HWND parent,
                                                              const std::string& title, DWORD, DWORD exStyle,
                                                              const RECT& rc) {
    return std::make_unique<QtNativeWindow>(hwnd, parent, title, exStyle, rc, false);
}

void CQtBackend::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(&m_dispatcher, std::move(task), Qt::QueuedConnection);
}

void CQtBackend::RunBlocking(const std::function<void()>& task) {
    if (IsUiThread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(
        &m_dispatcher, [&task] { task(); }, Qt::BlockingQueuedConnection);
}

bool CQtBackend::IsUiThread() const {
    return QThread::currentThread() == m_dispatcher.thread();
}

void CQtBackend::RunNestedLoop(const std::function<bool()>& done) {
    // The condition may turn true on another thread: wake up now and then to
    // look at it even when no event arrives.
    QTimer wake;
    wake.start(50);
    while (!done() && !m_quit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

int CQtBackend::RunMainLoop() {
    m_quit = false;
    return QApplication::exec();
}

void CQtBackend::Quit(int exitCode) {
    QMetaObject::invokeMethod(
        &m_dispatcher,
        [this, exitCode] {
            m_quit = true;
            QCoreApplication::exit(exitCode);
        },
        Qt::QueuedConnection);
}

RECT CQtBackend::GetWorkArea(HWND near) const {
    QScreen* screen = nullptr;
    if (QWidget* w = WidgetOf(near)) screen = w->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? ToRect(screen->availableGeometry()) : RECT{0, 0, 1280, 1024};
}

POINT CQtBackend::GetCursorPos() const {
    QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

SIZE CQtBackend::MeasureText(std::string_view text, const TFontInfo& font, LONG maxWidth, UINT format) const {
    QFontMetrics fm(MakeQtFont(font));
    // The line breaking of DrawText.
    const int flags = ((format & DT_WORDBREAK) ? Qt::TextWordWrap : 0) |
                      ((format & DT_SINGLELINE) ? Qt::TextSingleLine : 0);
    QRect r = fm.boundingRect(QRect(0, 0, std::max<LONG>(1, maxWidth), 100000), flags, Q(text));
    return {r.width(), r.height()};
}

std::unique_ptr<INativeEdit> CQtBackend::CreateEdit(HWND hwnd, CEditUI* owner) {
    QWidget* parent = WidgetOf(hwnd);
    if (!parent) return nullptr;
    return std::make_unique<QtEdit>(parent, hwnd, owner);
}

std::unique_ptr<INativeWebView> CQtBackend::CreateWebView(HWND hwnd, CWebBrowserUI* owner) {
    QWidget* parent = WidgetOf(hwnd);
    if (!parent) return nullptr;
    return std::make_unique<QtWebView>(parent, hwnd, owner);
}

std::unique_ptr<ITrayIcon> CQtBackend::CreateTrayIcon(HWND hwnd, int id, const std::string& tip) {
    return std::make_unique<QtTray>(hwnd, id, tip, Icon(id));
}

} // namespace UiLib
