/*
 * Keeps one script-visible object per id reported by the object tracker and carries a lens's
 * requests to that tracker. Setters only change the stored trackerParams; the next
 * updateTrackingParameters hands them over and clears the one-shot parts. Results come back
 * through onTrackingDataUpdated, which looks up the records under those same parameters, updates
 * the map of objects and queues the found and lost callbacks. Replacing the config moves the model
 * path to a private scratch copy, which the destructor removes. Without a model path, no tracking
 * is required and no parameters are handed over.
 */
#include "Src/Diorel/Infrastructure/ObjectTrackingSystem.h"

#include <unordered_map>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Infrastructure/FileSystem.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/ScriptObjects/TrackedObject2D.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptObjectOrNull.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerRecords.h"

namespace dukglue::detail {
// Has to be declared before bindScript uses this argument type, or the compiler would pick the
// general reader for setModelAsset.
template <>
struct ArgReader<BV::Diorel::Scripting::ScriptObjectOrNull<BV::Diorel::Primitives::BinAsset>, void>
    : ScriptObjectOrNullReader<BV::Diorel::Primitives::BinAsset> {};
}  // namespace dukglue::detail

namespace BV::Diorel::Infrastructure {

namespace {
using Tracking::ObjectTracking::TrackerData;
using TrackerParams = Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams;
using Record = TrackedObject2D::Record;

// The result points into data and is valid only as long as the frame's data is. Null means that
// the tracker has no entry for these parameters.
const TrackerData::Objects* objectsOf(const TrackerData& data, const TrackerParams& params) {
    const auto found = data.trackers.find(params);
    return found == data.trackers.end() ? nullptr : &found->second;
}

// Queued on the scene's callbacks, so that it runs after the whole update: a script function
// gets the object as a TrackedObject2D script object, a native function the object itself.
void post(Scene* scene, const ObjectTrackingSystem::ObjectCallback& callback,
          const std::shared_ptr<TrackedObject2D>& object) {
    if (!callback)
        return;
    // A native function is queued by hand on the event manager. The lambda copies both shared
    // pointers, so callback and object live until it runs, even if the object has left the map by
    // then. Without a scene or manager the call is dropped.
    if (!callback->scriptFunction()) {
        if (Events::EventManager* manager = scene ? servicesOf(scene)->getEventManager() : nullptr)
            manager->addCallback([callback, object] { callback->callNow(object); });
        return;
    }
    // Caught here so that one callback whose script is gone does not break off the update for the
    // remaining ids.
    try {
        (*callback)(object);
    } catch (const std::bad_weak_ptr&) {
        BV_LOG_WARNING("ObjectTrackingSystem: the script of a callback is gone\n");
    }
}

// Returns a reference, so the "no callback" case needs an object that outlives the call; the
// static empty function serves for that.
const Events::ScriptFunction& scriptFunctionOf(const ObjectTrackingSystem::ObjectCallback& callback) {
    static const Events::ScriptFunction none;
    return callback ? callback->scriptFunction() : none;
}

ObjectTrackingSystem::ObjectCallback fromScript(const std::shared_ptr<Scripting::ScriptCallback>& function) {
    return ObjectTrackingSystem::ObjectCallback::element_type::fromScript(Events::holdScriptFunction(function));
}

}  // namespace

// Holds all state of the system. The outer class forwards to it, which also lets its const
// methods, such as updateTrackingParameters and getConfig, change the requests and the cached
// text.
class ObjectTrackingSystem::Impl {
public:
    explicit Impl(Scene* scene) : scene(scene) { trackedObjects.max_load_factor(1.0f); }
    // The flag is set only once setConfig has copied a model, so a system that merely read its
    // config deletes nothing.
    ~Impl() {
        if (usesScratchDirectory)
            (void)FileUtils::remove(scratchFolder);
    }

    uint32_t getTrackingRequirement() const {
        return trackerParams.modelPath.empty() ? 0u : ObjectTrackingConstants::OBJECT_TRACKING_REQUIREMENT;
    }

    // The box, the stop ids and the reset flag are requests for one hand-over: they are cleared
    // after the upsert, or the tracker would be asked again at each update. The model path and key
    // stay. Two start requests between hand-overs leave only the later box, while stop ids add up.
    void updateTrackingParameters(TrackingParameters& parameters) {
        if (trackerParams.modelPath.empty())
            return;  // requests stay pending until a model is set
        parameters.upsertObjectTrackerParams(trackerParams);
        trackerParams.didResetConfig = false;
        trackerParams.boundingBox.reset();
        trackerParams.objectIdsToStopTracking.clear();
    }

    // A missing frame or missing tracking data leaves the objects as they are. Data without an
    // entry for the current parameters is different: current stays empty, and each object still
    // tracking is reported lost. For example, with objects 1 and 2 tracking and records 2 and 3
    // arriving, 1 is lost, 2 is updated in place and 3 is created and found.
    void onTrackingDataUpdated(const ITrackingFrame* frame) {
        const TrackerData* data = frame ? frame->getObjectTrackingData() : nullptr;
        if (!data)
            return;
        // The first record of an id counts.
        std::unordered_map<std::int32_t, std::shared_ptr<Record>> current;
        if (const TrackerData::Objects* objects = objectsOf(*data, trackerParams))
            for (const auto& record : *objects)
                if (record)
                    current.emplace(record->id, record);

        // Lost ids are handled before new ones are added, so this loop sees only objects from
        // earlier updates. An object that is not tracking stays in the map even when its id is
        // absent. The iterator moves on either through erase, which returns the next element, or
        // through the increment, never both.
        for (auto it = trackedObjects.begin(); it != trackedObjects.end();) {
            if (it->second->isTracking() && !current.count(it->first)) {
                // An own reference, since the erase below drops the map's.
                const std::shared_ptr<TrackedObject2D> lost = it->second;
                lost->updateTrackingSystemObject(nullptr);
                post(scene, onObjectLost, lost);
                it = trackedObjects.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [id, record] : current) {
            // A known id keeps its object, so a script holding it sees the new record, and no
            // found callback is queued.
            if (auto found = trackedObjects.find(id); found != trackedObjects.end()) {
                found->second->updateTrackingSystemObject(record);
                continue;
            }
            auto object = std::make_shared<TrackedObject2D>(id, record->label);
            trackedObjects.emplace(id, object);
            // The record is attached before the callback is queued, so the object is filled when
            // the callback gets it.
            object->updateTrackingSystemObject(record);
            post(scene, onObjectFound, object);
        }
    }

    // Follows the current model path: "/models/cup" gives "/models/cup/config.json", and after
    // setConfig the same call names the file in the scratch copy.
    std::string configPath() const {
        if (trackerParams.modelPath.empty())
            throw Exception("Config directory path not set");
        return trackerParams.modelPath + "/" + std::string(ObjectTrackingConstants::CONFIG_FILE_NAME);
    }

    const std::string& getConfig() {
        // Empty text stands for "not read yet", so an empty config file is read again on each
        // call.
        if (configCache.empty()) {
            FileSystem* files = scene ? servicesOf(scene)->getSystem<Infrastructure::FileSystem>() : nullptr;
            if (!files)
                throw Exception("ObjectTrackingSystem: the scene has no file system");
            configCache = files->openRead(configPath()).readAllText();
        }
        return configCache;
    }

    // One of this system's own: another scene never removes it.
    const std::string& ensureScratchFolder() {
        // Chosen once and then kept, so later calls of setConfig work on the same folder.
        if (scratchFolder.empty())
            scratchFolder = makeScratchFolder(Utils::getCachePath());
        return scratchFolder;
    }

    void setConfig(const std::string& text) {
        trackerParams.didResetConfig = true;
        const std::string scratch = ensureScratchFolder();
        // When the model already lives in the scratch folder, the copy must be skipped: the remove
        // would delete its own source. With any other model path, the remove clears what an
        // earlier model left there before the new one is copied in.
        if (trackerParams.modelPath != scratch) {
            (void)FileUtils::remove(scratch);
            if (!FileUtils::copyDir(trackerParams.modelPath, scratch))
                throw Exception("Unable to copy to scratch dir");
        }
        // Has to come before configPath() below, which would otherwise name the config in the
        // lens's own model folder.
        trackerParams.modelPath = scratch;
        usesScratchDirectory = true;
        IO::File file = IO::File::openWrite(configPath());
        file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    // By tracker id. It owns the objects together with any script or queued callback that still
    // holds one.
    std::unordered_map<std::int32_t, std::shared_ptr<TrackedObject2D>> trackedObjects;
    ObjectCallback onObjectFound;
    ObjectCallback onObjectLost;
    std::string configCache;
    Scene* scene;
    // Both what the next hand-over sends and the key under which the tracker's results are looked
    // up.
    TrackerParams trackerParams;
    bool usesScratchDirectory = false;
    // Empty until setConfig first needs it.
    std::string scratchFolder;
};

ObjectTrackingSystem::ObjectTrackingSystem(Scene* scene) : impl_(std::make_unique<Impl>(scene)) {
    if (scene)
        init(scene);
}

ObjectTrackingSystem::~ObjectTrackingSystem() = default;

// A null asset, or one whose acquire gives no file, clears path and key, which also ends the
// tracking requirement. A start box or stop ids set earlier stay pending for the next model.
void ObjectTrackingSystem::setModelAsset(const std::shared_ptr<Primitives::BinAsset>& asset) {
    const std::shared_ptr<Primitives::BinFile> file = asset ? asset->acquire() : nullptr;
    impl_->trackerParams.modelPath = file ? file->getFileName() : std::string();
    impl_->trackerParams.modelKey = file ? file->getRelativeFileName() : std::string();
}

uint32_t ObjectTrackingSystem::getTrackingRequirement() const { return impl_->getTrackingRequirement(); }

void ObjectTrackingSystem::updateTrackingParameters(TrackingParameters& parameters) const {
    impl_->updateTrackingParameters(parameters);
}

void ObjectTrackingSystem::onTrackingDataUpdated(const ITrackingFrame* frame) {
    markActive();
    impl_->onTrackingDataUpdated(frame);
}

// The order follows the hash map and can change between calls, so callers should go by id rather
// than by index.
std::vector<std::shared_ptr<TrackedObject2D>> ObjectTrackingSystem::getActiveTrackedObjects() const {
    std::vector<std::shared_ptr<TrackedObject2D>> active;
    for (const auto& [id, object] : impl_->trackedObjects)
        if (object->isTracking())
            active.push_back(object);
    return active;
}

void ObjectTrackingSystem::setOnObjectFoundCallback(const ObjectCallback& callback) { impl_->onObjectFound = callback; }
const ObjectTrackingSystem::ObjectCallback& ObjectTrackingSystem::getOnObjectFoundCallback() const {
    return impl_->onObjectFound;
}
void ObjectTrackingSystem::setOnObjectLostCallback(const ObjectCallback& callback) { impl_->onObjectLost = callback; }
const ObjectTrackingSystem::ObjectCallback& ObjectTrackingSystem::getOnObjectLostCallback() const {
    return impl_->onObjectLost;
}

const std::string& ObjectTrackingSystem::getConfig() const { return impl_->getConfig(); }
void ObjectTrackingSystem::setConfig(const std::string& text) { impl_->setConfig(text); }

// The point becomes the centre of a square: (0.5, 0.5) asks for the box (0.375, 0.375, 0.25,
// 0.25).
void ObjectTrackingSystem::startTrackingFromPoint(const glm::vec2& point) {
    constexpr float SIZE = ObjectTrackingConstants::DEFAULT_START_BOX_SIZE;
    startTrackingFromPointWithSize(point, glm::vec2(SIZE));
}

// Turns a centre and a size into the corner with the smaller coordinates followed by the size:
// point (0.5, 0.4) with size (0.2, 0.1) gives (0.4, 0.35, 0.2, 0.1). A box not yet handed over is
// replaced.
void ObjectTrackingSystem::startTrackingFromPointWithSize(const glm::vec2& point, const glm::vec2& size) {
    impl_->trackerParams.boundingBox =
        std::array<float, 4>{point.x - 0.5f * size.x, point.y - 0.5f * size.y, size.x, size.y};
}

// Only records the request. The object stays in the map, and is reported lost only when a later
// update brings no record for its id. The id is not compared with the known objects.
void ObjectTrackingSystem::stopTrackingObjectId(std::int32_t id) {
    impl_->trackerParams.objectIdsToStopTracking.push_back(id);
}

const Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams& ObjectTrackingSystem::getTrackerParams()
    const {
    return impl_->trackerParams;
}

const std::string& ObjectTrackingSystem::getScratchFolder() const { return impl_->scratchFolder; }

std::string ObjectTrackingSystem::makeScratchFolder(const std::string& cachePath) {
    if (cachePath.empty() || cachePath == "/")
        throw Exception("Unable to copy to scratch dir: no cache folder is set");
    std::string parent = cachePath;
    // "/data/cache" and "/data/cache/" both lead to the parent
    // "/data/cache/ObjectTrackingSystem_Scratch/", below which the random name is made.
    if (parent.back() != '/')
        parent += '/';
    parent += std::string(ObjectTrackingConstants::SCRATCH_FOLDER) + "/";
    return FileUtils::generateRandomFilepath(parent, "");
}

void ObjectTrackingSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using System = ObjectTrackingSystem;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    // Registers the class of the objects that the callbacks and activeTrackedObjects hand to
    // scripts.
    TrackedObject2D::bindScript(binder);
    binder.beginClass<System, ScriptObject>("ObjectTrackingSystem", INTERNAL);
    binder.addExternalMethod(
        "setModelAsset",
        [](System& s, Scripting::ScriptObjectOrNull<Primitives::BinAsset> asset) { s.setModelAsset(asset.object); },
        INTERNAL);
    // With no callback set, the getter passes on the empty function from the helper above rather
    // than dereferencing a null pointer.
    binder.addProperty(
        "onObjectFound",
        [](System& s) { return Events::scriptFunctionOf(scriptFunctionOf(s.getOnObjectFoundCallback())); },
        [](System& s, Function function) { s.setOnObjectFoundCallback(fromScript(function)); }, INTERNAL);
    binder.addProperty(
        "onObjectLost",
        [](System& s) { return Events::scriptFunctionOf(scriptFunctionOf(s.getOnObjectLostCallback())); },
        [](System& s, Function function) { s.setOnObjectLostCallback(fromScript(function)); }, INTERNAL);
    binder.addReadOnlyProperty([](System& s) { return s.getActiveTrackedObjects(); }, "activeTrackedObjects", INTERNAL);
    binder.addExternalMethod(
        "startTrackingFromPoint", [](System& s, glm::vec2 point) { s.startTrackingFromPoint(point); }, INTERNAL);
    binder.addExternalMethod(
        "startTrackingFromPointWithSize",
        [](System& s, glm::vec2 point, glm::vec2 size) { s.startTrackingFromPointWithSize(point, size); }, INTERNAL);
    binder.addExternalMethod(
        "stopTrackingObjectId", [](System& s, std::int32_t id) { s.stopTrackingObjectId(id); }, INTERNAL);
    binder.addProperty(
        "config", [](System& s) { return s.getConfig(); }, [](System& s, std::string text) { s.setConfig(text); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
