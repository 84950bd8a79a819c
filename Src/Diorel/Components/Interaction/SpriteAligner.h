#pragma once
// Lays its object flat against a camera's view: onto the plane facing the camera at the
// object's depth, at a screen point, scaled to a share of the view's width and height.

#include <memory>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Components {

class Camera;
class SpriteAligner;

class SpriteAligner final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.SpriteAligner";
    static int32_t getVisibility() { return 100; }
    enum SpriteAlignerBehavior : int32_t { Legacy = 0, PositioningFixed = 1 };

    using Component::Component;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    std::string toString() const override;
    void visit(IComponentVisitor* visitor) override;
    // The current placement for newer scenes, the legacy one otherwise.
    void onLateUpdate() override;

    // Refuses a camera on the aligned object or below it.
    void setCamera(const std::shared_ptr<Camera>& camera);
    std::shared_ptr<Camera> getCamera() const { return camera_.lock(); }
    const glm::vec2& getBindingPoint() const { return bindingPoint_; }
    void setBindingPoint(const glm::vec2& point) { bindingPoint_ = point; }
    const glm::vec2& getSize() const { return size_; }
    void setSize(const glm::vec2& size) { size_ = size; }
    int32_t getSpriteAlignerBehavior() const { return behavior_; }
    void setSpriteAlignerBehavior(int32_t behavior) { behavior_ = behavior; }

    // In world space, the depth kept one unit inside the clip distances.
    void updateSpriteAligner();
    // Older lenses: local position as if world, no depth clamp; orthographic cameras too.
    void updateSpriteAlignerDeprecated();

    static void bindScript(Scripting::Binder& binder);

private:
    std::weak_ptr<Camera> camera_;
    glm::vec2 bindingPoint_{0.0f};
    glm::vec2 size_{1.0f};
    int32_t behavior_ = PositioningFixed;
};

}  // namespace BV::Diorel::Components
