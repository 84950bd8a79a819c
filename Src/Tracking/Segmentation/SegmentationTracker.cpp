/*
 * Produces one mask image per label for each segmentation system the parameters name. Tracker
 * forwards a frame to TrackerImpl, which first drops systems no longer named, then gets or creates
 * each remaining one through SystemCache, converts the frame upright to that system's input size,
 * updates it and copies its masks into the frame's record. Systems load on a pool and may be
 * absent for some frames, which then carry no masks for them. Parameters, matrices and mask images
 * are kept per system key between frames. If enabled, a platform delegate receives the frame
 * afterwards.
 */
#include "Src/Tracking/Segmentation/SegmentationTracker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/Image/ImagePaths.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "Src/Tracking/Segmentation/SystemCache.h"
#include "Src/Tracking/Segmentation/internal/TrackerInspection.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Tracking::Segmentation {

namespace {
using SystemParameters = TrackerParams::SystemParameters;
using System = OE::Segmentation::System;
using SystemPtr = std::shared_ptr<System>;

// Built at program start.
const ColorSpaceSet SUPPORTED_COLORSPACES{BV::ColorSpace::RGBY};

// One such mask is enough: the answer is passed on for the system as a whole, in its creation and
// in its input size check.
bool anyGuidedFilter(const SystemParameters& params) {
    for (const auto& [label, mask] : params.maskParameters)
        if (mask.guidedFilterEnabled)
            return true;
    return false;
}

// The members whose change needs a new system; the others are read per update.
bool recreationMembersDiffer(const GlobalParams& a, const GlobalParams& b) {
    // Compared for exact equality, so even a tiny change of a threshold costs a new system.
    return a.unreadFloat1 != b.unreadFloat1 || a.runSystemAsync != b.runSystemAsync ||
           a.unreadString != b.unreadString || a.maskPercentageThreshold != b.maskPercentageThreshold ||
           a.guidedFilterImageScale != b.guidedFilterImageScale || a.opticalFlowEnabled != b.opticalFlowEnabled ||
           a.maskThresholdOFEnabled != b.maskThresholdOFEnabled || a.maskThresholdOF != b.maskThresholdOF ||
           a.temporalSmoothingOFEnabled != b.temporalSmoothingOFEnabled ||
           a.temporalSmoothingOF != b.temporalSmoothingOF || a.postprocessingOFEnabled != b.postprocessingOFEnabled;
}

bool profiling() { return ProfilingFilter::NativeCPU->isEnabled(); }

constexpr std::uint32_t SEGMENTATION_REQUIREMENT = TrackingRequirement::SEGMENTATION;
// Mask images kept per system and label for refilling: the records of a few frames
// in flight hold one each.
constexpr std::size_t KEPT_MASK_IMAGES = 8;

// The frame upright at `size` as the systems take it, in BGR and grey: through `convertor`,
// made anew (into `colorSpace`) when the frame's colour space is another than it was made for.
void uprightInputs(const ImageObjC& image, RectTransform transform, Size<int> size, int& colorSpace,
                   std::shared_ptr<ImageConvertorBase>& convertor, cv::Mat& bgr, cv::Mat& grey) {
    // This one flag picks the converter's target and both OpenCV codes below. They have to agree,
    // or red and blue would change places.
    const bool bgra = image.colorSpace == BV::ColorSpace::BGRA;
    // The converter is shared by all systems of a tracker, so it is made once per change of colour
    // space, not once per system. A failed creation is tried again on the next call.
    if (static_cast<int>(image.colorSpace) != colorSpace || !convertor) {
        colorSpace = static_cast<int>(image.colorSpace);
        convertor = ImageConvertorBase::createImageConvertorForColorspaces(
            image.colorSpace, bgra ? BV::ColorSpace::BGRA : BV::ColorSpace::RGBA);
        if (!convertor)
            throw Exception("[Segmentation] No converter from the frame's colour space to RGBA");
    }
    // Held in a local until both conversions below are done, since `view` is made from its raw
    // pointer.
    auto converted = convertor->convertImage(image, transform, ImageSize{size.width, size.height});
    const cv::Mat view = OpenCVUtils::OpenCVMatFromImage(converted.get(), false);
    cv::cvtColor(view, bgr, bgra ? cv::COLOR_BGRA2BGR : cv::COLOR_RGBA2BGR);
    cv::cvtColor(view, grey, bgra ? cv::COLOR_BGRA2GRAY : cv::COLOR_RGBA2GRAY);
}

// Its masks registered with the labels of `params` in their order, as a frame registers them.
void registerMasks(System& system, const SystemParameters& params) {
    // Two parallel lists: entry i of both describes the same mask.
    std::vector<std::string> labels;
    std::vector<System::MaskParams> masks;
    for (const auto& [label, mask] : params.maskParameters) {
        labels.push_back(label);
        masks.push_back(mask);
    }
    system.RegisterMaskLabelWithParams(labels, masks);
}

Size<int> inputSizeOf(const System& system) {
    // Width comes first here, whereas CheckIfInputSizeMatches is given the height first.
    const auto [width, height] = system.GetSystemInputSize();
    return {width, height};
}

// The average duration of the system's recent updates, in seconds.
double averageUpdateSeconds(const System& system) { return system.GetPerformanceMetrics().update.average(); }

// A mask image of its own pixels (a copy of `mask`), as the records hold them.
std::shared_ptr<ImageObjC> maskImageOf(const cv::Mat& mask) {
    std::unique_ptr<ImageBase> wrapped = OpenCVUtils::ImageFromOpenCVMat(mask, true, BV::ColorSpace::Undefined);
    if (!wrapped)
        return nullptr;
    // The wrapper yields only the base type, so its contents are moved into the base part of a new
    // ImageObjC, which the records can hold.
    auto image = std::make_shared<ImageObjC>();
    static_cast<ImageBase&>(*image) = std::move(*wrapped);
    return image;
}
}  // namespace

// The state of one tracker between frames. Its maps are changed without a lock, so calls must come
// one at a time; only the cache, which works with the pool, has a mutex of its own.
class TrackerImpl {
public:
    explicit TrackerImpl(std::shared_ptr<Threading::ThreadPool> pool) : systemCache(std::move(pool)) {
        bgrMats.max_load_factor(1.0f);
        grayMats.max_load_factor(1.0f);
        systemKeys.max_load_factor(1.0f);
    }

    // The texture is not read.
    void track(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture, const TrackingData* previous,
               TrackingData* data, const TrackingParameters& parameters);
    void trackPlatform(const ImageObjC* image, TrackingData* data, const TrackingParameters& parameters);
    void endTracking();

    SystemCache systemCache;
    // The parameters last requested for each key, as the caller gave them, to tell whether a
    // system still fits and whether its masks must be registered again.
    std::shared_ptr<std::unordered_map<std::string, SystemParameters>> lastSystemParameters;
    // Input matrices by system key, kept so that frames of an unchanged size reuse their memory.
    std::unordered_map<std::string, cv::Mat> bgrMats;
    std::unordered_map<std::string, cv::Mat> grayMats;
    // Keys for which a system was requested, including those still loading; track() goes through
    // them to find the ones the parameters have dropped.
    std::unordered_set<std::string> systemKeys;
    std::shared_ptr<AnalyticsManager> analyticsManager;
    // Weak, so the tracker does not keep the delegate alive; each use locks it and copes with its
    // absence.
    std::weak_ptr<PlatformTrackingDelegate> platformTrackingDelegate;
    int convertorColorspace = -1;
    std::shared_ptr<ImageConvertorBase> convertor;
    System::DeviceInfo deviceInfo;
    // The size of the upright frame, after any quarter turn.
    int imageWidth = 0;
    int imageHeight = 0;
    int platformTrackingStarted = 0;
    // The mask images handed out, by system key and label, with their pixels' type.
    struct KeptMask {
        std::shared_ptr<ImageObjC> image;
        // Kept beside the image because the images are made with an undefined colour space, which
        // does not tell the pixel type.
        int type = 0;
    };
    std::map<std::string, std::map<std::string, std::vector<KeptMask>>> keptMasks;

    void updateDeviceInfo(const TrackingData& data);
    void updateImageDimensions(const ImageObjC& image, const TrackingData& data);
    // The system's parameters are not read: its input size decides.
    void prepareMatsForSegmentation(const ImageObjC& image, const TrackingData& data, const std::string& key,
                                    const SystemParameters& params, const SystemPtr& system);
    SystemPtr getSystemPtr(const std::string& key, const SystemParameters& params, TrackingData& data, bool loadSync);
    bool needToRecreateSystem(const SystemParameters& requested, const SystemParameters& stored, const System& system,
                              bool guided) const;
    SystemPtr createSystem(const std::string& key, const SystemParameters& params, bool loadSync, bool guided);
    // The creation task, run on the pool: a system made with the default global parameters and
    // initialised from `fileName` of `folder` with the parameters' global ones. A model that
    // cannot be read leaves it unavailable.
    static SystemPtr createAndInitSystem(const std::string& key, const std::string& folder, const std::string& fileName,
                                         const SystemParameters& params);

private:
    // The system's mask of `label` as an image of its own: one the frame records
    // no longer hold is refilled in place when the mask keeps its size.
    std::shared_ptr<ImageObjC> maskImage(System& system, const std::string& key, const std::string& label);
    void setLandmarks(System& system, const TrackingData* previous) const;
};

// Decides whether a kept system can go on. A changed number of masks needs a new one, but the same
// number with other labels or settings does not: getSystemPtr registers those on the system in
// place. The frame size and the guided filter are judged by the system itself.
bool TrackerImpl::needToRecreateSystem(const SystemParameters& requested, const SystemParameters& stored,
                                       const System& system, bool guided) const {
    return recreationMembersDiffer(requested.globalParams, stored.globalParams) ||
           requested.configPath != stored.configPath ||
           requested.maskParameters.size() != stored.maskParameters.size() ||
           !system.CheckIfInputSizeMatches(imageHeight, imageWidth, guided);
}

// Static, so the task uses nothing of the tracker, whose members change from frame to frame while
// it runs.
SystemPtr TrackerImpl::createAndInitSystem(const std::string& /*key*/, const std::string& folder,
                                           const std::string& fileName, const SystemParameters& params) {
    auto system = std::make_shared<System>(System::GlobalParams{});
    system->Init(params.globalParams, std::make_shared<ResourceFileFactory>(folder), fileName);
    return system;
}

SystemPtr TrackerImpl::createSystem(const std::string& key, const SystemParameters& params, bool loadSync,
                                    bool guided) {
    // Splits the path at its file name: "models/hair/config.json" gives the file "config.json"
    // and, with 23 - 11 = 12 characters left, the folder "models/hair/", its final slash kept.
    const std::string fileName = getPathFileName(params.configPath);
    const std::string folder = params.configPath.substr(0, params.configPath.size() - fileName.size());
    // The size and filter values are filled into a copy, so the caller's parameters and the stored
    // ones remain as requested and compare equal on the next frame.
    SystemParameters copy = params;
    copy.globalParams.imageWidth = imageWidth;
    copy.globalParams.imageHeight = imageHeight;
    copy.globalParams.guidedFilterUsed = guided;
    copy.globalParams.inputSizeIndex = 3;
    const SystemCache::Body body = &TrackerImpl::createAndInitSystem;
    SystemPtr system = systemCache.loadSystem(key, loadSync, body, folder, fileName, copy);
    // Recorded even when the load has not finished and `system` is null, so that a key dropped
    // meanwhile is still removed from the cache.
    systemKeys.insert(key);
    return system;
}

// Returns the system for a key, or null while there is none to use. A fitting system is returned
// as it is or with new masks registered, an unfitting one is replaced, and a missing one is
// requested. The frame's availability entry is set on each of these paths.
SystemPtr TrackerImpl::getSystemPtr(const std::string& key, const SystemParameters& params, TrackingData& data,
                                    bool loadSync) {
    SystemPtr system = systemCache.getSystem(key, loadSync);
    if (!lastSystemParameters)
        lastSystemParameters = std::make_shared<std::unordered_map<std::string, SystemParameters>>();
    // The entry in place (a copy each frame would allocate its strings and tables); what is
    // read of it after the branches below may overwrite it is taken first.
    const SystemParameters* stored = nullptr;
    if (auto found = lastSystemParameters->find(key); found != lastSystemParameters->end())
        stored = &found->second;
    // Must be worked out here: once a branch below has stored `params`, the comparison would be of
    // equal values and changed masks would pass as already registered.
    const bool sameMasksAsStored = stored && params.maskParameters == stored->maskParameters;
    const bool guided = anyGuidedFilter(params);
    auto& segmentation = *data.segmentationTrackerData;
    if (system && stored && needToRecreateSystem(params, *stored, *system, guided)) {
        // The cache's reference is then the last: the system is let go of on the pool.
        system.reset();
        (*lastSystemParameters)[key] = params;
        // The old system leaves the cache before a new one is requested under the same key.
        systemCache.removeSystem(key);
        systemKeys.erase(key);
        // Only the tracker's references go; a frame record that holds one of these images keeps it
        // alive.
        keptMasks.erase(key);
        // Stands for this frame if the new system is still loading; one that is there at once has
        // it overwritten below.
        segmentation.systemAvailability[key] = false;
        system = createSystem(key, params, loadSync, guided);
    } else if (!system) {
        (*lastSystemParameters)[key] = params;
        segmentation.systemAvailability[key] = false;
        system = createSystem(key, params, loadSync, guided);
    }
    if (!system)
        return system;
    // The frame's record was cleared: a system that needs no new labels still reports itself.
    if (sameMasksAsStored && system->IsSystemAvailable()) {
        segmentation.systemAvailability[key] = true;
        return system;
    }
    // Reached when the masks changed or the system is not available yet. In the second case the
    // registration is repeated each frame until it is.
    registerMasks(*system, params);
    (*lastSystemParameters)[key] = params;
    segmentation.systemAvailability[key] = system->IsSystemAvailable();
    return system;
}

void TrackerImpl::updateDeviceInfo(const TrackingData& data) {
    if (!data.deviceMotionTrackingData.isDataAvailable || data.cameraInfo.type() == CameraType::NotInitialized) {
        // The other fields keep their earlier values; only this flag says that they do not count.
        deviceInfo.isValid = false;
        return;
    }
    deviceInfo.isValid = true;
    deviceInfo.isFrontCamera = data.cameraInfo.type() == CameraType::Front;
    deviceInfo.horizontalFieldOfView = data.cameraInfo.transformedHorizontalFieldOfView();
    const glm::mat3& rotation = data.deviceMotionTrackingData.rotationMatrix;
    // Flattens the matrix column by column, as glm indexes it: rotation[1][2] lands at 1 * 3 + 2 =
    // 5.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            deviceInfo.rotation[column * 3 + row] = rotation[column][row];
}

void TrackerImpl::updateImageDimensions(const ImageObjC& image, const TrackingData& data) {
    // The lowest bit of the code marks a quarter turn, which swaps the sides: a 1280 x 720 frame
    // counts as 720 x 1280.
    const bool quarterTurn = (data.cameraInfo.inputTransform().code & 1u) != 0;
    imageWidth = quarterTurn ? image.height : image.width;
    imageHeight = quarterTurn ? image.width : image.height;
}

void TrackerImpl::prepareMatsForSegmentation(const ImageObjC& image, const TrackingData& data, const std::string& key,
                                             const SystemParameters&, const SystemPtr& system) {
    static constexpr char MARKER[] =
        "void BV::Tracking::Segmentation::TrackerImpl::prepareMatsForSegmentation(BV::Image *, const "
        "BV::TrackingData *, const std::string &, const TrackerParams::SystemParameters &, const "
        "std::shared_ptr<OE::Segmentation::System> &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    // A key's first frame creates empty matrices here. Later frames write into the same ones,
    // which OpenCV reallocates only when their size or type changes.
    uprightInputs(image, data.cameraInfo.inputTransform(), inputSizeOf(*system), convertorColorspace, convertor,
                  bgrMats[key], grayMats[key]);
}

// Hands out an image of the mask that nobody else is using: a kept one refilled, a kept slot given
// a new image, or a fresh image when all kept ones are still held.
std::shared_ptr<ImageObjC> TrackerImpl::maskImage(System& system, const std::string& key, const std::string& label) {
    // Copied at once: a mask of the full guided filter shares pixels the next read overwrites.
    const cv::Mat mask = system.GetMask(label);
    std::vector<KeptMask>& kept = keptMasks[key][label];
    for (KeptMask& entry : kept) {
        // Held by nobody else, and nobody can take it again: its pixels are free to write.
        if (entry.image.use_count() != 1 || !entry.image->data)
            continue;
        // use_count() gives no ordering by itself. The fence makes the last reads of a holder on
        // another thread come before the writes below.
        std::atomic_thread_fence(std::memory_order_acquire);
        ImageObjC& image = *entry.image;
        // All three must match, because copyTo() gives its target new memory when size or type
        // differ; the copy would then miss the image's own pixels.
        if (image.height == mask.rows && image.width == mask.cols && entry.type == mask.type()) {
            // Wraps the image's memory with its own row length, so padded rows are filled
            // correctly.
            cv::Mat view(image.height, image.width, entry.type, image.data, image.bytesPerRow);
            mask.copyTo(view);
            return entry.image;
        }
        // Another size: this image gives way to one of the new size.
        entry.image = maskImageOf(mask);
        entry.type = mask.type();
        return entry.image;
    }
    std::shared_ptr<ImageObjC> image = maskImageOf(mask);
    // With eight images already kept, a further one is still handed out but not remembered; it is
    // freed when its last record goes.
    if (image && !mask.empty() && kept.size() < KEPT_MASK_IMAGES)
        kept.push_back({image, mask.type()});
    return image;
}

// Passes on two points of the first face found in the previous frame's data.
void TrackerImpl::setLandmarks(System& system, const TrackingData* previous) const {
    cv::Point2f first{0.0f, 0.0f};
    cv::Point2f second{0.0f, 0.0f};
    // Only a face with both landmarks and a known picture size counts.
    if (previous && !previous->faceTrackingData.faceLandmarks.empty()) {
        const Landmarks& landmarks = previous->faceTrackingData.faceLandmarks.front();
        // Index 16 needs at least 17 points, and the sizes are divisors below.
        if (landmarks.points.size() > 16 && landmarks.size.width > 0 && landmarks.size.height > 0) {
            const auto inverseWidth = static_cast<float>(1.0 / landmarks.size.width);
            const auto inverseHeight = static_cast<float>(1.0 / landmarks.size.height);
            // The vertical part goes first: in a 400 x 200 picture the point x = 100, y = 150
            // becomes (150 / 200, 100 / 400) = (0.75, 0.25).
            first = {landmarks.points[0].y * inverseHeight, landmarks.points[0].x * inverseWidth};
            second = {landmarks.points[16].y * inverseHeight, landmarks.points[16].x * inverseWidth};
        }
    }
    // Called without a face too: the zeros replace landmarks set on an earlier frame.
    system.SetLandmarks(first, second);
}

void TrackerImpl::track(const ImageObjC* image, const std::shared_ptr<TextureBase>&, const TrackingData* previous,
                        TrackingData* data, const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "void BV::Tracking::Segmentation::TrackerImpl::track(BV::Image *, BV::SharedTexture, BV::TrackingData *, "
        "BV::TrackingData *, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    const auto& systems = parameters.segmentationParameters->systemParameters;
    // No table of systems at all unloads everything and leaves the frame's record as it is.
    if (!systems) {
        systemCache.clear();
        systemKeys.clear();
        keptMasks.clear();
        return;
    }
    // Done before the picture is checked, so a frame without one still lets go of systems no
    // longer wanted.
    for (auto key = systemKeys.begin(); key != systemKeys.end();) {
        if (systems->contains(*key)) {
            ++key;
            continue;
        }
        systemCache.removeSystem(*key);
        keptMasks.erase(*key);
        // Erased last, because the two calls above still read the key's string; erase() then gives
        // the next position.
        key = systemKeys.erase(key);
    }
    // A frame handed on without its picture has nothing to segment.
    if (!image)
        return;
    updateDeviceInfo(*data);
    // Has to precede getSystemPtr, which compares and creates systems by these dimensions.
    updateImageDimensions(*image, *data);
    auto& segmentation = *data->segmentationTrackerData;
    segmentation.clearNonPlatformData();
    const bool loadSync = BaseTracker::shouldLoadSync(parameters.segmentationParameters->trackerOptions);
    for (const auto& [key, params] : *systems) {
        SystemPtr system = getSystemPtr(key, params, *data, loadSync);
        // A system still loading is passed over for this frame without holding up the others, and
        // gets no entry in the mask table.
        if (!system || !system->IsSystemAvailable())
            continue;
        system->SetDeviceInfo(deviceInfo);
        prepareMatsForSegmentation(*image, *data, key, params, system);
        auto bgr = bgrMats.find(key);
        auto gray = grayMats.find(key);
        if (bgr == bgrMats.end() || gray == grayMats.end() || bgr->second.empty() || gray->second.empty())
            continue;
        const GlobalParams& current = system->GetGlobalParams();
        // Set before Update, so that this frame's update already finds them.
        if (current.runSystemAsync && current.faceLandmarksPortraitInterpolationEnabled)
            setLandmarks(*system, previous);
        system->Update(bgr->second, gray->second);
        if (analyticsManager) {
            const int event = params.globalParams.enableCatalystSgemmTuning
                                  ? SegmentationTrackerConstants::CATALYST_ENABLED_EVENT
                                  : SegmentationTrackerConstants::CATALYST_DISABLED_EVENT;
            // The average is in seconds and is reported in milliseconds: 0.012 becomes 12.
            analyticsManager->addEvent(event, averageUpdateSeconds(*system) * 1000.0, "");
        }
        auto& masks = segmentation.segmentedMasks[key];
        for (const auto& [label, mask] : params.maskParameters) {
            // A negative share: no prediction has finished yet (an asynchronous system's first
            // frames). The system's all-zero stand-in would hide the whole picture, so no image
            // is handed on until the first mask exists.
            const float percentage = system->GetMaskPixelPercentage(label);
            // The entry is made for each label, even while it has no image yet, so a reader must
            // expect a null image.
            TrackerData::MaskData& entry = masks[label];
            if (percentage >= 0.0f)
                entry.image = maskImage(*system, key, label);
            // When enabled, the negative share of a system without a finished prediction is passed
            // on unchanged; when disabled, the value is 0 even though a mask may exist.
            entry.maskPercentage = mask.maskPercentageEnabled ? percentage : 0.0f;
        }
    }
}

// Lets the platform's own segmentation work on the same record. The picture is passed on as it
// came, null included, as track() returning early does not prevent this call.
void TrackerImpl::trackPlatform(const ImageObjC* image, TrackingData* data, const TrackingParameters& parameters) {
    auto delegate = platformTrackingDelegate.lock();
    if (!delegate || !delegate->isTrackingSupported(SEGMENTATION_REQUIREMENT))
        return;
    // The delegate is started on the first frame it supports, and again only after endTracking()
    // has cleared the flag.
    if (platformTrackingStarted != 1) {
        platformTrackingStarted = 1;
        delegate->startTracking(SEGMENTATION_REQUIREMENT, parameters);
    }
    delegate->track(data, image, parameters, false, SEGMENTATION_REQUIREMENT);
}

// Ends only the platform's tracking, and only if it was started. Loaded systems and kept images
// stay for later frames.
void TrackerImpl::endTracking() {
    auto delegate = platformTrackingDelegate.lock();
    if (platformTrackingStarted != 1 || !delegate)
        return;
    delegate->endTracking(SEGMENTATION_REQUIREMENT);
    platformTrackingStarted = 0;
}

Tracker::Tracker(const TrackingParameters& parameters)
    : Tracker(parameters, Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default)) {}

// The parameters are not read here; systems are first requested when a frame arrives.
Tracker::Tracker(const TrackingParameters&, std::shared_ptr<Threading::ThreadPool> pool)
    : impl_(std::make_unique<TrackerImpl>(std::move(pool))) {}

Tracker::~Tracker() = default;

const ColorSpaceSet& Tracker::getSupportedColorspaces(const TrackingParameters&) const { return SUPPORTED_COLORSPACES; }

void Tracker::setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) {
    impl_->platformTrackingDelegate = std::move(delegate);
}

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                    const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "virtual void BV::Tracking::Segmentation::Tracker::track(BV::Image *, BV::SharedTexture, BV::TrackingData *, "
        "const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    // Without a previous frame, a system that asks for landmarks is given zeros.
    impl_->track(image, texture, nullptr, data, parameters);
    if (parameters.segmentationParameters->platformSegmentationEnabled)
        impl_->trackPlatform(image, data, parameters);
}

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, const TrackingData* previous,
                    TrackingData* current, const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "virtual void BV::Tracking::Segmentation::Tracker::track(BV::Image *, BV::SharedTexture, BV::TrackingData *, "
        "BV::TrackingData *, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    // The previous frame's data is used only for its face landmarks.
    impl_->track(image, texture, previous, current, parameters);
    // Comes after the tracker's own pass, which clears its part of the record before filling it.
    if (parameters.segmentationParameters->platformSegmentationEnabled)
        impl_->trackPlatform(image, current, parameters);
}

void Tracker::endTracking() { impl_->endTracking(); }

void Tracker::setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager) {
    impl_->analyticsManager = std::move(manager);
}

std::unique_ptr<Tracker> TrackerInspection::withPool(std::shared_ptr<Threading::ThreadPool> pool) {
    return std::unique_ptr<Tracker>(new Tracker(TrackingParameters{}, std::move(pool)));
}

// Looks a system up without starting a load. A pending entry is looked at first and gives null
// until its load is done.
std::shared_ptr<OE::Segmentation::System> TrackerInspection::system(Tracker& tracker, const std::string& key) {
    SystemCache& cache = tracker.impl_->systemCache;
    std::lock_guard lock(cache.mutex_);
    // The zero wait only polls, so the cache's mutex is not held for the length of a load.
    if (auto pending = cache.pendingSystems_.find(key); pending != cache.pendingSystems_.end())
        return pending->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? pending->second.get()
                                                                                              : nullptr;
    auto ready = cache.readySystems_.find(key);
    return ready != cache.readySystems_.end() ? ready->second : nullptr;
}

// The graph runner adds the camera information's bit to every tracker's own.
TrackingRequirements Tracker::getOptionalDependencies() const { return TrackingRequirement::DEVICE_MOTION; }

}  // namespace BV::Tracking::Segmentation
