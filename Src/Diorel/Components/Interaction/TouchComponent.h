#pragma once
// Which touches of the screen belong to a scene object: the touches that start or move
// inside the screen rectangles of its mesh visuals, projected through a camera, and the
// taps that land there. The scene's touch data provider brings it up to date once per
// frame (touch state, then rectangles and the touch-blocking exception mask); the touch
// events and the manipulate component ask it about the frame.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Input {
class TouchDataProvider;
}

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Components {

class Camera;
class BaseMeshVisual;

class TouchComponent : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.TouchComponent";
    static int32_t getVisibility() { return 100; }
    // A rectangle in normalised screen coordinates, origin top left, y downwards.
    struct ScreenRect {
        float x, y, width, height;
    };

    TouchComponent() = default;
    explicit TouchComponent(const BV::uid& id) : Component(id) {}

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    std::string toString() const override;
    void onAwake() override;
    // Finds the camera and, when none are listed, takes the own object's mesh visuals.
    void onStart() override;

    // "Scene needs at least 1 camera" when the scene has none.
    std::shared_ptr<Camera> findCamera() const;
    Camera* getCamera();
    void setCamera(std::shared_ptr<Camera> camera) { camera_ = std::move(camera); }
    void addMeshVisual(const std::shared_ptr<BaseMeshVisual>& visual);
    // Removes the first listed entry that is this visual.
    void removeMeshVisual(const std::shared_ptr<BaseMeshVisual>& visual);
    std::size_t getMeshVisualCount() const { return meshVisuals_.size(); }
    const std::vector<std::weak_ptr<BaseMeshVisual>>& getMeshVisuals() const { return meshVisuals_; }
    float getMinimumTouchSize() const { return minimumTouchSize_; }
    void setMinimumTouchSize(float size) { minimumTouchSize_ = size; }
    // "Unknown touch blocking exception: <name>" for a name outside the table.
    void addTouchBlockingException(const std::string& name);
    const std::vector<std::string>& getTouchBlockingExceptions() const { return touchBlockingExceptions_; }
    uint32_t calcTouchBlockingExceptionsMask() const;
    static uint32_t composeTouchBlockingExceptionMask(uint32_t mask, const std::string& name);

    // Projects the visuals into screen rectangles; none without a camera.
    void updateScreenRects();
    const std::vector<ScreenRect>& getScreenRects() const { return screenRects_; }
    // Half-open: x in [left, left + width), y likewise.
    bool checkInsideScreenRect(float x, float y) const;
    // The point under the touch on the nearest visual box along the camera ray, mapped
    // into `targetSpace`; (0, 0, 0) without a camera.
    glm::vec3 calcTouchOffset(const glm::vec2& touch, const glm::mat4& targetSpace);

    // Advances the touch sets and the taps by one frame of the provider's input.
    void updateTouchState(const Input::TouchDataProvider& provider);
    void updateTouchId(uint32_t id, const glm::vec2& position, bool cancelled);
    void removeTouchId(uint32_t id) { activeTouches_.erase(id); }

    void getNewTouches(std::vector<uint32_t>& out) const;
    void getActiveTouches(std::vector<uint32_t>& out) const;
    void getExpiredTouches(std::vector<uint32_t>& out) const;
    // "Could not find touchId" for a touch the component does not know.
    glm::vec2 getTouchPosition(uint32_t id) const;
    bool isTouchCancelled(uint32_t id) const;
    int32_t getTapCount() const { return static_cast<int32_t>(tapPositions_.size()); }
    // "Tap Position index out of range" for an index outside 0 .. count - 1.
    glm::vec2 getTapPosition(int32_t index) const;

    static void bindScript(Scripting::Binder& binder);

private:
    struct TouchInfo {
        glm::vec2 position{0.0f};
        bool cancelled = false;
    };
    const TouchInfo& info(uint32_t id) const;

    std::shared_ptr<Camera> camera_;
    std::vector<std::weak_ptr<BaseMeshVisual>> meshVisuals_;
    std::vector<std::string> touchBlockingExceptions_;
    float minimumTouchSize_ = 0.0f;
    std::vector<ScreenRect> screenRects_;
    std::unordered_set<uint32_t> activeTouches_;
    std::unordered_set<uint32_t> previousTouches_;
    std::unordered_map<uint32_t, TouchInfo> touches_;
    std::vector<glm::vec2> tapPositions_;
};

}  // namespace BV::Diorel::Components
