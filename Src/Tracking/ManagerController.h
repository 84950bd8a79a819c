#pragma once
// The tracking controller the core manager owns: it holds the tracking
// manager, tracks each frame through it and publishes the frame's result with
// its camera texture. Frames are tracked synchronously on the caller's thread;
// a tracker's failure is kept and rethrown once at the next read.

#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingManager.h"

#include <exception>
#include <functional>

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

    bool hasTrackingManager() const { return manager_ != nullptr; }
    bool hasThreadPool() const { return false; }
    std::int32_t getRunMode() const { return runMode_; }

    void setTrackingEnabled(bool enabled) { trackingEnabled_ = enabled; }
    bool isTrackingEnabled() const { return trackingEnabled_ && hasTrackingManager(); }
    void setRecordingState(std::uint8_t state);
    std::uint8_t getRecordingState() const { return recordingState_; }
    std::int32_t getEffectiveRunMode() const;

    // Tracks the frame and publishes its result: the tracking data and the texture kept with it.
    void track(TrackingInput input, Size<int> transformedSize);
    // Runs `call` with the tracking manager (on this thread: tracking is synchronous).
    void runWithTrackingManager(const std::function<void(TrackingManager&)>& call) { call(*manager_); }
    // The lenses' merged requirements, less those this engine excludes.
    void setUseTrackers(TrackingRequirements requirements, const Timestamp& timestamp);
    TrackingRequirements getAllowedRequirements() const { return allowedRequirements_; }

    // Nothing is ever pending in the synchronous form.
    void waitForTrackingData() {}
    // Rethrows, once, a failure of the last tracked frame.
    std::shared_ptr<TrackingData> getTrackingDataPtr();
    std::shared_ptr<TextureBase> takeTextureForProcessing();
    void clearCachedTrackingData();
    // The timestamp of the current result, when there is one.
    bool currentResultHasTimestamp(const Timestamp& timestamp);

private:
    std::int32_t runMode_;
    std::uint32_t allowedRequirements_;
    std::unique_ptr<TrackingManager> manager_;
    std::exception_ptr pendingError_;
    bool trackingEnabled_ = true;
    std::uint8_t recordingState_ = 0;
    std::mutex resultMutex_;
    std::shared_ptr<TrackingData> current_;
    std::shared_ptr<TextureBase> resultTexture_;
};

}  // namespace BV::Tracking
