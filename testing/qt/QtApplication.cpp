#include "testing/qt/QtApplication.h"

#include <QGuiApplication>

namespace QuorTesting {

QCoreApplication& qtApplication() {
    if (QCoreApplication* existing = QCoreApplication::instance())
        return *existing;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quor-test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    return application;
}

}  // namespace QuorTesting
