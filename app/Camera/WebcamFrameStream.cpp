/*
 * Captures from a webcam chosen by name and keeps its latest frame for fetching. openStream()
 * finds the device, picks a format and starts a session; its delegate converts the buffers into
 * the shared private data, from which getNextFrame() takes a cropped picture. The stream's mutex
 * is for session and device, the private data's own mutex for picture and timestamp. When the
 * session fails or stops, the notification handler closes the stream and leaves a restart flag
 * that goes out with the frames.
 */
#include "app/Camera/internal/WebcamFrameStream.h"

#include <QDebug>
#include <cmath>

#include "app/Foundation/ImageConversionUtils.h"
#include "app/Foundation/Utils.h"
#include "platform/dispatch/Dispatch.h"

namespace VCam {

namespace {

class WebcamCaptureDelegate : public Platform::Capture::SampleBufferDelegate {
public:
    // The data must outlive the delegate, which writes through this bare pointer.
    explicit WebcamCaptureDelegate(MacWebcamFrameStreamPrivateData* data) : dataPtr(data) {}

    void captureOutput(CVPixelBufferRef buffer, CMTime presentationTime) override {
        const size_t bytesPerRow = CVPixelBufferGetBytesPerRow(buffer);
        const int width = static_cast<int>(CVPixelBufferGetWidth(buffer));
        const int height = static_cast<int>(CVPixelBufferGetHeight(buffer));
        // Only rows without padding pass: 1280 pixels must take exactly 5120 bytes. Any other
        // buffer is dropped and the previous frame stays.
        if (bytesPerRow != static_cast<size_t>(width) * 4) {
            qCritical() << "Bytes per row doesn't match width and pixel format!";
            return;
        }
        CVPixelBufferLockBaseAddress(buffer, 0);
        {
            std::lock_guard lock(dataPtr->mutex);
            QImage& frame = dataPtr->frame;
            if (frame.width() != width || frame.height() != height) {
                frame = QImage(width, height, QImage::Format_RGBA8888);
                qInfo() << "Resizing capture frame to" << width << "x" << height;
            }
            // bits() first detaches the image if another QImage still shares its pixels, so
            // writing here leaves such a copy unchanged.
            ImageConversionUtils::convertBGRAToRGBX(
                static_cast<const unsigned char*>(CVPixelBufferGetBaseAddress(buffer)), width, height,
                static_cast<int>(bytesPerRow), frame.bits());
            // Set under the same lock as the pixels, so a reader gets a picture with its own time,
            // in seconds.
            dataPtr->timestamp = CMTimeGetSeconds(presentationTime);
        }
        CVPixelBufferUnlockBaseAddress(buffer, 0);
    }

    MacWebcamFrameStreamPrivateData* dataPtr;  // not owned
};

// Brings fractional rates to whole ones: 29.97 + 0.5 = 30.47 gives 30.
int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

}  // namespace

// The index counts skipped formats too, because openStream() hands it to setActiveFormat() as a
// position in the device's own list: if the second of three formats has no ranges, the result
// holds indexes 0 and 2. The rates span all ranges of a format, so 15 to 30 and 24 to 60 become 15
// to 60.
std::vector<IFrameStream::Format> getSupportedFormats(const std::vector<Platform::Capture::DeviceFormat>& list) {
    std::vector<IFrameStream::Format> result;
    int index = -1;
    for (const auto& element : list) {
        ++index;
        const auto& ranges = element.videoSupportedFrameRateRanges;
        if (ranges.empty()) {
            qCritical() << "Format without supported frame rate ranges!";
            continue;
        }
        double low = ranges.front().minFrameRate, high = ranges.front().maxFrameRate;
        for (const auto& r : ranges) {
            low = std::min(low, r.minFrameRate);
            high = std::max(high, r.maxFrameRate);
        }
        result.push_back({index, element.width, element.height, roundHalfUp(low), roundHalfUp(high)});
    }
    return result;
}

MacWebcamFrameStream::MacWebcamFrameStream() : privateData_(std::make_unique<MacWebcamFrameStreamPrivateData>()) {}

MacWebcamFrameStream::~MacWebcamFrameStream() { closeStream(); }

std::string MacWebcamFrameStream::failureReason() const {
    std::lock_guard guard(streamMutex_);
    return failureReason_;
}

// The caller holds streamMutex_ and the device's configuration lock. The error is read before the
// device is let go, and the result is false so that openStream() can return it directly.
bool MacWebcamFrameStream::failOpen() {
    if (privateData_->device) {
        failureReason_ = privateData_->device->lastError();
        // Said once: the grabber tries again and again.
        if (!failureReason_.empty() && failureReason_ != loggedReason_)
            qWarning().noquote() << "Camera" << QString::fromStdString(source_)
                                 << "is unavailable:" << QString::fromStdString(failureReason_);
        loggedReason_ = failureReason_;
        privateData_->device->unlockForConfiguration();
    }
    privateData_->session.reset();
    privateData_->device.reset();
    privateData_->output.reset();
    privateData_->delegate.reset();
    return false;
}

void CaptureNotificationsHandler::handleRuntimeError() { streamPtr->handleRuntimeError(); }
void CaptureNotificationsHandler::handleStopRunning() { streamPtr->handleStopRunning(); }

bool MacWebcamFrameStream::openStream() {
    bool previous = false;
    {
        std::lock_guard guard(streamMutex_);
        previous = privateData_->session != nullptr;
    }
    if (previous) {
        // A previous session goes first, outside the lock; the wish stays.
        Format wish = activeFormat_;
        closeStream();
        // closeStream() has put INVALID_FORMAT here, which would make the choice below fall back
        // to 1280x720 at 30.
        activeFormat_ = wish;
    }
    std::lock_guard guard(streamMutex_);
    restartRequired_ = false;
    failureReason_.clear();
    privateData_->session = std::make_unique<Platform::Capture::Session>();
    Platform::Capture::DevicePtr device;
    for (auto& candidate : Platform::Capture::devices(Platform::Capture::MediaType::Video))
        if (candidate->localizedName() == source_) {
            device = candidate;
            break;
        }
    if (!device) {
        qCritical() << "Can't find webcam with name" << QString::fromStdString(source_);
        privateData_->session.reset();
        return false;
    }
    privateData_->device = device;
    if (!device->lockForConfiguration()) {
        qCritical() << "Can't lock webcam for configuration";
        // Cleaned up here and not through failOpen(), which would release a configuration lock
        // that was not obtained.
        privateData_->session.reset();
        privateData_->device.reset();
        return false;
    }
    formats_ = getSupportedFormats(device->formats());
    int index = activeFormat_.isValid() ? CameraUtils::getPreferredFormatIndex(
                                              formats_, activeFormat_.width, activeFormat_.height, activeFormat_.maxFps)
                                        : CameraUtils::getPreferredFormatIndex(formats_, 1280, 720, 30.0);
    if (index < 0)
        return failOpen();
    // Found by its index field, not by position in formats_, as the two differ once a format was
    // skipped. The wish is replaced by what the device really offers.
    for (const auto& f : formats_)
        if (f.index == index)
            activeFormat_ = f;
    qInfo() << "Selected video format" << activeFormat_.width << activeFormat_.height << activeFormat_.minFps
            << activeFormat_.maxFps;
    device->setActiveFormat(static_cast<size_t>(index));
    auto& session = *privateData_->session;
    session.beginConfiguration();
    if (!session.addInput(device)) {
        qCritical() << "Can't create capture device input for webcam";
        return failOpen();
    }
    privateData_->delegate = std::make_shared<WebcamCaptureDelegate>(privateData_.get());
    auto& output = privateData_->output.emplace(Platform::Capture::VideoDataOutput{
        privateData_->delegate, Platform::Dispatch::createSerialQueue("com.quor.QuorCamera.CaptureQueue")});
    output.alwaysDiscardsLateVideoFrames = true;
    if (!session.canAddOutput(output)) {
        qCritical() << "Can't add output to capture session";
        return failOpen();
    }
    session.addOutput(output);
    session.commitConfiguration();
    privateData_->notificationsHandler = std::make_shared<CaptureNotificationsHandler>(this);
    // The observer shares ownership of the handler, but the handler holds only a bare pointer to
    // this stream, so closeStream() must remove the observer before the stream goes. It also runs
    // from the destructor.
    session.setObserver([handler = privateData_->notificationsHandler](Platform::Capture::Session::Notification n) {
        if (n == Platform::Capture::Session::Notification::RuntimeError)
            handler->handleRuntimeError();
        else
            handler->handleStopRunning();
    });
    session.startRunning();
    // The configuration lock taken before the format was chosen is held until the session has been
    // started.
    device->unlockForConfiguration();
    return true;
}

// May be called repeatedly: the session is moved out under the lock, so a later call finds none to
// stop. The chosen format is forgotten, and callers that want to keep it must set it again
// afterwards.
void MacWebcamFrameStream::closeStream() {
    std::unique_ptr<Platform::Capture::Session> session;
    {
        std::lock_guard guard(streamMutex_);
        session = std::move(privateData_->session);
        activeFormat_ = INVALID_FORMAT;
    }
    // Outside the stream's lock: removing the observer waits for a running
    // notification call, which itself takes that lock.
    if (session) {
        session->setObserver(nullptr);
        session->stopRunning();
        session.reset();
    }
    std::lock_guard guard(streamMutex_);
    privateData_->output.reset();
    privateData_->delegate.reset();
    privateData_->device.reset();
    privateData_->notificationsHandler.reset();
}

void MacWebcamFrameStream::handleSessionEnd(const char* message) {
    qInfo() << message;
    {
        std::lock_guard guard(streamMutex_);
        if (!privateData_->session)
            return;  // closed already
        // closeStream() leaves this flag alone, so getNextFrame() goes on reporting it until the
        // next openStream() clears it.
        restartRequired_ = true;
        if (privateData_->device) {
            failureReason_ = privateData_->device->lastError();
            if (!failureReason_.empty() && failureReason_ != loggedReason_)
                qWarning().noquote() << "Camera" << QString::fromStdString(source_)
                                     << "stopped:" << QString::fromStdString(failureReason_);
            loggedReason_ = failureReason_;
        }
    }
    // closeStream() takes streamMutex_ itself, so the lock above has to be released first.
    closeStream();
}

void MacWebcamFrameStream::handleRuntimeError() { handleSessionEnd("Capture session runtime error occurred"); }
void MacWebcamFrameStream::handleStopRunning() { handleSessionEnd("Capture session stopped running"); }

// Doesn't wait for a new picture: the same frame and timestamp come back until the delegate stores
// the next ones.
IFrameStream::Frame MacWebcamFrameStream::getNextFrame() {
    std::lock_guard lock(privateData_->mutex);
    return {Utils::cropImageToAspect(privateData_->frame, aspectRatio_, true), privateData_->timestamp,
            restartRequired_};
}

// The order matters: closing resets activeFormat_, so the new format is stored after it and before
// the reopening that reads it. Without a running session the format is just kept for the next
// openStream().
void MacWebcamFrameStream::setFormat(const Format& format) {
    bool running = false;
    {
        std::lock_guard guard(streamMutex_);
        running = privateData_->session != nullptr;
    }
    if (running)
        closeStream();
    {
        std::lock_guard guard(streamMutex_);
        activeFormat_ = format;
    }
    if (running)
        openStream();
}

WebcamStreamGrabber::WebcamStreamGrabber(QObject* parent)
    : BaseStreamGrabber(&WebcamStreamGrabber::createFrameStream, parent) {}

std::unique_ptr<IFrameStream> WebcamStreamGrabber::createFrameStream() {
    return std::make_unique<MacWebcamFrameStream>();
}

void WebcamStreamGrabber::changeCameraName(const QString& name) {
    const std::string wanted = name.toStdString();
    if (frameStream().getSource() == wanted)
        return;
    const State before = getState();
    frameStream().setSource(wanted);
    // Only a playing grabber reopens at once; otherwise just the source name changes.
    if (getState() == PlayState)
        tryToOpenStream();
    // Compared with the state from before the change, so a switch that ends in the same state
    // emits nothing here.
    if (getState() != before)
        emit streamStateChanged(getState());
}

}  // namespace VCam
