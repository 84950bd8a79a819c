// Runs one QML test file (-input) against the application's real stores over
// the demonstration catalogue on 127.0.0.1, in a throwaway home, with the
// offscreen platform, the software scene graph and DejaVu fonts. Every action
// the interface sends is recorded in `actionLog`.
// With QUOR_QML_STAND_IN_STORES set (the suites of tests/standin) the stores
// are the scriptable stand-ins of tests/standin/mocks instead, so a test can
// put a store into any state; the action provider then hands its actions to a
// dispatcher whose only store is the log.
// With the real stores a frame relay runs in the process, as beside the application
// a user starts, so that the window shows what it shows with the relay there.
// With QUOR_QML_FIXED_LOOK set (the suites that compare the window with stored
// pictures) everything that could draw differently between runs or machines
// is fixed, and `storedPictures` compares with the pictures of tests/pictures.
#include "Src/Common/Base/ProgramStartUp.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QScreen>
#include <QStyleHints>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>
#include <thread>

#include "CommunicationServiceClient/Types.h"
#include "Src/Common/NumericLocale.h"
#include "assistant/Assistant.h"
#include "app/Actions/ActionProvider.h"
#include "app/Application/MetaTypes.h"
#include "app/Application/QmlContext.h"
#include "app/Application/UiHelpers.h"
#include "app/Bureau/Dispatcher.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/Main/tests/support/ActionLog.h"
#include "app/Main/tests/support/StoredPictures.h"
#include "app/Main/tests/support/TestSupport.h"
#include "app/Network/Deployment.h"
#include "app/Network/StoreCommons.h"
#include "app/Shortcuts/KeyHelper.h"
#include "app/Stores/ApplicationStore.h"
#include "app/Stores/CoreStore.h"
#include "app/Stores/LensStore.h"
#include "app/Foundation/Constants.h"
#include "app/Stores/StoreSet.h"
#include "app/Stores/tests/StoreTestAccess.h"
#include "platform/capture/Capture.h"
#include "platform/coremediaio/CoreFoundation.h"
#include "platform/hotkeys/testing/XvfbDisplay.h"
#include "platform/keychain/MemorySecretStore.h"
#include "testing/base/FreshHome.h"
#include "testing/qt/QtApplication.h"
#include "tools/lens-fetch/DemoCatalogue.h"

namespace {

struct Fixture {
    bool standIns = false;
    std::shared_ptr<Bureau::Dispatcher> standInDispatcher;
    std::unique_ptr<VCam::ActionProvider> standInActionProvider;
    std::unique_ptr<VCam::KeyHelper> standInKeyHelper;
    std::unique_ptr<LensFetch::DemoCatalogue> catalogue;
    std::unique_ptr<VCam::StoreCommons> commons;
    std::unique_ptr<VCam::StoreSet> stores;
    std::unique_ptr<VCamTest::ActionLog> actionLog;
    std::unique_ptr<VCamTest::TestSupport> testSupport;
    std::unique_ptr<VCamTest::StoredPictures> storedPictures;
    std::unique_ptr<VCam::DisplayHelper> displayHelper;
    std::unique_ptr<VCam::ResizeHelper> resizeHelper;
};
Fixture* fixture = nullptr;

// A stand-in store made from tests/standin/mocks/<name>.qml; the engine owns it.
QObject* makeStandIn(QQmlEngine* engine, const QString& name) {
    QQmlComponent component(engine, QUrl::fromLocalFile(QStringLiteral(QUOR_QML_TEST_DIR "/standin/mocks/") + name +
                                                        QStringLiteral(".qml")));
    QObject* standIn = component.create();
    if (!standIn)
        qFatal("Can't create the %s stand-in: %s", qPrintable(name), qPrintable(component.errorString()));
    standIn->setParent(engine);
    return standIn;
}

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:///qml"));
        QQmlContext* context = engine->rootContext();
        for (const auto& [name, value] : VCam::Constants::QML::getContextProperties())
            context->setContextProperty(name, value);
        // The suites see the in-window menu bar whatever desktop runs them; the native one is
        // chosen by the window's own property, which a suite sets.
        context->setContextProperty(QStringLiteral("hasNativeMenuBar"), false);
        context->setContextProperty(QStringLiteral("displayHelper"), fixture->displayHelper.get());
        context->setContextProperty(QStringLiteral("resizeHelper"), fixture->resizeHelper.get());
        context->setContextProperty(QStringLiteral("actionLog"), fixture->actionLog.get());
        context->setContextProperty(QStringLiteral("testSupport"), fixture->testSupport.get());
        context->setContextProperty(QStringLiteral("storedPictures"), fixture->storedPictures.get());
        if (fixture->standIns) {
            context->setContextProperty(QStringLiteral("actionProvider"), fixture->standInActionProvider.get());
            context->setContextProperty(QStringLiteral("keyHelper"), fixture->standInKeyHelper.get());
            // The stand-ins read the key helper, so they come after it.
            for (const char* name : {"lensStore", "applicationStore", "coreStore"}) {
                QString file = QString::fromLatin1(name);
                file[0] = file[0].toUpper();
                context->setContextProperty(QString::fromLatin1(name),
                                            makeStandIn(engine, QStringLiteral("Mock") + file));
            }
            return;
        }
        context->setContextProperty(QStringLiteral("actionProvider"),
                                    const_cast<VCam::ActionProvider*>(&fixture->stores->actionProvider()));
        context->setContextProperty(QStringLiteral("lensStore"), &fixture->stores->lensStore());
        context->setContextProperty(QStringLiteral("applicationStore"), &fixture->stores->applicationStore());
        context->setContextProperty(QStringLiteral("coreStore"), &fixture->stores->coreStore());
        context->setContextProperty(QStringLiteral("keyHelper"), &fixture->stores->keyHelper());
    }
};

// Text drawn the same on any machine: the one Debian font package's files only
// (no host font can stand in), with fixed anti-aliasing and hinting, whatever the
// host's fontconfig says.
void useOnlyTheDejaVuFonts(const QString& home) {
    const QString path = home + "/fonts.conf";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("Can't write %s", qPrintable(path));
    file.write(QStringLiteral(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>%1/fontconfig</cachedir>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>
    <edit name="autohint" mode="assign"><bool>false</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
    <edit name="lcdfilter" mode="assign"><const>lcdnone</const></edit>
    <edit name="embeddedbitmap" mode="assign"><bool>false</bool></edit>
  </match>
</fontconfig>
)")
                   .arg(home)
                   .toUtf8());
    file.close();
    qputenv("FONTCONFIG_FILE", path.toUtf8());
    qunsetenv("FONTCONFIG_PATH");
}

// No desktop theme, scaling, font resolution or language of the host's session.
void useNoHostLook() {
    for (const char* name : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                             "QT_ENABLE_HIGHDPI_SCALING", "QT_DEVICE_PIXEL_RATIO", "QT_QUICK_CONTROLS_STYLE",
                             "QT_QUICK_CONTROLS_CONF", "LANGUAGE", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"})
        qunsetenv(name);
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    qputenv("QT_FONT_DPI", "96");
    qputenv("LC_ALL", "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    // The user's folders are read before main: the suite runs again in a home of its own.
    QuorTesting::runInFreshHome();
    const QString home = QString::fromStdString(QuorTesting::freshHome());
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.toUtf8());
    // A desktop's home: the user's Pictures and Videos folders exist (the save dialogs open there).
    QDir(home).mkpath(QStringLiteral("Pictures"));
    QDir(home).mkpath(QStringLiteral("Videos"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    const bool fixedLook = qEnvironmentVariableIsSet("QUOR_QML_FIXED_LOOK");
    if (fixedLook) {
        useOnlyTheDejaVuFonts(home);
        useNoHostLook();
    }
    // Window grabs (TestCase.grabImage) need a platform whose windows can be read
    // back, which the offscreen one cannot: with QUOR_QML_XVFB a suite runs on a
    // private X server instead, still drawn by the software scene graph.
    std::unique_ptr<QuorTesting::XvfbDisplay> display;
    if (qEnvironmentVariableIsSet("QUOR_QML_XVFB")) {
        // A window of the default size fits on the fixed look's screen, beside the pointer.
        display = fixedLook ? std::make_unique<QuorTesting::XvfbDisplay>("1600x1200x24")
                            : std::make_unique<QuorTesting::XvfbDisplay>();
        if (!display->available())
            qFatal("Xvfb did not start");
        display->useInThisProcess();
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The software scene graph needs no GL; a GL integration plug-in would
        // only load a driver that keeps memory past the plug-in's unloading.
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QDir().mkpath(home + "/Pictures");
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Quor"));
    QCoreApplication::setApplicationName(QStringLiteral("Quor Camera"));
    QApplication app(argc, argv);
    BV::NumericLocale::resetToC();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    QApplication::setFont(font);
    if (fixedLook) {
        // The pointer rests where no window lies, so nothing shows its hover; cursors do not blink.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            QCursor::setPos(screen, screen->geometry().bottomRight());
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }
    VCam::MetaTypes::registerMetaTypes();
    Platform::Capture::setDevicesForTesting(std::vector<Platform::Capture::DevicePtr>{});

    Fixture fx;
    fixture = &fx;
    fx.standIns = qEnvironmentVariableIsSet("QUOR_QML_STAND_IN_STORES");
    fx.actionLog = std::make_unique<VCamTest::ActionLog>();
    fx.storedPictures = std::make_unique<VCamTest::StoredPictures>(QStringLiteral(QUOR_QML_TEST_DIR "/pictures"),
                                                                   QStringLiteral(QUOR_QML_MISMATCH_DIR));
    fx.displayHelper = std::make_unique<VCam::DisplayHelper>();
    fx.resizeHelper = std::make_unique<VCam::ResizeHelper>();
    if (fx.standIns) {
        fx.standInDispatcher = std::make_shared<Bureau::Dispatcher>();
        fx.standInDispatcher->registerStoreInternal(fx.actionLog->store());
        fx.standInDispatcher->start();
        fx.standInActionProvider = std::make_unique<VCam::ActionProvider>(fx.standInDispatcher);
        fx.standInKeyHelper = std::make_unique<VCam::KeyHelper>();
        app.installEventFilter(fx.standInKeyHelper.get());
        fx.testSupport = std::make_unique<VCamTest::TestSupport>(nullptr);
        VCam::MetaTypes::registerQmlTypes();
        Setup setup;
        const int code = quick_test_main_with_setup(argc, argv, "quor_app_qml", QUOR_QML_TEST_DIR, &setup);
        fx.testSupport.reset();
        fixture = nullptr;
        Platform::Capture::setDevicesForTesting(std::nullopt);
        return code;
    }
    // Its socket goes in the throwaway home (XDG_RUNTIME_DIR).
    VCam::Infrastructure::AssistantService relay =
        VCam::Infrastructure::Builders::createAssistantService(VCam::Constants::Relay::SERVICE_NAME);
    if (!relay)
        qFatal("the frame relay did not start");
    std::thread relayRunner([&relay] { relay->startServiceSync(); });
    fx.catalogue = std::make_unique<LensFetch::DemoCatalogue>(home + "/catalogue");
    if (!fx.catalogue->start())
        qFatal("the demonstration catalogue did not start");
    VCam::Deployment::Values values = VCam::Deployment::values();
    values.lensServerOrigin = fx.catalogue->origin();
    values.lensServerConfigured = true;
    values.analyticsOrigin = fx.catalogue->origin();
    values.extraCaPem = fx.catalogue->authorityPem();
    values.lensSigningKey = fx.catalogue->signingKey();
    VCam::Deployment::setValues(values);

    fx.commons =
        std::make_unique<VCam::StoreCommons>(nullptr, std::make_shared<Platform::Keychain::MemorySecretStore>());
    bool started = false;
    QObject::connect(fx.commons.get(), &VCam::StoreCommons::started, [&] {
        fx.stores = std::make_unique<VCam::StoreSet>(fx.commons->getNetworkManager(), fx.commons->getKeychain());
        // No settings are read here: the lens cache gets the place and room a first start gives it.
        const auto cache = VCam::LensStoreTestAccess::lensCache(fx.stores->lensStore());
        cache->setCacheLocation(VCam::LensCache::getDefaultCachePath());
        cache->setCacheSizeLimit(VCam::LensCacheConstants::DEFAULT_CACHE_SIZE_MB);
        app.installEventFilter(&fx.stores->keyHelper());
        fx.stores->dispatcher().registerStoreInternal(fx.actionLog->store());
        QObject::connect(fx.stores.get(), &VCam::StoreSet::started, [&] { started = true; });
        fx.stores->start();
    });
    fx.commons->start();
    if (!QuorTesting::processEventsUntil([&] { return started; }, std::chrono::seconds(120)))
        qFatal("the stores did not start");
    fx.testSupport = std::make_unique<VCamTest::TestSupport>(fx.commons->getNetworkManager());
    VCam::MetaTypes::registerQmlTypes();

    Setup setup;
    const int code = quick_test_main_with_setup(argc, argv, "quor_app_qml", QUOR_QML_TEST_DIR, &setup);

    fx.testSupport.reset();
    bool stopped = false;
    QObject::connect(fx.stores.get(), &VCam::StoreSet::stopped, [&] { stopped = true; });
    fx.stores->stop();
    QuorTesting::processEventsUntil([&] { return stopped; });
    fx.commons->stop();
    fx.stores.reset();
    fx.commons.reset();
    CFRunLoopStop(CFRunLoopGetMain());
    relayRunner.join();
    relay.reset();
    fixture = nullptr;
    Platform::Capture::setDevicesForTesting(std::nullopt);
    return code;
}

#include "QmlTestMain.moc"
