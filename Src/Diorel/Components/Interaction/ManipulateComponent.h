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

#include <glm/mat4x4.hpp>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Components/Interaction/ManipulateState.h"
#include "Src/Diorel/Core/Input/InputRecords.h"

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
    const glm::mat4& getInverse() const;
    const glm::mat4& getMatrix() const;
    glm::vec3 getUp() const;
    glm::vec3 getPosition() const;
    glm::quat getRotation() const;

private:
    std::weak_ptr<SceneObject> frame_;
};

// Where a screen ray meets the manipulation frame's plane; valid when in front of the camera.
struct ManipulateFrameIntersectResult {
    glm::vec3 intersectionPoint{0.0f};
    bool valid = false;
    glm::vec3 getIntersectionPoint() const { return intersectionPoint; }
    bool isValid() const { return valid; }
    // The script class "ManipulateFrameIntersectResult"; scripts get results by value.
    static void bindScript(Scripting::Binder& binder);
};

// False when the line is parallel to the plane (n·x = d), else the point where the whole
// line meets it, also behind the origin.
bool intersectLinePlane(const glm::vec3& normal, float distance, const glm::vec3& origin, const glm::vec3& direction,
                        glm::vec3& point);

class ManipulateComponent : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.ManipulateComponent";
    static int32_t getVisibility() { return 100; }
    static constexpr int32_t TYPE_COUNT = 6;
    static constexpr float NO_LIMIT = std::numeric_limits<float>::max();
    // Values of the manipulation types.
    enum Type : int32_t { Scale = 0, Swivel = 1, Drag = 2, DragSpherical = 3, DragVertical = 4, Pan = 5 };

    ManipulateComponent() { initContexts(); }
    explicit ManipulateComponent(const BV::uid& id) : Component(id) { initContexts(); }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    std::string toString() const override;
    void onStart() override;
    void onDisabled() override;
    void onDestroy() override;
    // Runs the enabled types on this frame's input and applies what they ask for within
    // the height and scale limits.
    void onUpdate() override;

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
    void initializeTouchComponent() const;
    const std::shared_ptr<TouchComponent>& safeGetTouch() const;
    void setCamera(std::shared_ptr<Camera> camera);

    // Picks the frame object: the nearest of the own object and its ancestors carrying a
    // "Component.Surface", else the parent.
    void updateManipulateFrameProvider();
    const ManipulateFrameProvider& getFrameProvider() const { return frameProvider_; }
    const ManipulateState& getState(int32_t type) const { return context(type).state; }

    // Pushes the object out to `minDistance` from the camera along the horizontal direction
    // from the camera to `previous`, then pulls its origin in to `maxDistance`.
    void clampMinDist(const glm::vec3& previous);
    void clampMaxDist();
    void clampWorldPosition();
    ManipulateFrameIntersectResult intersectManipulateFrame(const glm::vec2& point);

    // Starts a manipulation at a touch inside the object's screen rectangles; false (the
    // state untouched) outside them.
    bool tryActivateState(ManipulateState& state, const glm::vec2& position);
    // The drag types' touch rules; true only for one moving touch, whose position goes to `out`.
    bool processTouchEvent(const Input::TouchPoints& event, ManipulateState& state, glm::vec2& out);
    bool processGestureEvent(const Input::GestureRecord& event, ManipulateState& state, bool allowActivation);

    static void bindScript(Scripting::Binder& binder);

private:
    using Manipulation = void (ManipulateComponent::*)(ManipulateState&);
    struct Context {
        ManipulateState state;
        bool enabled = false;
        Manipulation manipulate = nullptr;
    };
    // One fresh, disabled context per type, each with its manipulation bound.
    void initContexts();
    Context& context(int32_t type);
    const Context& context(int32_t type) const;
    void manipulateScale(ManipulateState& state);
    void manipulateSwivel(ManipulateState& state);
    void manipulateTranslateSurface(ManipulateState& state);
    void manipulateTranslateSphericalWithDepthAdjust(ManipulateState& state);
    void manipulateTranslateVertical(ManipulateState& state) { manipulatePans(state, true); }
    void manipulatePan(ManipulateState& state) { manipulatePans(state, false); }
    // The two pans: along the vertical, or across the camera's view.
    void manipulatePans(ManipulateState& state, bool vertical);
    void depthStep(ManipulateState& state, const glm::vec2& position);
    // The yaw of a drag: the rotation keeping the side shown at activation; sets Q and returns W.
    glm::quat dragRotation(ManipulateState& state);
    void swivelBy(ManipulateState& state, float delta);
    // T moving the object so that its grab point, turned by `w`, lands on `hit`.
    void moveGrabTo(ManipulateState& state, const glm::quat& w, const glm::vec3& hit);
    glm::vec3 toParentDirection(const glm::vec3& world) const;

    std::array<Context, TYPE_COUNT> contexts_{};
    // Found or made on first need, also by the const accessors.
    mutable std::shared_ptr<TouchComponent> touch_;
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
