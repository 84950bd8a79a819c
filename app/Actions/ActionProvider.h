#pragma once
// The one maker of actions: each method builds one action of a fixed type with
// its payload and hands it to the dispatcher. Nothing is validated or returned.

#include <QImage>
#include <QKeySequence>
#include <QObject>
#include <QPointF>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <string>

#include "app/Actions/ActionPayloads.h"
#include "app/Actions/ActionType.h"
#include "app/Actions/OpenGLTexture.h"
#include "app/Actions/StreamState.h"
#include "app/Lenses/LensInfo.h"

namespace Bureau {
class Dispatcher;
}  // namespace Bureau

namespace VCam {

class ActionProvider : public QObject {
    Q_OBJECT
public:
    explicit ActionProvider(std::shared_ptr<Bureau::Dispatcher> dispatcher);

    Q_INVOKABLE void notifyStarted() const;
    Q_INVOKABLE void setInputCamera(const QString& cameraName) const;
    Q_INVOKABLE void setMicrophone(const QString& microphoneName) const;
    Q_INVOKABLE void setActiveLens(const LensId& lensId, int context, const QString& categoryId = {}) const;
    void setActiveLens(const LensId& lensId, ActionContext::LensActionContext context,
                       const QString& categoryId = {}) const;
    Q_INVOKABLE void toggleActiveLens(const LensId& lensId, int context) const;
    void toggleActiveLens(const LensId& lensId, ActionContext::LensActionContext context) const;
    Q_INVOKABLE void setLensFavorite(const LensId& lensId, bool value,
                                     VCam::ActionContext::LensActionContext context) const;
    Q_INVOKABLE void setSearchFilter(const QString& filterFixedString) const;
    Q_INVOKABLE void notifyActiveLensChanged(const VCam::LensInfo& lensInfo) const;
    Q_INVOKABLE void notifyLensDownloaded(const LensId& lensId) const;
    Q_INVOKABLE void toggleLens(VCam::ActionContext::LensActionContext context) const;
    Q_INVOKABLE void toggleQuorcode() const;
    void takeDownLens(const QString& lensId) const;
    Q_INVOKABLE void openSettingsPage() const;
    Q_INVOKABLE void openMainPage() const;
    Q_INVOKABLE void notifyRecentsOpened() const;
    Q_INVOKABLE void notifyRecentsClosed() const;
    Q_INVOKABLE void showPopupMessage(const QString& text, VCam::MessageType type) const;
    Q_INVOKABLE void warnAboutActiveFrameScaling() const;
    Q_INVOKABLE void notifySearchOpened() const;
    Q_INVOKABLE void notifyCategoryOpened(const QString& categoryId) const;
    Q_INVOKABLE void notifyOnboardingFinished() const;
    Q_INVOKABLE void notifyVorncraftBannerDownloded() const;
    Q_INVOKABLE void setInputCameraResolution(const QString& resolution) const;
    Q_INVOKABLE void setCacheLimit(int value) const;
    Q_INVOKABLE void setMirrorPreview(bool value) const;
    Q_INVOKABLE void setAlwaysShowQuorcode(bool value) const;
    Q_INVOKABLE void setDisableColorCorrection(bool value) const;
    Q_INVOKABLE void setAutomaticUpdatesEnabled(bool value) const;
    Q_INVOKABLE void setApplyRetouchLens(bool value) const;
    Q_INVOKABLE void setLaunchOnStartupEnabled(bool value) const;
    Q_INVOKABLE void setCacheDir(const QUrl& value) const;
    Q_INVOKABLE void setGlobalShortcut(VCam::ShortcutRole role, const QKeySequence& value) const;
    Q_INVOKABLE void setLensShortcut(const LensId& lensId, const QKeySequence& value) const;
    Q_INVOKABLE void clearCache() const;
    Q_INVOKABLE void clearFavorites() const;
    Q_INVOKABLE void clearRecents() const;
    Q_INVOKABLE void clearAppIntegrations() const;
    Q_INVOKABLE void setCoreProcessingLens(const LensId& lensId, const QString& path) const;
    Q_INVOKABLE void setCoreProcessingOverlay(const QImage& image) const;
    Q_INVOKABLE void setCoreProcessingOverlayMirrored(bool mirrored) const;
    Q_INVOKABLE void saveQuorcode(const LensId& lensId, const QUrl& quorcodePath,
                                  VCam::ActionContext::LensActionContext context) const;
    Q_INVOKABLE void copyLensLink(const LensId& lensId, VCam::ActionContext::LensActionContext context) const;
    Q_INVOKABLE void reportLens(const LensId& lensId, VCam::LensReportType type, const QString& description,
                                VCam::ActionContext::LensActionContext context) const;
    Q_INVOKABLE void updateFrame(std::shared_ptr<VCam::OpenGLTexture> frame) const;
    Q_INVOKABLE void tapEvent(QPointF location) const;
    Q_INVOKABLE void touchBegin(QPointF location) const;
    Q_INVOKABLE void touchChange(QPointF location) const;
    Q_INVOKABLE void touchEnd(QPointF location) const;
    Q_INVOKABLE void externalEvent(const std::string& type, const std::string& data) const;
    Q_INVOKABLE void emulateExternalEvent() const;
    Q_INVOKABLE void emulateSubscriptionEvent() const;
    void showLensHint(const QString& hintId) const;
    void hideLensHint() const;
    void setMainLensHintId(const QString& hintId) const;
    Q_INVOKABLE void setExternalImage(const QUrl& path) const;
    Q_INVOKABLE void checkForUpdates() const;
    Q_INVOKABLE void skipUpdate() const;
    Q_INVOKABLE void downloadUpdate() const;
    Q_INVOKABLE void installUpdate() const;
    Q_INVOKABLE void cancelUpdate() const;
    void notifyFavoriteLensesCounted(int count) const;
    void notifyStreamStateUpdated(const StreamState& state) const;
    void notifySessionStatusChanged(bool started, const std::string& sessionName) const;
    Q_INVOKABLE void captureScreenshot(VCam::RecordingSaveMode mode) const;
    Q_INVOKABLE void saveScreenshot(const QUrl& path) const;
    Q_INVOKABLE void discardScreenshot() const;
    Q_INVOKABLE void startVideoCapture() const;
    Q_INVOKABLE void stopVideoCapture(VCam::RecordingSaveMode mode) const;
    Q_INVOKABLE void toggleVideoCapture(VCam::RecordingSaveMode mode) const;
    Q_INVOKABLE void saveVideoCapture(const QUrl& path) const;
    Q_INVOKABLE void discardVideoCapture() const;
    Q_INVOKABLE void previewImage(const QUrl& path) const;
    Q_INVOKABLE void previewVideo(const QUrl& path) const;
    Q_INVOKABLE void notifyRecorderOpen(bool open) const;
    Q_INVOKABLE void changeMinimizedMode(bool isMinimized) const;
    Q_INVOKABLE void notifyMinimizedModeChanged(bool isMinimized) const;
    Q_INVOKABLE void notifyHowToUseRequested() const;
    Q_INVOKABLE void closeApp() const;
    Q_INVOKABLE void retryCatalogue() const;

private:
    void dispatch(ActionType type, QVariant payload = {}) const;

    std::shared_ptr<Bureau::Dispatcher> dispatcher_;
};

}  // namespace VCam
