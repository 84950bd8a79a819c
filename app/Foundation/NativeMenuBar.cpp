#include "app/Foundation/NativeMenuBar.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace VCam {

namespace {
// The service a global menu bar registers; the platform menu bar exports to it.
constexpr auto GLOBAL_MENU_REGISTRAR = "com.canonical.AppMenu.Registrar";
}  // namespace

bool globalMenuHostOn(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(QString::fromLatin1(GLOBAL_MENU_REGISTRAR)).value();
}

bool hasNativeMenuBar() {
#ifdef Q_OS_MACOS
    return true;
#else
    if (QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar))
        return false;
    return globalMenuHostOn(QDBusConnection::sessionBus());
#endif
}

}  // namespace VCam
