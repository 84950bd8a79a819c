/*
 * Holds the application-wide state behind the views, such as flags, shortcuts, update news, the
 * call hint and the banner, and changes it in answer to actions. Actions arrive in process, which
 * passes them to a setter, the shortcut manager or the update service; the flag setters emit a
 * signal when the value differs. Activated shortcuts mostly go the other way and become calls on
 * the action provider. getConfig and loadConfig carry the lasting part of the state to and from
 * JSON. A stored call hint starts its timer only if loadConfig ran before the Started action.
 */
#include "app/Stores/ApplicationStore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "app/Actions/ActionProvider.h"
#include "app/Foundation/Constants.h"
#include "app/Foundation/CrashReporting.h"
#include "app/Foundation/FileUtils.h"
#include "app/Foundation/RuntimeTweaks.h"
#include "app/Lenses/LensInfo.h"
#include "app/Network/Deployment.h"
#include "app/Network/NetworkManager.h"
#include "app/Shortcuts/KeyboardShortcutManager.h"
#include "app/Update/UpdateService.h"

namespace VCam {

namespace {
constexpr int CALL_HINT_DELAY_MS = 10000;
// Compared with the number of showings, so it is also their limit: the second showing reaches it
// by itself, and a download sets it at once.
constexpr int BANNER_NEVER_AGAIN = 2;
constexpr int BANNER_FIRST_AFTER = 9;  // lenses activated before the tenth
// Both conditions hold for the second showing: this many lenses since the first one, and more than
// a day (86400 seconds) passed.
constexpr int BANNER_AGAIN_AFTER = 30;
constexpr qint64 BANNER_AGAIN_SECONDS = 86400;
const QList<int> CACHE_OPTIONS{100, 200, 500, 1024};

namespace Keys {
// The names under which the settings are stored. getConfig writes them and loadConfig reads them,
// so after a rename the user's old value is no longer found and the default takes its place.
constexpr const char* SHORTCUTS = "shortcuts";
constexpr const char* SKIP_VERSION = "skip_version";
constexpr const char* MIRROR_PREVIEW = "mirror_preview";
constexpr const char* ALWAYS_SHOW_QUORCODE = "always_show_quorcode";
constexpr const char* AUTOMATIC_UPDATES = "automatic_updates";
constexpr const char* SHOW_ONBOARDING = "show_onboarding";
constexpr const char* RECORDER_UNUSED = "recorder_unused";
constexpr const char* CALL_HINT = "should_show_make_call_hint";
constexpr const char* LAUNCH_ON_STARTUP = "launch_on_startup";
constexpr const char* BANNER_COUNT = "vorncraft_banner_3.0_showed_count";
constexpr const char* BANNER_TIME = "vorncraft_banner_3.0_show_time";
constexpr const char* BANNER_LENSES = "vorncraft_banner_3.0_activated_lens_count";
}  // namespace Keys

// Translated once, before main runs.
const QString CONFLICTING_HOTKEY_TEXT =
    QCoreApplication::translate("QObject", "Unable to assign a conflicting hotkey.\nPlease try a different one.");
}  // namespace

// Passing no shortcut manager makes the other constructor create one.
ApplicationStore::ApplicationStore(const ActionProvider& actionProvider, KeyHelper& keyHelper,
                                   std::shared_ptr<NetworkManager> networkManager,
                                   std::shared_ptr<KeychainComponent> keychain)
    : ApplicationStore(actionProvider, keyHelper, std::move(networkManager), std::move(keychain), nullptr) {}

ApplicationStore::ApplicationStore(const ActionProvider& actionProvider, KeyHelper& keyHelper,
                                   std::shared_ptr<NetworkManager> networkManager,
                                   std::shared_ptr<KeychainComponent> keychain, KeyboardShortcutManager* shortcuts)
    : Store(actionProvider), keyHelper_(keyHelper), keychain_(std::move(keychain)) {
    shortcuts_ = shortcuts ? shortcuts : new KeyboardShortcutManager(this);
    // A manager handed in by the caller becomes the store's child as well, so Qt deletes it
    // together with the store.
    shortcuts_->setParent(this);
    // The test crash exists only while its switch is on; a stored binding of the role is refused then.
    if (RuntimeTweaks::isCrashTestTweakEnabled())
        shortcuts_->setShortcut(ShortcutRole::CrashShortcut, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    // The network manager is copied here rather than moved, because it is used again for the
    // connection at the end.
    updateService_ = new UpdateService(networkManager, this);
    callHintTimer_ = new QTimer(this);
    callHintTimer_->setSingleShot(true);
    callHintTimer_->setInterval(CALL_HINT_DELAY_MS);
    // The timer fires once, ten seconds after its latest start, and makes the hint due.
    connect(callHintTimer_, &QTimer::timeout, this, [this] { setCallHintDue(true); });
    connect(shortcuts_, &KeyboardShortcutManager::shortcutActivated, this, &ApplicationStore::onShortcutActivated);
    connect(shortcuts_, &KeyboardShortcutManager::lensShortcutActivated, this,
            &ApplicationStore::onLensShortcutActivated);
    connect(updateService_, &UpdateService::latestVersionAvailable, this, &ApplicationStore::onLatestVersionAvailable);
    connect(updateService_, &UpdateService::installerStarted, this, [this] { actionProvider_.closeApp(); });
    connect(updateService_, &UpdateService::error, this,
            [this](const QString& message) { emit showMessagePopup(message, MessageType::Warning); });
    connect(updateService_, &UpdateService::downloadProgressChanged, this, &ApplicationStore::downloadProgressChanged);
    // Without a network manager nothing reports the connection, and the availability flag keeps
    // its value.
    if (networkManager)
        connect(networkManager.get(), &NetworkManager::networkStateChanged, this,
                &ApplicationStore::setIsNetworkConnectionAvailable);
}

ApplicationStore::~ApplicationStore() = default;

// ---- Shortcuts ----

QKeySequence ApplicationStore::toggleLensShortcut() const {
    return shortcuts_->getShortcut(ShortcutRole::ToggleLensShortcut);
}
QKeySequence ApplicationStore::showHideQuorCodeShortcut() const {
    return shortcuts_->getShortcut(ShortcutRole::ToggleQuorcodeShortcut);
}
QKeySequence ApplicationStore::externalTriggerShortcut() const {
    return shortcuts_->getShortcut(ShortcutRole::ExternalEventShortcut);
}
QKeySequence ApplicationStore::tapShortcut() const { return shortcuts_->getShortcut(ShortcutRole::TapEventShortcut); }
QKeySequence ApplicationStore::screenshotShortcut() const {
    return shortcuts_->getShortcut(ShortcutRole::CaptureScreenshotShortcut);
}
QKeySequence ApplicationStore::captureVideoShortcut() const {
    return shortcuts_->getShortcut(ShortcutRole::CaptureVideoShortcut);
}
QKeySequence ApplicationStore::getLensShortcut(const QString& lensId) const {
    return shortcuts_->getLensShortcut(lensId);
}
bool ApplicationStore::isShortcutAvailible(const QKeySequence& sequence) const {
    return !shortcuts_->isTaken(sequence);
}

// Called after every attempt to bind keys, accepted or not. The signal is emitted in both cases,
// so a view that already shows the refused keys can read the binding that still holds.
void ApplicationStore::refuseConflictingShortcut(bool accepted) {
    if (!accepted)
        actionProvider_.showPopupMessage(CONFLICTING_HOTKEY_TEXT, MessageType::Warning);
    emit shortcutChanged();
}

void ApplicationStore::setShortcut(ShortcutRole role, const QKeySequence& sequence) {
    refuseConflictingShortcut(shortcuts_->setShortcut(role, sequence));
}

void ApplicationStore::setLensShortcut(const QString& lensId, const QKeySequence& sequence) {
    refuseConflictingShortcut(shortcuts_->setLensShortcut(lensId, sequence));
}

// Removing cannot conflict with another binding, so there is no popup, just the signal.
void ApplicationStore::removeShortcut(ShortcutRole role) {
    shortcuts_->removeShortcut(role);
    emit shortcutChanged();
}

void ApplicationStore::removeLensShortcut(const QString& lensId) {
    shortcuts_->removeLensShortcut(lensId);
    emit shortcutChanged();
}

// Runs when a bound key is pressed. Most roles become actions, so a key press takes the same path
// as a click. The closing signal is emitted for each role, also when the crash role did nothing.
void ApplicationStore::onShortcutActivated(ShortcutRole role) {
    switch (role) {
        case ShortcutRole::CrashShortcut:
            // Bound only while the switch is on; a binding from elsewhere does nothing.
            if (RuntimeTweaks::isCrashTestTweakEnabled()) {
                qInfo() << "Crash shortcut activated!";
                CrashReporting::generateTestCrash();
            }
            break;
        case ShortcutRole::ToggleLensShortcut: actionProvider_.toggleLens(ActionContext::Shortcut); break;
        case ShortcutRole::ToggleQuorcodeShortcut: actionProvider_.toggleQuorcode(); break;
        case ShortcutRole::ExternalEventShortcut: actionProvider_.emulateExternalEvent(); break;
        case ShortcutRole::TapEventShortcut:
        case ShortcutRole::CaptureScreenshotShortcut:
            actionProvider_.captureScreenshot(RecordingSaveMode::DefaultRecordingSave);
            break;
        case ShortcutRole::EmulateSubscriptionShortcut: actionProvider_.emulateSubscriptionEvent(); break;
        case ShortcutRole::CaptureVideoShortcut:
            actionProvider_.toggleVideoCapture(RecordingSaveMode::DefaultRecordingSave);
            break;
        case ShortcutRole::ToggleFullscreenPreviewShortcut:
            // Kept by the store itself: no action is sent, and getConfig does not store it, so the
            // mode lasts as long as the process.
            fullScreenPreview_ = !fullScreenPreview_;
            emit isFullScreenPreviewChanged();
            break;
    }
    emit shortcutTriggered();
}

void ApplicationStore::onLensShortcutActivated(const QString& lensId) {
    actionProvider_.toggleActiveLens(lensId, ActionContext::Shortcut);
    emit shortcutTriggered();
}

// ---- Actions ----

void ApplicationStore::process(std::shared_ptr<Bureau::Action> action) {
    // The reference stays valid for the whole call because the action pointer is held by value.
    const QVariant& payload = action->payload;
    switch (static_cast<ActionType>(action->type)) {
        case ActionType::Started:
            updateService_->requestLatestVCamVersion(false);
            // Continues a hint still wanted from an earlier run. The flag comes from loadConfig or
            // from the end of the onboarding.
            if (callHintWanted_)
                callHintTimer_->start();
            break;
        case ActionType::SetLensFavorite: {
            const auto favorite = qvariant_cast<LensFavorite>(payload);
            // A lens that stops being a favorite loses its shortcut, as a lens taken down does.
            // Becoming a favorite changes nothing here.
            if (!favorite.value)
                removeLensShortcut(favorite.lensId);
            break;
        }
        case ActionType::ActiveLensChanged:
            // An invalid lens in the payload does not count towards the banner.
            if (qvariant_cast<LensInfo>(payload).isValid())
                countActivatedLens();
            break;
        case ActionType::TakeDownLens: removeLensShortcut(payload.toString()); break;
        case ActionType::OpenSettingsPage: setCurrentPage(1); break;
        case ActionType::OpenMainPage: setCurrentPage(0); break;
        case ActionType::ShowPopupMessage: showPopupMessage(qvariant_cast<PopupMessage>(payload)); break;
        case ActionType::NotifyOnboardingFinished:
            setShowOnboarding(false);
            callHintWanted_ = true;
            // Starting a timer that already runs begins its ten seconds again, so the delay counts
            // from the end of the onboarding.
            callHintTimer_->start();
            break;
        case ActionType::NotifyVorncraftBannerDownloded:
            // Set before hiding, so countActivatedLens returns at once from now on, in later runs
            // too, since the count is stored.
            bannerShownCount_ = BANNER_NEVER_AGAIN;
            setShowVorncraftBanner(false);
            break;
        case ActionType::SetMirrorPreview: setMirrorPreview(payload.toBool()); break;
        case ActionType::SetAlwaysShowQuorcode: setAlwaysShowQuorcode(payload.toBool()); break;
        case ActionType::SetAutomaticUpdatesEnabled: setAutomaticUpdates(payload.toBool()); break;
        case ActionType::SetLaunchOnStartupEnabled: setLaunchOnStartup(payload.toBool()); break;
        case ActionType::SetGlobalShortcut: {
            const auto shortcut = qvariant_cast<GlobalShortcut>(payload);
            // Goes through the setter, so a conflict shows the popup here as well.
            setShortcut(shortcut.role, shortcut.value);
            break;
        }
        case ActionType::SetLensShortcut: {
            const auto shortcut = qvariant_cast<LensShortcut>(payload);
            setLensShortcut(shortcut.lensId, shortcut.value);
            break;
        }
        case ActionType::CheckForUpdates: updateService_->requestLatestVCamVersion(true); break;
        case ActionType::SkipUpdate: updateService_->skipUpdate(); break;
        case ActionType::DownloadUpdate:
            updateService_->downloadUpdate();
            emit showDownloadUpdateWindow();
            break;
        case ActionType::InstallUpdate: updateService_->installUpdate(); break;
        case ActionType::CancelUpdate: updateService_->cancelUpdate(); break;
        case ActionType::NotifySessionStatusChanged:
            // A started session withdraws the hint: it is hidden now, and the cleared wish is
            // stored, so later starts leave the timer alone. The end of a session changes nothing.
            if (qvariant_cast<SessionStatusChangedData>(payload).started) {
                callHintWanted_ = false;
                setCallHintDue(false);
            }
            break;
        case ActionType::PreviewImage: handlePreviewImageRequest(payload.toUrl()); break;
        case ActionType::PreviewVideo: handlePreviewVideoRequest(payload.toUrl()); break;
        case ActionType::RecorderOpened: setRecorderUnused(false); break;
        // Asks for the change and records nothing. The store's own flag follows when
        // NotifyMinimizedModeChanged reports the mode really taken.
        case ActionType::ChangeMinimizedMode: emit minimizedModeChangeRequested(payload.toBool()); break;
        case ActionType::NotifyMinimizedModeChanged:
            minimizedMode_ = payload.toBool();
            emit isMinimizedModeChanged();
            break;
        case ActionType::CloseApp: emit closeAppRequested(); break;
        // Actions of other types are left to whoever else handles them.
        default: break;
    }
}

// Playback happens in the program the desktop has set for the URL, not in this application.
void ApplicationStore::handlePreviewVideoRequest(const QUrl& url) { QDesktopServices::openUrl(url); }

// Decides at each activated lens whether the banner is due. It is shown at most twice this way:
// first after enough lenses, then again after more lenses and a day's pause.
void ApplicationStore::countActivatedLens() {
    if (bannerShownCount_ == BANNER_NEVER_AGAIN)
        return;
    // The first condition uses the count before this lens, the second the count including it. With
    // 9 stored, the tenth lens gives before = 9 and the first showing is due; with 29 stored, the
    // thirtieth gives a count of 30 and meets the second.
    const int before = bannerLensCount_++;
    bool due = false;
    if (bannerShownCount_ == 0)
        due = before >= BANNER_FIRST_AFTER;
    else if (bannerShownCount_ == 1)
        due = bannerShownTime_.isValid() &&
              bannerShownTime_.secsTo(QDateTime::currentDateTime()) > BANNER_AGAIN_SECONDS &&
              bannerLensCount_ >= BANNER_AGAIN_AFTER;
    if (!due)
        return;
    // The second showing counts its lenses from here. The reset happens also when the banner is
    // still visible, in which case no further showing is recorded.
    bannerLensCount_ = 0;
    if (!showVorncraftBanner_)
        setShowVorncraftBanner(true);
}

// ---- Setters ----

void ApplicationStore::setCurrentPage(int page) {
    // Page 0 is the main page and page 1 the settings page, as the two Open actions set them.
    // Setting the same page again emits nothing.
    if (page == currentPage_)
        return;
    currentPage_ = page;
    emit currentPageChanged();
}

void ApplicationStore::showPopupMessage(const PopupMessage& message) {
    emit showMessagePopup(message.text, message.type);
}

// Defines one setter for each use below. The field is assigned before the signal, so a slot that
// reads the property gets the new value, and an equal value ends the call, which also stops
// two-way bindings from circling.
#define QUOR_FLAG_SETTER(name, field, signal) \
    void ApplicationStore::name(bool value) { \
        if (value == field)                   \
            return;                           \
        field = value;                        \
        emit signal();                        \
    }
QUOR_FLAG_SETTER(setMirrorPreview, mirrorPreview_, mirrorPreviewChanged)
QUOR_FLAG_SETTER(setAlwaysShowQuorcode, alwaysShowQuorcode_, alwaysShowQuorcodeChanged)
QUOR_FLAG_SETTER(setAutomaticUpdates, automaticUpdatesEnabled_, automaticUpdatesEnabledChanged)
QUOR_FLAG_SETTER(setRecorderUnused, recorderUnused_, recorderUnusedChanged)
QUOR_FLAG_SETTER(setShowOnboarding, showOnboarding_, showOnboardingChanged)
QUOR_FLAG_SETTER(setIsNetworkConnectionAvailable, networkAvailable_, isNetworkConnectionAvailableChanged)
#undef QUOR_FLAG_SETTER

void ApplicationStore::setCallHintDue(bool due) {
    if (due == callHintDue_)
        return;
    callHintDue_ = due;
    emit showMakeCallHintChanged();
}

// Changes what is visible now and leaves the stored wish alone: a hint hidden this way can become
// due again in the next run, until a session has started.
void ApplicationStore::setShowMakeCallHint(bool value) { setCallHintDue(value); }

void ApplicationStore::setShowVorncraftBanner(bool value) {
    if (value == showVorncraftBanner_)
        return;
    // Only the change from hidden to shown counts as a showing. Number and time are recorded
    // before the signal; hiding leaves both as they are.
    if (value) {
        ++bannerShownCount_;
        bannerShownTime_ = QDateTime::currentDateTime();
    }
    showVorncraftBanner_ = value;
    emit showVorncraftBannerChanged();
}

void ApplicationStore::setLatestVersion(const QString& version) {
    if (version == latestVersion_)
        return;
    latestVersion_ = version;
    emit latestVersionChanged();
}

void ApplicationStore::setReleaseNotes(const QString& notes) {
    if (notes == releaseNotes_)
        return;
    releaseNotes_ = notes;
    emit releaseNotesChanged();
}

void ApplicationStore::onLatestVersionAvailable(const QString& version, const QString& releaseNotes) {
    // Version and notes are both in place before the last signal, so its receivers can read them
    // together. That signal is emitted even for a version already known, so a repeated check is
    // still answered.
    setLatestVersion(version);
    setReleaseNotes(releaseNotes);
    emit latestVersionAvailable();
}

void ApplicationStore::setScaleFactor(double factor) {
    if (factor == scaleFactor_)  // a NaN never equals, so it counts as a change
        return;
    scaleFactor_ = factor;
    emit scaleFactorChanged();
}

// Makes the autostart file follow the flag. An equal value returns before the file is touched, so
// a file deleted by hand is not written again until the flag changes.
void ApplicationStore::setLaunchOnStartup(bool enabled) {
    if (enabled == launchOnStartup_)
        return;
    launchOnStartup_ = enabled;
    const QString path = Constants::General::QUOR_CAMERA_AUTO_LAUNCH_PLIST_PATH;
    // The old file goes first in both cases. For switching off that is the whole work; for
    // switching on, the content is then written afresh.
    if (QFile::exists(path))
        FileUtils::removeFile(path);
    if (enabled) {
        // The autostart folder is made when missing (a fresh account has none).
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            file.write(Constants::General::getQuorCameraAutoLaunchPlistContent().toUtf8());
            file.close();
        } else {
            // The user gets a short message, while the exact file error goes to the log.
            actionProvider_.showPopupMessage(
                QCoreApplication::translate("VCam::ApplicationStore", "Can't run Quor Camera on system startup"),
                MessageType::Warning);
            qCritical() << "Quor Camera auto launch plist open failed:" << file.error() << file.errorString();
        }
    }
    emit launchOnStartupChanged();
}

// ---- Queries ----

QString ApplicationStore::getCurrentVersion() const { return Constants::General::VIRTUAL_CAM_VERSION.toShortString(); }

QString ApplicationStore::getLoopbackFeedCommand() const { return Constants::General::getLoopbackFeedCommand(); }
QString ApplicationStore::getLoopbackLoadCommand() const { return Constants::General::getLoopbackLoadCommand(); }

QString ApplicationStore::getLoopbackInstallCommand() const { return Constants::General::getLoopbackInstallCommand(); }

bool ApplicationStore::isLensServerConfigured() const { return Deployment::values().lensServerConfigured; }

// Turns the fixed choices into text for the view, in their order: "100", "200", "500", "1024".
QStringList ApplicationStore::getCacheOptions() const {
    QStringList options;
    for (int option : CACHE_OPTIONS)
        options << QString::number(option);
    return options;
}

// Not a pure query: it makes the folder on the disk, missing parents included. If that fails, the
// log gets a warning and the caller still receives a URL.
QUrl ApplicationStore::getDefaultFileSavePath(const QString& path, const QString& defaultName,
                                              const QString& extension) const {
    // A save dialog shown in a folder that is missing opens in the working folder instead.
    if (!QDir().mkpath(path))
        qWarning() << "Can't make the folder" << path;
    return QUrl::fromLocalFile(FileUtils::findAvailablePath(path + "/" + defaultName, extension));
}

// ---- Settings ----

nlohmann::json ApplicationStore::getConfig() {
    // Shortcuts and the skipped version are nested values their own objects write. The current
    // page, the full-screen preview and the network state are left out. A banner time that was
    // never set is stored as 0.
    return nlohmann::json{
        {Keys::SHORTCUTS, shortcuts_->getConfig()},
        {Keys::SKIP_VERSION, updateService_->getConfig()},
        {Keys::MIRROR_PREVIEW, mirrorPreview_},
        {Keys::ALWAYS_SHOW_QUORCODE, alwaysShowQuorcode_},
        {Keys::AUTOMATIC_UPDATES, automaticUpdatesEnabled_},
        {Keys::SHOW_ONBOARDING, showOnboarding_},
        {Keys::RECORDER_UNUSED, recorderUnused_},
        {Keys::CALL_HINT, callHintWanted_},
        {Keys::LAUNCH_ON_STARTUP, launchOnStartup_},
        {Keys::BANNER_COUNT, bannerShownCount_},
        {Keys::BANNER_TIME, bannerShownTime_.isValid() ? bannerShownTime_.toSecsSinceEpoch() : 0},
        {Keys::BANNER_LENSES, bannerLensCount_},
    };
}

// Expects a JSON object, since value() throws for any other kind. Missing keys take their
// defaults, but a value of the wrong type, such as text for a flag, throws as well. Apart from
// launch on startup, the flags are assigned directly and emit no signal.
void ApplicationStore::loadConfig(nlohmann::json config) {
    // A stored boolean reads as 0 or 1 for the flags kept as numbers.
    const auto flag = [&config](const char* key) {
        // A missing key becomes the number 1 and so reads as true. Stored false and 0 give false;
        // true, 1 and 2 give true.
        const nlohmann::json value = config.value(key, nlohmann::json(1));
        return value.is_boolean() ? value.get<bool>() : value.get<int>() != 0;
    };
    // An absent section arrives as an empty object, so both parts load in the same way on a first
    // run.
    shortcuts_->loadConfig(config.value(Keys::SHORTCUTS, nlohmann::json::object()));
    updateService_->loadConfig(config.value(Keys::SKIP_VERSION, nlohmann::json::object()));
    mirrorPreview_ = config.value(Keys::MIRROR_PREVIEW, true);
    alwaysShowQuorcode_ = flag(Keys::ALWAYS_SHOW_QUORCODE);
    automaticUpdatesEnabled_ = flag(Keys::AUTOMATIC_UPDATES);
    showOnboarding_ = flag(Keys::SHOW_ONBOARDING);
    recorderUnused_ = config.value(Keys::RECORDER_UNUSED, true);
    // Read here but acted on later, when the Started action looks at it.
    callHintWanted_ = config.value(Keys::CALL_HINT, false);
    // Uses the setter because the autostart file has to match the flag. Loading can therefore
    // write or remove that file and emit a signal; with no stored value the flag becomes true.
    setLaunchOnStartup(config.value(Keys::LAUNCH_ON_STARTUP, true));
    // At 0 showings countActivatedLens does not look at the time at all, so the default time has
    // no effect on the first showing.
    bannerShownCount_ = config.value(Keys::BANNER_COUNT, 0);
    const int32_t shownAt = config.value(Keys::BANNER_TIME, 0);
    bannerShownTime_ = QDateTime::fromSecsSinceEpoch(shownAt);
    bannerLensCount_ = config.value(Keys::BANNER_LENSES, 0);
}

}  // namespace VCam
