// The worker's video capture: the recorder on its own thread, fed with every
// processed frame while it is not idle, and the microphone while recording.
#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/internal/MicrophoneStreamGrabber.h"
#include "app/Camera/VideoRecorder.h"

namespace VCam {

void CoreServiceWorker::initRecorder() {
    videoRecorder = new VideoRecorder(this);
    connect(microphoneGrabber.get(), &MicrophoneStreamGrabber::dataReceived, videoRecorder,
            &VideoRecorder::addAudioData);
    connect(microphoneGrabber.get(), &MicrophoneStreamGrabber::audioFormatChanged, videoRecorder,
            &VideoRecorder::setAudioFormat);
    connect(microphoneGrabber.get(), &MicrophoneStreamGrabber::errorOccured, videoRecorder,
            [this] { emit videoRecorder->setAudioEnabled(false); });
    connect(videoRecorder, &VideoRecorder::stateChanged, this, [this](VideoRecorder::RecorderState state) {
        if (state == VideoRecorder::Recording)
            emit videoRecordingStarted();
    });
    connect(videoRecorder, &VideoRecorder::videoReady, this, &CoreServiceWorker::videoReady);
    connect(videoRecorder, &VideoRecorder::videoSaved, this, [this] { emit videoSaved(videoSavePath, true); });
    connect(videoRecorder, &VideoRecorder::videoSaveFailed, this, [this] { emit videoSaved(videoSavePath, false); });
}

void CoreServiceWorker::releaseRecorder() {
    delete videoRecorder;
    videoRecorder = nullptr;
}

void CoreServiceWorker::stopRecording() {
    if (videoRecorder)
        emit videoRecorder->stopRecording();
}

bool CoreServiceWorker::recorderActive() const {
    return videoRecorder && videoRecorder->state() != VideoRecorder::Idle;
}

void CoreServiceWorker::recordFrame(std::shared_ptr<BV::ImageObjC> frame, double timestamp) {
    emit videoRecorder->updateFrame(std::move(frame), timestamp);
}

void CoreServiceWorker::startVideoCapture() {
    emit videoRecorder->setAudioEnabled(true);
    microphoneGrabber->start();
    emit videoRecorder->startRecording();
    photoRequested = true;
}

void CoreServiceWorker::stopVideoCapture() {
    emit videoRecorder->stopRecording();
    microphoneGrabber->stop();
}

void CoreServiceWorker::saveVideoCapture(const QString& path) {
    videoSavePath = path;
    emit videoRecorder->save(path);
}
void CoreServiceWorker::discardVideoCapture() { emit videoRecorder->discard(); }

}  // namespace VCam
