/*
 * Returns the existing Qt application, or builds one on static argc and argv, which Qt keeps by
 * reference.
 */
#include "testing/qt/QtApplication.h"

#include "Src/Common/NumericLocale.h"

namespace QuorTesting {

QCoreApplication& qtApplication() {
    if (QCoreApplication* existing = QCoreApplication::instance())
        return *existing;
    static int argc = 1;
    static char name[] = "quor-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // Runs after the constructor, which on Unix applies the environment's locale.
    static const bool numbersInC = (BV::NumericLocale::resetToC(), true);
    (void)numbersInC;
    return application;
}

}  // namespace QuorTesting
