/*
 * Checks that the native menu bar is offered just while a global menu host is registered on the
 * session bus. Each test starts a private dbus-daemon and reads its address, and the connections
 * to it are closed by name before the daemon is stopped.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

#include "app/Foundation/NativeMenuBar.h"
#include "testing/qt/QtApplication.h"

namespace {

using VCam::globalMenuHostOn;

// A bus of the test's own, so the answer does not depend on the desktop running the tests.
class NativeMenuBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        // With --nofork the daemon stays this process's child, so kill reaches it; --print-address
        // makes it write the address that is read below.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // A skip here leaves out the test's body, but TearDown still runs.
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead())
            GTEST_SKIP() << "no dbus-daemon to run a bus";
        address = QString::fromLatin1(daemon.readLine().trimmed());
    }
    void TearDown() override {
        // Qt keeps connections by name: without this, the next test to ask for "app" would get the
        // old connection to a dead bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("menu-host"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        daemon.kill();
        daemon.waitForFinished();
    }

    QProcess daemon;
    QString address;
};

TEST_F(NativeMenuBarTest, OnlyARegisteredGlobalMenuHostOffersTheNativeMenuBar) {
    QDBusConnection app = QDBusConnection::connectToBus(address, QStringLiteral("app"));
    ASSERT_TRUE(app.isConnected());
    EXPECT_FALSE(globalMenuHostOn(app)) << "a bus without a menu host";

    // A second connection plays the desktop's part, so the name belongs to another client than the
    // one asking.
    QDBusConnection host = QDBusConnection::connectToBus(address, QStringLiteral("menu-host"));
    ASSERT_TRUE(host.registerService(QStringLiteral("com.canonical.AppMenu.Registrar")));
    EXPECT_TRUE(globalMenuHostOn(app));

    host.unregisterService(QStringLiteral("com.canonical.AppMenu.Registrar"));
    EXPECT_FALSE(globalMenuHostOn(app)) << "the host went away";
}

TEST_F(NativeMenuBarTest, NoBusMeansNoNativeMenuBar) {
    // No socket exists at this path, so the connection is never made and the question must still
    // get a plain no.
    QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("app"));
    EXPECT_FALSE(globalMenuHostOn(none));
}

}  // namespace
