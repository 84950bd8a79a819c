#include "Src/Tracking/ObjectDetector/ObjectDetectorTracker.h"

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/ModelLoadPool.h"
#include "Src/Tracking/ProcessingImageSize.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Tracking::ObjectDetectorTracker {

namespace {
std::mutex& creatorMutex() {
    static std::mutex mutex;
    return mutex;
}
DetectorCreator& installedCreator() {
    static DetectorCreator creator;
    return creator;
}

bool profiling() { return ProfilingFilter::NativeCPU->isEnabled(); }

// Built at program start.
const std::map<ModelType, int> DETECTOR_INDEX_FOR_MODEL_TYPE{{ModelType::Hand, 1}};
const ColorSpaceSet SUPPORTED_COLORSPACES{BV::ColorSpace::RGBY};

const std::map<ModelType, int>& detectorIndexForModelType() { return DETECTOR_INDEX_FOR_MODEL_TYPE; }

using SystemPtr = std::shared_ptr<IDetectorSystem>;
using Key = std::pair<ModelType, std::string>;
}  // namespace

void setDetectorCreator(DetectorCreator creator) {
    std::lock_guard lock(creatorMutex());
    installedCreator() = std::move(creator);
}

DetectorCreator installedDetectorCreator() {
    std::lock_guard lock(creatorMutex());
    return installedCreator();
}

// The tracker's detector systems by (model type, folder). A finished load's result stays
// under its key, also when it is empty, so a model that cannot load is not loaded again.
class SystemCache {
public:
    SystemCache(DetectorCreator creator, std::shared_ptr<Threading::ThreadPool> pool)
        : creator_(std::move(creator)), pool_(std::move(pool)) {}

    static SystemPtr createSystemWithParams(const DetectorCreator& creator, ModelType type, const std::string& path,
                                            bool enableCatalystSgemmTuning) {
        auto index = detectorIndexForModelType().find(type);
        if (index == detectorIndexForModelType().end())
            throw Exception("BV::Tracking::ObjectDetectorTracker::Tracker: Unknown oe model type with index " +
                            std::to_string(static_cast<int>(type)));
        return creator ? creator(index->second, path, enableCatalystSgemmTuning) : nullptr;
    }

    // Synchronous: the system, stored under the key. Otherwise the load starts on the
    // pool and no system is returned yet.
    SystemPtr loadSystem(ModelType type, const std::string& path, bool synchronous, bool enableCatalystSgemmTuning) {
        const Key key{type, path};
        if (synchronous) {
            SystemPtr system = createSystemWithParams(creator_, type, path, enableCatalystSgemmTuning);
            systems_[key] = system;
            return system;
        }
        loadingSystems_[key] = pool_->runAsyncFuture(&SystemCache::createSystemWithParams, creator_, type, path,
                                                     enableCatalystSgemmTuning);
        return nullptr;
    }

    // The key's system once its load has finished (waiting for it when asked to).
    SystemPtr getSystem(ModelType type, const std::string& path, bool waitForLoading) {
        const Key key{type, path};
        if (auto ready = systems_.find(key); ready != systems_.end())
            return ready->second;
        auto loading = loadingSystems_.find(key);
        if (loading == loadingSystems_.end())
            return nullptr;
        if (!waitForLoading && loading->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return nullptr;
        std::future<SystemPtr> future = std::move(loading->second);
        loadingSystems_.erase(loading);
        // A load that threw is reported once: its key then holds no system for good,
        // rather than loading and throwing again every other frame.
        SystemPtr& stored = systems_[key];
        stored = future.get();
        return stored;
    }

    bool isLoadingSystem(ModelType type, const std::string& path) const {
        return loadingSystems_.contains(Key{type, path});
    }

    // A finished load, also one that gave no system.
    bool hasLoadedSystem(ModelType type, const std::string& path) const { return systems_.contains(Key{type, path}); }

private:
    DetectorCreator creator_;
    std::shared_ptr<Threading::ThreadPool> pool_;
    std::map<Key, SystemPtr> systems_;
    std::map<Key, std::future<SystemPtr>> loadingSystems_;
};

class TrackerImpl {
public:
    TrackerImpl(DetectorCreator creator, std::shared_ptr<Threading::ThreadPool> pool)
        : defaultModelPath(Utils::getCoreResourcesPath() + ObjectDetectorConstants::DEFAULT_MODEL_FOLDER),
          systemCache(std::move(creator), std::move(pool)) {}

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
    if (static_cast<int>(image->colorSpace) != convertorColorspace || !convertor) {
        convertorColorspace = static_cast<int>(image->colorSpace);
        convertor = ImageConvertorBase::createImageConvertorForColorspaces(image->colorSpace, BV::ColorSpace::RGBA);
        if (!convertor)
            throw Exception("[ObjectDetectorTracker] No converter from the frame's colour space to RGBA");
    }
    converted = convertor->convertImage(*image, transform, ImageSize{size.width, size.height});
    return OpenCVUtils::OpenCVMatFromImage(converted.get(), false);
}

SystemPtr TrackerImpl::getSystemPtr(const TrackingParameters& parameters) {
    const auto& detection = *parameters.objectDetectorParameters;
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
    TrackerData& record = *data->objectDetectorTrackerData;
    record.isDataAvailable = false;
    record.objects.clear();
    const cv::Mat frame = prepareRGBAMat(image, data);
    SystemPtr system = getSystemPtr(parameters);
    if (!system)
        return;
    system->setDefaultImuToCameraRotation(data->cameraInfo.type() != CameraType::Back);
    system->setFrameData(ObjectDetectorConstants::CAMERA_WIDTH, ObjectDetectorConstants::CAMERA_HEIGHT,
                         static_cast<double>(data->cameraInfo.horizontalFieldOfView()), frame);
    {
        ProfilingMarkerScope update(profiling(), "SystemPtr Update");
        update.begin();
        system->update();
    }
    if (system->getState() != ObjectDetectorConstants::STATE_RUNNING)
        return;
    const std::vector<DetectorObject> tracked = system->getTrackedObjects();
    record.objects.reserve(tracked.size());
    for (const DetectorObject& found : tracked) {
        const bool isHand = found.label == "hand";
        auto object = ObjectFactory::getInstance().createObject(isHand ? ObjectType::HAND : ObjectType::OBJECT);
        object->label = found.label;
        object->center = {found.x + 0.5f * found.width, found.y + 0.5f * found.height};
        object->size = {found.width, found.height};
        if (isHand && found.points.size() == 2 && found.directions.size() == 6) {
            auto& hand = static_cast<TrackerData::HandObject&>(*object);
            hand.palmPoint = found.points[1];
            hand.wristPoint = found.points[0];
            hand.palmDirection = {found.directions[0], found.directions[1], found.directions[2]};
            hand.normDirection = {found.directions[3], found.directions[4], found.directions[5]};
            hand.handSize = found.handSize;
            hand.isOpen = found.isOpen;
            hand.isClose = found.isClose;
            hand.isPoint = found.isPoint;
        }
        object->id = found.id;
        record.objects.push_back(std::move(object));
    }
    record.isDataAvailable = !record.objects.empty();
}

Tracker::Tracker(const TrackingParameters&)
    : impl_(std::make_unique<TrackerImpl>(installedDetectorCreator(), modelLoadPool())) {}

Tracker::~Tracker() = default;

const ColorSpaceSet& Tracker::getSupportedColorspaces(const TrackingParameters&) const { return SUPPORTED_COLORSPACES; }

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                    const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "virtual void BV::Tracking::ObjectDetectorTracker::Tracker::track(BV::Image *, BV::SharedTexture, "
        "BV::TrackingData *, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    if (!image || !data)
        return;
    impl_->track(image, std::move(texture), data, parameters);
}

}  // namespace BV::Tracking::ObjectDetectorTracker
