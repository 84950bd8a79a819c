/*
 * Runs the camera engine on a thread of its own and passes requests in and answers out as queued
 * signals, so neither side calls the other directly. The constructor registers the argument types,
 * then starts the thread. run() makes the worker there, connects both directions, initialises it,
 * reports readiness and serves requests until quit() ends the loop, then destroys the worker on
 * that same thread. Callers should hold their requests until started(), because one emitted before
 * run() has made its connections reaches nobody.
 */
#include "app/Camera/CoreService.h"

#include <QDebug>

#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/internal/MicrophoneStreamGrabber.h"
#include "platform/gl/GLContextRecord.h"

namespace VCam {

namespace MetaTypes {

// A queued call stores copies of its arguments, for which Qt must know their types. Registering a
// type again is harmless, so each new service may call this.
void registerCameraMetaTypes() {
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<VCam::GestureEvent>("VCam::GestureEvent");
    qRegisterMetaType<VCam::ExternalEvent>("VCam::ExternalEvent");
    qRegisterMetaType<VCam::VideoStreamQuality>();
    // The same type goes in under two spellings, since a lookup by name uses the text of the
    // signal's declaration, with or without the namespace.
    qRegisterMetaType<std::shared_ptr<VCam::OpenGLTexture>>("std::shared_ptr<OpenGLTexture>");
    qRegisterMetaType<std::shared_ptr<VCam::OpenGLTexture>>("std::shared_ptr<VCam::OpenGLTexture>");
    qRegisterMetaType<std::shared_ptr<std::vector<char>>>();
    qRegisterMetaType<std::vector<VCam::IFrameStream::Format>>("std::vector<VCam::IFrameStream::Format>");
    qRegisterMetaType<VCam::BaseStreamGrabber::State>("VCam::BaseStreamGrabber::State");
}

}  // namespace MetaTypes

CoreService::CoreService(QObject* parent, std::function<CoreServiceWorker*()> maker)
    : QThread(parent), makeWorker_(std::move(maker)) {
    MetaTypes::registerCameraMetaTypes();
    // workerReady is emitted on the processing thread; queuing it makes onWorkerReady() emit
    // started() on the thread that owns this object. That started() hides QThread's own signal, so
    // it means the worker is initialised, not merely that the thread runs.
    connect(this, &CoreService::workerReady, this, &CoreService::onWorkerReady, Qt::QueuedConnection);
    // Comes last: run() may begin at once and reads makeWorker_.
    start(QThread::InheritPriority);
}

CoreService::~CoreService() {
    stop();
    // A thread object must not go while its thread runs (Qt ends the process): one
    // still starting its worker has been asked to quit and ends once it is up.
    wait();
}

// May return with the thread still running: if the worker needs 3 s to come up, this gives up
// after 2 s with a warning, and the destructor's wait() covers the rest. Call it from another
// thread, as a thread can't wait for itself.
void CoreService::stop() {
    if (!isRunning())
        return;
    quit();
    if (!wait(2000))
        qWarning() << "CoreService was unable to exit!";
}

void CoreService::run() {
    // Made here, not in the constructor, so that the worker belongs to this thread and its slots
    // run here. It gets no parent, because the service object belongs to another thread.
    CoreServiceWorker* worker = makeWorker_ ? makeWorker_() : new CoreServiceWorker(nullptr);
    using W = CoreServiceWorker;
    // Requests emitted from another thread queue up in order and run one at a time once exec()
    // starts.
    connect(this, &CoreService::startProcessing, worker, &W::startProcessing);
    connect(this, &CoreService::stopProcessing, worker, &W::stopProcessing);
    connect(this, &CoreService::setInputCamera, worker, &W::setInputCamera);
    connect(this, &CoreService::setInputMicrophone, worker, &W::setInputMicrophone);
    connect(this, &CoreService::setInputCameraResolution, worker, &W::setInputCameraResolution);
    connect(this, &CoreService::setLens, worker, &W::setLens);
    connect(this, &CoreService::setOverlay, worker, &W::setOverlayImage);
    connect(this, &CoreService::setOverlayMirrored, worker, &W::setMirrorOverlay);
    connect(this, &CoreService::setChromakeyEnabled, worker, &W::setChromakeyEnabled);
    connect(this, &CoreService::setDisableColorCorrection, worker, &W::setDisableColorCorrection);
    connect(this, &CoreService::captureScreenshot, worker, &W::captureScreenshot);
    connect(this, &CoreService::saveScreenshot, worker, &W::saveScreenshot);
    connect(this, &CoreService::discardScreenshot, worker, &W::discardScreenshot);
    connect(this, &CoreService::startVideoCapture, worker, &W::startVideoCapture);
    connect(this, &CoreService::stopVideoCapture, worker, &W::stopVideoCapture);
    connect(this, &CoreService::saveVideoCapture, worker, &W::saveVideoCapture);
    connect(this, &CoreService::discardVideoCapture, worker, &W::discardVideoCapture);
    connect(this, &CoreService::processGesture, worker, &W::processGesture);
    connect(this, &CoreService::proccessExternalEvent, worker, &W::proccessExternalEvent);
    connect(this, &CoreService::setExternalImage, worker, &W::setExternalImage);

    connect(worker, &W::frameReady, this, &CoreService::frameReady);
    connect(worker, &W::lensLoaded, this, &CoreService::lensLoaded);
    connect(worker, &W::lensLoadError, this, &CoreService::lensLoadError);
    connect(worker, &W::supportedExternalEventsChanged, this, &CoreService::supportedExternalEventsChanged);
    connect(worker, &W::inputCameraResolutionsChanged, this, &CoreService::inputCameraResolutionsChanged);
    connect(worker, &W::activeInputCameraResolutionChanged, this, &CoreService::activeInputCameraResolutionChanged);
    connect(worker, &W::streamStateChanged, this, &CoreService::streamStateChanged);
    connect(worker, &W::cameraFailureChanged, this, &CoreService::cameraFailureChanged);
    connect(worker, &W::relayAnswersChanged, this, &CoreService::relayAnswersChanged);
    connect(worker, &W::sessionStatusChanged, this, &CoreService::sessionStatusChanged);
    connect(worker, &W::frameScalingChanged, this, &CoreService::frameScalingChanged);
    connect(worker, &W::showHintRequested, this, &CoreService::showHintRequested);
    connect(worker, &W::hideHintRequested, this, &CoreService::hideHintRequested);
    connect(worker, &W::showImagePickerRequested, this, &CoreService::showImagePickerRequested);
    connect(worker, &W::hideImagePickerRequested, this, &CoreService::hideImagePickerRequested);
    connect(worker, &W::screenshotReady, this, &CoreService::screenshotReady);
    connect(worker, &W::videoRecordingStarted, this, &CoreService::videoRecordingStarted);
    connect(worker, &W::videoReady, this, &CoreService::videoReady);
    connect(worker, &W::videoRecordingFailed, this, &CoreService::videoRecordingFailed);
    connect(worker, &W::recordingWithoutSound, this, &CoreService::recordingWithoutSound);
    connect(worker, &W::screenshotSaved, this, &CoreService::screenshotSaved);
    connect(worker, &W::videoSaved, this, &CoreService::videoSaved);

    // Follows the connections, so that signals emitted during initialisation are heard.
    worker->init();
    emit workerReady();
    // Requests still queued when the loop ends are dropped with the worker.
    exec();
    // The worker and the thread's hold on EGL go before wait() returns: what a thread
    // leaves to its exit runs after that, perhaps while the process unloads EGL.
    delete worker;
    // Must follow the delete, as the worker's destructor makes its GL context current again.
    Platform::GL::releaseThread();
}

}  // namespace VCam
