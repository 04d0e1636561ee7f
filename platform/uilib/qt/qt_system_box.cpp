#include "uilib/qt/qt_system_box.h"

#include <QMessageBox>
#include <QString>

#include "uilib/ui_backend.h"

namespace UiLib {

void ShowSystemMessageBox(const std::string& text, const std::string& caption) {
    IUiBackend* backend = GetBackend();
    if (backend && !backend->IsUiThread()) {
        backend->RunBlocking([&] { ShowSystemMessageBox(text, caption); });
        return;
    }
    // No parent: the box belongs to no window of the program. The box sizes
    // itself to its text and wraps a long one, so nothing is cut.
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace UiLib
