#pragma once
// The webcam's frame stream over the platform's capture layer: finds the
// webcam by its name, picks a capture format, and runs a capture session whose
// BGRA buffers a delegate converts into an opaque RGBA newest-frame slot on the
// serial capture queue. When the session fails or stops, the stream closes
// itself and raises its restart flag; the grabber reopens it at its next tick.

#include <QImage>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/Camera/BaseStreamGrabber.h"
#include "app/Camera/FrameStream.h"
#include "platform/capture/Capture.h"

namespace VCam {

class MacWebcamFrameStream;

// The observer of a capture session's notifications: the stream's reactions, run on the
// thread that posts them.
class CaptureNotificationsHandler {
public:
    explicit CaptureNotificationsHandler(MacWebcamFrameStream* stream) : streamPtr(stream) {}
    void handleRuntimeError();
    void handleStopRunning();

    MacWebcamFrameStream* streamPtr;
};

struct MacWebcamFrameStreamPrivateData {
    QImage frame;  // RGBA8888, opaque; null until the first buffer
    double timestamp = 0;
    std::mutex mutex;  // frame and timestamp
    std::unique_ptr<Platform::Capture::Session> session;
    Platform::Capture::DevicePtr device;
    std::optional<Platform::Capture::VideoDataOutput> output;
    std::shared_ptr<Platform::Capture::SampleBufferDelegate> delegate;
    std::shared_ptr<CaptureNotificationsHandler> notificationsHandler;
};

class MacWebcamFrameStream : public IFrameStream {
public:
    MacWebcamFrameStream();
    ~MacWebcamFrameStream() override;

    void setSource(const std::string& name) override { source_ = name; }
    std::string getSource() const override { return source_; }
    bool openStream() override;
    void closeStream() override;
    Frame getNextFrame() override;
    float getFrameRate() const override { return 30.0f; }
    std::vector<Format> getAvailableFormats() const override { return formats_; }
    void setFormat(const Format& format) override;
    const Format& getActiveFormat() const override { return activeFormat_; }
    void setAspectRatio(float ratio) override { aspectRatio_ = ratio; }
    std::string failureReason() const override;

    // Reactions to the session's notifications (on the notification thread).
    void handleRuntimeError();
    void handleStopRunning();

private:
    bool failOpen();
    void handleSessionEnd(const char* message);

    std::string source_;
    std::unique_ptr<MacWebcamFrameStreamPrivateData> privateData_;
    float aspectRatio_ = 1.0f;
    std::atomic<bool> restartRequired_{false};
    Format activeFormat_ = INVALID_FORMAT;
    std::string failureReason_;  // under streamMutex_
    std::string loggedReason_;   // the last reason logged, under streamMutex_
    // Open and close may run on the grabber's thread and on the notification thread.
    mutable std::recursive_mutex streamMutex_;
};

// Formats of a device: one entry per element, its index the element's position.
std::vector<IFrameStream::Format> getSupportedFormats(const std::vector<Platform::Capture::DeviceFormat>& formats);

class WebcamStreamGrabber : public BaseStreamGrabber {
    Q_OBJECT
public:
    explicit WebcamStreamGrabber(QObject* parent = nullptr);
    void changeCameraName(const QString& name);
    void setAspectRatio(float ratio) { frameStream().setAspectRatio(ratio); }

    static std::unique_ptr<IFrameStream> createFrameStream();
};

}  // namespace VCam
