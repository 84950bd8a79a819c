#pragma once
// The application's processing thread. Its thread body makes the worker,
// wires it to the service by signals both ways, initialises it and runs the
// thread's event loop; every engine call happens there. The GUI side only
// emits the request signals and hears the answers, re-emitted on its thread.

#include <QImage>
#include <QStringList>
#include <QThread>
#include <memory>
#include <string>

#include "app/Actions/ActionPayloads.h"
#include "app/Actions/OpenGLTexture.h"
#include "app/Camera/VideoStreamQuality.h"

namespace VCam {

class CoreServiceWorker;

class CoreService : public QThread {
    Q_OBJECT
public:
    // Starts the thread at once. `makeWorker` (tests) replaces the real worker.
    explicit CoreService(QObject* parent = nullptr, std::function<CoreServiceWorker*()> makeWorker = {});
    // Stops, and waits for the thread however long it takes.
    ~CoreService() override;
    // Quits the event loop and waits up to 2,000 ms.
    void stop();

signals:
    void workerReady();
    void startProcessing();
    void stopProcessing();
    void streamStateChanged(bool playing);
    // Why the camera failed, in the device's words; empty once it runs.
    void cameraFailureChanged(const QString& reason);
    // Whether the frame relay answers (other programs get the picture only then).
    void relayAnswersChanged(bool answers);
    void setInputCamera(const QString& name);
    void setInputMicrophone(const QString& name);
    void setInputCameraResolution(const VideoStreamQuality& quality);
    void setLens(const QString& lensId, const QString& lensPath);
    void setOverlay(const QImage& overlay);
    void setOverlayMirrored(bool mirrored);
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
    void started();
    void frameReady(std::shared_ptr<VCam::OpenGLTexture> texture);
    void lensLoaded();
    void lensLoadError(const QString& message);
    void supportedExternalEventsChanged(const QStringList& events);
    void inputCameraResolutionsChanged(const QStringList& resolutions);
    void activeInputCameraResolutionChanged(const VideoStreamQuality& quality);
    void sessionStatusChanged(bool started, const std::string& sessionName);
    void frameScalingChanged(bool scaling);
    void showHintRequested(const QString& hintId);
    void hideHintRequested();
    void showImagePickerRequested();
    void hideImagePickerRequested();
    void screenshotReady(const QString& path);
    void videoRecordingStarted();
    void videoReady(const QString& path);
    void videoRecordingFailed();
    // The video being recorded has no sound: the microphone failed for `reason`.
    void recordingWithoutSound(const QString& reason);
    // The result of a saveScreenshot or saveVideoCapture request.
    void screenshotSaved(const QString& path, bool saved);
    void videoSaved(const QString& path, bool saved);

protected:
    void run() override;

private:
    void onWorkerReady() { emit started(); }

    std::function<CoreServiceWorker*()> makeWorker_;
};

namespace MetaTypes {
// The types that cross the processing thread's boundary in queued calls.
void registerCameraMetaTypes();
}  // namespace MetaTypes

}  // namespace VCam
