#pragma once
// The store between the interface and the processing thread: the webcam
// choice, the lens handed to the engine, the scannable-code overlay, whether
// processing runs at all, and the photo and video recorder. It alone owns and
// drives VCam::CoreService; every frame the thread reports comes back through
// the dispatcher as an UpdateFrame action before it reaches the preview.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

#include "app/Actions/ActionPayloads.h"
#include "app/Actions/Store.h"
#include "app/Actions/OpenGLTexture.h"
#include "app/Camera/VideoStreamQuality.h"
#include "app/Lenses/LensId.h"

namespace VCam {

class CoreService;
class CoreServiceWorker;
class LensInfoStorage;
class NetworkManager;
class WebcamDeviceListProvider;

namespace Recorder {
Q_NAMESPACE
enum RecorderState : int32_t {
    Default = 0,
    PreparingToRecordVideo = 1,
    RecordingVideo = 2,
    ReadyToSaveVideo = 3,
    CapturingScreenshot = 4,
    ReadyToSaveScreenshot = 5,
};
Q_ENUM_NS(RecorderState)
}  // namespace Recorder

class CoreStore : public Store {
    Q_OBJECT
    Q_PROPERTY(VCam::CoreStore::ProcessingState processingState READ getProcessingState NOTIFY processingStateChanged)
    Q_PROPERTY(bool isTriggerAvailable READ isTriggerAvailable NOTIFY triggerAvailableChanged)
    Q_PROPERTY(QStringList webcamNames READ getWebcamNames NOTIFY webcamNamesChanged)
    Q_PROPERTY(QStringList webcamResolutions READ getWebcamResolutions NOTIFY webcamResolutionsChanged)
    Q_PROPERTY(QStringList microphoneNames READ getMicrophoneNames NOTIFY microphoneNamesChanged)
    Q_PROPERTY(QString currentWebcamName READ getCurrentWebcamName NOTIFY currentWebcamNameChanged)
    Q_PROPERTY(QString currentWebcamResolution READ getCurrentWebcamResolution NOTIFY currentWebcamResolutionChanged)
    Q_PROPERTY(QString currentMicrophoneName READ getCurrentMicrophoneName NOTIFY currentMicrophoneNameChanged)
    Q_PROPERTY(bool alwaysShowQuorcode READ getAlwaysShowQuorcode NOTIFY alwaysShowQuorcodeChanged)
    Q_PROPERTY(bool mirrorQuorcode READ getMirrorQuorcode NOTIFY mirrorQuorcodeChanged)
    Q_PROPERTY(bool disableColorCorrection READ getDisableColorCorrection NOTIFY disableColorCorrectionChanged)
    Q_PROPERTY(bool isStreamRunning READ isStreamRunning NOTIFY streamStateChanged)
    Q_PROPERTY(QString cameraFailure READ getCameraFailure NOTIFY cameraFailureChanged)
    Q_PROPERTY(bool relayAnswers READ getRelayAnswers NOTIFY relayAnswersChanged)
    Q_PROPERTY(bool isConsumingVideoFeed READ isConsumingVideoFeed NOTIFY isConsumingVideoFeedChanged)
    Q_PROPERTY(bool isFrameScalingActive READ isFrameScalingActive NOTIFY isFrameScalingActiveChanged)
    Q_PROPERTY(bool showImagePicker READ getShowImagePicker NOTIFY isShowImagePickerChanged)
    Q_PROPERTY(VCam::Recorder::RecorderState recorderState READ getRecorderState NOTIFY recorderStateChanged)
    Q_PROPERTY(QUrl capturedScreenshotUrl READ getCapturedScreenshotUrl NOTIFY capturedScreenshotUrlChanged)
    Q_PROPERTY(QUrl capturedVideoUrl READ getCapturedVideoUrl NOTIFY capturedVideoUrlChanged)
public:
    enum ProcessingState : int32_t { Started = 0, Stopped = 1 };
    Q_ENUM(ProcessingState)

    CoreStore(const ActionProvider& actionProvider, std::shared_ptr<LensInfoStorage> lensInfoStorage,
              std::shared_ptr<NetworkManager> networkManager);
    ~CoreStore() override;

    void process(std::shared_ptr<Bureau::Action> action) override;
    void start() override;
    void stop() override;
    nlohmann::json getConfig() override;
    void loadConfig(nlohmann::json config) override;

    ProcessingState getProcessingState() const { return processingState_; }
    bool isTriggerAvailable() const { return triggerFromLensEvents_ || triggerFromLensHint_; }
    QStringList getWebcamNames() const { return webcamNames_; }
    QStringList getWebcamResolutions() const { return webcamResolutions_; }
    QStringList getMicrophoneNames() const { return microphoneNames_; }
    QString getCurrentWebcamName() const { return currentWebcamName_; }
    QString getCurrentWebcamResolution() const { return currentWebcamResolution_; }
    QString getCurrentMicrophoneName() const { return currentMicrophoneName_; }
    bool getAlwaysShowQuorcode() const { return alwaysShowQuorcode_; }
    bool getMirrorQuorcode() const { return mirrorQuorcode_; }
    bool getDisableColorCorrection() const { return disableColorCorrection_; }
    bool isStreamRunning() const { return streamRunning_ && !currentWebcamName_.isEmpty(); }
    // Why the camera is unavailable, in the device's words; empty when unknown.
    QString getCameraFailure() const { return cameraFailure_; }
    // Whether the frame relay answers, so that other programs get the picture; true until
    // the relay was first asked.
    bool getRelayAnswers() const { return relayAnswers_; }
    bool isConsumingVideoFeed() const { return consumerSessions_ > 0; }
    bool isFrameScalingActive() const { return frameScalingActive_; }
    bool getShowImagePicker() const { return showImagePicker_; }

    Recorder::RecorderState getRecorderState() const { return recorderState_; }
    QUrl getCapturedScreenshotUrl() const { return urlOf(capturedScreenshotPath_); }
    QUrl getCapturedVideoUrl() const { return urlOf(capturedVideoPath_); }
    // Milliseconds of the last (or running) recording; 0 before one started.
    Q_INVOKABLE int getLastVideoCaptureDurationDisplay() const;

    void setCurrentWebcam(const QString& name);
    void setCurrentWebcamResolution(const QString& resolution);
    void setCurrentMicrophone(const QString& name);
    void setLens(const LensId& lensId, const QString& path);
    void updateMainLensHint(const QString& hintId);
    void setShowImagePicker(bool value);
    void setOverlay(const QImage& image);
    void setOverlayMirrored(bool mirrored);
    void setOverlayEnabled(bool enabled);
    void setChromakeyEnabled(bool enabled);
    void setDisableColorCorrection(bool disabled);
    void processGestureEvent(const GestureEvent& event);
    void processExternalEvent(const ExternalEvent& event);
    void emulateTap();
    void updateCoreProcessingState();
    void updateAvailableWebcams();
    void updateAvailableMicrophones();
    QStringList fetchAvailableWebcamsList() const;
    // The current lens's code picture over the stream while the overlay is on. A lens whose
    // record (with its picture's address) comes after it is asked for again when it comes.
    void updateOverlay();

    void resetCapture();
    void setRecorderState(Recorder::RecorderState state);
    void setCapturedScreenshotPath(const QString& path);
    void setCapturedVideoPath(const QString& path);

signals:
    void processingStateChanged();
    void triggerAvailableChanged();
    void webcamNamesChanged();
    void webcamResolutionsChanged();
    void microphoneNamesChanged();
    void currentWebcamNameChanged();
    void currentWebcamResolutionChanged();
    void currentMicrophoneNameChanged();
    void alwaysShowQuorcodeChanged();
    void mirrorQuorcodeChanged();
    void disableColorCorrectionChanged();
    void streamStateChanged();
    void cameraFailureChanged();
    void relayAnswersChanged();
    void isConsumingVideoFeedChanged();
    void isFrameScalingActiveChanged();
    void isShowImagePickerChanged();
    void recorderStateChanged();
    void capturedScreenshotUrlChanged();
    void capturedVideoUrlChanged();
    void frameReady(std::shared_ptr<VCam::OpenGLTexture> texture);
    // The processing thread could not load the lens, and why; the lens before it is gone too.
    void lensLoadFailed(const QString& lensId, const QString& reason);

public slots:
    void onServiceFrameReady(std::shared_ptr<VCam::OpenGLTexture> texture);
    void onServiceLensLoaded();
    void onServiceLensLoadError(const QString& message);
    void onSeviceSupportedExternalEventsChanged(const QStringList& events);
    void onSupportedResolutionsChanged(const QStringList& resolutions);
    void onActiveInputCameraResolutionChanged(const VideoStreamQuality& quality);
    void onStreamStateChanged(bool running);
    void onRecordingWithoutSound(const QString& reason);
    void onCameraFailureChanged(const QString& reason);
    void onRelayAnswersChanged(bool answers);
    void onFrameScalingActiveChanged(bool active);
    void onScreenshotReady(const QString& path);
    void onVideoRecordingStarted();
    void onVideoReady(const QString& path);
    void onVideoRecordingFailed();
    void onScreenshotSaved(const QString& path, bool saved);
    void onVideoSaved(const QString& path, bool saved);

private:
    friend struct CoreStoreTestAccess;  // the lens handed to processing, the processing thread

    // `makeWorker` replaces the processing thread's worker.
    CoreStore(const ActionProvider& actionProvider, std::shared_ptr<LensInfoStorage> lensInfoStorage,
              std::shared_ptr<NetworkManager> networkManager, std::function<CoreServiceWorker*()> makeWorker);

    // Sends a request to the processing thread now, or once its worker is wired.
    void request(std::function<void()> send);
    void applyWebcamName(const QString& name);
    static QUrl urlOf(const QString& path) { return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path); }
    void processCapture(const Bureau::Action& action);
    void onSessionStatusChanged(const SessionStatusChangedData& status);
    void emulateExternalEvent();
    void captureScreenshot(RecordingSaveMode mode);
    void stopVideoCapture(RecordingSaveMode mode);

    ProcessingState processingState_ = Stopped;
    bool triggerFromLensEvents_ = false;
    bool triggerFromLensHint_ = false;
    QString currentWebcamName_;
    QString currentWebcamResolution_;
    QString currentMicrophoneName_;
    QStringList webcamNames_;
    QStringList webcamResolutions_;
    QStringList microphoneNames_;
    LensId currentLensId_;
    QList<LensId> lensesLoading_;  // handed to the worker, not answered yet
    bool alwaysShowQuorcode_ = false;
    // The code picture last asked for (the current lens's): a record that changes asks again.
    QString overlayAddress_;
    bool mirrorQuorcode_ = false;
    bool disableColorCorrection_ = false;
    bool frameScalingActive_ = false;
    std::shared_ptr<LensInfoStorage> lensInfoStorage_;
    std::shared_ptr<NetworkManager> networkManager_;
    bool streamRunning_ = true;
    QString cameraFailure_;
    bool relayAnswers_ = true;
    int32_t consumerSessions_ = 0;
    bool minimized_ = true;
    bool processingRunning_ = false;
    bool showImagePicker_ = false;
    QTimer* refreshTimer_ = nullptr;

    Recorder::RecorderState recorderState_ = Recorder::Default;
    // Monotonic: a recording's length never depends on the time of day.
    QElapsedTimer recordingClock_;
    qint64 recordingStartMs_ = -1;
    qint64 recordingStopMs_ = -1;
    QString capturedScreenshotPath_;
    QString capturedVideoPath_;
    RecordingSaveMode saveMode_ = RecordingSaveMode::CustomRecordingSave;
    // Default-mode saves waiting for the processing thread's result, by target path.
    QStringList pendingDefaultPhotoSaves_;
    QStringList pendingDefaultVideoSaves_;
    // Where the user chose to save; the captured file moves there once written.
    QString pendingPhotoSave_;
    QString pendingVideoSave_;

    std::unique_ptr<WebcamDeviceListProvider> deviceList_;
    CoreService* service_ = nullptr;
    bool serviceReady_ = false;
    std::vector<std::function<void()>> pendingRequests_;
};

}  // namespace VCam
