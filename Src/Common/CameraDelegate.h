#pragma once
// The host's camera as the engine asks it for things: the streams the trackers need, and
// the recording of the tracking camera stream that a lens starts and stops. Held weakly:
// a camera that is gone is skipped.

#include <cstdint>
#include <string>

namespace BV {

// Which camera streams the trackers need: four bytes.
struct CameraStreamSubscription {
    std::uint8_t version = 1;
    std::uint8_t streamCount = 1;
    std::uint8_t third = 1;
    std::uint8_t fourth = 0;
    friend bool operator==(const CameraStreamSubscription&, const CameraStreamSubscription&) = default;
};

class CameraDelegate {
public:
    virtual void subscribe(const CameraStreamSubscription& subscription) = 0;
    virtual bool isCurrentSubscription(const CameraStreamSubscription& subscription) = 0;
    virtual void dropSubscription() = 0;
    virtual void startRecordingTrackingStream(const std::string& path) = 0;
    virtual void stopRecordingTrackingStream() = 0;
    virtual ~CameraDelegate() = default;
};

}  // namespace BV
