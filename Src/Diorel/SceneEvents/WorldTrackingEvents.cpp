/*
 * Watches the tracking results of the current frame for scene events and fires an event's callback
 * when what it follows starts, ends or changes. Each check gets its frame through frameOf and ends
 * without firing when there is none. The 2D object events also keep a request for the tracker in
 * step with their model file and object index, and share one refresh step that must run before the
 * followed event's state is read. The plane and mesh events share one template that compares
 * world-tracking frame ids and keeps the reported list for scripts. Saving, copying and script
 * binding of the events close the code.
 */
#include "Src/Diorel/SceneEvents/WorldTrackingEvents.h"

#include <string>
#include <unordered_map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Events {

namespace {
namespace Keys {
// Both read and write use these names, so renaming one keeps the two in step but no longer matches
// the field in scenes already saved.
constexpr Serialization::Key MODEL_ASSET("modelAsset");
constexpr Serialization::Key OBJECT_INDEX("objectIndex");
constexpr Serialization::Key OBJECT_LABEL("objectLabel");
constexpr Serialization::Key EVENT_LABEL("eventLabel");
}  // namespace Keys

// Null has three causes here: the event has no scene, the scene has no tracking system, or the
// system holds no frame data. Callers treat them alike, as nothing to check yet.
const Infrastructure::ITrackingFrame* frameOf(const SceneEvent& event) {
    auto* tracking =
        event.getScene() ? servicesOf(event.getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    return tracking ? tracking->getTrackingData() : nullptr;
}
}  // namespace

// ----- 2D objects

void ObjectTrackingEvent::setModel(std::shared_ptr<Primitives::ObjectTrackingAsset> model) {
    // The key and path are derived from the model, so both steps belong together; assigning model_
    // alone would leave the tracker request naming the previous file.
    model_ = std::move(model);
    syncTrackingParameters();
}

// A null asset still produces a model object, one without a provider, rather than a null model_.
void ObjectTrackingEvent::setBinAssetModel(const std::shared_ptr<Primitives::BinAsset>& asset) {
    setModel(std::make_shared<Primitives::ObjectTrackingAsset>(getScene(), BV::uid(),
                                                               asset ? asset->getProvider() : nullptr));
}

void ObjectTrackingEvent::syncTrackingParameters() {
    // The file is asked for again on each call instead of being kept, so a model that starts or
    // stops yielding a file is noticed at the next check.
    const std::shared_ptr<Primitives::BinFile> file = model_ ? model_->acquire() : nullptr;
    if (!file) {
        // An empty path is the mark that updateTrackingParameters looks for: with it the event
        // asks nothing of the tracker. The requested count is left as it was, ready for the next
        // file.
        trackerParams_.modelKey.clear();
        trackerParams_.modelPath.clear();
        return;
    }
    trackerParams_.modelKey = file->getRelativeFileName();
    trackerParams_.modelPath = file->getFileName();
}

void ObjectTrackingEvent::setObjectIndex(int32_t index) {
    // The check comes before both assignments, so a refused index leaves the old index and count
    // in place.
    if (index < 0)
        throw Exception("N\\A");
    objectIndex_ = index;
    // Indices start at 0, so following index 2 needs three objects tracked (0, 1 and 2), and
    // following index 0 needs one.
    trackerParams_.requestedObjectCount = index + 1;
}

// Being const, this hands over the request as the last sync left it and does not look at the
// model's file again.
void ObjectTrackingEvent::updateTrackingParameters(TrackingParameters& parameters) const {
    if (trackerParams_.modelPath.empty())
        return;
    parameters.upsertObjectTrackerParams(trackerParams_);
}

bool ObjectTrackingEvent::updateTrackingObject() {
    // Done before the frame is looked up, so the request follows the model file even while no
    // tracking data arrives; otherwise a file that turns up late would never be asked for.
    syncTrackingParameters();
    const Infrastructure::ITrackingFrame* frame = frameOf(*this);
    if (!frame)
        return false;
    // Stays null when the frame has no object data or no object matches, and a null record is what
    // tells the followed object it is not tracked.
    std::shared_ptr<TrackedObject2D::Record> found;
    if (const auto* objects = frame->getObjectTrackingData()) {
        found = objects->findFilteredObject(trackerParams_, objectLabel_, objectIndex_);
    }
    // The id and label are rewritten only when another object takes the place. When nothing is
    // found they keep the values of the last object, while the record below becomes null.
    if (found && found->id != trackedObject_->getId()) {
        trackedObject_->setId(found->id);
        trackedObject_->setLabel(found->label);
    }
    trackedObject_->updateTrackingSystemObject(found);
    // True means that there was tracking data, not that an object was found. The end event relies
    // on the difference: a lost object can end an event, a frame without data can't.
    return true;
}

// The pointer leads into the followed object's own event table, so use it within the same check
// and not after the next updateTrackingObject.
const Tracking::ObjectTracking::TrackerData::Event* ObjectTrackingEvent::followedEvent() const {
    if (!trackedObject_->isTracking())
        return nullptr;
    const auto& events = trackedObject_->getEvents();
    // Looked up with find, so a label the object doesn't have gives null and adds no entry.
    auto found = events.find(eventLabel_);
    return found == events.end() ? nullptr : &found->second;
}

void ObjectTrackingEvent::read(Serialization::IDeserializationContext* context) {
    // The reference resolves once the whole file is read; a referenced object of another
    // kind leaves the event without a model.
    const auto self = weak_from_this();
    // The callback holds a weak pointer because it can run after this method has returned. An
    // event destroyed by then is skipped, and the pending reference doesn't keep it alive.
    context->readGenericReference(
        Keys::MODEL_ASSET, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto event = std::dynamic_pointer_cast<ObjectTrackingEvent>(self.lock()))
                event->setModel(std::dynamic_pointer_cast<Primitives::ObjectTrackingAsset>(object));
        });
    // Goes through the setter so that the requested count is derived too; a negative stored index
    // throws here, before the labels are read.
    setObjectIndex(context->readInt32(Keys::OBJECT_INDEX));
    objectLabel_ = context->readString(Keys::OBJECT_LABEL);
    eventLabel_ = context->readString(Keys::EVENT_LABEL);
}

void ObjectTrackingEvent::write(Serialization::ISerializationContext* context) {
    context->writeReferenceGeneric(Keys::MODEL_ASSET,
                                   std::static_pointer_cast<Serialization::SerializableWithUID>(model_),
                                   Primitives::ObjectTrackingAsset::typeNameString);
    context->writeString(Keys::OBJECT_LABEL, objectLabel_);
    context->writeInt32(Keys::OBJECT_INDEX, objectIndex_);
    context->writeString(Keys::EVENT_LABEL, eventLabel_);
}

void ObjectTrackingEvent::copyObjectTrackingEvent(const ObjectTrackingEvent* other) {
    if (!other)
        return;
    // The model itself is shared by both events; setModel also derives this event's own key and
    // path from it.
    setModel(other->model_);
    // Index and count are copied as a pair without the setter, so a count that was never set by an
    // index stays that way in the copy.
    objectIndex_ = other->objectIndex_;
    trackerParams_.requestedObjectCount = other->trackerParams_.requestedObjectCount;
    objectLabel_ = other->objectLabel_;
    eventLabel_ = other->eventLabel_;
    // Each event needs its own followed object: with a shared one, a check of either event would
    // change the id and record seen by the other. The source pointer is never null, being made
    // with the event and replaced only here.
    trackedObject_ = std::make_shared<TrackedObject2D>(*other->trackedObject_);
}

// Needs no memory between frames: the tracker's record itself says whether the event started just
// now.
void ObjectTrackingStartEvent::doUpdate() {
    if (!updateTrackingObject())
        return;
    if (const auto* state = followedEvent(); state && state->justStarted)
        invokeCallback();
}

// Two things count as an end: the tracker reports the event as just finished, or the event was
// seen active and then its object or its entry vanished. Example: active in frame 1 and object
// lost in frame 2 fires once in frame 2, and frame 3 stays silent because the flag is cleared.
void ObjectTrackingEndEvent::doUpdate() {
    // Leaves seenActive_ alone, so a gap in tracking data neither fires the end nor forgets that
    // the event was active.
    if (!updateTrackingObject())
        return;
    if (const auto* state = followedEvent()) {
        if (!state->justFinished) {
            // The flag only gathers here: an inactive state without justFinished doesn't clear it,
            // so a later disappearance still counts as the end.
            seenActive_ = seenActive_ || state->isActive;
            return;
        }
        // Fired, then cleared: a callback that throws leaves the end to fire again.
        invokeCallback();
        seenActive_ = false;
        return;
    }
    // The object or its event went away after the event was seen active.
    if (seenActive_) {
        // The flag is cleared after the call here too, with the same effect when the callback
        // throws.
        invokeCallback();
        seenActive_ = false;
    }
}

// ----- codes and the world

void WorldTrackingResetEvent::doUpdate() {
    const Infrastructure::ITrackingFrame* frame = frameOf(*this);
    if (!frame)
        return;
    const int32_t id = frame->getSlamModelId();
    // The remembered id is -1 at first and after turnOn, so the first id other than -1 fires as
    // well. Ids 3, 3, 4 fire on the first and the third check.
    if (id == lastModelId_)
        return;
    // Stored before the callback, so a callback that throws isn't called again for the same id.
    lastModelId_ = id;
    invokeCallback();
}

void WorldTrackingModeChangedEvent::doUpdate() {
    const Infrastructure::ITrackingFrame* frame = frameOf(*this);
    if (!frame)
        return;
    const int32_t mode = frame->getSlamTrackingMode();
    if (mode == currentTrackingMode_)
        return;
    // The old mode must be saved before it is overwritten, and both must be set before the
    // callback, which may ask for them. From the initial 4, a frame in mode 0 gives previous 4 and
    // current 0.
    previousTrackingMode_ = currentTrackingMode_;
    currentTrackingMode_ = mode;
    invokeCallback();
}

// A mode outside the table throws the library's own out-of-range error.
const std::string& WorldTrackingModeChangedEvent::getTrackingModeString() const {
    // Static because a reference into the table is returned: a local table would be gone by the
    // time the caller reads the name.
    static const std::unordered_map<int32_t, std::string> NAMES{
        {0, "Ground"}, {1, "Wall"}, {2, "6DOF"}, {3, "3DOF"}, {4, "Invalid"}};
    return NAMES.at(currentTrackingMode_);
}

namespace {
// Takes the tracking system's list under a world-tracking frame id not reported yet;
// whether the event fires. An empty list leaves the frame id unrecorded: later changes
// under it still fire.
template <typename Tracked, typename Read>
bool takeWorldChanges(const SceneEvent& event, std::vector<std::shared_ptr<Tracked>>& kept, int32_t& lastFrameId,
                      Read read) {
    const Infrastructure::ITrackingFrame* frame = frameOf(event);
    // The frame gives only the id; the change lists belong to the tracking system, so that is
    // looked up as well.
    auto* tracking =
        event.getScene() ? servicesOf(event.getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    if (!frame || !tracking)
        return false;
    const int32_t frameId = frame->getWorldTrackingFrameId();
    // The remembered id is 0 at first and after turnOn, so id 0 counts as already reported.
    if (frameId == lastFrameId)
        return false;
    const std::vector<std::shared_ptr<Tracked>>& list = read(*tracking);
    if (list.empty())
        return false;
    // Example: under id 6 the first check finds an empty list and the next finds two planes. The
    // second check fires and records 6, and further checks under 6 do nothing.
    lastFrameId = frameId;
    // Copies the shared pointers, so the reported objects stay alive and listed for scripts after
    // the tracking system moves on to other lists.
    kept = list;
    return true;
}
}  // namespace

// The lambda reaches the protected changes() on behalf of the free template. Its reference return
// type matters: plain deduction would copy the whole list on each call.
void WorldTrackingPlanesEvent::doUpdate() {
    if (takeWorldChanges(
            *this, planes_, lastFrameId_,
            [this](const Infrastructure::TrackingSystem& tracking) -> const auto& { return changes(tracking); }))
        invokeCallback();
}

void WorldTrackingMeshesEvent::doUpdate() {
    if (takeWorldChanges(
            *this, meshes_, lastFrameId_,
            [this](const Infrastructure::TrackingSystem& tracking) -> const auto& { return changes(tracking); }))
        invokeCallback();
}

// Writes the override that picks one of the tracking system's lists. The last argument is pasted
// as a method name, so it must be a getter returning a reference that outlives the call.
#define QUOR_WORLD_CHANGES(Class, Tracked, list)                                                                \
    const std::vector<std::shared_ptr<Tracked>>& Class::changes(const Infrastructure::TrackingSystem& tracking) \
        const {                                                                                                 \
        return tracking.list();                                                                                 \
    }
// Keep class and getter in the same kind of change: the three plane getters are interchangeable to
// the compiler, and so are the three mesh getters, so a swapped pair would build and report the
// wrong list.
QUOR_WORLD_CHANGES(WorldTrackingPlanesAddedEvent, TrackedPlane, getPlanesAdded)
QUOR_WORLD_CHANGES(WorldTrackingPlanesUpdatedEvent, TrackedPlane, getPlanesUpdated)
QUOR_WORLD_CHANGES(WorldTrackingPlanesRemovedEvent, TrackedPlane, getPlanesRemoved)
QUOR_WORLD_CHANGES(WorldTrackingMeshesAddedEvent, TrackedMesh, getMeshesAdded)
QUOR_WORLD_CHANGES(WorldTrackingMeshesUpdatedEvent, TrackedMesh, getMeshesUpdated)
QUOR_WORLD_CHANGES(WorldTrackingMeshesRemovedEvent, TrackedMesh, getMeshesRemoved)
#undef QUOR_WORLD_CHANGES

// ----- copies

#define QUOR_COPY_FRESH(Class)                                                                           \
    SceneEvent* Class::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const { \
        auto* copy = new Class(copyScene(context), BV::uid());                                           \
        copy->setPriority(getPriority());                                                                \
        return copy;                                                                                     \
    }
#define QUOR_COPY_OBJECT_EVENT(Class)                                                                    \
    SceneEvent* Class::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const { \
        auto* copy = new Class(copyScene(context), BV::uid());                                           \
        copy->setPriority(getPriority());                                                                \
        copy->copyObjectTrackingEvent(this);                                                             \
        return copy;                                                                                     \
    }
QUOR_COPY_OBJECT_EVENT(ObjectTrackingStartEvent)
QUOR_COPY_OBJECT_EVENT(ObjectTrackingEndEvent)
QUOR_COPY_FRESH(QuorcodeFoundEvent)
QUOR_COPY_FRESH(WorldTrackingResetEvent)
QUOR_COPY_FRESH(WorldTrackingModeChangedEvent)
QUOR_COPY_FRESH(WorldTrackingPlanesAddedEvent)
QUOR_COPY_FRESH(WorldTrackingPlanesUpdatedEvent)
QUOR_COPY_FRESH(WorldTrackingPlanesRemovedEvent)
QUOR_COPY_FRESH(WorldTrackingMeshesAddedEvent)
QUOR_COPY_FRESH(WorldTrackingMeshesUpdatedEvent)
QUOR_COPY_FRESH(WorldTrackingMeshesRemovedEvent)
#undef QUOR_COPY_FRESH
#undef QUOR_COPY_OBJECT_EVENT

void bindWorldTrackingEvents(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    // Registered ahead of the start and end events, which name it as their base and add no members
    // of their own. What is added between beginClass and endClass belongs to that class, so each
    // pair must stay closed.
    binder.beginClass<ObjectTrackingEvent, SceneEvent>("ObjectTrackingEvent", INTERNAL);
    binder.addExternalMethod(
        "setBinAssetModel",
        [](ObjectTrackingEvent& e, std::shared_ptr<Primitives::BinAsset> asset) { e.setBinAssetModel(asset); },
        INTERNAL);
    binder.addProperty(
        "model", [](ObjectTrackingEvent& e) { return e.getModel(); },
        [](ObjectTrackingEvent& e, std::shared_ptr<Primitives::ObjectTrackingAsset> model) {
            e.setModel(std::move(model));
        },
        INTERNAL);
    // Scripts go through the checked setter, so a negative index throws and a valid one also
    // updates the requested count.
    binder.addProperty(
        "objectIndex", [](ObjectTrackingEvent& e) { return e.getObjectIndex(); },
        [](ObjectTrackingEvent& e, int32_t index) { e.setObjectIndex(index); }, INTERNAL);
    binder.addProperty(
        "objectLabel", [](ObjectTrackingEvent& e) { return e.getObjectLabel(); },
        [](ObjectTrackingEvent& e, std::string label) { e.setObjectLabel(std::move(label)); }, INTERNAL);
    binder.addProperty(
        "eventLabel", [](ObjectTrackingEvent& e) { return e.getEventLabel(); },
        [](ObjectTrackingEvent& e, std::string label) { e.setEventLabel(std::move(label)); }, INTERNAL);
    binder.endClass();
    binder.beginClass<ObjectTrackingStartEvent, ObjectTrackingEvent>("ObjectTrackingStartEvent", INTERNAL);
    binder.endClass();
    binder.beginClass<ObjectTrackingEndEvent, ObjectTrackingEvent>("ObjectTrackingEndEvent", INTERNAL);
    binder.endClass();
    binder.beginClass<QuorcodeFoundEvent, SceneEvent>("QuorcodeFoundEvent", PUBLIC);
    binder.endClass();
    binder.beginClass<WorldTrackingResetEvent, SceneEvent>("WorldTrackingResetEvent", PUBLIC);
    binder.endClass();
    binder.beginClass<WorldTrackingModeChangedEvent, SceneEvent>("WorldTrackingModeChangedEvent", RESTRICTED);
    binder.addExternalMethod(
        "getCurrentTrackingMode", [](WorldTrackingModeChangedEvent& e) { return e.getCurrentTrackingMode(); },
        RESTRICTED);
    binder.addExternalMethod(
        "getPreviousTrackingMode", [](WorldTrackingModeChangedEvent& e) { return e.getPreviousTrackingMode(); },
        RESTRICTED);
    // The lambda's deduced return type drops the reference, so the binder receives a string of its
    // own and not a reference into the name table.
    binder.addExternalMethod(
        "getTrackingMode", [](WorldTrackingModeChangedEvent& e) { return e.getTrackingModeString(); }, RESTRICTED);
    binder.endClass();
// The script name is the class name turned into text, so renaming a class renames it for scripts.
// The base is given as SceneEvent because the shared C++ plane base isn't registered. The list is
// returned by value: a later firing doesn't alter one a script already holds, though the planes in
// it are shared.
#define QUOR_BIND_PLANES(Class)                                         \
    binder.beginClass<Class, SceneEvent>(#Class, RESTRICTED);           \
    binder.addExternalMethod(                                           \
        "getPlanes", [](Class& e) { return e.getPlanes(); }, INTERNAL); \
    binder.endClass();
#define QUOR_BIND_MESHES(Class)                                       \
    binder.beginClass<Class, SceneEvent>(#Class, PUBLIC);             \
    binder.addExternalMethod(                                         \
        "getMeshes", [](Class& e) { return e.getMeshes(); }, PUBLIC); \
    binder.endClass();
    QUOR_BIND_PLANES(WorldTrackingPlanesAddedEvent)
    QUOR_BIND_PLANES(WorldTrackingPlanesUpdatedEvent)
    QUOR_BIND_PLANES(WorldTrackingPlanesRemovedEvent)
    QUOR_BIND_MESHES(WorldTrackingMeshesAddedEvent)
    QUOR_BIND_MESHES(WorldTrackingMeshesUpdatedEvent)
    QUOR_BIND_MESHES(WorldTrackingMeshesRemovedEvent)
#undef QUOR_BIND_PLANES
#undef QUOR_BIND_MESHES
}

}  // namespace BV::Diorel::Events
