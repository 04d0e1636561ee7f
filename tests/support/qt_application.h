// What the Qt test programs share: the application, made once and ended
// after the last test, and how much ink a picture holds in an area.
#pragma once

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace qt_test {

// The program's one application, made at the first call (later calls return
// it as it is). The web engine may run as root (its sandbox refuses to, and CI
// runs so); `prepare` runs just before the application is made (the window
// kit's CQtBackend::PrepareApplication has to come first).
inline QApplication* App(void (*prepare)() = nullptr) {
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    static QApplication* app = [prepare] {
        if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        if (prepare) prepare();
        return new QApplication(argc, argv);
    }();
    return app;
}

// The application (and the web engine with it) ends after the last test,
// before the program's static objects go: the engine must not outlive it.
struct QtApplicationEnd : testing::Environment {
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete QCoreApplication::instance();
    }
};
inline testing::Environment* const g_qtApplicationEnd =
    testing::AddGlobalTestEnvironment(new QtApplicationEnd);

// How many pixels of the area are far from white.
inline int InkIn(const QImage& img, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            QColor c = img.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() < 3 * 170) ++n;
        }
    return n;
}

} // namespace qt_test
