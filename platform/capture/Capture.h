#pragma once
// Camera capture: devices with their formats, a capture session that runs one
// device and hands its frames (32-bit BGRA pixel buffers with a presentation
// time) to a delegate on a serial dispatch queue, and the session's
// notifications. Backends: a synthetic camera (tests), a file camera (a
// picture or video standing in for a webcam) and V4L2 webcams. Camera permission always answers "authorised" unless a
// test injects another answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coremediaio/CoreMedia.h"
#include "platform/coremediaio/CoreVideo.h"
#include "platform/dispatch/Dispatch.h"

namespace Platform::Capture {

enum class MediaType { Video, Audio };

struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
};

struct DeviceFormat {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<FrameRateRange> videoSupportedFrameRateRanges;
};

// Called on the device's own thread with a BGRA buffer (valid for the call)
// and its presentation time on the host's steady clock.
using FrameHandler = std::function<void(CVPixelBufferRef buffer, CMTime presentationTime)>;
// Called once on the device's thread when delivery stops by itself.
using FailureHandler = std::function<void(const std::string& reason)>;

class Device {
public:
    virtual ~Device() = default;
    virtual std::string localizedName() const = 0;
    virtual std::string uniqueId() const = 0;
    virtual std::vector<DeviceFormat> formats() const = 0;
    virtual bool lockForConfiguration() = 0;
    virtual void unlockForConfiguration() = 0;
    // An index into formats(); out of range is ignored.
    virtual void setActiveFormat(size_t index) = 0;
    virtual std::optional<size_t> activeFormat() const = 0;

    // Opens the device for capture (what making a device input does); false
    // when it cannot be opened.
    virtual bool open() = 0;
    virtual void close() = 0;
    // Why the last open() or delivery failed, in words for the user; empty
    // when the device does not know.
    virtual std::string lastError() const { return {}; }
    // Starts delivery at the active format's default frame rate.
    virtual bool start(FrameHandler onFrame, FailureHandler onFailure) = 0;
    // Returns once no frame handler runs any more (joins the delivery thread).
    virtual void stop() = 0;
};

using DevicePtr = std::shared_ptr<Device>;

// The attached devices of a media type: the registered ones (see
// setDevicesForTesting) or, by default, one synthetic camera, the file camera
// (first when the environment names its file, see FileCamera.h) and the V4L2
// capture devices. Audio devices are not listed here.
std::vector<DevicePtr> devices(MediaType type);
// Replaces the device list of the process (null list: the default again).
void setDevicesForTesting(std::optional<std::vector<DevicePtr>> devices);
// Lists `device` after the default ones from now on (a tool's replay camera).
void addDevice(DevicePtr device);
// Name of the default synthetic camera.
inline constexpr const char* SYNTHETIC_CAMERA_NAME = "Quor Synthetic Camera";

enum class AuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
AuthorizationStatus authorizationStatus(MediaType type);
// Calls `done` (on another thread) with the answer.
void requestAccess(MediaType type, std::function<void(bool granted)> done);
// A test's answers: the status, and what a request grants.
void setAuthorizationForTesting(MediaType type, AuthorizationStatus status, bool grantsOnRequest);
// Whether the system offers the status query and the access request at all (it
// always does here); a test can take either away.
bool authorizationStatusAvailable();
bool accessRequestAvailable();
void setAuthorizationCallsForTesting(bool statusAvailable, bool requestAvailable);
void resetAuthorizationForTesting();

class SampleBufferDelegate {
public:
    virtual ~SampleBufferDelegate() = default;
    virtual void captureOutput(CVPixelBufferRef buffer, CMTime presentationTime) = 0;
};

struct VideoDataOutput {
    std::shared_ptr<SampleBufferDelegate> delegate;
    Dispatch::QueuePtr queue;
    // A frame that arrives while the delegate still handles the one before is dropped.
    bool alwaysDiscardsLateVideoFrames = true;
    OSType pixelFormat = kCVPixelFormatType_32BGRA;
};

class Session {
public:
    enum class Notification { DidStopRunning, RuntimeError };
    // Runs on a notification thread of the session, never inside a delegate call.
    using Observer = std::function<void(Notification)>;

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void beginConfiguration();
    void commitConfiguration();
    // Opens the device; false ("can't create a device input") when it cannot.
    bool addInput(const DevicePtr& device);
    // One output per session, BGRA only.
    bool canAddOutput(const VideoDataOutput& output) const;
    void addOutput(VideoDataOutput output);
    // Replaces the observer; waits until a running notification call has returned
    // (unless called from inside it), so nothing reaches a removed observer.
    void setObserver(Observer observer);

    // Starts the device; a failure to start is posted as RuntimeError.
    void startRunning();
    // Stops the device, waits for the delegate's last call and posts DidStopRunning.
    void stopRunning();
    bool isRunning() const;

    struct Core;

private:
    std::shared_ptr<Core> core;
};

}  // namespace Platform::Capture
