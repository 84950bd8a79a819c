#pragma once
// The processing thread's worker: captures the webcam, runs each frame through
// the lens engine with the engine's OpenGL context current, publishes the
// preview texture and, while someone consumes the output (or a photo or a
// recording wants it), reads the frame back, scales it to 1280x720, draws the
// overlay, takes photos, feeds the recorder and writes it to the virtual camera.
// Reached only through queued calls from VCam::CoreService.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QTemporaryFile>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Src/Common/CameraInfo.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "app/Actions/ActionPayloads.h"
#include "app/Camera/BaseStreamGrabber.h"
#include "app/Camera/FrameStageTimes.h"
#include "app/Actions/OpenGLTexture.h"
#include "app/Camera/VideoStreamQuality.h"

namespace BV {
class CoreManager;
class TrackingDataConsumer;
class ComplexEffect;
class TextureBase;
class TextureReader;
class ImageObjC;
using Image = ImageObjC;
class ImageProcessingConfig;
class LocalizationDelegate;
}  // namespace BV

namespace VCam {

class IVirtualCamService;
class RecordedMotion;
class WebcamStreamGrabber;
class MicrophoneStreamGrabber;
class OpenGLTextureHolder;
class FrameReadback;
class SwitchBridge;
class DetectionConverterWarmup;
class ResolutionMatcher;
class GestureHandler;
class ImageFaceTracker;
class VideoRecorder;
class CompassTrackerDelegate;
class LocationTrackerDelegate;
class MotionTrackerDelegate;
class UserDataTrackerDelegate;
class QuorcodeDelegate;
class DiorelAudioDelegate;
class RemoteAssetsDelegate;
class HintsDelegate;
class SilentVideoCodecFactory;
class GeoDataTrackerDelegate;
class PersistenceDelegate;
class ClientInterfaceDelegate;

class CoreServiceWorker : public QObject {
    Q_OBJECT
public:
    // The virtual camera is the relay writer unless a test hands in its own.
    // With `motion` the engine plays that recording back: each frame's device
    // motion is the one recorded nearest to the frame's timestamp.
    explicit CoreServiceWorker(QObject* parent = nullptr);
    CoreServiceWorker(QObject* parent, std::shared_ptr<IVirtualCamService> virtualCamService,
                      std::shared_ptr<RecordedMotion> motion = nullptr);
    ~CoreServiceWorker() override;

    void init();
    static void initCoreLogging();
    void initCoreManager();
    QString getRemoteAssetsPath() const;

    // The frame road; called by the webcam grabber's timer on this thread.
    void processFrame(const QImage& frame, double timestamp);

    // The camera the frames come from: the webcam is the front camera of the
    // application's field of view; a replayed path is the back camera of its own.
    void setFrameCamera(BV::CameraType type, float horizontalFieldOfViewDegrees);

    int consumers() const { return consumerCount_; }
    int failures() const { return failCount_; }
    BV::CoreManager* engine() const { return coreManager_.get(); }
    // What each stage of the frame road cost so far.
    FrameStageTimes& stageTimes() { return stageTimes_; }

    // The requests, reached by member-function pointer from the service's signals.
    void startProcessing();
    void stopProcessing();
    void setInputCamera(const QString& name);
    void setInputMicrophone(const QString& name);
    void setInputCameraResolution(const VideoStreamQuality& quality);
    void setLens(const QString& lensId, const QString& lensPath);
    void setOverlayImage(const QImage& image);
    void setMirrorOverlay(bool mirrored);
    void setChromakeyEnabled(bool enabled);
    void setDisableColorCorrection(bool disabled);
    void captureScreenshot();
    void saveScreenshot(const QString& path);
    void discardScreenshot();
    void startVideoCapture();
    void stopVideoCapture();
    void saveVideoCapture(const QString& path);
    void discardVideoCapture();
    void processGesture(const VCam::GestureEvent& event);
    void proccessExternalEvent(const VCam::ExternalEvent& event);
    void setExternalImage(const QString& path);

signals:
    void streamStateChanged(bool playing);
    void frameReady(std::shared_ptr<VCam::OpenGLTexture> texture);
    void showHintRequested(const QString& hintId);
    void hideHintRequested();
    void showImagePickerRequested();
    void hideImagePickerRequested();
    void sessionStatusChanged(bool started, const std::string& sessionName);
    void frameScalingChanged(bool scaling);
    void lensLoaded();
    void lensLoadError(const QString& message);
    void supportedExternalEventsChanged(const QStringList& events);
    void inputCameraResolutionsChanged(const QStringList& resolutions);
    void activeInputCameraResolutionChanged(const VideoStreamQuality& quality);
    void screenshotReady(const QString& path);
    void videoRecordingStarted();
    void videoReady(const QString& path);
    // Why the camera failed, in the device's words; empty once it runs.
    void cameraFailureChanged(const QString& reason);
    // Whether the frame relay answers: once first asked, then on every change (from a relay
    // connection's thread).
    void relayAnswersChanged(bool answers);
    void videoRecordingFailed();
    // The video being recorded has no sound: the microphone failed for `reason`.
    void recordingWithoutSound(const QString& reason);
    void screenshotSaved(const QString& path, bool saved);
    void videoSaved(const QString& path, bool saved);
    // Each frame once the engine is done with it, with the frame's timestamp, on
    // this thread (a connection made direct sees it before the next frame starts).
    void frameProcessed(double timestamp);

protected:
    // The lens that runs, for a subclass that looks at it between frames.
    const std::shared_ptr<BV::ComplexEffect>& currentEffect() const { return currentEffect_; }
    // The engine's main and preview outputs for one frame; throws what the engine throws.
    virtual std::pair<std::shared_ptr<BV::TextureBase>, std::shared_ptr<BV::TextureBase>> applyEffect(
        const QImage& frame);

private:
    // The face tracker's search for a face runs on its detector's worker, not in the frame.
    void searchForFacesBesideTheFrame();
    void streamGrabberStateChanged(VCam::BaseStreamGrabber::State state);
    void onRelayAnswers(bool answers);
    void streamFormatsChanged(const std::vector<VCam::IFrameStream::Format>& formats);
    void onActiveInputCameraResolutionChanged(const VideoStreamQuality& quality);
    QImage textureToImage(const std::shared_ptr<BV::TextureBase>& texture);
    // The switch bridge, from a lens switch to the end of the new lens's first frame.
    void startBridge();
    void endBridge();
    void warmDetection();
    void warmLensDraws();
    void prepareFirstFrame();
    // The engine's configuration for frames of the size.
    const std::shared_ptr<const BV::ImageProcessingConfig>& frameConfigFor(QSize size);
    // On the switch bridge's thread (this one is busy with the load or the
    // lens's first frame): writes the camera's newest frame, as it is (scaled to
    // `scaledTo` when that is valid), when it is newer than `lastTimestamp`, and
    // notes it there; once this thread has written the new lens's first frame, nothing.
    void writeUntouchedFrame(double& lastTimestamp, QSize scaledTo);
    void passProcessedImage(QImage& image, double timestamp);
    void updateScaling(QSize active, bool scaling);
    void applyOverlay(QImage& image);
    void writeVCamFrame(QImage& image);
    std::unique_ptr<QTemporaryFile> generateTempScreenshotFile();
    // The lens runs from the next frame; the answer is its supported external events.
    // Throws the engine's reason when the lens cannot be loaded.
    QStringList loadLens(const QString& lensId, const QString& lensPath);
    void fixScene();
    void restartTracking();
    // Recording (CoreServiceWorkerRecording.cpp).
    void initRecorder();
    void stopRecording();
    bool recorderActive() const;
    void recordFrame(std::shared_ptr<BV::Image> frame, double timestamp);

    std::unique_ptr<WebcamStreamGrabber> webcamGrabber_;
    std::unique_ptr<MicrophoneStreamGrabber> microphoneGrabber_;
    BV::OpenGL::Context glContext_ = nullptr;
    std::shared_ptr<BV::CoreManager> coreManager_;
    std::shared_ptr<RecordedMotion> motion_;
    // Tells the trackers the frames are not mirrored; the engine holds it weakly.
    std::shared_ptr<BV::TrackingDataConsumer> unmirroredFrames_;
    double frameTimestamp_ = 0;  // of the frame in applyEffect
    std::shared_ptr<BV::ComplexEffect> currentEffect_;
    // The lens a switch took off, turned off and out of the engine: the worker lets go of it
    // once the new lens's first frame is out, so that its scene's teardown does not wait in
    // front of the new lens's load.
    std::shared_ptr<BV::ComplexEffect> retiredEffect_;
    std::shared_ptr<IVirtualCamService> virtualCamService_;
    std::unique_ptr<BV::TextureReader> textureReader_;
    std::unique_ptr<FrameReadback> readback_;  // the output's bytes, read without a redraw
    // Kept from the first switch on, so that no face lens's first detection compiles.
    std::unique_ptr<DetectionConverterWarmup> detectionWarmup_;
    // The engine's configuration for frames of frameConfigSize_: read-only once
    // made, so every frame of that size shares it.
    std::shared_ptr<const BV::ImageProcessingConfig> frameConfig_;
    BV::CameraType frameCameraType_;
    float frameFieldOfView_;
    QSize frameConfigSize_;
    std::unique_ptr<ResolutionMatcher> resolutionMatcher_;
    std::shared_ptr<GestureHandler> gestureHandler_;
    std::unique_ptr<ImageFaceTracker> imageFaceTracker_;
    // The engine's host delegates: the engine holds them weakly, the worker keeps them for
    // its whole life (initCoreManager hands them over).
    std::shared_ptr<CompassTrackerDelegate> compassDelegate_;
    std::shared_ptr<LocationTrackerDelegate> locationDelegate_;
    std::shared_ptr<MotionTrackerDelegate> motionDelegate_;
    std::shared_ptr<UserDataTrackerDelegate> userDataDelegate_;
    std::shared_ptr<QuorcodeDelegate> quorcodeDelegate_;
    std::shared_ptr<DiorelAudioDelegate> audioDelegate_;
    std::shared_ptr<RemoteAssetsDelegate> remoteAssetsDelegate_;
    std::shared_ptr<HintsDelegate> hintsDelegate_;
    std::shared_ptr<SilentVideoCodecFactory> videoCodecFactory_;
    std::shared_ptr<BV::LocalizationDelegate> localizationDelegate_;
    std::shared_ptr<GeoDataTrackerDelegate> geoDataDelegate_;
    std::shared_ptr<PersistenceDelegate> persistenceDelegate_;
    std::shared_ptr<ClientInterfaceDelegate> clientInterfaceDelegate_;
    OpenGLTextureHolder* textureHolder_ = nullptr;
    int32_t failCount_ = 0;
    FrameStageTimes stageTimes_;
    QString currentLensId_;
    QString currentLensPath_;
    QImage overlayImage_;
    QImage scaledOverlay_;
    bool overlayMirrored_ = false;
    bool colorCorrectionDisabled_ = false;
    bool frameScaling_ = false;
    bool outputResolutionAvailable_ = true;
    QImage rgbFrame_;
    // The relay's view of rgbFrame_'s bytes (they are lent for the call only),
    // remade only when the image's storage moves.
    std::shared_ptr<uint8_t> relayBytes_;
    QSize lastOutputSize_;
    bool photoRequested_ = false;
    std::unique_ptr<QTemporaryFile> pendingPhotoFile_;
    VideoRecorder* videoRecorder_ = nullptr;
    QString videoSavePath_;  // of the save request the recorder is working on
    bool processingStarted_ = false;
    // Changed on the relay connection's thread.
    std::atomic<int32_t> consumerCount_{0};
    // Whether the relay's answer was reported yet; touched by onRelayAnswers alone, which the
    // writer calls one report at a time.
    bool relayReported_ = false;
    // The output's writes, this thread's and the switch bridge's.
    std::mutex outputMutex_;
    bool lensFrameWritten_ = false;  // since the bridge began; under outputMutex_
    // The switch bridge's own: its copy of the overlay and its output bytes.
    QImage bridgeOverlay_;
    QImage bridgeScaledOverlay_;
    bool bridgeOverlayMirrored_ = false;
    QImage bridgeRgb_;
    std::shared_ptr<uint8_t> bridgeBytes_;
    // Last, so it ends before the members its thread uses.
    std::unique_ptr<SwitchBridge> bridge_;
};

}  // namespace VCam
