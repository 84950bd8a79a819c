/*
 * Carries a camera frame from the caller to the trackers and brings its result back. track packs
 * the input and a promise into one block, which runFrame processes on the caller's thread or,
 * through postFrame, on the pool. trackFrame writes the outcome to the back slot or to
 * pendingException_, and promoteReadyResult later turns the back slot into the front one, which
 * the getters read. A result therefore stays unseen until waitForTrackingData or
 * getPredictedTrackingData promotes it. Once there is a pool, the controller must be owned by a
 * shared_ptr, because posting work calls shared_from_this.
 */
#include "Src/Tracking/TrackingManagerController.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/OpenGLContextScope.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/OpenGLContext.h"

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <utility>

namespace BV::Tracking {

namespace {

// Message of the exception thrown when the front slot has no data or no texture to give.
constexpr const char* NOT_AVAILABLE = "N\\A";

// Waiting on an invalid future is undefined: fail as a future without a state does.
ManagerController::TrackingInput takeInput(ManagerController::TrackingInputFuture& future) {
    if (!future.valid())
        throw std::future_error(std::future_errc::no_state);
    // A deferred input is produced inside this call, on the calling thread. get() also empties the
    // future, so an input can be taken once.
    return future.get();
}

// Runs a tracking task on the pool: waited for (its exceptions reach the caller), or queued
// with nobody waiting, its exceptions logged.
template <typename Task>
void runOnPool(Threading::ThreadPool& pool, Task task, bool wait) {
    if (wait) {
        pool.runSync(std::move(task));
        return;
    }
    // The lambda is not mutable, so the captured task is const and Task needs a const call
    // operator.
    pool.runAsync([task = std::move(task)] {
        try {
            task();
        } catch (...) {
            BV_LOG_ERROR("[Core][Diagnostics] Caught exception in tracking task %s\n",
                         ExceptionUtils::getExceptionMessage(std::current_exception()).c_str());
        }
    });
}

}  // namespace

ManagerController::ManagerController(RunMode runMode, std::uint32_t allowedRequirements)
    : ManagerController(runMode, allowedRequirements, nullptr, nullptr, ResourcesInitMode{0}) {}

ManagerController::ManagerController(RunMode runMode, std::uint32_t allowedRequirements,
                                     std::shared_ptr<Face::FaceFeatureDetectorFactory> detectorFactory,
                                     std::shared_ptr<Experiment::ExperimentProvider> experiments,
                                     ResourcesInitMode mode)
    : runMode_(runMode) {
    // Only zero matters here: the mask's bits are not passed on to the manager. With both manager_
    // and trackingPool_ left null, runWithTrackingManager does nothing and track merely stores the
    // frame's texture and time.
    if (allowedRequirements == 0)
        return;
    if (runMode == Asynchronous) {
        // One thread, because TrackingManager has no lock of its own and relies on its calls not
        // overlapping.
        trackingPool_ = Threading::ThreadPool::createThreadPool(
            1, "Tracking", Threading::ThreadPriority::UserInitiated,
            Threading::ThreadPool::Config{.syncOnCaller = true, .systemQueueAllowed = true, .idleTimeout = 1.0});
        if (OpenGL::Context shared = OpenGL::getOpenGLContext())
            trackingGLContext_.reset(OpenGL::createOpenGLContext(shared));
        // The lambda captures the constructor's parameters by reference, which is valid only
        // because runSync returns after it has run.
        trackingPool_->runSync([&] {
            OpenGL::OpenGLContextScope scope(trackingGLContext_.get());
            manager_ = std::make_unique<TrackingManager>(experiments, detectorFactory, mode);
            // Even with 0 the manager adds the camera-information bit, so that tracker is
            // requested from the start.
            manager_->setUseTrackers(0, Timestamp{});
        });
    } else {
        manager_ = std::make_unique<TrackingManager>(std::move(experiments), std::move(detectorFactory), mode);
        manager_->setUseTrackers(0, Timestamp{});
    }
}

ManagerController::~ManagerController() {
    if (trackingPool_) {
        try {
            // Queued after every task already posted, which may still use this controller.
            trackingPool_->runSync([this] {
                {
                    // The inner block ends this scope before trackingGLContext_ is deleted below;
                    // the manager goes first, while the scope on its context is still open.
                    OpenGL::OpenGLContextScope scope(trackingGLContext_.get());
                    manager_.reset();
                }
                trackingGLContext_.reset();
            });
        } catch (...) {
            std::terminate();
        }
    }
    // Destroys the manager of a controller without a pool. With a pool, both pointers are already
    // null here and only the pool is left to release.
    manager_.reset();
    trackingGLContext_.reset();
    trackingPool_.reset();
}

// A photo overrides the configured mode: Asynchronous with RecordingState::Photo gives
// Synchronous. The frame still runs on the tracking thread if there is one, but track waits for
// it. The state is loaded once, so both comparisons see the same value.
ManagerController::RunMode ManagerController::getEffectiveRunMode() const {
    const RecordingState state = recordingState_.load();
    return (state == RecordingState::Photo || state == RecordingState::Thumbnail) ? Synchronous : runMode_;
}

void ManagerController::setRunMode(RunMode mode) {
    // Without a pool the mode given at construction stays, since there is no thread to switch to.
    // Switching to Synchronous keeps the pool, and frames go on running there.
    if (!trackingPool_ || mode == runMode_)
        return;
    clearCachedTrackingData();
    runMode_ = mode;
}

void ManagerController::runOnTrackingThread(std::function<void(TrackingManager*)> call, bool wait,
                                            bool useGLContext) const {
    // The task holds no strong reference: the destructor drains the queue
    // before the controller's members go, so the address stays valid while
    // the controller exists.
    std::weak_ptr<const ManagerController> weakSelf = shared_from_this();
    auto task = [this, weakSelf, call = std::move(call), useGLContext] {
        if (weakSelf.expired() || !manager_)
            return;
        OpenGL::OpenGLContextScope scope(useGLContext ? trackingGLContext_.get() : nullptr);
        call(manager_.get());
    };
    runOnPool(*trackingPool_, std::move(task), wait);
}

void ManagerController::setTrackingEnabled(bool enabled) {
    if (enabled == trackingEnabled_)
        return;
    // Switching off keeps the cached result: track then pairs the last data with each new frame's
    // texture and time.
    if (enabled && manager_) {
        runWithTrackingManager([](TrackingManager* manager) { manager->restartTracking(TrackingRequestInfo{}); },
                               false);
        clearCachedTrackingData();
    }
    trackingEnabled_ = enabled;
}

void ManagerController::setTrackingPostCapture(bool enabled) {
    if (enabled == trackingPostCapture_)
        return;
    if (manager_) {
        runWithTrackingManager([enabled](TrackingManager* manager) { manager->setTrackingInPostCapture(enabled); },
                               false);
    }
    trackingPostCapture_ = enabled;
}

void ManagerController::setRecordingState(RecordingState state) {
    // exchange returns the old state, so setting the same state again keeps the results.
    if (recordingState_.exchange(state) != state)
        clearCachedTrackingData();
}

void ManagerController::track(TrackingInputFuture future, Size<int> transformedSize) {
    if (!manager_ || !trackingEnabled_) {
        // Taken before the lock, since a deferred input may take long to make and would hold up
        // other users of the results.
        TrackingInput input = takeInput(future);
        std::lock_guard lock(resultsMutex_);
        rethrowPendingException();
        // Data from earlier tracking is kept. Empty data is made only when there is none, so
        // getTrackingDataPtr has something to return.
        if (!front().data)
            front().data = std::make_shared<TrackingData>();
        front().texture = std::move(input.texture);
        front().timestamp = input.timestamp;
        return;
    }
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    // Going from 1280x720 to 720x1280 counts as a change. Clearing also drops a stored failure, so
    // one from a frame of the old size is not rethrown below.
    if (transformedSize != lastFrameSize_) {
        lastFrameSize_ = transformedSize;
        clearCachedTrackingData();
    }
    Timestamp previousTime;
    {
        std::lock_guard lock(resultsMutex_);
        // A stored failure leaves track here, before the new frame is handed over, so that frame
        // is not tracked.
        rethrowPendingException();
        previousTime = front().timestamp;
    }
    auto processing = std::allocate_shared<TrackProcessingData>(RecyclingAllocator<TrackProcessingData>());
    processing->input = std::move(future);
    processing->owner = this;
    // Copied per frame: a queued frame keeps the flag it was started with, even if
    // setTrackingPostCapture is called before it runs.
    processing->postCapture = trackingPostCapture_;
    processing->previousTime = previousTime;
    // The previous frame's completion is dropped, not waited for.
    trackingDone_ = processing->done.get_future();
    // The completion future is obtained above because postFrame takes the block away. Without a
    // pool, runFrame fulfils the promise before returning, so a later wait ends at once.
    if (!trackingPool_) {
        runFrame(*manager_, *processing);
        return;
    }
    try {
        // Tracking failures do not arrive here, as trackFrame stores them. What can be thrown is a
        // failure to post, such as std::bad_weak_ptr.
        postFrame(std::move(processing), getEffectiveRunMode() != Asynchronous);
    } catch (...) {
        // Not handed over: nobody waits for it.
        trackingDone_ = {};
        throw;
    }
}

void ManagerController::runFrame(TrackingManager& manager, TrackProcessingData& processing) {
    trackFrame(manager, processing.input, processing.postCapture, processing.previousTime);
    processing.input = {};
    // Must come last: trackFrame has by then stored a result or an exception and lets none escape,
    // so whoever wakes finds the outcome in place.
    processing.done.set_value();
}

void ManagerController::postFrame(std::shared_ptr<TrackProcessingData> processing, bool wait) {
    // As runOnTrackingThread's tasks: no strong reference, the destructor drains the queue
    // first. The controller is reached through the frame's block, so the task is two
    // pointers and stays inline in the pool's task, as a wrapped call would not.
    // Taken strong first: a controller no shared reference owns throws
    // std::bad_weak_ptr here, before anything is posted.
    std::weak_ptr<ManagerController> self = shared_from_this();
    auto task = [weakSelf = std::move(self), processing = std::move(processing)] {
        ManagerController& self = *processing->owner;
        // Frames still queued when the last shared reference goes are skipped. Their promise is
        // destroyed unfulfilled, which still makes the future ready.
        if (weakSelf.expired() || !self.manager_)
            return;
        OpenGL::OpenGLContextScope scope(self.trackingGLContext_.get());
        self.runFrame(*self.manager_, *processing);
    };
    // A further capture can break this limit; values a frame needs belong in TrackProcessingData.
    static_assert(sizeof(task) <= Threading::Task::INLINE_SIZE, "a frame's task is kept inline");
    runOnPool(*trackingPool_, std::move(task), wait);
}

void ManagerController::trackFrame(TrackingManager& manager, TrackingInputFuture& future, bool postCapture,
                                   Timestamp previousTime) {
    // Taking the input is inside the try as well, so a deferred input that fails to be made is
    // reported like a tracking failure.
    try {
        TrackingInput input = takeInput(future);
        if (postCapture) {
            // Time running backwards marks a new replay: after a frame at 9.5 s, one at 0 s is a
            // start, while a second frame at 9.5 s is not. No valid previous time counts as a
            // start too.
            manager.setIsStartOfReplayInPostCapture(!previousTime.valid ||
                                                    previousTime.seconds > input.timestamp.seconds);
        }
        // Fresh data for each frame, because readers may still hold the previous frame's.
        auto data = std::make_shared<TrackingData>();
        data->imageTrackingData.stereoTexture = input.stereoTexture;
        data->imageTrackingData.cameraTexture = input.texture ? wrapCameraTexture(input.texture) : nullptr;
        if (input.imageProcessingConfig && !input.imageProcessingConfig->imageCameras.empty() &&
            input.imageProcessingConfig->imageCameras.front()) {
            data->cameraInfo = ImageProcessingConfig::getSelectedCamera(*input.imageProcessingConfig);
            // Set before track so the trackers see this frame's camera. Without a usable first
            // camera in the configuration, the manager keeps the one it had.
            manager.setCameraInfo(data->cameraInfo);
        }
        manager.track(input.image.get(), input.texture, data, input.timestamp, input.imageProcessingConfig);
        std::lock_guard lock(resultsMutex_);
        // With currentSlot_ 0 this fills slot 1, and the other way round, so the front result
        // stays readable. A finished result not yet promoted is overwritten. The lock is taken
        // only after tracking, so readers do not wait for the trackers.
        slots_[(currentSlot_ + 1) % 2] = {std::move(data), std::move(input.texture), input.timestamp};
        resultReady_ = true;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        BV_LOG_ERROR("[Core][Diagnostics] Caught exception during tracking %s\n",
                     ExceptionUtils::getExceptionMessage(error).c_str());
        std::lock_guard lock(resultsMutex_);
        // Only the latest failure is kept. The slots are untouched, so the previous result is
        // still there after the rethrow.
        pendingException_ = std::move(error);
    }
}

std::shared_ptr<TextureWithTransform> ManagerController::wrapCameraTexture(std::shared_ptr<TextureBase> texture) {
    std::lock_guard lock(wrappersMutex_);
    for (const std::shared_ptr<TextureWithTransform>& wrapper : cameraWrappers_)
        // Only this controller makes them; a holder may have changed one since.
        if (wrapper && wrapper->texture && wrapper->texture->getEngineTexture() == texture &&
            TextureWithTransform::isIdentity(wrapper->transform))
            return wrapper;
    std::shared_ptr<TextureWithTransform>& replaced = cameraWrappers_[nextCameraWrapper_];
    // Replaces the two entries in turn: textures A and B fill entries 0 and 1 and are then found
    // by the loop, while a third, C, replaces A's.
    nextCameraWrapper_ = (nextCameraWrapper_ + 1) % std::size(cameraWrappers_);
    replaced = std::make_shared<TextureWithTransform>(std::move(texture));
    return replaced;
}

void ManagerController::rethrowPendingException() {
    // Cleared before the throw, so the next read carries on with the front slot.
    if (pendingException_)
        std::rethrow_exception(std::exchange(pendingException_, nullptr));
}

void ManagerController::promoteReadyResult() {
    std::lock_guard lock(resultsMutex_);
    if (!resultReady_)
        return;
    // With currentSlot_ 0 and a result in slot 1, slot 0 is emptied and slot 1 becomes the front,
    // leaving slot 0 for the next frame. Data already handed out lives on through its shared_ptr.
    front() = {};
    currentSlot_ = (currentSlot_ + 1) % 2;
    resultReady_ = false;
}

void ManagerController::waitForTrackingData() {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    if (!trackingDone_.valid())
        return;
    // wait() rather than get(): for a skipped frame get() would throw a broken promise.
    trackingDone_.wait();
    trackingDone_ = {};
    // Locks resultsMutex_ itself, so waitForTrackingData must not be called with that mutex held.
    promoteReadyResult();
}

std::shared_ptr<TrackingData> ManagerController::getTrackingDataPtr() {
    std::shared_ptr<TrackingData> data;
    {
        std::lock_guard lock(resultsMutex_);
        rethrowPendingException();
        data = front().data;
    }
    // Asynchronously, existing data is returned without waiting, even if a newer frame is in
    // progress. The first frame finds an empty front slot and so is waited for below.
    if (data && getEffectiveRunMode() != Synchronous)
        return data;
    waitForTrackingData();
    std::lock_guard lock(resultsMutex_);
    rethrowPendingException();
    if (!front().data)
        throw Exception(NOT_AVAILABLE);
    return front().data;
}

std::shared_ptr<TextureBase> ManagerController::takeTextureForProcessing() {
    std::shared_ptr<TextureBase> texture;
    {
        std::lock_guard lock(resultsMutex_);
        rethrowPendingException();
        // When synchronous, or while a completion is pending, the texture leaves the slot and a
        // second call throws. Otherwise it stays and can be taken again. Nothing is promoted here,
        // so a synchronous caller reads the tracking data first to get the new frame's texture.
        if (getEffectiveRunMode() == Synchronous || trackingDone_.valid())
            texture = std::move(front().texture);
        else
            texture = front().texture;
    }
    if (!texture)
        throw Exception(NOT_AVAILABLE);
    return texture;
}

std::shared_ptr<TrackingData> ManagerController::getPredictedTrackingData(const Timestamp& time,
                                                                          TrackingParameters&& parameters,
                                                                          TrackingRequirements requirements) {
    // Picks up a finished frame but does not wait for one still being tracked.
    promoteReadyResult();
    std::shared_ptr<TrackingData> current;
    {
        std::lock_guard lock(resultsMutex_);
        rethrowPendingException();
        current = front().data;
    }
    // For a result at 10.00 s, asking for 10.00 returns that shared object itself, while asking
    // for 10.02 makes new data stamped 10.02.
    if (current && current->timestamp.seconds >= time.seconds)
        return current;
    auto predicted = std::make_shared<TrackingData>();
    if (current)
        predicted->selectiveClone(current.get(), requirements, true, false);
    // Set before the sync update, which brings the data forward to this timestamp. Without a
    // manager, the copy is returned with only its time changed.
    predicted->timestamp = time;
    if (manager_)
        manager_->updateTrackingDataSync(predicted.get(), current.get(), std::move(parameters), requirements);
    return predicted;
}

void ManagerController::clearCachedTrackingData() {
    {
        std::lock_guard lock(wrappersMutex_);
        for (std::shared_ptr<TextureWithTransform>& wrapper : cameraWrappers_)
            wrapper.reset();
    }
    // The wrappers' lock is already released, so the two mutexes are never held together here and
    // need no order.
    std::lock_guard lock(resultsMutex_);
    slots_[0] = {};
    slots_[1] = {};
    currentSlot_ = 0;
    resultReady_ = false;
    pendingException_ = nullptr;
}

bool ManagerController::currentResultHasTimestamp(const Timestamp& timestamp) {
    std::lock_guard lock(resultsMutex_);
    rethrowPendingException();
    // Looks at the front result only, without promoting a finished one, and compares the seconds
    // exactly.
    return front().data && front().timestamp.valid == timestamp.valid && front().timestamp.seconds == timestamp.seconds;
}

const ColorSpaceSet* ManagerController::getSupportedColorspaces() const {
    const ColorSpaceSet* spaces = nullptr;
    // Must wait, because the lambda writes to a local variable by reference. Without a manager it
    // does not run and null is returned.
    runWithTrackingManager([&](TrackingManager* manager) { spaces = manager->getSupportedColorspaces(); }, true, true);
    return spaces;
}

std::uint32_t ManagerController::getSupportedResolutionArea() const {
    std::uint32_t area = 0;
    // Waits for the same reason; the area stays 0 when there is no manager.
    runWithTrackingManager([&](TrackingManager* manager) { area = manager->getSupportedResolutionArea(); }, true, true);
    return area;
}

}  // namespace BV::Tracking
