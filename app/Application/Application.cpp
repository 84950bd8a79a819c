#include "app/Application/Application.h"
#include "app/Foundation/TemporaryFileManager.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

#include "Src/Common/NumericLocale.h"
#include "Src/Tracking/FaceTracking/NeuralFaceSearch/NeuralFaceSearch.h"
#include "app/Actions/ActionProvider.h"
#include "app/Actions/StoreSettings.h"
#include "app/Actions/LogMiddleware.h"
#include "app/Analytics/AnalyticsMiddleware.h"
#include "app/Application/MetaTypes.h"
#include "app/Application/PreviewTextureItem.h"
#include "app/Application/QmlContext.h"
#include "app/Application/SingleAppCheck.h"
#include "app/Application/UiHelpers.h"
#include "app/Bureau/Dispatcher.h"
#include "app/Application/internal/Style.h"
#include "app/Camera/CoreService.h"
#include "app/Camera/RenderingGuardHandler.h"
#include "app/Foundation/Constants.h"
#include "app/Foundation/ModelsCheck.h"
#include "app/Foundation/ModelsFolder.h"
#include "app/Foundation/Settings.h"
#include "app/Network/NetworkManager.h"
#include "app/Network/QmlNetworkAccessManagerFactory.h"
#include "app/Network/StoreCommons.h"
#include "app/Shortcuts/KeyHelper.h"
#include "app/Startup/SystemInfoProvider.h"
#include "app/Stores/ApplicationStore.h"
#include "app/Stores/CoreStore.h"
#include "app/Stores/LensStore.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Stores/StoreAssembly.h"

namespace VCam {
namespace {

constexpr int SETTINGS_SAVE_INTERVAL_MS = 60000;
int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(quitPipe[1], &byte, 1);
}

// The shown item of that name: one taken out of the scene (a Loader's old item
// waiting for its deletion) is left out.
PreviewTextureItem* findPreviewItem(QObject* root, const QString& name) {
    for (auto* item : root->findChildren<PreviewTextureItem*>(name))
        if (item->window())
            return item;
    return nullptr;
}

}  // namespace

QString Application::singleInstanceServerName() {
    const QString key = SingleAppCheck::userKey(Constants::General::APPLICATION_NAME);
    return Constants::General::SINGLE_INSTANCE_LOCAL_SERVER_NAME + QStringLiteral(" ") +
           SingleAppCheck::generateKeyHash(key, QStringLiteral("server")).left(16);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    BV::NumericLocale::resetToC();
    setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    const QCommandLineOption minimizedOption(Constants::CLIOptions::MINIMIZED_MODE);
    parser.addOption(minimizedOption);
    parser.process(arguments());  // an unknown option ends the process with status 1
    minimizedMode_ = parser.isSet(minimizedOption);
    auto* saveTimer = new QTimer(this);
    saveTimer->setInterval(SETTINGS_SAVE_INTERVAL_MS);
    connect(saveTimer, &QTimer::timeout, this, &Application::saveSettings);
    saveTimer->start();
}

Application::~Application() {
    delete engine_;
    qInfo() << "Application destructed";
}

void Application::handleQuitSignals() {
    if (quitNotifier_ || ::pipe(quitPipe) != 0)
        return;
    ::fcntl(quitPipe[1], F_SETFL, O_NONBLOCK);
    quitNotifier_ = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, this);
    connect(quitNotifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        [[maybe_unused]] ssize_t ignored = ::read(quitPipe[0], bytes, sizeof(bytes));
        onExit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void Application::setIsMinimized(bool minimized) {
    minimizedMode_ = minimized;
    // No Dock here: the process type does not change.
    if (actionProvider_)
        actionProvider_->notifyMinimizedModeChanged(minimized);
    if (dispatcher_ && dispatcher_->getState() == Bureau::Dispatcher::Started)
        saveSettings();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    if (receiver == this) {
        if (event->type() == QEvent::Close) {
            event->ignore();
            onExit();
            return false;
        }
        // The session manager's quit (at logout) arrives as a quit event, which Qt
        // would answer by leaving the loop at once: the orderly exit runs instead.
        if (event->type() == QEvent::Quit) {
            event->accept();
            onExit();
            return true;
        }
        // No Dock here: the application turns active only when a window of its own takes
        // the focus. The status icon's menu or a secondary window doing so while the main
        // window is hidden asks nothing of the main window, which stays hidden.
        if (event->type() == QEvent::ApplicationActivate && minimizedMode_ && mainWindow_ &&
            QGuiApplication::focusWindow() == mainWindow_)
            setIsMinimized(false);
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        qCritical() << "Unhandled exception caught in Qt, exiting";
        if (dumpProcess_)
            dumpProcess_();
        std::terminate();
    }
}

void Application::setup() {
    // Only one instance runs (the single-instance check came first): the photos and videos
    // still listed were left by runs that ended without cleaning up.
    TemporaryFileManager::getInstance().cleanWorkingDirectory();
    storeCommons_ = std::make_shared<StoreCommons>();
    connect(storeCommons_.get(), &StoreCommons::started, this, &Application::onCommonsStarted);
    storeCommons_->start();
    openSingleInstanceServer();
}

void Application::openSingleInstanceServer() {
    singleInstanceServer_ = new QLocalServer(this);
    // Only this user's processes may connect.
    singleInstanceServer_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(singleInstanceServer_, &QLocalServer::newConnection, this, [this] {
        if (QLocalSocket* socket = singleInstanceServer_->nextPendingConnection())
            socket->deleteLater();
        setIsMinimized(false);
    });
    QLocalServer::removeServer(singleInstanceServerName());
    singleInstanceServer_->listen(singleInstanceServerName());
}

void Application::onCommonsStarted() {
    if (dispatcher_ || exiting_)
        return;
    const auto keychain = storeCommons_->getKeychain();
    const auto networkManager = storeCommons_->getNetworkManager();
    engine_ = new QQmlApplicationEngine;
    dispatcher_ = std::make_shared<Bureau::Dispatcher>();
    actionProvider_ = std::make_shared<ActionProvider>(dispatcher_);
    lensInfoStorage_ = std::make_shared<LensInfoStorage>();
    prepareModelsFolder();
    keyHelper_ = new KeyHelper(this);
    installEventFilter(keyHelper_);
    displayHelper_ = new DisplayHelper(this);
    Stores stores = makeStores(*actionProvider_, lensInfoStorage_, *keyHelper_, networkManager, keychain);
    storeMap_ = stores.bySection();
    lensStore_ = std::move(stores.lens);
    coreStore_ = std::move(stores.core);
    applicationStore_ = std::move(stores.application);
    resizeHelper_ = new ResizeHelper(this);

    connect(networkManager.get(), &NetworkManager::error, this,
            [this](const QString& error) { actionProvider_->showPopupMessage(error, MessageType::Warning); });
    connect(applicationStore_.get(), &ApplicationStore::closeAppRequested, this, &Application::onExit);
    connect(applicationStore_.get(), &ApplicationStore::minimizedModeChangeRequested, this,
            &Application::setIsMinimized);
    connect(coreStore_.get(), &CoreStore::frameReady, this, &Application::handOverFrame);

    setupDispatcher();
    loadSettings();
    setupEngine();
    engine_->load(mainQml_);
    connect(dispatcher_.get(), &Bureau::Dispatcher::started, this, [this] {
        actionProvider_->notifyStarted();
        actionProvider_->notifyMinimizedModeChanged(minimizedMode_);
        // At the loop's next turn: the check's message waits for the window, if need be.
        QTimer::singleShot(0, this, [this] {
            if (!exiting_)
                checkModelsFolder();
        });
    });
    dispatcher_->start();
    if (onWired_)
        onWired_();
}

void Application::setupDispatcher() {
    const auto networkManager = storeCommons_->getNetworkManager();
    middlewares_.push_back(std::make_shared<LogMiddleware>());
    middlewares_.push_back(std::make_shared<AnalyticsMiddleware>(networkManager, storeCommons_->getKeychain()));
    for (const auto& [section, store] : storeMap_)
        dispatcher_->registerStoreInternal(store);
    for (const auto& middleware : middlewares_)
        dispatcher_->registerMiddlewareInternal(middleware);
}

void Application::setupEngine() {
    QQmlContext* context = engine_->rootContext();
    QVector<QQmlContext::PropertyPair> properties;
    for (const auto& [name, value] : Constants::QML::getContextProperties())
        properties.push_back({name, value});
    properties.push_back({QStringLiteral("actionProvider"), QVariant::fromValue<QObject*>(actionProvider_.get())});
    properties.push_back({QStringLiteral("lensStore"), QVariant::fromValue<QObject*>(lensStore_.get())});
    properties.push_back({QStringLiteral("applicationStore"), QVariant::fromValue<QObject*>(applicationStore_.get())});
    properties.push_back({QStringLiteral("coreStore"), QVariant::fromValue<QObject*>(coreStore_.get())});
    properties.push_back({QStringLiteral("keyHelper"), QVariant::fromValue<QObject*>(keyHelper_)});
    properties.push_back({QStringLiteral("displayHelper"), QVariant::fromValue<QObject*>(displayHelper_)});
    properties.push_back({QStringLiteral("resizeHelper"), QVariant::fromValue<QObject*>(resizeHelper_)});
    context->setContextProperties(properties);
    engine_->addImportPath(QStringLiteral("qrc:///qml"));
    MetaTypes::registerQmlTypes();
    networkAccessManagerFactory_ = std::make_shared<QmlNetworkAccessManagerFactory>();
    engine_->setNetworkAccessManagerFactory(networkAccessManagerFactory_.get());
    // Qt.quit() runs the orderly quit, not the engine's immediate one.
    disconnect(engine_, &QQmlEngine::quit, nullptr, nullptr);
    connect(engine_, &QQmlEngine::quit, this, &Application::onExit);
    connect(engine_, &QQmlApplicationEngine::objectCreated, this, &Application::onEngineLoaded);
}

void Application::onEngineLoaded(QObject* object, const QUrl& url) {
    if (!object || url != mainQml_)
        return;
    if (auto* window = qobject_cast<QQuickWindow*>(object)) {
        window->installEventFilter(resizeHelper_);
        mainWindow_ = window;
        // Minimized mode follows the main window alone: Qt's lastWindowClosed
        // also comes when a widget window (a file dialog) closes over it.
        connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible && !minimizedMode_ && !exiting_)
                setIsMinimized(true);
            if (visible)
                showModelsFolderMessage();
        });
        RenderingGuardHandler::bracketRendering(window);
    }
    updatePreviewOutput();
    connect(object, SIGNAL(previewOutputLoaded()), this, SLOT(updatePreviewOutput()));
    showModelsFolderMessage();
}

void Application::updatePreviewOutput() {
    if (!engine_ || engine_->rootObjects().isEmpty())
        return;
    QObject* root = engine_->rootObjects().first();
    previewItem_ = findPreviewItem(root, PreviewTextureItem::defaultObjectName());
    fullscreenPreviewItem_ = findPreviewItem(root, PreviewTextureItem::defaultFullscreenObjectName());
}

void Application::handOverFrame(const std::shared_ptr<OpenGLTexture>& frame) {
    const bool fullScreen = applicationStore_ && applicationStore_->isFullScreenPreview();
    PreviewTextureItem* target = fullScreen ? fullscreenPreviewItem_.data() : previewItem_.data();
    if (!target)
        return;  // no preview (yet): the frame is dropped
    target->setTexture(frame);
}

void Application::onExit() {
    if (exiting_)
        return;
    exiting_ = true;
    if (quitNotifier_)
        quitNotifier_->setEnabled(false);
    if (!engine_) {
        // A quit before the interface exists: the rest of the sequence runs at once.
        QTimer::singleShot(0, this, &Application::finishExit);
        return;
    }
    connect(engine_, &QObject::destroyed, this, &Application::finishExit);
    engine_->deleteLater();
}

void Application::finishExit() {
    if (engine_.isNull() && dispatcher_)
        qInfo() << "QmlEngine destroyed";
    if (!dispatcher_) {
        if (storeCommons_)
            storeCommons_->stop();
        QCoreApplication::quit();
        return;
    }
    connect(dispatcher_.get(), &Bureau::Dispatcher::stopped, this, [] {
        qInfo() << "Dispatcher stopped";
        QCoreApplication::quit();
    });
    dispatcher_->processPendingActions();
    storeCommons_->stop();
    saveSettings();
    dispatcher_->stop();
}

void Application::prepareModelsFolder() {
    // Read here for the models folder alone: the settings are loaded with the stores' sections.
    Settings settings(QStringLiteral("settings.json"));
    if (settings.load() && applyModelsFolderSetting(settings))
        qInfo() << "Models folder:" << QString::fromStdString(modelsFolderSetting(settings));
    // Once the models folder is known: the face tracker's search for a face in a frame with no
    // face followed runs the neural face detector where the folder holds it.
    // The network's trial load runs on a worker: it would hold the interface's making.
    BV::Tracking::Face::registerNeuralFaceSearch(
        BV::Tracking::Face::defaultFaceSearchConfigFolder(), BV::Tracking::Face::defaultFaceSearchNetworksFolder(),
        [](std::function<void()> trial) { QThreadPool::globalInstance()->start(std::move(trial)); });
}

void Application::foreachStore(const StoreVisitor& function) const {
    for (const auto& [section, store] : storeMap_)
        function(section, store);
}

void Application::loadSettings() {
    if (!dispatcher_)
        return;
    qInfo() << "Application::loadSettings";
    settings_ = std::make_shared<Settings>(QStringLiteral("settings.json"));
    if (!settings_->load()) {
        qWarning() << "App settings couldn't be loaded. Reason: " << settings_->errorString();
        // The defaults are written over the file at once (so the next start, even after this one
        // is killed, finds a readable file and makes no copy): what could not be read is kept first.
        QString refusal;
        const QString copy = settings_->keepUnreadableCopy(QStringLiteral("all"), &refusal);
        if (QFileInfo::exists(settings_->filePath())) {
            logKeptCopy(copy, refusal);
            if (!settings_->save())
                qWarning() << "App settings couldn't be written:" << settings_->errorString();
        }
    }
    loadStoreSettings(*settings_, [this](const StoreVisitor& visit) { foreachStore(visit); });
}

void Application::checkModelsFolder() {
    // Without its network a lens shows the camera unchanged and says nothing (the engine's
    // providers stay idle by design), so the reason is logged and shown here.
    const std::string folder = modelsFolderInUse();
    const std::vector<MissingNetwork> missing = findMissingNetworks(folder);
    logMissingNetworks(folder, missing);
    modelsFolderMessage_ = missingNetworksMessage(folder, missing);
    showModelsFolderMessage();
}

void Application::showModelsFolderMessage() {
    if (modelsFolderMessage_.isEmpty() || !actionProvider_ || exiting_ || !mainWindow_ || !mainWindow_->isVisible())
        return;
    actionProvider_->showPopupMessage(modelsFolderMessage_, MessageType::Warning);
    modelsFolderMessage_.clear();
}

void Application::saveSettings() {
    if (!settings_ || !dispatcher_)
        return;
    collectStoreSettings(*settings_, [this](const StoreVisitor& visit) { foreachStore(visit); });
    if (!settings_->save())
        qWarning() << "App settings couldn't be saved. Reason: " << settings_->errorString();
}

}  // namespace VCam
