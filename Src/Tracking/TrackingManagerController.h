#pragma once
// The tracking controller the core manager owns. It holds the tracking
// manager and decides where each frame is tracked: on the caller's thread
// (synchronous), or on a tracking thread of its own with a shared OpenGL
// context (asynchronous), in which case the caller reads the previous frame's
// result together with that frame's camera texture. Results cross threads
// through two slots under one mutex; a tracking failure is kept and rethrown
// once on the caller's thread at its next read.

#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Common/RecordingState.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingManager.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace BV {
class TextureBase;
class TextureWithTransform;
class ImageObjC;
}  // namespace BV

namespace BV::Tracking {

class ManagerController : public std::enable_shared_from_this<ManagerController> {
public:
    enum RunMode : std::int32_t { Synchronous = 0, Asynchronous = 1 };

    // What one frame hands to tracking.
    struct TrackingInput {
        // Held until the frame is tracked: whoever lends a picture of its own makes a copy
        // when the frame is tracked on the tracking thread.
        std::shared_ptr<const ImageObjC> image;
        std::shared_ptr<TextureBase> texture;
        Timestamp timestamp;
        std::shared_ptr<TextureBase> stereoTexture{};
        ImageProcessingConfigPtr imageProcessingConfig;
    };
    // Ready at once, or deferred: made by the thread that tracks the frame (a picture still
    // being read back from the GPU, say).
    using TrackingInputFuture = std::future<TrackingInput>;

    // A mask of 0 makes neither a tracking manager nor a tracking thread.
    ManagerController(RunMode runMode, std::uint32_t allowedRequirements);
    // The manager gets the detector factory and the experiments for its face
    // tracker, made as `mode` says.
    ManagerController(RunMode runMode, std::uint32_t allowedRequirements,
                      std::shared_ptr<Face::FaceFeatureDetectorFactory> detectorFactory,
                      std::shared_ptr<Experiment::ExperimentProvider> experiments, ResourcesInitMode mode);
    virtual ~ManagerController();

    bool hasTrackingManager() const { return manager_ != nullptr; }
    bool hasThreadPool() const { return trackingPool_ != nullptr; }
    RunMode getRunMode() const { return runMode_; }
    RunMode getSystemRunMode() const { return trackingPool_ ? runMode_ : Synchronous; }
    // Synchronous while a photo or a thumbnail is recorded.
    RunMode getEffectiveRunMode() const;
    void setRunMode(RunMode mode);

    // Turning tracking on again restarts the trackers and forgets the results.
    void setTrackingEnabled(bool enabled);
    bool isTrackingEnabled() const { return trackingEnabled_ && hasTrackingManager(); }
    void setTrackingPostCapture(bool enabled);
    void setRecordingState(RecordingState state);
    RecordingState getRecordingState() const { return recordingState_.load(); }

    // Starts tracking the frame; a frame size other than the last forgets the results.
    // The input is taken where the frame is tracked, on the tracking thread when there is one.
    // An invalid future throws std::future_error, as waiting for it does.
    void track(TrackingInputFuture input, Size<int> transformedSize);
    // Runs `call` with the tracking manager on the thread that owns it; never without a
    // manager, so the pointer is never null. Without a tracking thread it runs at once,
    // and the call is never wrapped (no allocation per frame for the calls made every frame).
    template <class Call>
    void runWithTrackingManager(Call&& call, bool wait = true, bool useGLContext = false) const {
        if (!manager_)
            return;
        if (!trackingPool_) {
            call(manager_.get());
            return;
        }
        runOnTrackingThread(std::function<void(TrackingManager*)>(std::forward<Call>(call)), wait, useGLContext);
    }
    // Waits for the frame being tracked and takes its result over. Never throws.
    void waitForTrackingData();
    // The data for the current frame; rethrows, once, a failure of tracking.
    std::shared_ptr<TrackingData> getTrackingDataPtr();
    TrackingData* getTrackingData() { return getTrackingDataPtr().get(); }
    // The camera texture of the current result ("N\A" when there is none).
    std::shared_ptr<TextureBase> takeTextureForProcessing();
    // Data valid at `time`: the current result when it is recent enough, else
    // a copy of its requested parts brought forward by the manager.
    std::shared_ptr<TrackingData> getPredictedTrackingData(const Timestamp& time, TrackingParameters&& parameters,
                                                           TrackingRequirements requirements);
    void clearCachedTrackingData();
    // Whether the current result was made for `timestamp`; a failure the tracking thread
    // stored is rethrown first, as every read of the result does.
    bool currentResultHasTimestamp(const Timestamp& timestamp);

    const ColorSpaceSet* getSupportedColorspaces() const;
    std::uint32_t getSupportedResolutionArea() const;

private:
    void runOnTrackingThread(std::function<void(TrackingManager*)> call, bool wait, bool useGLContext) const;
    struct Slot {
        std::shared_ptr<TrackingData> data;
        std::shared_ptr<TextureBase> texture;
        Timestamp timestamp;
    };

    void promoteReadyResult();
    void rethrowPendingException();  // with resultsMutex_ held
    void trackFrame(TrackingManager& manager, TrackingInputFuture& future, bool postCapture, Timestamp previousTime);
    struct TrackProcessingData;
    // Tracks the frame and fulfils its completion.
    void runFrame(TrackingManager& manager, TrackProcessingData& processing);
    // Hands the frame to the tracking thread, waiting for it or not.
    void postFrame(std::shared_ptr<TrackProcessingData> processing, bool wait);
    Slot& front() { return slots_[currentSlot_]; }
    // The frame's camera texture as the record carries it: a kept wrapper of the same
    // texture, unchanged, is handed out again (holders of an earlier frame's see the same
    // texture through it), so a steady camera makes no wrapper anew.
    std::shared_ptr<TextureWithTransform> wrapCameraTexture(std::shared_ptr<TextureBase> texture);

    // One frame on its way to the tracking thread: its input, what its tracking needs of
    // the moment it was started, and the promise fulfilled when its tracking has ended
    // (with a result or an exception). Its block and the promise's shared state come from
    // recycled blocks, and the task carrying it holds two pointers, inline in the pool's
    // task: a steady frame makes none of them anew.
    struct TrackProcessingData {
        TrackingInputFuture input;
        std::promise<void> done{std::allocator_arg, RecyclingAllocator<char>()};
        ManagerController* owner = nullptr;
        bool postCapture = false;
        Timestamp previousTime;
    };
    // Completes when the last started frame's tracking has ended; invalid when none is pending.
    std::future<void> trackingDone_;
    Slot slots_[2];
    std::mutex wrappersMutex_;  // the camera texture wrappers below
    // The latest camera texture wrappers (a camera may hand its frames in two textures in turn).
    std::shared_ptr<TextureWithTransform> cameraWrappers_[2];
    unsigned nextCameraWrapper_ = 0;
    int currentSlot_ = 0;
    bool resultReady_ = false;
    std::exception_ptr pendingException_;
    std::mutex resultsMutex_;
    std::shared_ptr<Threading::ThreadPool> trackingPool_;
    std::unique_ptr<::Platform::GL::ContextRecord, void (*)(OpenGL::Context)> trackingGLContext_{
        nullptr, &OpenGL::deleteOpenGLContext};
    std::unique_ptr<TrackingManager> manager_;
    bool trackingEnabled_ = true;
    bool trackingPostCapture_ = false;
    std::atomic<RecordingState> recordingState_{RecordingState::Preview};
    RunMode runMode_;
    Size<int> lastFrameSize_{0, 0};
};

}  // namespace BV::Tracking
