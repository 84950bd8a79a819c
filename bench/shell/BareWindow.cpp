// The start-up benchmark's baseline: a bare Qt Quick window with one item,
// which prints "First frame shown" once its first frame is on the screen.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>

#include "Src/Common/NumericLocale.h"

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    BV::NumericLocale::resetToC();
    QQuickWindow window;
    window.resize(640, 360);
    window.setColor(Qt::black);
    QQuickItem item(window.contentItem());
    item.setSize(QSizeF(640, 360));
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &app,
        [] {
            std::fputs("First frame shown\n", stderr);
            std::fflush(stderr);
        },
        Qt::QueuedConnection);
    window.show();
    return app.exec();
}
