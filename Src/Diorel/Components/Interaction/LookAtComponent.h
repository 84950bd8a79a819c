#pragma once
// Turns its object every frame so that a chosen axis aims at a target (or along the
// target's forward direction) and a second axis points up as nearly as it can; an offset
// rotation applies on top in the object's own frame.

#include <memory>
#include <string>
#include <string_view>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Components {

class LookAtComponent final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.LookAtComponent";
    static int32_t getVisibility() { return 100; }
    enum LookAtMode : int32_t { LookAtPoint = 1, LookAtDirection = 2 };
    enum WorldUpVector : int32_t {
        SceneX = 1,
        SceneY = 2,
        SceneZ = 3,
        TargetX = 4,
        TargetY = 5,
        TargetZ = 6,
        ObjectX = 7,
        ObjectY = 8,
        ObjectZ = 9
    };
    // 1 XAimYUp ... 24 NegativeZAimNegativeYUp, in the order of their file names.
    using AimVectors = int32_t;
    static constexpr AimVectors X_AIM_Y_UP = 1;
    static constexpr AimVectors NEGATIVE_Z_AIM_Y_UP = 18;
    static constexpr int32_t AIM_VECTOR_COUNT = 24;

    using Component::Component;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void onStart() override;
    // Scenes of exporter core 83 or older turn in the update phase, newer ones late.
    void onUpdate() override;
    void onLateUpdate() override;
    void updateLookAt();

    AimVectors getAimVectors() const { return aimVectors_; }
    void setAimVectors(AimVectors value);
    int32_t getWorldUpVector() const { return worldUpVector_; }
    void setWorldUpVector(int32_t value);
    int32_t getLookAtMode() const { return lookAtMode_; }
    void setLookAtMode(int32_t value);
    std::weak_ptr<SceneObject> getTarget() const { return target_; }
    void setTarget(const std::shared_ptr<SceneObject>& target) { target_ = target; }
    const glm::quat& getOffsetRotation() const { return offsetRotation_; }
    void setOffsetRotation(const glm::quat& rotation) { offsetRotation_ = rotation; }

    static void bindScript(Scripting::Binder& binder);

private:
    bool runsLate() const;

    int32_t lookAtMode_ = LookAtPoint;
    AimVectors aimVectors_ = X_AIM_Y_UP;
    int32_t worldUpVector_ = SceneY;
    std::weak_ptr<SceneObject> target_;
    glm::quat startLocalRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat offsetRotation_{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace BV::Diorel::Components
