/*
 * Joins two threads: the detector's worker turns a finished scan into a pattern image and a pose,
 * and the tracking thread feeds these to the marker tracker. They meet in one slot guarded by
 * slotMutex, with the atomic newDataAvailable telling that a scan has ended. Each call of track()
 * first takes a waiting result, then follows the code in the current frame, then starts a scan if
 * one is wanted and due, and last publishes the data. The scan schedule lives in the slot too,
 * because both threads move it.
 */
#include "Src/Tracking/Quorcode/QuorcodeTracker.h"

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/NaturalFeature/NaturalFeatureTracker.h"
#include "Src/Tracking/Quorcode/QuorcodeDetector.h"
#include "Src/Tracking/Quorcode/QuorcodeGeometry.h"
#include "Src/Tracking/Quorcode/QuorcodeRasterizer.h"
#include "Src/Tracking/TrackingData.h"
#include "quorscan/Exception.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace BV {

namespace {

using Clock = std::chrono::steady_clock;
using Geometry = cv::Matx44d;

// The grace period becomes the marker tracker's keep-alive time; the same value also decides in
// track() how long a fresh hand-over counts as tracked.
NaturalFeatureTracker::Parameters markerTrackerParameters(float gracePeriod) {
    NaturalFeatureTracker::Parameters parameters;
    parameters.systemOptionC = true;
    parameters.keepAliveSeconds = gracePeriod;
    parameters.systemOptionA = true;
    parameters.asyncDetection = false;
    parameters.detectionParameter = 50;
    parameters.systemOptionB = true;
    return parameters;
}

cv::Size sizeOf(const ImageBase& image) { return {image.width, image.height}; }

}  // namespace

class QuorcodeTrackerImpl {
public:
    // The result slot and the schedule, shared with the scan callback.
    struct Slot {
        QuorcodeTrackingDataInternal pendingData;
        std::shared_ptr<ImageObjC> detectedImage;
        cv::Size frameSize;
        Geometry pose = Geometry::eye();
        // Tells whether the last judged scan gave a usable code. A hand-over leaves it set;
        // lowering newDataAvailable is what keeps one result from being taken twice.
        bool pendingValid = false;
        std::shared_ptr<ImageObjC> patternImage;
        bool patternMirrored = false;
        QuorcodeScanSchedule schedule;
    };

    QuorcodeTrackerImpl(const TrackingParameters& parameters, std::shared_ptr<QuorcodeDetector> detector)
        : detector(std::move(detector)),
          naturalFeatureTracker(std::make_unique<NaturalFeatureTracker>(
              markerTrackerParameters(parameters.quorcodeParameters.trackingGracePeriod))),
          trackingGracePeriod(parameters.quorcodeParameters.trackingGracePeriod) {
        trackingParameters.quorcodeParameters = parameters.quorcodeParameters;
    }

    // The scanner's part back to a scan that found nothing; the tracker's fields stay.
    void clearQuorcodeTrackingData() {
        currentData.found = false;
        currentData.version = 0;
        currentData.auxiliaryValue = 0;
        currentData.auxiliaryText.clear();
        currentData.data.clear();
        currentData.corners.clear();
    }

    // Code to camera coordinates from the corners; none when they give no pose in front
    // of the camera.
    static std::optional<Geometry> calculatePoseToSet(const std::vector<cv::Point2f>& corners, cv::Size size,
                                                      const CameraInfo& camera) {
        return QuorcodeGeometry::codePose(corners, size.width, size.height, camera.horizontalFieldOfView());
    }

    // Size 0 picks the rasterizer's default size. A null image from the rasterizer is passed on as
    // null.
    std::shared_ptr<ImageObjC> getPatternImage(const QuorcodeTrackingDataInternal& data, bool mirrored) const {
        std::unique_ptr<ImageObjC> image = rasterizer.rasterizeQuorcode(data.codeType, data.version, data.data, 0);
        if (image && mirrored) {
            // The matrix only wraps the image's memory, with its stride, so the flip changes the
            // image itself: a row A B C becomes C B A.
            cv::Mat pixels(image->height, image->width, CV_8UC4, image->data, image->bytesPerRow);
            cv::flip(pixels, pixels, 1);
        }
        return std::shared_ptr<ImageObjC>(std::move(image));
    }

    // On the detector's worker.
    void reinitializeWithDetectedData(QuorcodeTrackingDataInternal&& result, std::shared_ptr<ImageObjC> frame,
                                      cv::Size size, const CameraInfo& camera, bool mirrored) {
        if (!frame)
            throw Exception("N\\A");
        // The lock is held to the end, so the tracking thread sees pattern, pose, corners and
        // frame of one scan together, never a mix of two.
        std::lock_guard<std::mutex> lock(slotMutex);
        // Corners that give no pose in front of the camera are no code to track.
        const std::optional<Geometry> pose = result.found && result.corners.size() == 4
                                                 ? calculatePoseToSet(result.corners, size, camera)
                                                 : std::nullopt;
        // A miss also withdraws an accepted result that was not yet taken, and moves the schedule
        // on: with the default steps the fourth miss in a row from the start raises the interval
        // from 0 to 100 ms.
        if (!pose) {
            slot.pendingValid = false;
            newDataAvailable.exchange(true);
            slot.schedule.forward();
            return;
        }
        // Drawing the pattern is the costly part, so it is skipped while the scans keep giving the
        // bytes of the last accepted code. This is why pendingData stays in the slot after a
        // hand-over.
        if (!(slot.pendingData.found && slot.pendingData.data == result.data && slot.patternImage)) {
            std::shared_ptr<ImageObjC> pattern;
            try {
                pattern = getPatternImage(result, mirrored);
            } catch (const quorscan::IllegalArgumentException& error) {
                BV_LOG_WARNING(QuorcodeTrackerConstants::INVALID_ARGUMENT, error.what());
                // Leaving here changes nothing in the slot: the schedule keeps its position and an
                // earlier result stays as it was.
                return;
            }
            if (!pattern)
                return;  // logged by the rasterizer; the code is skipped
            slot.patternImage = std::move(pattern);
            slot.patternMirrored = mirrored;
        }
        // An accepted scan undoes four misses, which is one whole step of the default schedule, so
        // scans become more frequent again by degrees and not at once.
        slot.schedule.back(4);
        slot.pose = *pose;
        slot.frameSize = size;
        slot.pendingData = std::move(result);
        slot.pendingValid = true;
        slot.detectedImage = std::move(frame);
        newDataAvailable.exchange(true);
    }

    // On the tracking thread: takes an accepted result and prepares the hand-over.
    bool initializeIfDataAvailable(cv::Size size, TrackingData& data,
                                   NaturalFeatureTrackerExternalDetectorData& external,
                                   std::shared_ptr<ImageObjC>& image) {
        // Checked before locking, so that frames without a new scan do not wait for the worker.
        if (!newDataAvailable.load())
            return false;
        std::lock_guard<std::mutex> lock(slotMutex);
        // Misses raise the flag as well, so the flag alone does not mean that there is a code to
        // take.
        if (!slot.pendingValid)
            return false;
        // A restart request holds until a result is taken; up to then it keeps track() asking for
        // scans.
        restartRequested = false;
        newDataAvailable.exchange(false);
        // The scanned frame's corners in this frame, should its size differ.
        std::vector<cv::Point2f> corners =
            QuorcodeGeometry::rescaledCorners(slot.pendingData.corners, slot.frameSize, size);
        // The stored pose belongs to the scanned frame's size. For another size it is solved again
        // from the rescaled corners, and a result without a pose is dropped.
        if (size != slot.frameSize) {
            const std::optional<Geometry> pose = calculatePoseToSet(corners, size, data.cameraInfo);
            if (!pose) {
                slot.pendingValid = false;
                return false;
            }
            slot.pose = *pose;
        }
        // This is a copy, since the slot's data is compared with the next scan. The slot keeps
        // corners in frame pixels; only the published copy has them in the displayed picture.
        currentData = slot.pendingData;
        currentData.corners =
            QuorcodeGeometry::displayedCorners(corners, size.width, size.height, data.cameraInfo.inputTransform());
        // The bytes, then the mirroring: one pattern per (bytes, mirrored).
        std::string key(slot.pendingData.data.begin(), slot.pendingData.data.end());
        // The bytes 1 and 2, seen mirrored, give a key of three characters: 1, 2, 1. Unmirrored,
        // the last one is 0, so the two patterns get separate models.
        key.push_back(slot.patternMirrored ? '\1' : '\0');
        auto model = registeredModels.find(key);
        // A pattern is registered at its first hand-over and found by its key later. patternImage
        // is set whenever pendingValid is, so it can be dereferenced here.
        if (model == registeredModels.end()) {
            const std::string id = naturalFeatureTracker->registerPlanarModel(*slot.patternImage, true);
            model = registeredModels.emplace(key, id).first;
            trackingParameters.naturalFeatureParameters.models[id].modelHeight =
                trackingParameters.quorcodeParameters.markerSize;
        }
        external.modelName = model->second;
        // Row by row: pose(0, 3), the x translation, goes to index 3 and pose(1, 0) to index 4.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                external.pose[static_cast<std::size_t>(r * 4 + c)] = slot.pose(r, c);
        image = std::move(slot.detectedImage);
        slot.detectedImage.reset();
        return true;
    }

    // nftStarted is set by the first hand-over and not cleared again, so after that the marker
    // tracker's own state decides.
    bool tracking() const { return nftStarted && naturalFeatureTracker->isTracking(); }

    std::shared_ptr<QuorcodeDetector> detector;
    std::unique_ptr<NaturalFeatureTracker> naturalFeatureTracker;
    float trackingGracePeriod;
    Tracking::Quorcode::QuorcodeRasterizer rasterizer;  // used by the one running scan callback only

    mutable std::mutex slotMutex;
    Slot slot;
    std::atomic<bool> newDataAvailable{false};

    // Tracking thread only.
    std::int32_t lastCameraType = -1;
    std::map<std::string, std::string> registeredModels;  // model ids by pattern key
    Clock::time_point trackingStartTime{};
    QuorcodeTrackingDataInternal currentData;
    TrackingParameters trackingParameters;
    bool nftStarted = false;
    std::atomic<bool> restartRequested{false};
    Clock::time_point lastScanTime{};
};

QuorcodeTracker::QuorcodeTracker(const TrackingParameters& parameters)
    : QuorcodeTracker(parameters, std::make_shared<QuorcodeDetector>()) {}

QuorcodeTracker::QuorcodeTracker(const TrackingParameters& parameters, std::shared_ptr<QuorcodeDetector> detector)
    : impl_(std::make_unique<QuorcodeTrackerImpl>(parameters, std::move(detector))) {}

QuorcodeTracker::~QuorcodeTracker() = default;

std::uint32_t QuorcodeTracker::getSupportedResolutionArea(const TrackingParameters& parameters) const {
    return NaturalFeatureTracker::getSupportedResolutionArea(parameters);
}

const Tracking::ColorSpaceSet& QuorcodeTracker::getSupportedColorspaces(const TrackingParameters&) const {
    static const Tracking::ColorSpaceSet SPACES{ColorSpace::RGBA, ColorSpace::RGBY};
    return SPACES;
}

void QuorcodeTracker::track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData* data,
                            const TrackingParameters& parameters) {
    if (image == nullptr || data == nullptr)
        return;
    QuorcodeTrackerImpl& impl = *impl_;
    QuorcodeTrackingData& published = data->quorcodeTrackingData;
    impl.trackingParameters.quorcodeParameters = parameters.quorcodeParameters;
    const CameraInfo& camera = data->cameraInfo;
    // A change of camera type forgets the registered ids, so the next hand-over registers its
    // pattern again after the marker tracker has received the new camera.
    if (impl.lastCameraType != static_cast<std::int32_t>(camera.type())) {
        impl.registeredModels.clear();
        impl.naturalFeatureTracker->setCameraInfo(camera);
        impl.lastCameraType = static_cast<std::int32_t>(camera.type());
    }

    NaturalFeatureTrackerExternalDetectorData external;
    std::shared_ptr<ImageObjC> detected;
    const bool handedOver = impl.initializeIfDataAvailable(sizeOf(*image), *data, external, detected);
    bool skipRest = false;
    if (handedOver) {
        // The grace period starts only when tracking begins; a rescan of a code already being
        // followed does not prolong it.
        if (!impl.tracking())
            impl.trackingStartTime = Clock::now();
        impl.nftStarted = true;
        // Without the scanned frame the pose has no picture to start from, so this call neither
        // tracks nor scans and goes straight to publishing.
        if (!detected) {
            skipRest = true;
        } else {
            // The marker tracker starts on the scanned frame, the one the pose was measured in.
            // The call below then follows the code into the current frame, which may be several
            // frames later.
            impl.naturalFeatureTracker->trackNaturalFeatures(*detected, *data, impl.trackingParameters, &published,
                                                             &external);
            detected.reset();
        }
    }
    if (!skipRest) {
        if (impl.tracking()) {
            impl.naturalFeatureTracker->trackNaturalFeatures(*image, *data, impl.trackingParameters, &published);
            std::lock_guard<std::mutex> lock(impl.slotMutex);
            impl.slot.schedule.back(1);
        }
        const bool wantScan = impl.restartRequested || !impl.nftStarted || !impl.naturalFeatureTracker->isTracking() ||
                              !impl.naturalFeatureTracker->isTrackingGood();
        ScanScheduleStep step;
        bool scheduled = true;
        {
            // The step is copied under the lock, as the worker may move the schedule at any time.
            // An empty schedule sets no interval, leaving only wantScan and the detector's
            // readiness to decide.
            std::lock_guard<std::mutex> lock(impl.slotMutex);
            if (!impl.slot.schedule.empty()) {
                step = impl.slot.schedule.step();
                // With a step of 500 ms and the last scan started 300 ms ago, no scan starts; the
                // time counts from the start of a scan, not its end.
                scheduled = Clock::now() - impl.lastScanTime > std::chrono::milliseconds(step.intervalMs);
            }
        }
        if (wantScan && impl.detector->readyToScan() && scheduled) {
            impl.lastScanTime = Clock::now();
            // The weak pointer keeps a running scan from prolonging the tracker's life; a result
            // that comes after its end is dropped. shared_from_this() needs the tracker to be
            // owned by a shared_ptr.
            std::weak_ptr<QuorcodeTracker> weak = shared_from_this();
            const Tracking::Quorcode::Parameters& code = parameters.quorcodeParameters;
            const bool mirrored = code.overrideMirroring ? code.mirrored : camera.type() == CameraType::Front;
            // Size, camera and mirroring are captured by value, because the result must be judged
            // with the values of the scanned frame, not of the frame current when the scan ends.
            impl.detector->scanFrame(image, mirrored, step.priority, impl.trackingParameters.quorcodeParameters,
                                     [weak, size = sizeOf(*image), camera, mirrored](
                                         QuorcodeTrackingDataInternal&& result, std::shared_ptr<ImageObjC> copy) {
                                         if (const std::shared_ptr<QuorcodeTracker> tracker = weak.lock())
                                             tracker->impl_->reinitializeWithDetectedData(
                                                 std::move(result), std::move(copy), size, camera, mirrored);
                                     });
        }
        // While the marker tracker follows the code, the last decoded data stays published even
        // though no new scan arrives.
        if (!handedOver && !impl.tracking())
            impl.clearQuorcodeTrackingData();
    }

    QuorcodeTrackingDataInternal& out = *published.internal;
    out = impl.currentData;
    bool reported = false;
    for (const NaturalFeatureTrackingDataInstance& instance : published.instances)
        reported = reported || instance.markerTracked;
    // With a grace period of 0.5 s, a code handed over 0.3 s ago counts as tracked without any
    // tracked instance; after 0.6 s one of the instances must report it.
    out.isTracked = reported || impl.trackingGracePeriod >
                                    std::chrono::duration<float>(Clock::now() - impl.trackingStartTime).count();
}

void QuorcodeTracker::restartTracking(const TrackingRequestInfo&) {
    impl_->restartRequested = true;
    // A scan already running is not stopped, and its result raises the flag again when it ends.
    impl_->newDataAvailable.exchange(false);
}

bool QuorcodeTracker::canTrack() const { return impl_->tracking(); }

std::pair<std::int32_t, std::int32_t> QuorcodeTracker::schedulePosition() const {
    std::lock_guard<std::mutex> lock(impl_->slotMutex);
    return {impl_->slot.schedule.index(), impl_->slot.schedule.counter()};
}

std::shared_ptr<const ImageBase> QuorcodeTracker::patternImage() const {
    std::lock_guard<std::mutex> lock(impl_->slotMutex);
    // The worker replaces the slot's image and does not redraw it in place, so the returned
    // picture stays unchanged after the lock is released.
    return impl_->slot.patternImage;
}

}  // namespace BV
