#pragma once
// The application object: owns the process from the command line to the
// orderly quit. setup() starts the store commons and the single-instance
// server; once the installation id is known the stores, the settings and the
// QML interface are wired, and processed frames reach the preview item.
// Closing the main window only hides the application (minimized mode); a
// second start, through the local server, brings it back. GUI thread only.

#include <QApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QWindow>

#include "app/Actions/StoreSettings.h"
#include "app/Application/PreviewTextureItem.h"
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QSocketNotifier;

namespace Bureau {
class Dispatcher;
class Middleware;
}  // namespace Bureau

namespace VCam {

class ActionProvider;
class ApplicationStore;
class CoreStore;
class DisplayHelper;
class KeyHelper;
class LensInfoStorage;
class LensStore;
class OpenGLTexture;
class QmlNetworkAccessManagerFactory;
class ResizeHelper;
class Settings;
class StoreCommons;
class Store;

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool isMinimizedMode() const { return minimizedMode_; }
    void setIsMinimized(bool minimized);
    bool notify(QObject* receiver, QEvent* event) override;
    void setup();
    void setDumpProcessFunction(std::function<void()> dump) { dumpProcess_ = std::move(dump); }
    // Every store with its settings section name, in the order of the sections; none before
    // the stores are wired.
    void foreachStore(const StoreVisitor& function) const;
    // SIGTERM and SIGINT run the orderly quit (through a pipe the loop watches).
    void handleQuitSignals();

    // The single-instance server's name, one per user.
    static QString singleInstanceServerName();

public slots:
    void onEngineLoaded(QObject* object, const QUrl& url);
    void updatePreviewOutput();
    void onExit();
    void loadSettings();
    void saveSettings();

private:
    // Tests load a main QML file of their own, hear when the application is wired and reach
    // the stores and the framework around them.
    friend struct ApplicationTestAccess;
    LensStore& lensStore() const { return *lensStore_; }
    CoreStore& coreStore() const { return *coreStore_; }
    ApplicationStore& applicationStore() const { return *applicationStore_; }
    Bureau::Dispatcher& dispatcher() const { return *dispatcher_; }
    const ActionProvider& actionProvider() const { return *actionProvider_; }
    QQmlApplicationEngine* engine() const { return engine_; }
    PreviewTextureItem* previewItem() const { return previewItem_; }
    PreviewTextureItem* fullscreenPreviewItem() const { return fullscreenPreviewItem_; }

    // Logs each trained network missing from the models folder and says so in the window
    // (once the window shows).
    void checkModelsFolder();
    void onCommonsStarted();
    // The models folder the settings file names and the face search over that folder: before
    // the stores start the camera's engine, whose face detectors take the search registered
    // when they are made.
    void prepareModelsFolder();
    void setupDispatcher();
    void setupEngine();
    void openSingleInstanceServer();
    void finishExit();
    void handOverFrame(const std::shared_ptr<OpenGLTexture>& frame);
    // Shows the models folder's message once the main window shows: one sent before the
    // interface exists, or while the window is hidden, would reach nobody.
    void showModelsFolderMessage();

    QUrl mainQml_ = QUrl(QStringLiteral("qrc:/qml/main.qml"));
    std::function<void()> onWired_;
    std::shared_ptr<Settings> settings_;
    QPointer<QQmlApplicationEngine> engine_;
    std::shared_ptr<LensStore> lensStore_;
    std::shared_ptr<CoreStore> coreStore_;
    std::shared_ptr<ApplicationStore> applicationStore_;
    // Children of the application.
    KeyHelper* keyHelper_ = nullptr;
    ResizeHelper* resizeHelper_ = nullptr;
    DisplayHelper* displayHelper_ = nullptr;
    std::shared_ptr<Bureau::Dispatcher> dispatcher_;
    std::shared_ptr<ActionProvider> actionProvider_;
    StoreMap storeMap_;  // the stores by settings section name
    std::vector<std::shared_ptr<Bureau::Middleware>> middlewares_;
    std::shared_ptr<StoreCommons> storeCommons_;
    std::shared_ptr<LensInfoStorage> lensInfoStorage_;
    std::shared_ptr<QmlNetworkAccessManagerFactory> networkAccessManagerFactory_;
    QLocalServer* singleInstanceServer_ = nullptr;
    QPointer<PreviewTextureItem> previewItem_;
    QPointer<PreviewTextureItem> fullscreenPreviewItem_;
    QPointer<QWindow> mainWindow_;
    QSocketNotifier* quitNotifier_ = nullptr;
    bool minimizedMode_ = false;
    bool exiting_ = false;
    // The models folder's message not shown yet.
    QString modelsFolderMessage_;
    std::function<void()> dumpProcess_;
};

}  // namespace VCam
