// The application object in this process, with a window of the test's own:
// frames to the shown preview, the full-screen switch, re-created items, the
// main window closed (and a dialog window that is not) and Qt.quit().
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "app/Application/Application.h"
#include "app/Application/MetaTypes.h"
#include "app/Actions/ActionProvider.h"
#include "app/Actions/OpenGLTexture.h"
#include "app/Bureau/Dispatcher.h"
#include "app/LensModels/CategoriesModel.h"
#include "app/LensModels/LensListModels.h"
#include "app/Network/Deployment.h"
#include "app/Stores/ApplicationStore.h"
#include "app/Stores/CoreStore.h"
#include "app/Stores/LensStore.h"
#include "app/Stores/tests/StoreTestAccess.h"
#include "platform/coreimage/FaceDetector.h"
#include "platform/coreimage/FaceSearch.h"
#include "platform/hotkeys/testing/XvfbDisplay.h"
#include "app/Foundation/Constants.h"
#include "app/Foundation/TemporaryFileManager.h"
#include "testing/base/FreshHome.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"
#include "tools/lens-fetch/DemoCatalogue.h"

namespace VCam {
// The test's own main QML file, the wired hook and the application's stores and framework.
struct ApplicationTestAccess {
    static void setMainQml(Application& app, const QUrl& url) { app.mainQml_ = url; }
    static void onWired(Application& app, std::function<void()> hook) { app.onWired_ = std::move(hook); }
    static LensStore& lensStore(const Application& app) { return app.lensStore(); }
    static CoreStore& coreStore(const Application& app) { return app.coreStore(); }
    static ApplicationStore& applicationStore(const Application& app) { return app.applicationStore(); }
    static Bureau::Dispatcher& dispatcher(const Application& app) { return app.dispatcher(); }
    static const ActionProvider& actionProvider(const Application& app) { return app.actionProvider(); }
    static QQmlApplicationEngine* engine(const Application& app) { return app.engine(); }
    static PreviewTextureItem* previewItem(const Application& app) { return app.previewItem(); }
    static PreviewTextureItem* fullscreenPreviewItem(const Application& app) { return app.fullscreenPreviewItem(); }
};
}  // namespace VCam

using VCam::Application;
namespace CI = Platform::CoreImage;

// The user's folders are read before main (a first start writes the autostart entry there):
// this program runs in a home of its own.
const bool inFreshHome = (QuorTesting::runInFreshHome(), true);

namespace {

const char* const WINDOW_QML = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import PreviewTextureItem 1.0
Window {
    signal previewOutputLoaded()
    width: 64; height: 64; visible: true
    Component.onCompleted: console.info("The test window was created")
    function recreate() { loader.active = false; loader.active = true; previewOutputLoaded() }
    function dropPreview() { loader.active = false; previewOutputLoaded() }
    function quitNow() { Qt.quit() }
    Loader { id: loader; sourceComponent: Component { PreviewTextureItem { width: 32; height: 32 } } }
    PreviewTextureItem { objectName: "FullscreenPreviewTextureItem"; x: 32; width: 32; height: 32 }
}
)";

class ApplicationWiring : public ::testing::Test {
protected:
    // The environment is made final here, before the members of a derived fixture are made:
    // one (a catalogue writing its lenses) starts thread pools, and a change of the environment
    // while another thread runs may move it under that thread's reading.
    ApplicationWiring() {
        if (!display().available())
            return;
        qputenv("XDG_CONFIG_HOME", (home_ + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home_ + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (home_ + "/cache").toUtf8());
        display().useInThisProcess();
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    }
    static QuorTesting::XvfbDisplay& display() {
        static QuorTesting::XvfbDisplay display;
        return display;
    }
    void SetUp() override {
        if (!display().available())
            GTEST_SKIP() << "Xvfb is not available";
        QFile qml(home_ + "/main.qml");
        ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
        qml.write(WINDOW_QML);
        qml.close();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QCoreApplication::setOrganizationName("Quor");
        QCoreApplication::setApplicationName("Quor Camera");
        VCam::MetaTypes::registerMetaTypes();
        app_ = std::make_unique<Application>(argc_, argv_);
        VCam::ApplicationTestAccess::setMainQml(*app_, mainQml());
        beforeSetup();
        app_->setup();
        ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return interfaceReady(); }, std::chrono::seconds(120)));
    }
    void TearDown() override { app_.reset(); }
    virtual void beforeSetup() {}
    virtual QUrl mainQml() const { return QUrl::fromLocalFile(home_ + "/main.qml"); }
    virtual bool interfaceReady() const {
        return VCam::ApplicationTestAccess::previewItem(*app_) &&
               VCam::ApplicationTestAccess::fullscreenPreviewItem(*app_);
    }

    void sendFrame(int width, int height) {
        emit VCam::ApplicationTestAccess::coreStore(*app_).frameReady(
            std::make_shared<VCam::OpenGLTexture>(0U, width, height));
    }
    QObject* window() const { return VCam::ApplicationTestAccess::engine(*app_)->rootObjects().first(); }

    QuorTesting::TempFolder folder_;
    const QString home_ = QString::fromStdString(folder_.path());
    int argc_ = 1;
    char arg0_[8] = "test";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<Application> app_;
};

constexpr float HD = 16.0F / 9.0F;
constexpr float VGA = 4.0F / 3.0F;

}  // namespace

// With an empty models folder the window's message popup says why a green screen shows the
// camera unchanged, and the log names each missing network.
class ApplicationWithoutModels : public ApplicationWiring {
protected:
    // The models folder is set once per process, before anything reads it: each test of the
    // program runs in a process of its own.
    void SetUp() override {
        BV::Utils::setModelsPath(models_.path());
        log_ = std::make_unique<QuorTesting::QtLogCapture>();
        ApplicationWiring::SetUp();
    }
    void TearDown() override {
        ApplicationWiring::TearDown();
        log_.reset();
    }
    // The check runs once the stores have started, right after the application is wired.
    void beforeSetup() override {
        VCam::ApplicationTestAccess::onWired(*app_, [this] {
            QObject::connect(&VCam::ApplicationTestAccess::applicationStore(*app_),
                             &VCam::ApplicationStore::showMessagePopup,
                             [this](const QString& message, VCam::MessageType) { popups_ << message; });
        });
    }
    // The index of the first log line holding `text`, -1 when none does.
    int firstLine(const QString& text) const {
        const QStringList lines = log_->messages();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return -1;
    }
    QuorTesting::TempFolder models_;
    std::unique_ptr<QuorTesting::QtLogCapture> log_;
    QStringList popups_;
};

TEST_F(ApplicationWithoutModels, ThePopupAndTheLogSayWhichNetworksAreMissing) {
    QStringList& popups = popups_;
    ASSERT_TRUE(QuorTesting::processEventsUntil(
        [&] { return log_->contains(QStringLiteral("person segmentation network")); }, std::chrono::seconds(60)))
        << log_->joined().toStdString();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return !popups.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(popups.size(), 1);
    EXPECT_TRUE(popups.first().contains(QStringLiteral("without a network of their own show the camera unchanged")))
        << popups.first().toStdString();
    EXPECT_FALSE(popups.first().contains(QLatin1Char('\n')));
    for (const char* file : {"engine/facemesh.dnn", "engine/selfie-segmentation.json", "engine/handdetect.dnn"})
        EXPECT_EQ(log_->count(QString::fromUtf8(file)), 1u) << file;
}

// The application with its own window (main.qml) instead of the test's.
class ApplicationMainWindow : public ApplicationWiring {
protected:
    QUrl mainQml() const override { return QUrl(QStringLiteral("qrc:/qml/main.qml")); }
    bool interfaceReady() const override {
        return VCam::ApplicationTestAccess::engine(*app_) &&
               !VCam::ApplicationTestAccess::engine(*app_)->rootObjects().isEmpty() &&
               qobject_cast<QQuickWindow*>(window())->isVisible();
    }
    // Onboarding seen: the window opens on the main page.
    void skipOnboarding() {
        ASSERT_TRUE(QDir().mkpath(home_ + "/config/Quor/Quor Camera"));
        QFile settings(home_ + "/config/Quor/Quor Camera/settings.json");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"settings": {"show_onboarding": 0}})");
    }
    QQuickItem* shown(const char* name) const {
        for (auto* item : window()->findChildren<QQuickItem*>(QString::fromLatin1(name)))
            if (item->isVisible() && item->window())
                return item;
        return nullptr;
    }
    bool shows(const char* name) const { return shown(name) != nullptr; }
    // The catalogue's deployment settings, at its address or at `origin`.
    static void useCatalogue(const LensFetch::DemoCatalogue& catalogue, const QString& origin) {
        VCam::Deployment::Values values = VCam::Deployment::values();
        values.lensServerOrigin = origin;
        values.lensServerConfigured = true;
        values.analyticsOrigin = origin;
        values.extraCaPem = catalogue.authorityPem();
        values.lensSigningKey = catalogue.signingKey();
        VCam::Deployment::setValues(values);
    }
};

// The application's own window, at a first start with an empty models folder: the
// message reaches the window's banner, which is made only after the stores have started.
class ApplicationWindowWithoutModels : public ApplicationMainWindow {
protected:
    void SetUp() override {
        BV::Utils::setModelsPath(models_.path());
        ApplicationMainWindow::SetUp();
    }
    QObject* banner() const {
        auto* loader = window()->findChild<QObject*>(QStringLiteral("messagePopup"));
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    }
    QuorTesting::TempFolder models_;
};

TEST_F(ApplicationWindowWithoutModels, TheWindowsBannerSaysWhichNetworksAreMissing) {
    QString shown;
    ASSERT_TRUE(QuorTesting::processEventsUntil(
        [&] {
            QObject* popup = banner();
            if (popup && popup->property("visible").toBool())
                shown = popup->property("text").toString();
            return !shown.isEmpty();
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(shown.contains(QStringLiteral("without a network of their own show the camera unchanged")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(models_.path()))) << shown.toStdString();
}

// The application's own window over a named catalogue that does not answer yet: the main
// page says so instead of placeholder tiles and a spinner, and "Try again" fills it once the
// catalogue answers.
class ApplicationWindowWithASilentCatalogue : public ApplicationMainWindow {
protected:
    // A port nothing listens on, for the catalogue to take later: it stays bound (a connection
    // to it is refused) until then, so that no other program on the machine takes it meanwhile.
    void SetUp() override {
        reserved_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(reserved_, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(reserved_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::getsockname(reserved_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        useCatalogue(*catalogue_, QStringLiteral("https://127.0.0.1:%1").arg(port_));
        ApplicationMainWindow::SetUp();
    }
    void beforeSetup() override { skipOnboarding(); }
    // The catalogue's worker threads end through the application's event loop: it goes first.
    void TearDown() override {
        catalogue_.reset();
        ApplicationMainWindow::TearDown();
        if (reserved_ >= 0)
            ::close(reserved_);
    }
    bool startCatalogue() {
        ::close(std::exchange(reserved_, -1));
        return catalogue_->start(port_);
    }

    QuorTesting::TempFolder work_;
    std::unique_ptr<LensFetch::DemoCatalogue> catalogue_ =
        std::make_unique<LensFetch::DemoCatalogue>(QString::fromStdString(work_.path()));
    quint16 port_ = 0;
    int reserved_ = -1;
};

TEST_F(ApplicationWindowWithASilentCatalogue, TheMainPageSaysSoAndTryAgainFillsItOnceTheCatalogueAnswers) {
    ASSERT_TRUE(
        QuorTesting::processEventsUntil([&] { return shows("catalogueNotAnswering"); }, std::chrono::seconds(60)));
    EXPECT_FALSE(shows("mainColumn"));  // no placeholder tiles
    QQuickItem* banner = shown("loadingBanner");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->property("active").toBool());  // no spinner
    const QString failure = VCam::ApplicationTestAccess::lensStore(*app_).getCatalogueFailure();
    EXPECT_TRUE(failure.contains(QStringLiteral("127.0.0.1:%1").arg(port_))) << failure.toStdString();

    ASSERT_TRUE(startCatalogue());
    QQuickItem* retry = shown("catalogueRetryButton");
    ASSERT_TRUE(retry);
    VCam::LensStore& lenses = VCam::ApplicationTestAccess::lensStore(*app_);
    ASSERT_FALSE(lenses.isCatalogueAsking());
    auto* view = qobject_cast<QQuickWindow*>(window());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
    EXPECT_TRUE(lenses.isCatalogueAsking());  // asked at once, not at the next retry
    EXPECT_FALSE(retry->isEnabled());
    const VCam::BaseLensModel* featured = lenses.featuredLensModel();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return featured->getLensCount() > 0 && shows("mainColumn"); },
                                                std::chrono::seconds(60)));
    EXPECT_FALSE(shows("catalogueNotAnswering"));
    EXPECT_GT(catalogue_->requestCount(), 0);
}

// The demonstration catalogue as the start script runs it (its own process, its identity
// kept in a state folder), stopped while the window is open and started again the same way:
// the window says it does not answer, and "Try again" fills its lists from the catalogue
// started again, whose lenses pass the check by the key the window started with.
class ApplicationWindowOverARestartedCatalogue : public ApplicationMainWindow {
protected:
    void beforeSetup() override {
        skipOnboarding();
        ASSERT_TRUE(startCatalogue());
        // What the script's sourcing of the settings gives the application's environment.
        VCam::Deployment::Values values = VCam::Deployment::values();
        values.lensServerOrigin = settings_.value("QUOR_LENS_SERVER");
        values.lensServerConfigured = true;
        values.analyticsOrigin = settings_.value("QUOR_ANALYTICS_SERVER");
        values.lensSigningKey = settings_.value("QUOR_LENS_SIGNING_KEY");
        values.extraCaPem = authority_;
        VCam::Deployment::setValues(values);
    }
    void TearDown() override {
        stopCatalogue();
        ApplicationMainWindow::TearDown();
    }

    // Once it listens: its settings file written, read into settings_ and authority_.
    bool startCatalogue() {
        const QString environment = home_ + "/catalogue.env";
        QFile::remove(environment);
        catalogue_ = std::make_unique<QProcess>();
        catalogue_->setProcessChannelMode(QProcess::MergedChannels);
        catalogue_->setStandardOutputFile(home_ + "/catalogue.log", QIODevice::Append);
        catalogue_->start(QUOR_DEMO_CATALOGUE_BINARY, {"--state", home_ + "/state/demo-catalogue", environment});
        if (!QuorTesting::processEventsUntil(
                [&] { return QFileInfo(environment).size() > 0 || catalogue_->state() == QProcess::NotRunning; },
                std::chrono::seconds(180)) ||
            catalogue_->state() == QProcess::NotRunning)
            return false;
        QFile file(environment);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        settings_.clear();
        for (const QByteArray& line : file.readAll().split('\n')) {
            const int equals = line.indexOf('=');
            if (equals > 0)
                settings_[QString::fromUtf8(line.left(equals))] =
                    QString::fromUtf8(line.mid(equals + 1)).remove(QLatin1Char('\''));
        }
        QFile authority(settings_.value("QUOR_EXTRA_CA_FILE"));
        authority_ = authority.open(QIODevice::ReadOnly) ? authority.readAll() : QByteArray();
        return !authority_.isEmpty();
    }
    void stopCatalogue() {
        if (!catalogue_ || catalogue_->state() == QProcess::NotRunning)
            return;
        catalogue_->terminate();
        if (!catalogue_->waitForFinished(60000))
            catalogue_->kill();
        catalogue_->waitForFinished(60000);
    }
    QString catalogueLog() const {
        QFile file(home_ + "/catalogue.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<QProcess> catalogue_;
    QMap<QString, QString> settings_;
    QByteArray authority_;
};

TEST_F(ApplicationWindowOverARestartedCatalogue, SaysItDoesNotAnswerAndTryAgainFillsTheListsOnceStartedAgain) {
    VCam::LensStore& lenses = VCam::ApplicationTestAccess::lensStore(*app_);
    const VCam::BaseLensModel* featured = lenses.featuredLensModel();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return featured->getLensCount() > 0 && shows("mainColumn"); },
                                                std::chrono::seconds(120)));
    const auto settings = settings_;
    const QByteArray authority = authority_;
    stopCatalogue();

    // Each time the window asks by itself, seen however soon the ask fails.
    int asks = 0;
    const QMetaObject::Connection watch =
        QObject::connect(&lenses, &VCam::LensStore::catalogueNotAnsweringChanged, [&] {
            if (lenses.isCatalogueAsking())
                ++asks;
        });
    // A lens not fetched yet (a first start has applied the first featured one).
    const QString camera = QStringLiteral("1003");
    VCam::ApplicationTestAccess::actionProvider(*app_).setActiveLens(camera, VCam::ActionContext::Featured);
    ASSERT_TRUE(
        QuorTesting::processEventsUntil([&] { return shows("catalogueNotAnswering"); }, std::chrono::seconds(60)));
    // The window asks again by itself after a while (at most the longest wait, a minute), and
    // fails while the catalogue is away, the lists kept: "Try again" is offered again.
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return asks > 0 && !lenses.isCatalogueAsking(); },
                                                std::chrono::seconds(150)));
    QObject::disconnect(watch);
    EXPECT_TRUE(shows("catalogueNotAnswering"));

    ASSERT_TRUE(startCatalogue()) << catalogueLog().toStdString();
    EXPECT_EQ(settings_, settings);  // the same address and signing key
    EXPECT_EQ(authority_, authority);
    EXPECT_FALSE(catalogueLog().contains("PRIVATE KEY"));
    // An automatic try may be on its way: "Try again" is offered once it has failed.
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return !lenses.isCatalogueAsking(); }, std::chrono::seconds(60)));
    QQuickItem* retry = shown("catalogueRetryButton");
    ASSERT_TRUE(retry);
    auto* view = qobject_cast<QQuickWindow*>(window());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
    EXPECT_TRUE(lenses.isCatalogueAsking());
    ASSERT_TRUE(QuorTesting::processEventsUntil(
        [&] { return !shows("catalogueNotAnswering") && shows("mainColumn") && featured->getLensCount() > 0; },
        std::chrono::seconds(60)));

    // Its lenses pass the signature check by the key the window started with.
    VCam::ApplicationTestAccess::actionProvider(*app_).setActiveLens(camera, VCam::ActionContext::Featured);
    EXPECT_TRUE(QuorTesting::processEventsUntil(
        [&] {
            return VCam::CoreStoreTestAccess::currentLensId(VCam::ApplicationTestAccess::coreStore(*app_)) == camera;
        },
        std::chrono::seconds(60)));
}

// The application's own window over the demonstration catalogue, from its start to a
// category's page: Qt and QML have nothing to warn of (a status icon shown before its
// picture, a menu item given no title, a viewer that is no flickable).
class ApplicationWindowOverTheCatalogue : public ApplicationMainWindow {
protected:
    void SetUp() override {
        log_ = std::make_unique<QuorTesting::QtLogCapture>();
        ApplicationMainWindow::SetUp();
    }
    // The catalogue's worker threads end through the application's event loop: it goes first.
    void TearDown() override {
        catalogue_.reset();
        ApplicationMainWindow::TearDown();
        log_.reset();
    }
    // Its server listens once the application's event loop exists.
    void beforeSetup() override {
        skipOnboarding();
        ASSERT_TRUE(catalogue_->start());
        useCatalogue(*catalogue_, catalogue_->origin());
    }
    QStringList warnings() const {
        QStringList found;
        for (const QString& message : log_->messages())
            // Qt's notice of a placeholder cell still loading when the catalogue's first answer
            // swaps it for its tile is no fault of the interface.
            if ((message.contains(QStringLiteral("qrc:/qml/")) &&
                 !message.contains(QStringLiteral("Object or context destroyed during incubation"))) ||
                message.startsWith(QStringLiteral("QSystemTrayIcon")))
                found << message;
        return found;
    }

    std::unique_ptr<QuorTesting::QtLogCapture> log_;
    QuorTesting::TempFolder work_;
    std::unique_ptr<LensFetch::DemoCatalogue> catalogue_ =
        std::make_unique<LensFetch::DemoCatalogue>(QString::fromStdString(work_.path()));
};

TEST_F(ApplicationWindowOverTheCatalogue, NothingIsWarnedOfFromTheStartToACategorysPage) {
    VCam::LensStore& lenses = VCam::ApplicationTestAccess::lensStore(*app_);
    ASSERT_TRUE(QuorTesting::processEventsUntil(
        [&] {
            return lenses.featuredLensModel()->getLensCount() > 0 && lenses.categoriesLensModel()->rowCount() > 0 &&
                   VCam::LensStoreTestAccess::appliedLensId(lenses) == "1001";
        },
        std::chrono::seconds(60)))
        << log_->joined().toStdString();
    QuorTesting::drainEvents();
    QQuickItem* page = shown("mainPage");
    ASSERT_TRUE(page);
    const QModelIndex first = lenses.categoriesLensModel()->index(0, 0);
    const QString categoryId =
        lenses.categoriesLensModel()->data(first, VCam::CategoriesModel::CATEGORY_ID_ROLE).toString();
    QVariant model = QVariant::fromValue<QObject*>(lenses.categoriesLensModel()->getLensModel(categoryId));
    ASSERT_TRUE(QMetaObject::invokeMethod(
        page, "activateModelViewer", Q_ARG(QVariant, model), Q_ARG(QVariant, QStringLiteral("Shapes")),
        Q_ARG(QVariant, QVariant::fromValue(int(VCam::ActionContext::Category))), Q_ARG(QVariant, categoryId)));
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return shows("viewerGrid"); }));
    QuorTesting::drainEvents();
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

// The photos and videos of a run that was killed stay listed: the next start removes them
// and the list.
class ApplicationAfterAKilledRun : public ApplicationWiring {
protected:
    void beforeSetup() override {
        QTemporaryFile left(QDir::tempPath() + "/photo_XXXXXX.jpg");
        left.setAutoRemove(false);
        ASSERT_TRUE(left.open());
        leftPath_ = left.fileName();
        VCam::TemporaryFileManager::getInstance().appendToTemporaryPath(leftPath_);
        ASSERT_TRUE(VCam::TemporaryFileManager::getInstance().hasTemporaryDirs());
    }
    QString leftPath_;
};

TEST_F(ApplicationAfterAKilledRun, TheStartRemovesWhatTheKilledRunLeft) {
    EXPECT_FALSE(QFileInfo::exists(leftPath_)) << leftPath_.toStdString();
    EXPECT_FALSE(VCam::TemporaryFileManager::getInstance().hasTemporaryDirs());
}

// A first start finds no settings file: the log says so and why, and the stores start
// with their defaults.
TEST_F(ApplicationWithoutModels, AFirstStartLogsWhyTheSettingsCouldNotBeLoaded) {
    const int loading = firstLine(QStringLiteral("Application::loadSettings"));
    const int warning = firstLine(QStringLiteral("App settings couldn't be loaded. Reason: "));
    ASSERT_GE(loading, 0) << log_->joined().toStdString();
    EXPECT_GT(warning, loading) << log_->joined().toStdString();
    EXPECT_TRUE(log_->messages()[warning].contains(QStringLiteral("Can't open file"))) << log_->joined().toStdString();
}

// The settings reach the stores, then the interface loads, and only then do the stores start.
TEST_F(ApplicationWithoutModels, TheInterfaceLoadsBeforeTheStoresStart) {
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return firstLine(QStringLiteral("Started")) >= 0; }));
    const int loading = firstLine(QStringLiteral("Application::loadSettings"));
    const int loaded = firstLine(QStringLiteral("The test window was created"));
    EXPECT_GT(loaded, loading) << log_->joined().toStdString();
    EXPECT_GT(firstLine(QStringLiteral("Started")), loaded) << log_->joined().toStdString();
}

TEST_F(ApplicationWithoutModels, EveryStoreIsVisitedUnderItsSettingsSection) {
    std::vector<std::pair<std::string, const VCam::Store*>> visited;
    app_->foreachStore([&](const std::string& section, const std::shared_ptr<VCam::Store>& store) {
        visited.emplace_back(section, store.get());
    });
    const std::vector<std::pair<std::string, const VCam::Store*>> expected{
        {"core", &VCam::ApplicationTestAccess::coreStore(*app_)},
        {"lenses", &VCam::ApplicationTestAccess::lensStore(*app_)},
        {"settings", &VCam::ApplicationTestAccess::applicationStore(*app_)}};
    EXPECT_EQ(visited, expected);
}

// The start in main()'s order, the camera worker's engine making its face detectors before the
// main thread reaches the stores' settings (held there until the engine's low-accuracy detector
// is made, as happens in most real starts): the engine's detector holds the neural face search,
// not the Haar cascade. Skipped where set-up has not converted the network.
// The user's models folder, read (and kept by the engine) before the window fixture, made
// after it, points the data folder at a temporary one.
struct UsersModelsFolder {
    const std::string models = BV::Utils::getModelsPath();
};

class ApplicationStartFaceSearch : private UsersModelsFolder, public ApplicationWiring {
protected:
    void SetUp() override {
        if (!BV::FileUtils::checkFileExist(models + "engine/blazeface-back.dnn"))
            GTEST_SKIP() << "no engine/blazeface-back.dnn in " << models
                         << " (tools/fetch-models.sh, tools/convert-models.sh)";
        BV::Utils::setCoreResourcePath(QUOR_TEST_CORE_RESOURCES_DIR);
        CI::registerFaceDetectorFactory([](CI::Accuracy accuracy) {
            std::shared_ptr<CI::IFaceDetector> detector = CI::createPlatformFaceDetector(accuracy);
            EngineDetectors& made = engineDetectors();
            std::lock_guard lock(made.mutex);
            made.searches[accuracy] = detector ? detector->searchName() : std::string("no detector");
            made.changed.notify_all();
            return detector;
        });
        previous_ = qInstallMessageHandler(&ApplicationStartFaceSearch::holdAtTheStoresSettings);
        ApplicationWiring::SetUp();
    }
    void TearDown() override {
        ApplicationWiring::TearDown();
        qInstallMessageHandler(previous_);
        CI::registerFaceDetectorFactory(nullptr);
        CI::registerFaceSearch(nullptr);
    }

    struct EngineDetectors {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<CI::Accuracy, std::string> searches;
    };
    static EngineDetectors& engineDetectors() {
        static EngineDetectors made;
        return made;
    }
    static std::optional<std::string> searchOf(CI::Accuracy accuracy) {
        EngineDetectors& made = engineDetectors();
        std::lock_guard lock(made.mutex);
        const auto found = made.searches.find(accuracy);
        return found == made.searches.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    static void holdAtTheStoresSettings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QStringLiteral("Application::loadSettings"))) {
            EngineDetectors& made = engineDetectors();
            std::unique_lock lock(made.mutex);
            made.changed.wait_for(lock, std::chrono::seconds(120),  // hang guard
                                  [&] { return made.searches.count(CI::Accuracy::Low) > 0; });
        }
        if (previous_)
            previous_(type, context, message);
    }
    static inline QtMessageHandler previous_ = nullptr;
};

TEST_F(ApplicationStartFaceSearch, TheEnginesFaceDetectorHoldsTheNeuralSearch) {
    ASSERT_TRUE(QuorTesting::processEventsUntil([] { return searchOf(CI::Accuracy::Low).has_value(); },
                                                std::chrono::seconds(120)));
    EXPECT_EQ(*searchOf(CI::Accuracy::Low), "the neural face detector");
}

TEST_F(ApplicationWiring, FramesReachTheShownItemAndTheSwitchMovesTheNextOne) {
    sendFrame(640, 480);
    EXPECT_FLOAT_EQ(VCam::ApplicationTestAccess::previewItem(*app_)->whRatio(), VGA);
    EXPECT_FLOAT_EQ(VCam::ApplicationTestAccess::fullscreenPreviewItem(*app_)->whRatio(), HD);
    VCam::ApplicationTestAccess::applicationStore(*app_).onShortcutActivated(
        VCam::ShortcutRole::ToggleFullscreenPreviewShortcut);
    sendFrame(640, 480);
    sendFrame(1280, 720);
    EXPECT_FLOAT_EQ(VCam::ApplicationTestAccess::fullscreenPreviewItem(*app_)->whRatio(), HD);
    EXPECT_FLOAT_EQ(VCam::ApplicationTestAccess::previewItem(*app_)->whRatio(), VGA);  // only one item gets each frame
    VCam::ApplicationTestAccess::applicationStore(*app_).onShortcutActivated(
        VCam::ShortcutRole::ToggleFullscreenPreviewShortcut);
    sendFrame(1280, 720);
    EXPECT_FLOAT_EQ(VCam::ApplicationTestAccess::previewItem(*app_)->whRatio(), HD);
}

TEST_F(ApplicationWiring, RecreatedItemIsFoundAfterPreviewOutputLoaded) {
    QPointer<VCam::PreviewTextureItem> old = VCam::ApplicationTestAccess::previewItem(*app_);
    QMetaObject::invokeMethod(window(), "recreate");
    ASSERT_TRUE(VCam::ApplicationTestAccess::previewItem(*app_));
    EXPECT_TRUE(old.isNull() || VCam::ApplicationTestAccess::previewItem(*app_) != old.data());
    sendFrame(640, 480);
    EXPECT_FLOAT_EQ(VCam::ApplicationTestAccess::previewItem(*app_)->whRatio(), VGA);
    if (old) {
        EXPECT_FLOAT_EQ(old->whRatio(), HD);
    }
}

// A frame that comes while there is no preview item is dropped: a new item shows its own
// picture until the next frame.
TEST_F(ApplicationWiring, AFrameWithoutAPreviewIsDropped) {
    QMetaObject::invokeMethod(window(), "dropPreview");
    ASSERT_FALSE(VCam::ApplicationTestAccess::previewItem(*app_));
    sendFrame(640, 480);
    QMetaObject::invokeMethod(window(), "recreate");
    ASSERT_TRUE(VCam::ApplicationTestAccess::previewItem(*app_));
    EXPECT_FLOAT_EQ(VCam::ApplicationTestAccess::previewItem(*app_)->whRatio(), HD);
    sendFrame(640, 480);
    EXPECT_FLOAT_EQ(VCam::ApplicationTestAccess::previewItem(*app_)->whRatio(), VGA);
}

TEST_F(ApplicationWiring, ClosingTheLastWindowEntersMinimizedModeAndSaves) {
    VCam::ApplicationStore& store = VCam::ApplicationTestAccess::applicationStore(*app_);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return !store.isMinimizedMode(); }));
    const QString settings = home_ + "/config/Quor/Quor Camera/settings.json";
    QFile::remove(settings);
    // The last window's closing is announced only inside the event loop.
    QObject::connect(&store, &VCam::ApplicationStore::isMinimizedModeChanged, app_.get(), [&] {
        if (store.isMinimizedMode())
            QCoreApplication::quit();
    });
    QTimer::singleShot(0, [&] { qobject_cast<QQuickWindow*>(window())->close(); });
    QTimer::singleShot(120000, app_.get(), [] { QCoreApplication::exit(1); });  // hang guard
    EXPECT_EQ(app_->exec(), 0);
    EXPECT_TRUE(store.isMinimizedMode());
    EXPECT_TRUE(app_->isMinimizedMode());
    EXPECT_TRUE(QFile::exists(settings));
}

TEST_F(ApplicationWiring, AnotherWindowOfTheApplicationTakingTheFocusLeavesTheHiddenWindowHidden) {
    VCam::ApplicationStore& store = VCam::ApplicationTestAccess::applicationStore(*app_);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return !store.isMinimizedMode(); }));
    auto* main = qobject_cast<QQuickWindow*>(window());
    main->close();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return store.isMinimizedMode(); }));
    // The status icon's menu, or a secondary window, is activated while the main window is hidden.
    QDialog other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return QGuiApplication::focusWindow() != nullptr; }));
    QEvent activate(QEvent::ApplicationActivate);
    QCoreApplication::sendEvent(app_.get(), &activate);
    VCam::ApplicationTestAccess::dispatcher(*app_).processPendingActions();
    QCoreApplication::processEvents();
    EXPECT_TRUE(app_->isMinimizedMode());
    EXPECT_TRUE(store.isMinimizedMode());
    EXPECT_FALSE(main->isVisible());
}

TEST_F(ApplicationWiring, AWidgetDialogClosingOverTheWindowLeavesItShown) {
    VCam::ApplicationStore& store = VCam::ApplicationTestAccess::applicationStore(*app_);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return !store.isMinimizedMode(); }));
    // Qt announces a last window closed only inside the event loop.
    QTimer::singleShot(0, app_.get(), [&] {
        for (const int result : {QDialog::Accepted, QDialog::Rejected}) {
            // A file dialog is a widget window of its own, with no parent.
            QDialog dialog;
            dialog.show();
            dialog.done(result);
            EXPECT_FALSE(app_->isMinimizedMode()) << result;
        }
        QCoreApplication::quit();
    });
    QTimer::singleShot(120000, app_.get(), [] { QCoreApplication::exit(1); });  // hang guard
    EXPECT_EQ(app_->exec(), 0);
    VCam::ApplicationTestAccess::dispatcher(*app_).processPendingActions();
    EXPECT_FALSE(store.isMinimizedMode());
    EXPECT_TRUE(qobject_cast<QQuickWindow*>(window())->isVisible());
}

TEST_F(ApplicationWiring, QtQuitRunsTheOrderlyExit) {
    QuorTesting::QtLogCapture log;
    QObject* root = window();
    QMetaObject::invokeMethod(root, "quitNow");
    QMetaObject::invokeMethod(root, "quitNow");  // a second request runs nothing more
    EXPECT_EQ(app_->exec(), 0);
    const QStringList lines = log.messages();
    EXPECT_EQ(lines.count("QmlEngine destroyed"), 1);
    EXPECT_EQ(lines.count("Dispatcher stopped"), 1);
    EXPECT_LT(lines.indexOf("QmlEngine destroyed"), lines.indexOf("Dispatcher stopped"));
}

TEST_F(ApplicationWiring, SessionManagerQuitRunsTheOrderlyExit) {
    QuorTesting::QtLogCapture log;
    // The session manager's quit is a quit event sent to the application.
    QTimer::singleShot(0, app_.get(), [this] {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(app_.get(), &quit);
        QCoreApplication::postEvent(app_.get(), new QEvent(QEvent::Quit));
    });
    EXPECT_EQ(app_->exec(), 0);
    const QStringList lines = log.messages();
    EXPECT_EQ(lines.count("QmlEngine destroyed"), 1);
    EXPECT_EQ(lines.count("Dispatcher stopped"), 1);
}
