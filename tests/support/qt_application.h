// What the Qt test programs share: the application's end after the last test,
// and how much ink a picture holds in an area.
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

namespace qt_test {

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
