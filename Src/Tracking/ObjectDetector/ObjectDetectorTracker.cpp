/*
 * Turns each camera picture into an RGBA image, runs it through a detector system and copies the
 * tracked objects into the frame's record. Tracker::track hands over to TrackerImpl::track, which
 * clears the record, converts the picture, asks SystemCache for the detector of the wanted model
 * type and folder, and passes the results to publishObjects. Detectors load on a thread pool, so
 * frames end with an empty record until a later one collects the finished load. SystemCache has no
 * lock around its two maps, so calls on one tracker must not overlap.
 */
#include "Src/Tracking/ObjectDetector/ObjectDetectorTracker.h"

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "Src/Common/DeviceProperties.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/ObjectDetector/internal/DetectorInspection.h"
#include "Src/Tracking/ObjectDetector/internal/TrackedObjects.h"
#include "Src/Tracking/ProcessingImageSize.h"
#include "Src/Tracking/ResourceFiles/ModelFolderFileFactory.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/Common/Camera.h"
#include "src/OE/ObjectDetector/ObjectDetectorSystem.h"

namespace BV::Tracking::ObjectDetectorTracker {

namespace {
bool profiling() { return ProfilingFilter::NativeCPU->isEnabled(); }

// Built at program start.
const std::map<ModelType, int> DETECTOR_INDEX_FOR_MODEL_TYPE{{ModelType::Hand, 1}};
const ColorSpaceSet SUPPORTED_COLORSPACES{BV::ColorSpace::RGBY};

const std::map<ModelType, int>& detectorIndexForModelType() { return DETECTOR_INDEX_FOR_MODEL_TYPE; }

using SystemPtr = std::shared_ptr<OE::ObjectDetector::System>;
using Key = std::pair<ModelType, std::string>;
// Networks the model folder does not hold come from the user's models folder.
constexpr const char* NETWORKS_FOLDER = "engine/";
}  // namespace

// The tracker's detector systems by (model type, folder). A finished load's result stays
// under its key, also when it is empty, so a model that cannot load is not loaded again.
class SystemCache {
public:
    explicit SystemCache(std::shared_ptr<Threading::ThreadPool> pool) : pool_(std::move(pool)) {}

    // The detector of the type with the folder's model registered; empty when the model
    // cannot be registered.
    static SystemPtr createSystemWithParams(ModelType type, const std::string& path, bool enableCatalystSgemmTuning) {
        // The lookup comes first, so a type missing from the table throws before a detector is
        // made. In an asynchronous load the exception travels in the future and comes out of
        // getSystem, on the caller's thread. Hand gives detector 1.
        auto index = detectorIndexForModelType().find(type);
        if (index == detectorIndexForModelType().end())
            throw Exception("BV::Tracking::ObjectDetectorTracker::Tracker: Unknown oe model type with index " +
                            std::to_string(static_cast<int>(type)));
        OE::ObjectDetector::System::Params params;
        params.asyncDetection = true;
        params.detectorType = index->second;
        params.enableTracking = true;
        params.detectorRunPeriod = TrackerData::getDetectorRunPeriod();
        params.cachePath = Utils::getCachePath();
        params.targetDeviceClass = static_cast<OE::TargetDeviceClass>(DeviceProperties::getTargetDeviceClass());
        auto files = std::make_shared<ModelFolderFileFactory>(path, Utils::getModelsPath() + NETWORKS_FOLDER);
        auto system = std::make_shared<OE::ObjectDetector::System>(params);
        // A refused registration is quiet; only one that throws is reported.
        bool registered = false;
        try {
            // Registration answers through a future, and get() holds this thread until the answer
            // is there, which is why frames leave loading to the pool. valid() is asked first
            // because get() on a future without shared state is undefined.
            std::future<bool> answer = system->RegisterModel(files, enableCatalystSgemmTuning, false);
            registered = answer.valid() && answer.get();
        } catch (const std::exception&) {
            BV_LOG_ERROR("object detector model loading failed %s \n", path.c_str());
        }
        return registered ? system : nullptr;
    }

    // Synchronous: the system, stored under the key. Otherwise the load starts on the
    // pool and no system is returned yet.
    SystemPtr loadSystem(ModelType type, const std::string& path, bool synchronous, bool enableCatalystSgemmTuning) {
        const Key key{type, path};
        if (synchronous) {
            SystemPtr system = createSystemWithParams(type, path, enableCatalystSgemmTuning);
            systems_[key] = system;
            return system;
        }
        // The task runs a static method and touches neither map; its result enters systems_ when
        // getSystem collects it. Assigning over an entry would drop the future of a load under
        // way, so getSystemPtr first checks that there is none.
        loadingSystems_[key] =
            pool_->runAsyncFuture(&SystemCache::createSystemWithParams, type, path, enableCatalystSgemmTuning);
        return nullptr;
    }

    // The key's system once its load has finished (waiting for it when asked to).
    SystemPtr getSystem(ModelType type, const std::string& path, bool waitForLoading) {
        const Key key{type, path};
        // A stored empty pointer is returned as it is, so the result alone does not tell a failed
        // load from one not started; hasLoadedSystem does.
        if (auto ready = systems_.find(key); ready != systems_.end())
            return ready->second;
        auto loading = loadingSystems_.find(key);
        if (loading == loadingSystems_.end())
            return nullptr;
        // A wait of zero seconds only polls, so a frame is not held up by a running load.
        if (!waitForLoading && loading->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return nullptr;
        // The order matters when get() throws: by then the future has left loadingSystems_ and the
        // key has its empty entry in systems_, so the next call finds a finished load.
        std::future<SystemPtr> future = std::move(loading->second);
        loadingSystems_.erase(loading);
        // A load that threw is reported once: its key then holds no system for good,
        // rather than loading and throwing again every other frame.
        SystemPtr& stored = systems_[key];
        stored = future.get();
        return stored;
    }

    // Stays true after the worker is done, until getSystem collects the result.
    bool isLoadingSystem(ModelType type, const std::string& path) const {
        return loadingSystems_.contains(Key{type, path});
    }

    // A finished load, also one that gave no system.
    bool hasLoadedSystem(ModelType type, const std::string& path) const { return systems_.contains(Key{type, path}); }

    // Keys loaded or loading.
    std::size_t loadCount() const { return systems_.size() + loadingSystems_.size(); }
    SystemPtr loadedSystem(ModelType type, const std::string& path) const {
        auto ready = systems_.find(Key{type, path});
        return ready == systems_.end() ? nullptr : ready->second;
    }

private:
    std::shared_ptr<Threading::ThreadPool> pool_;
    // No method removes an entry, so a detector stays here as long as the cache lives, also after
    // the parameters name another folder.
    std::map<Key, SystemPtr> systems_;
    std::map<Key, std::future<SystemPtr>> loadingSystems_;
};

class TrackerImpl {
public:
    explicit TrackerImpl(std::shared_ptr<Threading::ThreadPool> pool)
        : defaultModelPath(Utils::getCoreResourcesPath() + ObjectDetectorConstants::DEFAULT_MODEL_FOLDER),
          systemCache(std::move(pool)) {}

    // The texture is not used.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters);
    cv::Mat prepareRGBAMat(const ImageObjC* image, const TrackingData* data);
    SystemPtr getSystemPtr(const TrackingParameters& parameters);

    std::string defaultModelPath;
    SystemCache systemCache;
    int convertorColorspace = -1;
    std::shared_ptr<ImageConvertorBase> convertor;
    std::shared_ptr<const ImageBase> converted;
};

cv::Mat TrackerImpl::prepareRGBAMat(const ImageObjC* image, const TrackingData* data) {
    static constexpr char MARKER[] =
        "cv::Mat BV::Tracking::ObjectDetectorTracker::TrackerImpl::prepareRGBAMat(BV::Image *, BV::TrackingData *)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    const RectTransform transform = data->cameraInfo.inputTransform();
    const Size<int> size =
        processingImageSize(image->width, image->height, ObjectDetectorConstants::PROCESSING_SHORT_SIDE, transform);
    // The converter is kept while frames share a colour space. The null test matters after a
    // failed creation: the colour space is already stored then, and without the test the next
    // frame would use a null converter instead of throwing again.
    if (static_cast<int>(image->colorSpace) != convertorColorspace || !convertor) {
        convertorColorspace = static_cast<int>(image->colorSpace);
        convertor = ImageConvertorBase::createImageConvertorForColorspaces(image->colorSpace, BV::ColorSpace::RGBA);
        if (!convertor)
            throw Exception("[ObjectDetectorTracker] No converter from the frame's colour space to RGBA");
    }
    // Kept in a member so the converted image outlives this call, as the returned Mat is made from
    // it; the next conversion replaces it.
    converted = convertor->convertImage(*image, transform, ImageSize{size.width, size.height});
    return OpenCVUtils::OpenCVMatFromImage(converted.get(), false);
}

// Does not wait for a load: the first frame that asks for a model starts it and gets nothing,
// later frames poll, and the one that finds it finished gets the detector. Another folder is
// another key with its own load.
SystemPtr TrackerImpl::getSystemPtr(const TrackingParameters& parameters) {
    const auto& detection = *parameters.objectDetectorParameters;
    // Legacy has no entry in the detector table; returning here keeps it from a load that would
    // throw.
    if (detection.modelType == ModelType::Legacy)
        return nullptr;
    const std::string& folder = detection.modelDataPath.empty() ? defaultModelPath : detection.modelDataPath;
    const auto type = static_cast<ModelType>(detection.modelType);
    if (SystemPtr system = systemCache.getSystem(type, folder, false))
        return system;
    // A model whose load gave no system is not loaded (and reported) again.
    if (!systemCache.isLoadingSystem(type, folder) && !systemCache.hasLoadedSystem(type, folder))
        systemCache.loadSystem(type, folder, false, detection.enableCatalystSgemmTuning);
    return nullptr;
}

void TrackerImpl::track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData* data,
                        const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "void BV::Tracking::ObjectDetectorTracker::TrackerImpl::track(BV::Image *, BV::SharedTexture, "
        "BV::TrackingData *, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    // Clearing first means that a return without a detector, or an exception from the conversion
    // or a failed load, leaves an empty record and not the previous frame's objects.
    TrackerData& record = *data->objectDetectorTrackerData;
    record.isDataAvailable = false;
    record.objects.clear();
    const cv::Mat frame = prepareRGBAMat(image, data);
    SystemPtr system = getSystemPtr(parameters);
    if (!system)
        return;
    system->SetDefaultImuToCameraRotation(data->cameraInfo.type() != CameraType::Back);
    // The camera size is the fixed 360 x 640 whatever the size of the converted frame; the field
    // of view is what follows the frame's camera.
    system->SetFrameData(OE::Camera(ObjectDetectorConstants::CAMERA_WIDTH, ObjectDetectorConstants::CAMERA_HEIGHT,
                                    static_cast<double>(data->cameraInfo.horizontalFieldOfView())),
                         frame);
    {
        ProfilingMarkerScope update(profiling(), "SystemPtr Update");
        update.begin();
        system->Update();
    }
    if (system->GetState() == ObjectDetectorConstants::STATE_RUNNING)
        publishObjects(system->GetTrackedObjects(), record);
}

void publishObjects(const std::vector<OE::ObjectDetector::ObjectDetector::ObjectInfo>& tracked, TrackerData& record) {
    record.objects.clear();
    record.objects.reserve(tracked.size());
    for (const auto& found : tracked) {
        const bool isHand = found.label == "hand";
        auto object = ObjectFactory::getInstance().createObject(isHand ? ObjectType::HAND : ObjectType::OBJECT);
        object->label = found.label;
        const cv::Rect_<float>& box = found.box;
        // The box is a corner and a size, the record wants the centre: x = 0.2 with width 0.4
        // gives 0.2 + 0.5 * 0.4 = 0.4.
        object->center = {box.x + 0.5f * box.width, box.y + 0.5f * box.height};
        object->size = {box.width, box.height};
        // Both lists must hold exactly two entries because they are read by position: keypoint 0
        // is the wrist and 1 the palm, direction 0 is the palm's and 1 the normal. With other
        // counts the object is still published as a hand, its details left as the factory made
        // them.
        if (isHand && found.keypoints.size() == 2 && found.directions.size() == 2) {
            // The cast is unchecked and relies on createObject having been asked for
            // ObjectType::HAND, so the two must stay in step.
            auto& hand = static_cast<TrackerData::HandObject&>(*object);
            hand.palmPoint = {found.keypoints[1].x, found.keypoints[1].y};
            hand.wristPoint = {found.keypoints[0].x, found.keypoints[0].y};
            hand.palmDirection = {found.directions[0].x, found.directions[0].y, found.directions[0].z};
            hand.normDirection = {found.directions[1].x, found.directions[1].y, found.directions[1].z};
            hand.handSize = found.handSize;
            hand.isOpen = found.isOpen;
            hand.isClose = found.isClose;
            hand.isPoint = found.isPoint;
        }
        object->id = found.id;
        record.objects.push_back(std::move(object));
    }
    // False for an empty list, so a running detector that tracks nothing reads as no data.
    record.isDataAvailable = !record.objects.empty();
}

Tracker::Tracker(const TrackingParameters&)
    : impl_(
          std::make_unique<TrackerImpl>(Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default))) {}

// Defined here because unique_ptr needs the complete TrackerImpl to delete it, and the header only
// declares that class.
Tracker::~Tracker() = default;

const ColorSpaceSet& Tracker::getSupportedColorspaces(const TrackingParameters&) const { return SUPPORTED_COLORSPACES; }

// A call without a picture returns before the record is cleared, so the record keeps what it held.
void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                    const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "virtual void BV::Tracking::ObjectDetectorTracker::Tracker::track(BV::Image *, BV::SharedTexture, "
        "BV::TrackingData *, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    // A frame handed on without its picture has nothing to detect in.
    if (!image)
        return;
    impl_->track(image, std::move(texture), data, parameters);
}

// Reads the cache without collecting finished loads, so asking does not change what the next frame
// does.
std::size_t DetectorInspection::modelLoads(const Tracker& tracker) { return tracker.impl_->systemCache.loadCount(); }

bool DetectorInspection::knows(const Tracker& tracker, const std::string& folder) {
    const SystemCache& cache = tracker.impl_->systemCache;
    return cache.isLoadingSystem(ModelType::Hand, folder) || cache.hasLoadedSystem(ModelType::Hand, folder);
}

bool DetectorInspection::loaded(const Tracker& tracker, const std::string& folder) {
    return tracker.impl_->systemCache.hasLoadedSystem(ModelType::Hand, folder);
}

std::shared_ptr<OE::ObjectDetector::System> DetectorInspection::system(const Tracker& tracker,
                                                                       const std::string& folder) {
    return tracker.impl_->systemCache.loadedSystem(ModelType::Hand, folder);
}

// An empty size before the first conversion. The picture is converted before the detector is
// looked up, so a frame that came while its model was still loading counts too.
cv::Size DetectorInspection::lastFrameSize(const Tracker& tracker) {
    const auto& converted = tracker.impl_->converted;
    return converted ? cv::Size(static_cast<int>(converted->width), static_cast<int>(converted->height)) : cv::Size();
}

}  // namespace BV::Tracking::ObjectDetectorTracker
