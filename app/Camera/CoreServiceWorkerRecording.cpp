// The worker's recording requests. The recorder is not part of this build yet:
// recording requests are refused with a warning and nothing is recorded.
#include <QDebug>

#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/MicrophoneStreamGrabber.h"

namespace VCam {

void CoreServiceWorker::initRecorder() {}
void CoreServiceWorker::releaseRecorder() {}
void CoreServiceWorker::stopRecording() {}
bool CoreServiceWorker::recorderActive() const { return false; }
void CoreServiceWorker::recordFrame(std::shared_ptr<BV::ImageObjC>, double) {}

void CoreServiceWorker::startVideoCapture() { qWarning() << "Video recording is not available"; }
void CoreServiceWorker::stopVideoCapture() {}
void CoreServiceWorker::saveVideoCapture(const QString&) {}
void CoreServiceWorker::discardVideoCapture() {}

}  // namespace VCam
