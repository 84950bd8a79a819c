#pragma once
// Attaches its scene object to one object of the 2D object tracker: the index-th object
// with its label in the model's list. It keeps a script-visible TrackedObject2D on it,
// lays the object's screen transform over the object's box (or a landmark) and turns it
// by a named direction, posts found and lost changes and the model's named events, and
// can show its scene object only while the object is tracked.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Events {
class JSStateCallbackBase;
}
namespace BV::Diorel::Primitives {
class BinAsset;
class ObjectTrackingAsset;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel {
class TrackedObject2D;
}

namespace BV::Diorel::Components {

namespace ObjectTrackingConstants {
constexpr std::uint32_t TRACKING_REQUIREMENT = 0x4000000;
constexpr std::int32_t MAX_OBJECT_INDEX = 127;
constexpr std::string_view CENTER = "center";
}  // namespace ObjectTrackingConstants

class ObjectTracking final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.ObjectTracking";
    static int32_t getVisibility() { return 100; }
    using Callback = std::shared_ptr<Events::JSStateCallbackBase>;
    enum class FoundState : std::int32_t { Unset = 0, Found = 1, Lost = 2 };

    ObjectTracking();
    explicit ObjectTracking(const BV::uid& id);
    ~ObjectTracking() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    void onAwake() override;
    void onEnabled() override;
    // Places the screen transform on the tracked object.
    void onUpdate() override;
    // Asked for with or without a model.
    uint32_t getTrackingRequirement() const override { return ObjectTrackingConstants::TRACKING_REQUIREMENT; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    // 0..127; another value keeps the index. Either way the tracker is asked for
    // index + 1 objects (the parameters' requestedObjectCount).
    void setObjectIndex(std::int32_t index);
    std::int32_t getObjectIndex() const;
    // Empty texts are ignored: scripts cannot clear the labels.
    void setObjectLabel(const std::string& label);
    const std::string& getObjectLabel() const;
    void setObjectAttachmentPointLabel(const std::string& label);
    const std::string& getObjectAttachmentPointLabel() const;
    void setObjectRotationLabel(const std::string& label);
    const std::string& getObjectRotationLabel() const;

    void setModel(const std::shared_ptr<Primitives::ObjectTrackingAsset>& model);
    const std::shared_ptr<Primitives::ObjectTrackingAsset>& getModel() const;
    // A new model asset over the binary asset's file provider; null clears the model.
    void setModelBinAsset(const std::shared_ptr<Primitives::BinAsset>& asset);

    const std::shared_ptr<TrackedObject2D>& getObject() const;
    // The tracked object is the component's own: throws "This is readonly property".
    void setObject(const std::shared_ptr<TrackedObject2D>& object);
    bool isTracking() const;
    bool getAutoEnableWhenTracking() const;
    void setAutoEnableWhenTracking(bool value);
    bool getDepthEstimationEnabled() const;
    void setDepthEstimationEnabled(bool value);
    const Callback& getOnObjectFoundCallback() const;
    void setOnObjectFoundCallback(const Callback& callback);
    const Callback& getOnObjectLostCallback() const;
    void setOnObjectLostCallback(const Callback& callback);

    // Throw BV::Exception for a label the model does not know.
    void registerDescriptorStart(const std::string& label, const Callback& callback);
    void registerDescriptorEnd(const std::string& label, const Callback& callback);
    // A label of the model's events; "ok" is refused in lenses of level 100.
    bool isValidDescriptor(const std::string& label) const;

    const ::BV::Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams& getTrackerParams() const;
    FoundState getFoundState() const;

    static void bindScript(Scripting::Binder& binder);

private:
    // The component's state; the public methods forward to it.
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV::Diorel::Components
