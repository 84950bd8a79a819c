#pragma once
// Per-frame metadata recorded next to a video and played back into tracking.

#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/MetadataPlayback.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace BV {
class CoreManager;
class TrackingData;
}  // namespace BV

namespace BV::MetadataRecording {

class MetadataRecorder {
public:
    virtual ~MetadataRecorder() = default;
    // A change runs onRecordingStarted or onRecordingFinished; the same value again runs nothing.
    virtual void setIsRecording(bool recording);
    virtual void setRecordingDelegate(const std::weak_ptr<MetadataRecordingDelegate>& delegate) = 0;
    virtual void onRecordingStarted() {}
    virtual void onRecordingFinished() {}
    virtual void onCameraFrameProcessed(Timestamp timestamp, TrackingData* trackingData) = 0;
    virtual void onDisplayFrameProcessed(Timestamp timestamp, TrackingData* trackingData) = 0;
    bool isRecording() const { return isRecording_.load(); }

private:
    std::atomic<bool> isRecording_{false};
};

class MetadataPlayer {
public:
    virtual ~MetadataPlayer() = default;
    virtual void setPlaybackDelegate(const std::weak_ptr<MetadataPlaybackDelegate>& delegate) = 0;
    virtual void onLensChanged() = 0;
};

class DummyMetadataRecorder : public MetadataRecorder {
public:
    void setRecordingDelegate(const std::weak_ptr<MetadataRecordingDelegate>&) override {}
    void onCameraFrameProcessed(Timestamp, TrackingData*) override {}
    void onDisplayFrameProcessed(Timestamp, TrackingData*) override {}
};

class DummyMetadataPlayer : public MetadataPlayer {
public:
    void setPlaybackDelegate(const std::weak_ptr<MetadataPlaybackDelegate>&) override {}
    void onLensChanged() override {}
};

struct MetadataRecordingFactory {
    // Multipart: tracking data, image-processing configuration and (recorded
    // only) the visual-inertial attitude; every other type the do-nothing kind.
    static std::shared_ptr<MetadataRecorder> createRecorder(MetadataRecordingType type, CoreManager* owner);
    static std::shared_ptr<MetadataPlayer> createPlayer(MetadataRecordingType type, CoreManager* owner);
};

}  // namespace BV::MetadataRecording
