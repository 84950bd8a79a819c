/*
 * Declares the Qt object through which the interface reads preferences and window state. Each
 * property pairs a getter with a notify signal or is marked constant, so bindings follow changes
 * without polling. Changes come in through process() as actions, through the setters, and through
 * the slots for shortcuts and updates. getConfig() and loadConfig() carry state out and in as
 * JSON. Signals without a property behind them, such as the popup and preview ones, are one-time
 * requests that leave nothing to read back later.
 */
#pragma once
// The store of application-wide preferences and interface state: pages,
// popups, previews, the preview settings, onboarding and hints, the global
// shortcuts and what they do, launch at login, and the update service.

#include <QDateTime>
#include <QKeySequence>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "app/Actions/ActionPayloads.h"
#include "app/Actions/Store.h"

namespace VCam {

// Forward declarations are enough because these types appear below only as references, raw
// pointers and shared_ptr. Holding one by value would need its full header here.
class KeyHelper;
class KeyboardShortcutManager;
class KeychainComponent;
class NetworkManager;
class UpdateService;

// Only onboarding, the call hint and the banner have a WRITE accessor, so QML can assign to those
// three; the other properties are read-only there. CONSTANT ones have no notify signal: a binding
// reads them once, so their getters must return the same value for the whole life of the store.
class ApplicationStore : public Store {
    Q_OBJECT
    Q_PROPERTY(bool mirrorPreview READ getMirrorPreview NOTIFY mirrorPreviewChanged)
    Q_PROPERTY(bool alwaysShowQuorcode READ getAlwaysShowQuorcode NOTIFY alwaysShowQuorcodeChanged)
    Q_PROPERTY(bool showOnboarding READ getShowOnboarding WRITE setShowOnboarding NOTIFY showOnboardingChanged)
    Q_PROPERTY(bool automaticUpdatesEnabled READ getAutomaticUpdatesEnabled NOTIFY automaticUpdatesEnabledChanged)
    Q_PROPERTY(bool recorderUnused READ getRecorderUnused NOTIFY recorderUnusedChanged)
    Q_PROPERTY(bool showMakeCallHint READ getShowMakeCallHint WRITE setShowMakeCallHint NOTIFY showMakeCallHintChanged)
    Q_PROPERTY(bool showVorncraftBanner READ getShowVorncraftBanner WRITE setShowVorncraftBanner NOTIFY
                   showVorncraftBannerChanged)
    Q_PROPERTY(bool launchOnStartup READ getLaunchOnStartup NOTIFY launchOnStartupChanged)
    Q_PROPERTY(double scaleFactor READ getScaleFactor NOTIFY scaleFactorChanged)
    Q_PROPERTY(QKeySequence toggleLensShortcut READ toggleLensShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(QKeySequence showHideQuorCodeShortcut READ showHideQuorCodeShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(QKeySequence externalTriggerShortcut READ externalTriggerShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(QKeySequence tapShortcut READ tapShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(QKeySequence screenshotShortcut READ screenshotShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(QKeySequence captureVideoShortcut READ captureVideoShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(int currentPage READ getCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(QString currentVersion READ getCurrentVersion CONSTANT)
    Q_PROPERTY(QString loopbackFeedCommand READ getLoopbackFeedCommand CONSTANT)
    Q_PROPERTY(QString loopbackLoadCommand READ getLoopbackLoadCommand CONSTANT)
    Q_PROPERTY(QString loopbackInstallCommand READ getLoopbackInstallCommand CONSTANT)
    Q_PROPERTY(bool lensServerConfigured READ isLensServerConfigured CONSTANT)
    Q_PROPERTY(QString latestVersion READ getLatestVersion NOTIFY latestVersionChanged)
    Q_PROPERTY(QString releaseNotes READ getReleaseNotes NOTIFY releaseNotesChanged)
    Q_PROPERTY(
        bool isNetworkConnectionAvailable READ isNetworkConnectionAvailable NOTIFY isNetworkConnectionAvailableChanged)
    Q_PROPERTY(bool isMinimizedMode READ isMinimizedMode NOTIFY isMinimizedModeChanged)
    Q_PROPERTY(bool isFullScreenPreview READ isFullScreenPreview NOTIFY isFullScreenPreviewChanged)
public:
    ApplicationStore(const ActionProvider& actionProvider, KeyHelper& keyHelper,
                     std::shared_ptr<NetworkManager> networkManager, std::shared_ptr<KeychainComponent> keychain);
    ~ApplicationStore() override;

    // These three override the hooks of Store. The JSON is passed by value, so loading works on
    // its own copy and cannot alter the caller's section.
    void process(std::shared_ptr<Bureau::Action> action) override;
    nlohmann::json getConfig() override;
    void loadConfig(nlohmann::json config) override;

    bool getMirrorPreview() const { return mirrorPreview_; }
    bool getAlwaysShowQuorcode() const { return alwaysShowQuorcode_; }
    bool getShowOnboarding() const { return showOnboarding_; }
    bool getAutomaticUpdatesEnabled() const { return automaticUpdatesEnabled_; }
    bool getRecorderUnused() const { return recorderUnused_; }
    // Needs both flags: a hint that is wanted but not yet due reads false, and so does one that is
    // due but not wanted. A change of either flag can therefore change the property, and bindings
    // see it only if showMakeCallHintChanged is emitted.
    bool getShowMakeCallHint() const { return callHintDue_ && callHintWanted_; }
    bool getShowVorncraftBanner() const { return showVorncraftBanner_; }
    bool getLaunchOnStartup() const { return launchOnStartup_; }
    double getScaleFactor() const { return scaleFactor_; }
    QKeySequence toggleLensShortcut() const;
    QKeySequence showHideQuorCodeShortcut() const;
    QKeySequence externalTriggerShortcut() const;
    QKeySequence tapShortcut() const;
    QKeySequence screenshotShortcut() const;
    QKeySequence captureVideoShortcut() const;
    int getCurrentPage() const { return currentPage_; }
    QString getCurrentVersion() const;
    QString getLoopbackFeedCommand() const;
    QString getLoopbackLoadCommand() const;
    QString getLoopbackInstallCommand() const;
    QString getLatestVersion() const { return latestVersion_; }
    QString getReleaseNotes() const { return releaseNotes_; }
    bool isNetworkConnectionAvailable() const { return networkAvailable_; }
    bool isLensServerConfigured() const;
    bool isMinimizedMode() const { return minimizedMode_; }
    bool isFullScreenPreview() const { return fullScreenPreview_; }

    // Takes a lens id, which a property cannot do. A QML binding that calls it does not track
    // shortcutChanged by itself and has to be re-evaluated when that signal arrives.
    Q_INVOKABLE QKeySequence getLensShortcut(const QString& lensId) const;
    Q_INVOKABLE QStringList getCacheOptions() const;
    Q_INVOKABLE QUrl getDefaultFileSavePath(const QString& path, const QString& defaultName,
                                            const QString& extension) const;
    // QML finds invokable methods by name at run time, so this spelling is part of the interface;
    // renaming it here alone still compiles but breaks the callers.
    Q_INVOKABLE bool isShortcutAvailible(const QKeySequence& sequence) const;

    // Shortcuts come in two families: fixed functions are addressed by role, lenses by their id.
    // Each family has its own set, remove and activated methods.
    void setShortcut(ShortcutRole role, const QKeySequence& sequence);
    void setLensShortcut(const QString& lensId, const QKeySequence& sequence);
    void removeShortcut(ShortcutRole role);
    void removeLensShortcut(const QString& lensId);
    void setCurrentPage(int page);
    void showPopupMessage(const PopupMessage& message);
    void setMirrorPreview(bool value);
    void setAlwaysShowQuorcode(bool value);
    void setAutomaticUpdates(bool value);
    void setRecorderUnused(bool value);
    void setShowOnboarding(bool value);
    void setShowMakeCallHint(bool value);
    void setShowVorncraftBanner(bool value);
    void setLatestVersion(const QString& version);
    void setReleaseNotes(const QString& notes);
    void setScaleFactor(double factor);
    void setLaunchOnStartup(bool enabled);
    void setIsNetworkConnectionAvailable(bool available);
    // Passes the address on as a signal and stores nothing, so a listener connected later does not
    // learn of it.
    void handlePreviewImageRequest(const QUrl& url) { emit imagePreviewRequested(url); }
    void handlePreviewVideoRequest(const QUrl& url);

public slots:
    // The enum is written with its namespace because moc keeps signatures as text, and
    // string-based connections and metatype lookups compare that text.
    void onShortcutActivated(VCam::ShortcutRole role);
    void onLensShortcutActivated(const QString& lensId);
    void onLatestVersionAvailable(const QString& version, const QString& releaseNotes);

signals:
    void mirrorPreviewChanged();
    void alwaysShowQuorcodeChanged();
    void showOnboardingChanged();
    void automaticUpdatesEnabledChanged();
    void recorderUnusedChanged();
    void showMakeCallHintChanged();
    void showVorncraftBannerChanged();
    void launchOnStartupChanged();
    void scaleFactorChanged();
    // Shared by the six shortcut properties, so one emission makes bindings to all six read their
    // values again, whichever of them changed.
    void shortcutChanged();
    void currentPageChanged();
    void latestVersionChanged();
    void releaseNotesChanged();
    void isNetworkConnectionAvailableChanged();
    void isMinimizedModeChanged();
    void isFullScreenPreviewChanged();
    void showMessagePopup(const QString& message, VCam::MessageType type);
    void shortcutTriggered();
    void imagePreviewRequested(const QUrl& path);
    void showDownloadUpdateWindow();
    void downloadProgressChanged(qlonglong bytesReceived, qlonglong bytesTotal);
    void closeAppRequested();
    void minimizedModeChangeRequested(bool isMinimized);
    void latestVersionAvailable();

private:
    friend struct ApplicationStoreTestAccess;  // makes a store with a shortcut manager of its own

    // `shortcuts` replaces the shortcut manager; the store takes it as a child.
    ApplicationStore(const ActionProvider& actionProvider, KeyHelper& keyHelper,
                     std::shared_ptr<NetworkManager> networkManager, std::shared_ptr<KeychainComponent> keychain,
                     KeyboardShortcutManager* shortcuts);
    // The counterpart of callHintWanted_: changes only whether the hint is due, and
    // getShowMakeCallHint() combines the two.
    void setCallHintDue(bool due);
    void countActivatedLens();
    void refuseConflictingShortcut(bool accepted);

    // The initial values below are what the getters return until a configuration is loaded or an
    // action changes them.
    bool mirrorPreview_ = true;
    bool alwaysShowQuorcode_ = true;
    bool showOnboarding_ = true;
    bool automaticUpdatesEnabled_ = true;
    bool recorderUnused_ = true;
    bool callHintWanted_ = false;
    bool callHintDue_ = false;
    bool showVorncraftBanner_ = false;
    // Starts as available, so the interface does not report a lost connection before anything has
    // been found out about the network.
    bool networkAvailable_ = true;
    bool launchOnStartup_ = false;
    // Qt's parent ownership deletes it together with the store, so it must not be given to a smart
    // pointer or deleted by hand as well.
    KeyboardShortcutManager* shortcuts_ = nullptr;
    UpdateService* updateService_ = nullptr;
    QString latestVersion_;
    QString releaseNotes_;
    QTimer* callHintTimer_ = nullptr;
    int32_t bannerShownCount_ = 0;
    int32_t bannerLensCount_ = 0;
    // A default-constructed QDateTime is invalid, which keeps a time not yet recorded apart from a
    // real one.
    QDateTime bannerShownTime_;
    int currentPage_ = 0;
    // Starts as minimized: isMinimizedMode() returns true until the mode is changed.
    bool minimizedMode_ = true;
    double scaleFactor_ = 1.0;
    bool fullScreenPreview_ = false;
    // A reference is bound once in the constructor and cannot be pointed elsewhere, so the helper
    // has to outlive the store.
    KeyHelper& keyHelper_;
    std::shared_ptr<KeychainComponent> keychain_;
};

}  // namespace VCam
