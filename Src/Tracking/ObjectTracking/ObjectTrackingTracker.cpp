/*
 * Runs a 2D object tracking system for each requested model and writes what it finds into the
 * frame's record. A frame is converted to RGBA at a reduced size, and that size together with the
 * model path picks the system. Missing systems are built on a thread pool: the build waits in one
 * map until a later lookup finds it finished and moves it to the other, and until then the model
 * adds nothing to the record. Both maps are shared under one mutex, while conversion and depth
 * state belong to the tracking call alone.
 */
#include "Src/Tracking/ObjectTracking/ObjectTrackingTracker.h"

#include <chrono>
#include <climits>
#include <future>
#include <mutex>
#include <random>
#include <unordered_map>

#include <opencv2/core/mat.hpp>

#include "Src/Common/DeviceProperties.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Randomizer.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ObjectTracking/ObjectDepthEstimator.h"
#include "Src/Tracking/ObjectTracking/internal/TrackedObjects.h"
#include "Src/Tracking/ObjectTracking/internal/TrackerInspection.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/ProcessingImageSize.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/ObjectTracker2D/ObjectTracker2DSystem.h"

namespace BV::Tracking::ObjectTracking {

namespace {
bool profiling() { return ProfilingFilter::NativeCPU->isEnabled(); }

using SystemPtr = std::shared_ptr<OE::ObjectTracker2D::System>;
using OEObject = OE::ObjectTracker2D::Object;

// The seed's own bits are mixed in at each step, so the order of the values matters and 640 x 360
// normally hashes apart from 360 x 640.
std::uint64_t combine(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

// A half turn about X: flips the attitude's Y and Z axes.
glm::vec4 flippedAttitude(const OE::ObjectTracker2D::Quaternion& q) {
    // Quaternion product with components in the order x, y, z, w.
    const auto hamilton = [](const glm::vec4& a, const glm::vec4& b) {
        return glm::vec4(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                         a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    };
    // Multiplying by the flip on both sides turns (x, y, z, w) into about (-x, y, z, -w), which is
    // the same rotation as (x, -y, -z, w). The identity becomes (0, 0, 0, -1), still no rotation.
    const glm::vec4 flip(1.0f, 0.0f, 0.0f, -4.371139e-08f);
    return hamilton(hamilton(flip, glm::vec4(q[0], q[1], q[2], q[3])), flip);
}
}  // namespace

// Uses the same three fields that the key's equality compares; a field added to the key belongs
// here too if it is to spread the keys.
std::size_t SystemKey::Hash::operator()(const SystemKey& key) const {
    std::uint64_t seed = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.width)) + 0x9e3779b9u;
    seed = combine(seed, static_cast<std::uint64_t>(static_cast<std::int64_t>(key.height)));
    seed = combine(seed, std::hash<std::string>()(key.modelPath));
    return static_cast<std::size_t>(seed);
}

// Turns the scene's parameters into one update. It is called for every frame that has a system, so
// a bounding box left in the parameters asks for another target, with a new id, each time.
std::shared_ptr<OE::ObjectTracker2D::IUpdateParameters> makeUpdate(
    const ObjectTrackingParameters::TrackerParams& params) {
    auto update = std::make_shared<OE::ObjectTracker2D::IUpdateParameters>();
    // No requested count means no practical limit.
    update->maxObjects = params.requestedObjectCount.value_or(INT_MAX);
    if (params.boundingBox) {
        auto start = std::make_shared<OEObject>();
        // The id is drawn from the non-negative ints, as the scene supplies a box without one.
        start->id = std::uniform_int_distribution<int>(0, INT_MAX)(Randomizer::getDefaultGenerator());
        const auto& box = *params.boundingBox;
        start->boundingBox = cv::Rect_<float>(box[0], box[1], box[2], box[3]);
        update->targetsToAdd.push_back(std::move(start));
    }
    update->targetIdsToRemove = params.objectIdsToStopTracking;
    return update;
}

// Copies everything but the depth, which track fills in afterwards because it needs the frame's
// stereo image.
std::shared_ptr<TrackerData::Object> makeObject(const OEObject& found) {
    auto object = std::make_shared<TrackerData::Object>();
    object->id = found.id;
    object->label = found.label;
    for (const auto& [label, event] : found.events) {
        TrackerData::Event& entry = object->events[label];
        entry.confidence = event.confidence;
        entry.isActive = event.isActive;
        entry.justStarted = event.justStarted;
        entry.justFinished = event.justFinished;
    }
    // Landmarks marked invalid are left out, so a reader must expect labels to be missing. The 3D
    // landmarks and directions below are copied without such a check.
    for (const auto& [label, landmark] : found.landmarks)
        if (landmark.isValid)
            object->landmarks[label] = {landmark.x, landmark.y};
    for (const auto& [label, point] : found.landmarks3D)
        object->rootRelative3dLandmarks[label] = {point.x, point.y, point.z};
    for (const auto& [label, direction] : found.directions)
        object->directions[label] = {direction.x, direction.y, direction.z};
    object->boundingBoxRotation = flippedAttitude(found.attitude);
    object->scale = found.scale;
    const cv::Rect_<float>& box = found.boundingBox;
    object->size = {box.width, box.height};
    // The record stores the centre where the system gives a corner: a box at (0.2, 0.4) of size
    // 0.2 x 0.1 has its centre at (0.3, 0.45).
    object->center = {box.x + 0.5f * box.width, box.y + 0.5f * box.height};
    // Without a mask the segmentation keeps its defaults, so its image is empty.
    if (found.mask.data && found.mask.total() != 0) {
        const cv::Rect_<float>& rect = found.maskRect;
        // Two corners, not corner and size: a rectangle at (0.1, 0.2) of size 0.3 x 0.4 is stored
        // as (0.1, 0.2, 0.4, 0.6).
        object->segmentation.position = {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
        object->segmentation.image =
            std::shared_ptr<ImageBase>(OpenCVUtils::ImageFromOpenCVMat(found.mask, false, BV::ColorSpace::Undefined));
    }
    return object;
}

// Holds what lasts between frames. A key is absent, pending or collected, and is in at most one of
// the two maps; removeSystem is the way back to absent.
class TrackerImpl {
public:
    explicit TrackerImpl(std::shared_ptr<Threading::ThreadPool> pool) : pool(std::move(pool)) {}

    // The texture is not used.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters);

    std::shared_ptr<Threading::ThreadPool> pool;
    // Collected systems; an empty one is a model that was refused or failed.
    std::unordered_map<SystemKey, SystemPtr, SystemKey::Hash> systems;
    // Shared futures, so that a waiting caller can keep a copy and block on it outside the lock.
    std::unordered_map<SystemKey, std::shared_future<SystemPtr>, SystemKey::Hash> pendingSystems;
    // Guards the two maps above. The members below are used without it, so calls to track on one
    // tracker must not overlap.
    std::mutex systemsMutex;
    // Colour space the current convertor was made for; -1 until the first frame.
    int convertorColorspace = -1;
    std::shared_ptr<ImageConvertorBase> convertor;
    std::shared_ptr<const ImageBase> converted;
    ObjectDepthEstimator depth;

    cv::Mat prepareRGBAMat(const ImageObjC* image, const TrackingData* data);
    SystemPtr getSystemPtr(const ObjectTrackingParameters::TrackerParams& params, const SystemKey& key, bool wait);
    // The object's distance from the frame's stereo image; 0 when none can be measured.
    float estimateDepth(const TrackingData& data, const OEObject& object);

private:
    // Lookup and collection of a finished build; `wait` blocks on a pending one.
    SystemPtr findSystem(const SystemKey& key, bool wait);
    // 1 collected or ready, 0 building, 2 absent.
    int systemState(const SystemKey& key);
    // Posts a build when the key has none, then findSystem.
    SystemPtr requestSystem(const SystemKey& key, bool wait);
    // The build task, on the pool: the system of the key's size, set up from its folder.
    static SystemPtr createSystem(const SystemKey& key);
    void removeSystem(const SystemKey& key);

    friend struct TrackerInspection;
};

// Also leaves behind the convertor, which depth estimation uses for the stereo halves, so it has
// to run before any depth is estimated.
cv::Mat TrackerImpl::prepareRGBAMat(const ImageObjC* image, const TrackingData* data) {
    static constexpr char MARKER[] =
        "cv::Mat BV::Tracking::ObjectTracking::TrackerImpl::prepareRGBAMat(BV::Image *, const BV::TrackingData *)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    const RectTransform transform = data->cameraInfo.inputTransform();
    const Size<int> size =
        processingImageSize(image->width, image->height, ObjectTrackingConstants::PROCESSING_SHORT_SIDE, transform);
    // The convertor is remade when the colour space changes. The colour space is noted even if no
    // convertor exists for it, so each further frame of that kind throws below without a new
    // attempt.
    if (static_cast<int>(image->colorSpace) != convertorColorspace) {
        convertorColorspace = static_cast<int>(image->colorSpace);
        convertor = ImageConvertorBase::createImageConvertorForColorspaces(image->colorSpace, BV::ColorSpace::RGBA);
    }
    if (!convertor)
        throw Exception("ImageConverter == nullptr");
    converted = convertor->convertImage(*image, transform, ImageSize{size.width, size.height});
    return OpenCVUtils::OpenCVMatFromImage(converted.get(), false);
}

// Clears the key from both maps, whatever stage it has reached, so a refused model can be tried
// again. A caller that still holds the system keeps it alive.
void TrackerImpl::removeSystem(const SystemKey& key) {
    std::lock_guard lock(systemsMutex);
    systems.erase(key);
    pendingSystems.erase(key);
}

// Static, with its own copy of the key: the task on the pool touches neither the tracker nor its
// maps and needs no lock.
SystemPtr TrackerImpl::createSystem(const SystemKey& key) {
    OE::ObjectTracker2D::System::Params params;
    params.runAsync = true;
    params.cachePath = Utils::getCachePath();
    params.targetDeviceClass = static_cast<OE::TargetDeviceClass>(DeviceProperties::getTargetDeviceClass());
    params.frameWidth = key.width;
    params.frameHeight = key.height;
    auto files = std::make_shared<ResourceFileFactory>(key.modelPath);
    auto system = std::make_shared<OE::ObjectTracker2D::System>(params);
    try {
        // A refusal gives an empty pointer, whereas an exception during set-up is replaced by one
        // with a fixed message. Either result reaches the tracker through the future.
        return system->Setup(files) ? system : nullptr;
    } catch (const std::exception&) {
        throw Exception(ObjectTrackingConstants::SETUP_FAILED);
    }
}

// Dereferences the convertor, so the caller has to check that there is one.
float TrackerImpl::estimateDepth(const TrackingData& data, const OEObject& object) {
    return depth.estimate(data, *convertor, object.id, object.boundingBox).value_or(0.0f);
}

// An empty result can mean absent, still building or refused; systemState tells absent apart from
// the others.
SystemPtr TrackerImpl::findSystem(const SystemKey& key, bool wait) {
    std::unique_lock lock(systemsMutex);
    if (auto ready = systems.find(key); ready != systems.end())
        return ready->second;
    auto pending = pendingSystems.find(key);
    if (pending == pendingSystems.end())
        return nullptr;
    if (wait) {
        std::shared_future<SystemPtr> future = pending->second;
        // The lock is released before blocking, so other lookups can go on. The entry stays
        // pending and is collected by a later lookup that does not wait.
        lock.unlock();
        return future.get();
    }
    // A wait of zero seconds just asks whether the build is finished, so a frame is not held up.
    if (pending->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return nullptr;
    // Copied first, because erasing the entry destroys the future stored in the map.
    std::shared_future<SystemPtr> future = pending->second;
    pendingSystems.erase(pending);
    // A failed set-up is decided once: no system for the key from now on.
    systems[key] = nullptr;
    // If the build threw, get throws the same exception here and it leaves track for this frame.
    // The empty entry set above stays, so later frames pass quietly without the model.
    SystemPtr system = future.get();
    systems[key] = system;
    return system;
}

// A refused model counts as 1, because its empty entry is in the map; that is what keeps
// getSystemPtr from building it again.
int TrackerImpl::systemState(const SystemKey& key) {
    std::lock_guard lock(systemsMutex);
    if (systems.contains(key))
        return 1;
    auto pending = pendingSystems.find(key);
    if (pending == pendingSystems.end())
        return 2;
    return pending->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? 1 : 0;
}

SystemPtr TrackerImpl::requestSystem(const SystemKey& key, bool wait) {
    {
        // Check and insertion share one lock, so two callers cannot both post a build for a key.
        // The block ends before findSystem, which takes the same mutex and would otherwise
        // deadlock.
        std::lock_guard lock(systemsMutex);
        if (!systems.contains(key) && !pendingSystems.contains(key))
            // Built on the pool; the task holds its own copy of the key.
            pendingSystems.emplace(
                key, pool->runAsyncFuture([](const SystemKey& model) { return createSystem(model); }, key).share());
    }
    return findSystem(key, wait);
}

// Gives the system if it is ready and otherwise makes sure that a build is under way. Without
// wait, the usual answer for a new key is empty for some frames.
SystemPtr TrackerImpl::getSystemPtr(const ObjectTrackingParameters::TrackerParams& params, const SystemKey& key,
                                    bool wait) {
    if (key.modelPath.empty())
        return nullptr;
    // A reset drops the model's system on every frame that carries it; the scene clears
    // the flag after one update.
    if (params.didResetConfig)
        removeSystem(key);
    SystemPtr system = findSystem(key, wait);
    // An empty pointer alone is no reason to build, since the model may be building or refused;
    // only an absent key leads to a request.
    if (!system && systemState(key) == 2)
        system = requestSystem(key, wait);
    return system;
}

void TrackerImpl::track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData* data,
                        const TrackingParameters& parameters) {
    // With no model requested the call ends before the record is touched, so the record keeps what
    // it held.
    if (parameters.objectTrackingParameters->empty())
        return;
    TrackerData& record = *data->objectTracker2DData;
    // Cleared before the conversion, which can throw; a failed frame then leaves an empty record
    // and not old objects.
    record.isDataAvailable = false;
    record.trackers.clear();
    const cv::Mat frame = prepareRGBAMat(image, data);
    for (const auto& [modelKey, params] : *parameters.objectTrackingParameters) {
        // The size is that of the prepared frame after rotation. Turning the device from 640 x 360
        // to 360 x 640 therefore leads to a second system for the same model, and the first one
        // stays in the map.
        const SystemKey key{frame.cols, frame.rows, params.modelPath};
        SystemPtr system = getSystemPtr(params, key, false);
        if (system) {
            // The system is given the frame, then the update, and is asked for its objects last.
            system->SetFrame(frame, OE::ObjectTracker2D::DefaultAttitude, -1.0);
            system->Update(makeUpdate(params));
            TrackerData::Objects objects;
            for (const auto& found : system->GetObjects()) {
                if (!found)
                    continue;
                auto object = makeObject(*found);
                // When depth is switched off the field keeps its default; when it is on but
                // nothing can be measured it becomes 0.
                if (params.depthEstimationEnabled && convertor)
                    object->depth = estimateDepth(*data, *found);
                objects.push_back(std::move(object));
            }
            record.getObjects(params) = std::move(objects);
        }
        // Worked out again after each model from all lists so far: one model with objects is
        // enough, and models with empty lists do not reset it.
        record.isDataAvailable = false;
        for (const auto& [model, objects] : record.trackers)
            record.isDataAvailable = record.isDataAvailable || !objects.empty();
    }
    // Called once after all models, because a call inside the loop would forget the objects of
    // models not yet handled in this frame.
    depth.endFrame();
}

// No model is built here, since the parameters are ignored; builds start with the first frame that
// asks for one. The pool is shared with other users.
Tracker::Tracker(const TrackingParameters&)
    : impl_(
          std::make_unique<TrackerImpl>(Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default))) {}

// Defined here because unique_ptr needs the complete TrackerImpl to delete it.
Tracker::~Tracker() = default;

namespace {
// Built at program start.
const ColorSpaceSet SUPPORTED_COLORSPACES{BV::ColorSpace::RGBY};
}  // namespace

const ColorSpaceSet& Tracker::getSupportedColorspaces(const TrackingParameters&) const { return SUPPORTED_COLORSPACES; }

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                    const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "virtual void BV::Tracking::ObjectTracking::Tracker::track(BV::Image *, BV::SharedTexture, "
        "BV::TrackingData *, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    // A frame handed on without its picture has nothing to detect in.
    if (!image)
        return;
    impl_->track(image, std::move(texture), data, parameters);
}

// Lists collected and pending keys, including refused models. The order is that of the hash maps,
// so callers should not rely on it.
std::vector<SystemKey> TrackerInspection::keys(const Tracker& tracker) {
    TrackerImpl& impl = *tracker.impl_;
    std::lock_guard lock(impl.systemsMutex);
    std::vector<SystemKey> keys;
    for (const auto& [key, system] : impl.systems)
        keys.push_back(key);
    for (const auto& [key, pending] : impl.pendingSystems)
        keys.push_back(key);
    return keys;
}

// Stays true for a build that has finished until a frame collects it.
bool TrackerInspection::building(const Tracker& tracker, const SystemKey& key) {
    TrackerImpl& impl = *tracker.impl_;
    std::lock_guard lock(impl.systemsMutex);
    return impl.pendingSystems.contains(key);
}

// Null for an absent or pending key as well as for a refused model; together with keys and
// building the cases can be told apart.
std::shared_ptr<OE::ObjectTracker2D::System> TrackerInspection::system(const Tracker& tracker, const SystemKey& key) {
    TrackerImpl& impl = *tracker.impl_;
    std::lock_guard lock(impl.systemsMutex);
    const auto found = impl.systems.find(key);
    return found == impl.systems.end() ? nullptr : found->second;
}

// An empty size until a first frame was converted. It reads the image without a lock, so it must
// not run alongside track.
cv::Size TrackerInspection::lastFrameSize(const Tracker& tracker) {
    const auto& converted = tracker.impl_->converted;
    return converted ? cv::Size(static_cast<int>(converted->width), static_cast<int>(converted->height)) : cv::Size();
}

}  // namespace BV::Tracking::ObjectTracking
