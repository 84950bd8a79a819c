#pragma once
// Rotator spins its object by a rotation per second of scene time; RestrictionComponent
// turns its object's +Z along the ray from a camera through it.

#include <memory>
#include <string>
#include <string_view>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Components {

class Camera;
class Rotator;

class Rotator final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.Rotator";
    static int32_t getVisibility() { return 25; }
    using Component::Component;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override;
    // Turns by the frame's share of the rotation, along the shorter arc.
    void onUpdate() override;

    void setRotation(const glm::quat& rotation) { rotation_ = rotation; }
    const glm::quat& getRotation() const { return rotation_; }

    static void bindScript(Scripting::Binder& binder);

private:
    glm::quat rotation_{1.0f, 0.0f, 0.0f, 0.0f};
};

class RestrictionComponent final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.RestrictionComponent";
    static int32_t getVisibility() { return 25; }
    using Component::Component;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // Without a live camera, takes the first usable one of the scene (with a warning).
    void onUpdate() override;

    bool getShouldFollowCamera() const { return shouldFollowCamera_; }
    void setShouldFollowCamera(bool value) { shouldFollowCamera_ = value; }
    std::shared_ptr<Camera> getCamera() const { return camera_.lock(); }
    void setCamera(const std::shared_ptr<Camera>& camera) { camera_ = camera; }

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Camera> findCamera() const;

    bool shouldFollowCamera_ = false;
    std::weak_ptr<Camera> camera_;
};

}  // namespace BV::Diorel::Components
