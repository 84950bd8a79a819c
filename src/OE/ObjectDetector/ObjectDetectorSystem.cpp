/*
 * Runs hand detection and tracking frame by frame. SetFrameData stores a frame, and Update then
 * collects a finished detection, starts a new one when the period has passed, runs the tracker and
 * leaves the results for the getters. Until registration has succeeded, Update returns at once.
 * Detection may run on a single worker thread, its outcome reaching a later Update through
 * pendingDetection. The state is 0 before registration, 2 when nothing is followed, and 1 when
 * tracks exist or tracking is disabled.
 */
#include "src/OE/ObjectDetector/ObjectDetectorSystem.h"

#include <atomic>
#include <mutex>
#include <opencv2/core.hpp>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Debug/TestLogger/TestLogger.h"
#include "src/OE/Debug/ThreadPool.h"
#include "src/OE/ObjectDetector/HandBoxTracker.h"
#include "src/OE/ObjectDetector/HandDetector.h"
#include "src/OE/ObjectDetector/HandSystemRotations.h"
#include "src/OE/ObjectDetector/internal/HandClock.h"

namespace OE::ObjectDetector {

namespace {
constexpr const char* RETIRED_DETECTOR = "QuorDnn object detector is deprecated";
constexpr int HAND_DETECTOR = 1;
constexpr int RETIRED_DETECTOR_TYPE = 0;
// Back-dates the last detection so that the first Update detects at once for any period up to a
// minute.
constexpr auto FIRST_RUN_LEAD = std::chrono::seconds(60);

std::chrono::steady_clock::time_point steadyNow() { return std::chrono::steady_clock::now(); }

float secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1e9f;
}
}  // namespace

// Worker tasks hold weak pointers to this object, so a queued task does not keep a discarded
// system alive; it finds nothing to lock and returns false.
class System::Impl : public std::enable_shared_from_this<System::Impl> {
public:
    // The converter stays null without a cache path. A type other than the two known ones
    // constructs without a detector, and registration then returns false.
    explicit Impl(const Params& p)
        : params(p), configFileName(p.detectorType == HAND_DETECTOR ? "hand_data.json" : "info.json") {
        workerPool = std::make_unique<PlatformSpecific::iOS::ThreadPool>(1);
        if (!params.cachePath.empty())
            modelConverter = std::make_shared<Utility::ZavaVidModelConverter>(params.cachePath, true);
        if (params.detectorType == HAND_DETECTOR)
            detector = std::make_unique<HandDetector>(modelConverter);
        else if (params.detectorType == RETIRED_DETECTOR_TYPE)
            throw std::runtime_error(RETIRED_DETECTOR);
        lastDetectionTime = clock() - FIRST_RUN_LEAD;
        setRotation(defaultImuToCameraRotation(false));
    }

    // A task that locked its weak pointer can hold the last reference, so this may run on the
    // worker thread itself, which could not join itself.
    ~Impl() {
        // Never wait for the worker: the pool is retired (drained) on a thread of its own.
        PlatformSpecific::iOS::ThreadPool::retire(std::move(workerPool));
    }

    std::future<bool> RegisterModel(const std::shared_ptr<FileFactory>& files, bool registerFlag, bool runOnWorker) {
        TestLogger::ScopedTimer timer("RegisterModel", logger);
        std::shared_ptr<Impl> self = shared_from_this();
        // Kept for Update, which builds the tracker from it if there is none yet.
        fileFactory = files;
        auto task = [weak = std::weak_ptr<Impl>(self), files, registerFlag]() -> bool {
            const std::shared_ptr<Impl> impl = weak.lock();
            return impl ? impl->registerNow(files, registerFlag) : false;
        };
        if (runOnWorker)
            return workerPool->enqueue([task](int) { return task(); });
        // The packaged task makes the direct call behave like the queued one: an exception ends up
        // in the future and is rethrown by get(), not by this call.
        std::packaged_task<bool()> now(task);
        std::future<bool> result = now.get_future();
        now();
        return result;
    }

    void Update() {
        // Serialises Update calls only. SetFrameData and the getters do not take this lock, so
        // they must not run at the same time as Update.
        std::lock_guard guard(updateMutex);
        if (!registered.load())
            return;
        // The results belong to one Update: a detection is listed only in the call that collected
        // it.
        trackedObjects.clear();
        detectedObjects.clear();
        int start = state;
        if (!params.enableTracking) {
            state = 2;
            start = 2;
        }
        // Tracks from the previous frame are followed by default; a successful detection in this
        // call overrides that below.
        bool runTracker = start == 1;
        if (start != 0 && !tracker) {
            if (params.detectorType != HAND_DETECTOR)
                throw std::runtime_error(RETIRED_DETECTOR);
            tracker = makeTracker(fileFactory);
        }

        // A zero wait polls without blocking. valid() comes first because waiting on an empty
        // future is undefined.
        if (pendingDetection.valid() &&
            pendingDetection.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            // Moved out before get(), so that a rethrown worker exception leaves no stale future
            // behind and a new detection can be started in this same call.
            std::future<bool> finished = std::move(pendingDetection);
            if (finished.get()) {
                // The detector's results are read only here, after its run has finished and before
                // another is queued, so the worker is not writing them.
                detectedObjects = detector->GetDetections();
                runTracker = !detectedObjects.empty();
            }
            // Also runs when the detection returned false; the tracker then receives an empty
            // list.
            mergeDetections();
        }

        // In seconds: a run period of 0.5 with a multiplier of 2 detects at most once a second.
        const float period = params.detectorRunPeriod * detectorRunPeriodMult;
        // An elapsed time equal to the period already counts as due. At most one detection is in
        // flight, so a slow one delays the next instead of piling up.
        if (!(secondsBetween(lastDetectionTime.load(), clock()) < period) && !pendingDetection.valid() && detector &&
            !currentFrame.empty()) {
            // A deep copy, because currentFrame shares its pixels with the caller's Mat, which may
            // be reused while the worker still reads.
            auto frameCopy = std::make_shared<cv::Mat>(currentFrame.clone());
            auto cameraCopy = std::make_shared<Camera>(camera);
            auto task = [weak = weak_from_this(), frameCopy, cameraCopy, index = frameIndex]() -> bool {
                const std::shared_ptr<Impl> impl = weak.lock();
                return impl ? impl->detectNow(*cameraCopy, frameCopy, index) : false;
            };
            if (params.asyncDetection) {
                // lastDetectionTime is left to detectNow, so the period counts from the actual
                // start on the worker, not from queueing.
                pendingDetection = workerPool->enqueue([task](int) { return task(); });
            } else {
                lastDetectionTime = clock();
                if (task()) {
                    detectedObjects = detector->GetDetections();
                    // The run saw the frame being tracked, which the tracker has not
                    // followed yet: its tracks meet the detections where they were last
                    // followed, the frame before (else none would match).
                    if (tracker)
                        tracker->TrackDetectedBoxes(
                            currentFrame, detectionFrame, detectedObjects,
                            lastTrackedFrameIndex ? lastTrackedFrameIndex : detectionFrameIndex);
                    runTracker = !detectedObjects.empty();
                }
            }
        }

        if (params.enableTracking) {
            TestLogger::ScopedTimer timer("track", logger);
            if (runTracker && tracker) {
                tracker->TrackFrame(currentFrame, frameIndex);
                lastTrackedFrameIndex = frameIndex;
                trackedObjects = tracker->GetTrackedObjects();
            }
            // With no tracks left the next Update skips the tracker unless a detection finds
            // something.
            state = trackedObjects.empty() ? 2 : 1;
        } else {
            state = 1;
        }
        writeStatistics();
    }

    // Both directions are set together so that they stay inverse to each other.
    void setRotation(const Eigen::Quaternion<float>& rotation) {
        imuToCameraRotation = rotation;
        cameraToImuRotation = inverseRotation(rotation);
    }

    // Atomic because detectNow writes it on the worker while Update reads it.
    std::atomic<std::chrono::steady_clock::time_point> lastDetectionTime{};
    Params params;
    Camera camera;
    int state = 0;
    std::mutex updateMutex;
    std::unique_ptr<ObjectDetector> detector;
    std::unique_ptr<ObjectTracker> tracker;
    std::unique_ptr<PlatformSpecific::iOS::ThreadPool> workerPool;
    std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter;
    std::vector<ObjectDetector::ObjectInfo> detectedObjects;
    std::vector<ObjectDetector::ObjectInfo> trackedObjects;
    // Guards detectionFrame and detectionFrameIndex, which detectNow hands over from the worker.
    std::mutex detectionMutex;
    Eigen::Quaternion<float> imuToCameraRotation;
    Eigen::Quaternion<float> cameraToImuRotation;
    std::uint64_t frameIndex = 0;
    std::shared_ptr<TestLogger> logger;
    std::future<bool> pendingDetection;
    std::uint64_t detectionFrameIndex = 0;
    cv::Mat detectionFrame;
    cv::Mat currentFrame;
    std::shared_ptr<JsonFileReader> config;
    float detectorRunPeriodMult = 1.0f;
    std::string configFileName;
    std::shared_ptr<FileFactory> fileFactory;
    HandClock clock = steadyNow;
    std::atomic<bool> registered{false};
    // The last frame the tracker followed; 0: none yet.
    std::uint64_t lastTrackedFrameIndex = 0;

private:
    // Needs `config`, so registerNow must have read it first. The tracker gets the system's clock
    // so both measure time alike.
    std::unique_ptr<HandBoxTracker> makeTracker(const std::shared_ptr<FileFactory>& files) {
        auto made = std::make_unique<HandBoxTracker>(detector->GetSupportedLabels(), files, *config, modelConverter,
                                                     params.targetDeviceClass);
        HandClockAccess::use(*made, clock);
        return made;
    }

    // The order matters: the configuration is read first, then given to the detector, then the
    // networks are loaded. Apart from a missing detector, failures are thrown and reach the caller
    // through the future.
    bool registerNow(const std::shared_ptr<FileFactory>& files, bool registerFlag) {
        if (!detector) {
            OE_LOG(LogLevel::ERROR, "Trying to registermodel without detector");
            return false;
        }
        std::unique_ptr<File> file = files ? files->CreateFile(configFileName) : nullptr;
        if (!file)
            throw std::runtime_error("Could not open JSON file");
        config = std::make_shared<JsonFileReader>(*file);
        detectorRunPeriodMult = jsonReaderGetFloat(*config, "detector_run_period_mult", 1.0f);
        if (auto* hands = dynamic_cast<HandDetector*>(detector.get()); hands && params.detectorType == HAND_DETECTOR)
            hands->SetupConfig(config);
        if (!detector->RegisterModel(files, registerFlag)) {
            OE_LOG(LogLevel::ERROR, "Could not register model with detector\n");
            throw std::runtime_error("Exception : Could not register model");
        }
        // The tracker's network is loaded here too: a missing one fails the
        // registration instead of every Update.
        if (!tracker)
            tracker = makeTracker(files);
        state = 2;
        // Set last: an Update that sees true also sees the finished configuration, tracker and
        // state.
        registered = true;
        return true;
    }

    bool detectNow(const Camera& cameraCopy, const std::shared_ptr<cv::Mat>& frameCopy, std::uint64_t index) {
        TestLogger::ScopedTimer timer("detect", logger);
        lastDetectionTime = clock();
        // Runs outside the lock, which covers only the hand-over of the frame and its index.
        const bool found = detector->Detect(cameraCopy, *frameCopy);
        std::lock_guard guard(detectionMutex);
        detectionFrameIndex = index;
        detectionFrame = *frameCopy;
        return found;
    }

    void mergeDetections() {
        std::lock_guard guard(detectionMutex);
        // The detection may be several frames old: started on frame 10 and collected on 13, it is
        // passed with index 10 and both images, so the tracker can relate the old boxes to the
        // present frame.
        if (tracker && !detectionFrame.empty() && !currentFrame.empty())
            tracker->TrackDetectedBoxes(currentFrame, detectionFrame, detectedObjects, detectionFrameIndex);
    }

    void writeStatistics() {
        if (!logger)
            return;
        // Boxes are logged as x,y,width,height under "object0", "object1" and so on.
        logger->SetCurrentFrameStat("index", static_cast<unsigned long long>(frameIndex));
        logger->SetCurrentFrameStat("state", state);
        logger->SetCurrentFrameStat("numDetections", static_cast<int>(detectedObjects.size()));
        for (std::size_t i = 0; i < detectedObjects.size(); ++i) {
            const cv::Rect_<float>& box = detectedObjects[i].box;
            std::ostringstream text;
            text << box.x << "," << box.y << "," << box.width << "," << box.height;
            logger->SetCurrentFrameStat("object" + std::to_string(i), text.str());
        }
    }
};

// Must be a shared_ptr, because RegisterModel calls shared_from_this.
System::System(const Params& params) : impl_(std::make_shared<Impl>(params)) {}

void HandClockAccess::use(System& system, HandClock clock) {
    System::Impl& impl = *system.impl_;
    impl.clock = std::move(clock);
    // Back-dated again, since a time taken from the previous clock need not be comparable with the
    // new one. A tracker made later receives the clock in makeTracker.
    impl.lastDetectionTime = impl.clock() - FIRST_RUN_LEAD;
    if (auto* tracker = dynamic_cast<HandBoxTracker*>(impl.tracker.get()))
        use(*tracker, impl.clock);
}

System::~System() = default;

std::future<bool> System::RegisterModel(const std::shared_ptr<FileFactory>& fileFactory, bool registerFlag,
                                        bool runOnWorker) {
    return impl_->RegisterModel(fileFactory, registerFlag, runOnWorker);
}

void System::SetDefaultImuToCameraRotation(bool portrait) { impl_->setRotation(defaultImuToCameraRotation(portrait)); }

void System::SetImuToCameraRotation(const Eigen::Quaternion<float>& rotation) { impl_->setRotation(rotation); }

void System::SetFrameData(const Camera& camera, const cv::Mat& frame) {
    impl_->camera = camera;
    // Shares the caller's pixels without copying, so they must stay unchanged until Update has
    // used them.
    impl_->currentFrame = frame;
    // The first frame gets index 1, which leaves 0 free to mean that no frame has been tracked
    // yet.
    ++impl_->frameIndex;
}

void System::Update() { impl_->Update(); }

int System::GetState() const { return impl_->state; }

const Camera& System::GetCamera() const { return impl_->camera; }

void System::EnableLogging(std::shared_ptr<TestLogger> logger) { impl_->logger = std::move(logger); }

std::vector<ObjectDetector::ObjectInfo> System::GetDetectedObjects() const { return impl_->detectedObjects; }

std::vector<ObjectDetector::ObjectInfo> System::GetTrackedObjects() const { return impl_->trackedObjects; }

}  // namespace OE::ObjectDetector
