#pragma once
// Links two rigid components with a joint of the kind named in the scene file, added to
// the world at start.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Physics/PhysicsComponent.h"

namespace BV::Diorel::Components::Physics {

class BaseConstraint;

class ConstraintComponent final : public PhysicsComponent {
public:
    static constexpr std::string_view typeNameString = "Component.ConstraintComponent";
    static int32_t getVisibility() { return 25; }

    ConstraintComponent();
    explicit ConstraintComponent(const BV::uid& id);
    ~ConstraintComponent() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    void onAwake() override;
    void onStart() override;
    void onEnabled() override;
    void onDisabled() override;
    // Leaves the world with its object.
    void onDestroy() override;
    void preStepUpdate(float) override {}
    void postStepUpdate(float) override {}

    BaseConstraint* getConstraint() const { return constraint_.get(); }
    void setConstraint(std::unique_ptr<BaseConstraint> constraint);

private:
    std::unique_ptr<BaseConstraint> constraint_;
};

}  // namespace BV::Diorel::Components::Physics
