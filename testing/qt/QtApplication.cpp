#include "testing/qt/QtApplication.h"

namespace QuorTesting {

QCoreApplication& qtApplication() {
    if (QCoreApplication* existing = QCoreApplication::instance())
        return *existing;
    static int argc = 1;
    static char name[] = "quor-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

}  // namespace QuorTesting
