#include "app/Actions/ActionProvider.h"

#include "app/Bureau/Dispatcher.h"
#include "app/Foundation/Constants.h"

namespace VCam {

ActionProvider::ActionProvider(std::shared_ptr<Bureau::Dispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

void ActionProvider::dispatch(ActionType type, QVariant payload) const {
    dispatcher_->addAction(std::make_unique<Bureau::Action>(static_cast<int32_t>(type), std::move(payload)));
}

void ActionProvider::notifyStarted() const { dispatch(ActionType::Started); }
void ActionProvider::setInputCamera(const QString& cameraName) const {
    dispatch(ActionType::SetInputCamera, cameraName);
}
void ActionProvider::setMicrophone(const QString& microphoneName) const {
    dispatch(ActionType::SetInputMicrophone, microphoneName);
}

void ActionProvider::setActiveLens(const LensId& lensId, int context, const QString& categoryId) const {
    setActiveLens(lensId, static_cast<ActionContext::LensActionContext>(context), categoryId);
}
void ActionProvider::setActiveLens(const LensId& lensId, ActionContext::LensActionContext context,
                                   const QString& categoryId) const {
    dispatch(ActionType::SetActiveLensId,
             QVariant::fromValue(LensActivationEvent{lensId, static_cast<int>(context), categoryId}));
}
void ActionProvider::toggleActiveLens(const LensId& lensId, int context) const {
    toggleActiveLens(lensId, static_cast<ActionContext::LensActionContext>(context));
}
void ActionProvider::toggleActiveLens(const LensId& lensId, ActionContext::LensActionContext context) const {
    dispatch(ActionType::ToggleActiveLensId,
             QVariant::fromValue(LensActivationEvent{lensId, static_cast<int>(context), {}}));
}

void ActionProvider::setLensFavorite(const LensId& lensId, bool value, ActionContext::LensActionContext context) const {
    dispatch(ActionType::SetLensFavorite, QVariant::fromValue(LensFavorite{lensId, value, context}));
}
void ActionProvider::setSearchFilter(const QString& filterFixedString) const {
    dispatch(ActionType::SetSearchFilter, filterFixedString);
}
void ActionProvider::notifyActiveLensChanged(const LensInfo& lensInfo) const {
    dispatch(ActionType::ActiveLensChanged, QVariant::fromValue(lensInfo));
}
void ActionProvider::notifyLensDownloaded(const LensId& lensId) const { dispatch(ActionType::LensDownloaded, lensId); }
void ActionProvider::toggleLens(ActionContext::LensActionContext context) const {
    dispatch(ActionType::ToggleLens, QVariant::fromValue(context));
}
void ActionProvider::toggleQuorcode() const { dispatch(ActionType::ToggleQuorcode); }
void ActionProvider::takeDownLens(const QString& lensId) const { dispatch(ActionType::TakeDownLens, lensId); }
void ActionProvider::openSettingsPage() const { dispatch(ActionType::OpenSettingsPage); }
void ActionProvider::openMainPage() const { dispatch(ActionType::OpenMainPage); }
void ActionProvider::notifyRecentsOpened() const { dispatch(ActionType::NotifyRecentsOpened); }
void ActionProvider::notifyRecentsClosed() const { dispatch(ActionType::NotifyRecentsClosed); }
void ActionProvider::showPopupMessage(const QString& text, MessageType type) const {
    dispatch(ActionType::ShowPopupMessage, QVariant::fromValue(PopupMessage{text, type}));
}
void ActionProvider::warnAboutActiveFrameScaling() const {
    showPopupMessage(Constants::General::FRAME_SCALING_PERFORMANCE_WARNING_SHORT, MessageType::Hint);
}
void ActionProvider::notifySearchOpened() const { dispatch(ActionType::NotifySearchOpened); }
void ActionProvider::notifyCategoryOpened(const QString& categoryId) const {
    dispatch(ActionType::NotifyCategoryOpened, categoryId);
}
void ActionProvider::notifyOnboardingFinished() const { dispatch(ActionType::NotifyOnboardingFinished); }
void ActionProvider::notifyVorncraftBannerDownloded() const { dispatch(ActionType::NotifyVorncraftBannerDownloded); }
void ActionProvider::setInputCameraResolution(const QString& resolution) const {
    dispatch(ActionType::SetInputCameraResolution, resolution);
}
void ActionProvider::setCacheLimit(int value) const { dispatch(ActionType::SetCacheLimit, value); }
void ActionProvider::setMirrorPreview(bool value) const { dispatch(ActionType::SetMirrorPreview, value); }
void ActionProvider::setAlwaysShowQuorcode(bool value) const { dispatch(ActionType::SetAlwaysShowQuorcode, value); }
void ActionProvider::setDisableColorCorrection(bool value) const {
    dispatch(ActionType::SetDisableColorCorrection, value);
}
void ActionProvider::setAutomaticUpdatesEnabled(bool value) const {
    dispatch(ActionType::SetAutomaticUpdatesEnabled, value);
}
void ActionProvider::setApplyRetouchLens(bool value) const { dispatch(ActionType::SetApplyRetouchLens, value); }
void ActionProvider::setLaunchOnStartupEnabled(bool value) const {
    dispatch(ActionType::SetLaunchOnStartupEnabled, value);
}
void ActionProvider::setCacheDir(const QUrl& value) const { dispatch(ActionType::SetCacheDir, value); }
void ActionProvider::setGlobalShortcut(ShortcutRole role, const QKeySequence& value) const {
    dispatch(ActionType::SetGlobalShortcut, QVariant::fromValue(GlobalShortcut{role, value}));
}
void ActionProvider::setLensShortcut(const LensId& lensId, const QKeySequence& value) const {
    dispatch(ActionType::SetLensShortcut, QVariant::fromValue(LensShortcut{lensId, value}));
}
void ActionProvider::clearCache() const { dispatch(ActionType::ClearCache); }
void ActionProvider::clearFavorites() const { dispatch(ActionType::ClearFavorites); }
void ActionProvider::clearRecents() const { dispatch(ActionType::ClearRecents); }
void ActionProvider::clearAppIntegrations() const { dispatch(ActionType::ClearAppIntegrations); }
void ActionProvider::setCoreProcessingLens(const LensId& lensId, const QString& path) const {
    dispatch(ActionType::SetCoreProcessingLens, QVariant::fromValue(CoreProcessingLens{lensId, path}));
}
void ActionProvider::setCoreProcessingOverlay(const QImage& image) const {
    dispatch(ActionType::SetCoreProcessingOverlay, image);
}
void ActionProvider::setCoreProcessingOverlayMirrored(bool mirrored) const {
    dispatch(ActionType::SetCoreProcessingOverlayMirrored, mirrored);
}
void ActionProvider::saveQuorcode(const LensId& lensId, const QUrl& quorcodePath,
                                  ActionContext::LensActionContext context) const {
    dispatch(ActionType::SaveQuorcode, QVariant::fromValue(QuorcodeSavePath{lensId, quorcodePath, context}));
}
void ActionProvider::copyLensLink(const LensId& lensId, ActionContext::LensActionContext context) const {
    dispatch(ActionType::CopyLensLink, QVariant::fromValue(CopyLensLink{lensId, context}));
}
void ActionProvider::reportLens(const LensId& lensId, LensReportType type, const QString& description,
                                ActionContext::LensActionContext context) const {
    dispatch(ActionType::ReportLens, QVariant::fromValue(LensReport{lensId, type, description, context}));
}
void ActionProvider::updateFrame(std::shared_ptr<OpenGLTexture> frame) const {
    dispatch(ActionType::UpdateFrame, QVariant::fromValue(std::move(frame)));
}
void ActionProvider::tapEvent(QPointF location) const {
    dispatch(ActionType::GestureEvent, QVariant::fromValue(GestureEvent{Tap, location}));
}
void ActionProvider::touchBegin(QPointF location) const {
    dispatch(ActionType::GestureEvent, QVariant::fromValue(GestureEvent{TouchBegin, location}));
}
void ActionProvider::touchChange(QPointF location) const {
    dispatch(ActionType::GestureEvent, QVariant::fromValue(GestureEvent{TouchChange, location}));
}
void ActionProvider::touchEnd(QPointF location) const {
    dispatch(ActionType::GestureEvent, QVariant::fromValue(GestureEvent{TouchEnd, location}));
}
void ActionProvider::externalEvent(const std::string& type, const std::string& data) const {
    dispatch(ActionType::ExternalEvent, QVariant::fromValue(ExternalEvent{type, data}));
}
void ActionProvider::emulateExternalEvent() const { dispatch(ActionType::EmulateExternalEvent); }
void ActionProvider::emulateSubscriptionEvent() const { dispatch(ActionType::EmulateSubscribeEvent); }
void ActionProvider::showLensHint(const QString& hintId) const { dispatch(ActionType::ShowLensHint, hintId); }
void ActionProvider::hideLensHint() const { dispatch(ActionType::HideLensHint); }
void ActionProvider::setMainLensHintId(const QString& hintId) const { dispatch(ActionType::SetMainLensHint, hintId); }
void ActionProvider::setExternalImage(const QUrl& path) const {
    dispatch(ActionType::SetExternalImage, path.toLocalFile());
}
void ActionProvider::checkForUpdates() const { dispatch(ActionType::CheckForUpdates); }
void ActionProvider::skipUpdate() const { dispatch(ActionType::SkipUpdate); }
void ActionProvider::downloadUpdate() const { dispatch(ActionType::DownloadUpdate); }
void ActionProvider::installUpdate() const { dispatch(ActionType::InstallUpdate); }
void ActionProvider::cancelUpdate() const { dispatch(ActionType::CancelUpdate); }
void ActionProvider::notifyFavoriteLensesCounted(int count) const {
    dispatch(ActionType::NotifyFavoriteLensesCounted, count);
}
void ActionProvider::notifyStreamStateUpdated(const StreamState& state) const {
    dispatch(ActionType::NotifyStreamStateUpdated, QVariant::fromValue(state));
}
void ActionProvider::notifySessionStatusChanged(bool started, const std::string& sessionName) const {
    dispatch(ActionType::NotifySessionStatusChanged,
             QVariant::fromValue(SessionStatusChangedData{started, sessionName}));
}
void ActionProvider::captureScreenshot(RecordingSaveMode mode) const {
    dispatch(ActionType::CaptureScreenshot, QVariant::fromValue(mode));
}
void ActionProvider::saveScreenshot(const QUrl& path) const {
    dispatch(ActionType::SaveScreenshot, path.toLocalFile());
}
void ActionProvider::discardScreenshot() const { dispatch(ActionType::DiscardScreenshot); }
void ActionProvider::startVideoCapture() const { dispatch(ActionType::StartVideoCapture); }
void ActionProvider::stopVideoCapture(RecordingSaveMode mode) const {
    dispatch(ActionType::StopVideoCapture, QVariant::fromValue(mode));
}
void ActionProvider::toggleVideoCapture(RecordingSaveMode mode) const {
    dispatch(ActionType::ToggleVideoCapture, QVariant::fromValue(mode));
}
void ActionProvider::saveVideoCapture(const QUrl& path) const {
    dispatch(ActionType::SaveVideoCapture, path.toLocalFile());
}
void ActionProvider::discardVideoCapture() const { dispatch(ActionType::DiscardVideoCapture); }
void ActionProvider::previewImage(const QUrl& path) const { dispatch(ActionType::PreviewImage, path); }
void ActionProvider::previewVideo(const QUrl& path) const { dispatch(ActionType::PreviewVideo, path); }
void ActionProvider::notifyRecorderOpen(bool open) const {
    dispatch(open ? ActionType::RecorderOpened : ActionType::RecorderClosed);
}
void ActionProvider::changeMinimizedMode(bool isMinimized) const {
    dispatch(ActionType::ChangeMinimizedMode, isMinimized);
}
void ActionProvider::notifyMinimizedModeChanged(bool isMinimized) const {
    dispatch(ActionType::NotifyMinimizedModeChanged, isMinimized);
}
void ActionProvider::notifyHowToUseRequested() const { dispatch(ActionType::NotifyHowToUseRequested); }
void ActionProvider::closeApp() const { dispatch(ActionType::CloseApp); }
void ActionProvider::retryCatalogue() const { dispatch(ActionType::RetryCatalogue); }

}  // namespace VCam
