#pragma once
// Events of tracking results other than faces and touches: named events of a tracked 2D
// object, a scannable code found, and the world tracker's resets, mode changes and
// plane and mesh changes. Each checks the frame's tracking results once per frame.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/ScriptObjects/TrackedObject2D.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel {
class TrackedPlane;
class TrackedMesh;
namespace Infrastructure {
class TrackingSystem;
}
namespace Primitives {
class BinAsset;
class ObjectTrackingAsset;
}  // namespace Primitives
}  // namespace BV::Diorel

namespace BV::Diorel::Events {

#define QUOR_TRACKING_EVENT_KIND(Class, Base)                                                                      \
    static constexpr std::string_view typeNameString = "SceneEvent." #Class;                                       \
    std::string_view getTypeName() const override { return typeNameString; }                                       \
    bool isOfType(std::string_view name) const override { return name == typeNameString || Base::isOfType(name); } \
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

// Follows one named event of the index-th tracked object with a label, and asks the 2D
// object tracker to run its model for that many objects.
class ObjectTrackingEvent : public SceneEvent {
public:
    static constexpr uint32_t OBJECT_TRACKING_BIT = 0x4000000;

    ObjectTrackingEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 0) {}
    bool isOfType(std::string_view name) const override {
        return name == "SceneEvent.ObjectTrackingEvent" || SceneEvent::isOfType(name);
    }
    uint32_t doGetTrackingRequirement() const override { return OBJECT_TRACKING_BIT; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;

    // The object tracking model (null allowed); the tracker's key and path follow its file.
    void setModel(std::shared_ptr<Primitives::ObjectTrackingAsset> model);
    const std::shared_ptr<Primitives::ObjectTrackingAsset>& getModel() const { return model_; }
    // A new model of the event's scene over the binary asset's file (none for null).
    void setBinAssetModel(const std::shared_ptr<Primitives::BinAsset>& asset);
    // The key is the model file's name relative to the lens, the path its full name; both
    // empty while the model yields no file.
    void syncTrackingParameters();
    const std::string& getModelKey() const { return trackerParams_.modelKey; }
    const std::string& getModelPath() const { return trackerParams_.modelPath; }
    int32_t getObjectIndex() const { return objectIndex_; }
    // "N\A" for a negative index.
    void setObjectIndex(int32_t index);
    const std::string& getObjectLabel() const { return objectLabel_; }
    void setObjectLabel(std::string label) { objectLabel_ = std::move(label); }
    const std::string& getEventLabel() const { return eventLabel_; }
    void setEventLabel(std::string label) { eventLabel_ = std::move(label); }
    // Takes the other event's model, object index (with its requested count), labels and
    // followed object; nothing for null.
    void copyObjectTrackingEvent(const ObjectTrackingEvent* other);
    // The followed object: its id and label, and the tracker's record of it as of the last
    // check with tracking data (none while it is not tracked).
    const std::shared_ptr<TrackedObject2D>& getTrackedObject() const { return trackedObject_; }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

protected:
    // Refreshes the followed object from the frame; false without tracking data.
    bool updateTrackingObject();
    // The followed event's state, when the object is tracked and has it.
    const Tracking::ObjectTracking::TrackerData::Event* followedEvent() const;

private:
    int32_t objectIndex_ = 0;
    std::string eventLabel_, objectLabel_;
    std::shared_ptr<Primitives::ObjectTrackingAsset> model_;
    // What the event asks of the tracker: the model's key and path, and the object count
    // (its index + 1) once an index is given.
    Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams trackerParams_;
    std::shared_ptr<TrackedObject2D> trackedObject_ = std::make_shared<TrackedObject2D>();
};

class ObjectTrackingStartEvent final : public ObjectTrackingEvent {
public:
    QUOR_TRACKING_EVENT_KIND(ObjectTrackingStartEvent, ObjectTrackingEvent)
    static int32_t getVisibility() { return 25; }
    using ObjectTrackingEvent::ObjectTrackingEvent;

protected:
    void doUpdate() override;
};

class ObjectTrackingEndEvent final : public ObjectTrackingEvent {
public:
    QUOR_TRACKING_EVENT_KIND(ObjectTrackingEndEvent, ObjectTrackingEvent)
    static int32_t getVisibility() { return 25; }
    using ObjectTrackingEvent::ObjectTrackingEvent;

protected:
    void doUpdate() override;

private:
    bool seenActive_ = false;
};

// Asks the trackers for code scanning; it never fires, so scripts are not told of codes.
class QuorcodeFoundEvent final : public SceneEvent {
public:
    static constexpr uint32_t CODE_TRACKING_BIT = 0x400;
    QUOR_TRACKING_EVENT_KIND(QuorcodeFoundEvent, SceneEvent)
    static int32_t getVisibility() { return 100; }
    QuorcodeFoundEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 0) {}
    uint32_t doGetTrackingRequirement() const override { return CODE_TRACKING_BIT; }

protected:
    // The event only asks for code tracking; it never fires.
    void doUpdate() override {}
};

class WorldTrackingResetEvent final : public SceneEvent {
public:
    QUOR_TRACKING_EVENT_KIND(WorldTrackingResetEvent, SceneEvent)
    static int32_t getVisibility() { return 100; }
    WorldTrackingResetEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 0) {}
    void turnOn() override { lastModelId_ = -1; }

protected:
    void doUpdate() override;

private:
    int32_t lastModelId_ = -1;
};

class WorldTrackingModeChangedEvent final : public SceneEvent {
public:
    QUOR_TRACKING_EVENT_KIND(WorldTrackingModeChangedEvent, SceneEvent)
    static int32_t getVisibility() { return 50; }
    WorldTrackingModeChangedEvent(Scene* scene, const BV::uid& id)
        : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 0) {}
    void turnOn() override { currentTrackingMode_ = previousTrackingMode_ = 4; }
    int32_t getCurrentTrackingMode() const { return currentTrackingMode_; }
    int32_t getPreviousTrackingMode() const { return previousTrackingMode_; }
    // "Ground", "Wall", "6DOF", "3DOF", "Invalid"; std::out_of_range outside 0 to 4.
    const std::string& getTrackingModeString() const;

protected:
    void doUpdate() override;

private:
    int32_t currentTrackingMode_ = 4;
    int32_t previousTrackingMode_ = 4;
};

// The plane events: each fires once per world-tracking frame id whose list of the
// tracking system (added, updated or removed planes) is not empty, and keeps that list.
class WorldTrackingPlanesEvent : public SceneEvent {
public:
    WorldTrackingPlanesEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 0) {}
    void turnOn() override { lastFrameId_ = 0; }
    // The list of the last firing.
    const std::vector<std::shared_ptr<TrackedPlane>>& getPlanes() const { return planes_; }

protected:
    void doUpdate() override;
    // The tracking system's list that the event reports.
    virtual const std::vector<std::shared_ptr<TrackedPlane>>& changes(
        const Infrastructure::TrackingSystem& tracking) const = 0;

private:
    std::vector<std::shared_ptr<TrackedPlane>> planes_;
    int32_t lastFrameId_ = 0;
};

// The mesh events, as the plane events over the tracking system's meshes.
class WorldTrackingMeshesEvent : public SceneEvent {
public:
    WorldTrackingMeshesEvent(Scene* scene, const BV::uid& id) : SceneEvent(scene, id, SpecialTypeMask::UPDATE, 0) {}
    void turnOn() override { lastFrameId_ = 0; }
    const std::vector<std::shared_ptr<TrackedMesh>>& getMeshes() const { return meshes_; }

protected:
    void doUpdate() override;
    virtual const std::vector<std::shared_ptr<TrackedMesh>>& changes(
        const Infrastructure::TrackingSystem& tracking) const = 0;

private:
    std::vector<std::shared_ptr<TrackedMesh>> meshes_;
    int32_t lastFrameId_ = 0;
};

#define QUOR_WORLD_CHANGE_EVENT(Class, Level, Base, Tracked)                \
    class Class final : public Base {                                       \
    public:                                                                 \
        QUOR_TRACKING_EVENT_KIND(Class, SceneEvent)                         \
        static int32_t getVisibility() { return Level; }                    \
        using Base::Base;                                                   \
                                                                            \
    protected:                                                              \
        const std::vector<std::shared_ptr<Tracked>>& changes(               \
            const Infrastructure::TrackingSystem& tracking) const override; \
    };
QUOR_WORLD_CHANGE_EVENT(WorldTrackingPlanesAddedEvent, 50, WorldTrackingPlanesEvent, TrackedPlane)
QUOR_WORLD_CHANGE_EVENT(WorldTrackingPlanesUpdatedEvent, 50, WorldTrackingPlanesEvent, TrackedPlane)
QUOR_WORLD_CHANGE_EVENT(WorldTrackingPlanesRemovedEvent, 50, WorldTrackingPlanesEvent, TrackedPlane)
QUOR_WORLD_CHANGE_EVENT(WorldTrackingMeshesAddedEvent, 100, WorldTrackingMeshesEvent, TrackedMesh)
QUOR_WORLD_CHANGE_EVENT(WorldTrackingMeshesUpdatedEvent, 100, WorldTrackingMeshesEvent, TrackedMesh)
QUOR_WORLD_CHANGE_EVENT(WorldTrackingMeshesRemovedEvent, 100, WorldTrackingMeshesEvent, TrackedMesh)
#undef QUOR_WORLD_CHANGE_EVENT
#undef QUOR_TRACKING_EVENT_KIND

void bindWorldTrackingEvents(Scripting::Binder& binder);

}  // namespace BV::Diorel::Events
