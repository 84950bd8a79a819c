#pragma once
// Attaches its scene object to a tracked marker (an image target, a location marker or a
// scannable code): follows the pose of the marker's index-th tracked instance, posts found
// and lost changes to scripts and can show its scene object only while the marker is
// tracked.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Events {
class JSStateCallbackBase;
}
namespace BV::Diorel::Primitives {
class MarkerAsset;
}

namespace BV::Diorel::Components {

class MarkerTrackingComponent final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.MarkerTrackingComponent";
    static int32_t getVisibility() { return 100; }
    using Callback = std::shared_ptr<Events::JSStateCallbackBase>;
    enum class FoundState : std::int32_t { Unset = 0, Found = 1, Lost = 2 };

    MarkerTrackingComponent();
    explicit MarkerTrackingComponent(const BV::uid& id);
    ~MarkerTrackingComponent() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    void onAwake() override;
    void onEnabled() override;
    // Moves the scene object onto the instance of the scene's current tracking data.
    void onUpdate() override;
    // The marker's requirement, 0 without a marker.
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    const std::shared_ptr<Primitives::MarkerAsset>& getMarker() const { return marker_; }
    void setMarker(const std::shared_ptr<Primitives::MarkerAsset>& marker) { marker_ = marker; }
    std::int32_t getMarkerIndex() const { return markerIndex_; }
    void setMarkerIndex(std::int32_t index) { markerIndex_ = index; }
    bool getAutoEnableWhenTracking() const { return autoEnableWhenTracking_; }
    void setAutoEnableWhenTracking(bool value) { autoEnableWhenTracking_ = value; }
    bool getInvertTransform() const { return invertTransform_; }
    void setInvertTransform(bool value) { invertTransform_ = value; }
    const Callback& getOnMarkerFoundCallback() const { return onMarkerFound_; }
    void setOnMarkerFoundCallback(const Callback& callback) { onMarkerFound_ = callback; }
    const Callback& getOnMarkerLostCallback() const { return onMarkerLost_; }
    void setOnMarkerLostCallback(const Callback& callback) { onMarkerLost_ = callback; }

    bool isTracking() const { return isTracking_; }
    bool isMarkerTracking() const { return isMarkerTracking_; }
    FoundState getFoundState() const { return foundState_; }
    // The scene's current tracking data, null before the first frame.
    const Infrastructure::ITrackingFrame* getTrackingData() const;

    static void bindScript(Scripting::Binder& binder);

private:
    std::int32_t markerIndex_ = 0;
    std::shared_ptr<Primitives::MarkerAsset> marker_;
    bool autoEnableWhenTracking_ = true;
    bool isTracking_ = false;
    bool isMarkerTracking_ = false;
    bool invertTransform_ = false;
    FoundState foundState_ = FoundState::Unset;
    Callback onMarkerFound_;
    Callback onMarkerLost_;
};

}  // namespace BV::Diorel::Components
