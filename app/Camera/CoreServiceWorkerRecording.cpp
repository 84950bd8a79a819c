// The worker's video capture: the recorder on its own thread, fed with every
// processed frame while it is not idle, and the microphone while recording.
#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/internal/MicrophoneStreamGrabber.h"
#include "app/Camera/VideoRecorder.h"

namespace VCam {

void CoreServiceWorker::initRecorder() {
    videoRecorder_ = new VideoRecorder(this);
    connect(microphoneGrabber_.get(), &MicrophoneStreamGrabber::dataReceived, videoRecorder_,
            &VideoRecorder::addAudioData);
    connect(microphoneGrabber_.get(), &MicrophoneStreamGrabber::audioFormatChanged, videoRecorder_,
            &VideoRecorder::setAudioFormat);
    // Without a microphone the video records on without sound, and the user is told why.
    connect(microphoneGrabber_.get(), &MicrophoneStreamGrabber::errorOccured, videoRecorder_,
            [this](const QString& reason) {
                emit videoRecorder_->setAudioEnabled(false);
                emit recordingWithoutSound(reason);
            });
    connect(videoRecorder_, &VideoRecorder::stateChanged, this, [this](VideoRecorder::RecorderState state) {
        if (state == VideoRecorder::Recording)
            emit videoRecordingStarted();
    });
    connect(videoRecorder_, &VideoRecorder::videoReady, this, &CoreServiceWorker::videoReady);
    connect(videoRecorder_, &VideoRecorder::recordingFailed, this, &CoreServiceWorker::videoRecordingFailed);
    connect(videoRecorder_, &VideoRecorder::videoSaved, this, [this] { emit videoSaved(videoSavePath_, true); });
    connect(videoRecorder_, &VideoRecorder::videoSaveFailed, this, [this] { emit videoSaved(videoSavePath_, false); });
}

void CoreServiceWorker::stopRecording() {
    if (videoRecorder_)
        emit videoRecorder_->stopRecording();
}

bool CoreServiceWorker::recorderActive() const {
    return videoRecorder_ && videoRecorder_->state() != VideoRecorder::Idle;
}

void CoreServiceWorker::recordFrame(std::shared_ptr<BV::ImageObjC> frame, double timestamp) {
    emit videoRecorder_->updateFrame(std::move(frame), timestamp);
}

void CoreServiceWorker::startVideoCapture() {
    emit videoRecorder_->setAudioEnabled(true);
    microphoneGrabber_->start();
    emit videoRecorder_->startRecording();
    photoRequested_ = true;
}

void CoreServiceWorker::stopVideoCapture() {
    emit videoRecorder_->stopRecording();
    microphoneGrabber_->stop();
}

void CoreServiceWorker::saveVideoCapture(const QString& path) {
    videoSavePath_ = path;
    emit videoRecorder_->save(path);
}
void CoreServiceWorker::discardVideoCapture() { emit videoRecorder_->discard(); }

}  // namespace VCam
