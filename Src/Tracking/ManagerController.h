#pragma once
// The tracking controller the core manager owns. Least form until the tracking
// framework lands: no trackers run (there is no tracking manager), frames are
// "tracked" synchronously, and each frame's result carries its time, camera,
// configuration and camera texture.

#include "Src/Tracking/TrackingData.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace BV {
class TextureBase;
class ImageObjC;
}  // namespace BV

namespace BV::Tracking {

// What one frame hands to tracking.
struct TrackingInput {
    std::shared_ptr<TextureBase> texture;
    const ImageObjC* image = nullptr;  // lent for the call only
    Timestamp timestamp;
    ImageProcessingConfigPtr config;
};

class ManagerController : public std::enable_shared_from_this<ManagerController> {
public:
    // runMode 0 synchronous, 1 asynchronous; this form runs everything synchronously.
    ManagerController(std::int32_t runMode, std::uint32_t allowedRequirements);

    bool hasTrackingManager() const { return false; }
    bool hasThreadPool() const { return false; }
    std::int32_t getRunMode() const { return runMode_; }

    void setTrackingEnabled(bool enabled) { trackingEnabled_ = enabled; }
    bool isTrackingEnabled() const { return trackingEnabled_ && hasTrackingManager(); }
    void setRecordingState(std::uint8_t state);
    std::uint8_t getRecordingState() const { return recordingState_; }
    std::int32_t getEffectiveRunMode() const;

    // Publishes the frame's result: its tracking data and the texture kept with it.
    void track(TrackingInput input, Size<int> transformedSize);
    // Nothing is ever pending in the synchronous form.
    void waitForTrackingData() {}
    std::shared_ptr<TrackingData> getTrackingDataPtr();
    std::shared_ptr<TextureBase> takeTextureForProcessing();
    void clearCachedTrackingData();
    // The timestamp of the current result, when there is one.
    bool currentResultHasTimestamp(const Timestamp& timestamp);

private:
    std::int32_t runMode_;
    std::uint32_t allowedRequirements_;
    bool trackingEnabled_ = true;
    std::uint8_t recordingState_ = 0;
    std::mutex resultMutex_;
    std::shared_ptr<TrackingData> current_;
    std::shared_ptr<TextureBase> resultTexture_;
};

}  // namespace BV::Tracking
