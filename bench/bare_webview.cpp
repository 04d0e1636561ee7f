// The launcher's peer: a bare QtWebEngine view, shown with an empty page.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(800, 600);
    view.setHtml("<html><body></body></html>");
    view.show();
    return app.exec();
}
