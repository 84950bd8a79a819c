#pragma once
// Moves, turns and resizes its scene object from touches and gestures: drags over a
// surface or around the camera, lifts, pans, pinch scaling and swivels, within height,
// scale and distance limits. A touch component on the same object (added when missing)
// decides which touches hit the object and gives the camera; the manipulation frame is
// the nearest object above carrying a surface component, else the parent.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Component.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Components {

class Camera;
class TouchComponent;

// The scene object whose frame the manipulations work in; the world when it refers to
// nothing.
class ManipulateFrameProvider {
public:
    ManipulateFrameProvider() = default;
    explicit ManipulateFrameProvider(std::weak_ptr<SceneObject> frame) : frame_(std::move(frame)) {}
    std::shared_ptr<SceneObject> getFrameObject() const { return frame_.lock(); }

private:
    std::weak_ptr<SceneObject> frame_;
};

class ManipulateComponent : public Component {
public:
    static constexpr std::string_view TYPE = "Component.ManipulateComponent";
    static constexpr int32_t TYPE_COUNT = 6;
    static constexpr float NO_LIMIT = std::numeric_limits<float>::max();
    // Values of the manipulation types.
    enum Type : int32_t { Scale = 0, Swivel = 1, Drag = 2, DragSpherical = 3, DragVertical = 4, Pan = 5 };

    // The state of one manipulation type.
    struct State {
        bool enabled = false;
        bool active = false;
    };

    ManipulateComponent() = default;
    explicit ManipulateComponent(const BV::uid& id) : Component(id) {}

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string getTypeName() const override { return std::string(TYPE); }
    bool isOfType(const std::string& name) const override { return name == TYPE || Component::isOfType(name); }
    std::string toString() const override;
    void onStart() override;
    void onDisabled() override;
    void onDestroy() override;

    // "scale" 0, "swivel" 1, "translatesurface" 2, "translatesphericalwithdepthadjust" 3,
    // "translatevertical" 4, "pan" 5; -1 for any other name.
    static int32_t stringToType(const std::string& name);
    static std::string typeToString(int32_t type);

    // Each throws "ManipulateType error: unknown type" outside 0 to 5.
    bool isTypeActive(int32_t type) const;
    bool isTypeEnabled(int32_t type) const;
    // Disabling also ends a manipulation of that type.
    void enableType(int32_t type, bool enabled);
    // Starts or ends a manipulation of the type (the gestures' switch).
    void setTypeActive(int32_t type, bool active);
    bool isAnyActive() const;
    // Active types, highest first.
    void getActiveTypes(std::vector<int32_t>& out) const;

    float getMinHeight() const { return minHeight_; }
    void setMinHeight(float value) { minHeight_ = value; }
    float getMaxHeight() const { return maxHeight_; }
    void setMaxHeight(float value) { maxHeight_ = value; }
    float getMinScale() const { return minScale_; }
    void setMinScale(float value) { minScale_ = value; }
    float getMaxScale() const { return maxScale_; }
    void setMaxScale(float value) { maxScale_ = value; }
    float getMinDistance() const { return minDistance_; }
    void setMinDistance(float value) { minDistance_ = value; }
    float getMaxDistance() const { return maxDistance_; }
    void setMaxDistance(float value) { maxDistance_ = value; }
    float getRotationScale() const { return rotationScale_; }
    void setRotationScale(float value) { rotationScale_ = value; }
    bool getContextualSwivel() const { return contextualSwivel_; }
    void setContextualSwivel(bool value) { contextualSwivel_ = value; }

    // Takes the object's first touch component, or adds an internal one ("Failed add
    // TouchComponent" when that fails).
    void initializeTouchComponent();
    const std::shared_ptr<TouchComponent>& safeGetTouch();
    void setCamera(std::shared_ptr<Camera> camera);

    // Picks the frame object: the nearest of the own object and its ancestors carrying a
    // "Component.Surface", else the parent.
    void updateManipulateFrameProvider();
    const ManipulateFrameProvider& getFrameProvider() const { return frameProvider_; }

    static void bindScript(Scripting::Binder& binder);

private:
    State& state(int32_t type);
    const State& state(int32_t type) const;

    std::array<State, TYPE_COUNT> contexts_{};
    std::shared_ptr<TouchComponent> touch_;
    ManipulateFrameProvider frameProvider_;
    float minHeight_ = 0.0f;
    float maxHeight_ = NO_LIMIT;
    float minScale_ = 0.0f;
    float maxScale_ = NO_LIMIT;
    float minDistance_ = 0.0f;
    float maxDistance_ = NO_LIMIT;
    bool contextualSwivel_ = false;
    float rotationScale_ = 1.0f;
};

}  // namespace BV::Diorel::Components
