#pragma once
// Joints between the bodies of two rigid components, made by name through the world's
// ConstraintFactory: a fixed joint and a point-to-point joint.

#include <memory>
#include <string>
#include <string_view>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Physics/FactoryTemplate.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

class btTypedConstraint;

namespace BV::Diorel::Components::Physics {

class RigidComponent;

class BaseConstraint : public Serialization::ISerializable {
public:
    explicit BaseConstraint(Scene* scene);
    ~BaseConstraint() override;

    // Name, the two bodies (resolved after the whole scene is read) and the collision flag.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    virtual std::string getConstraintTypeName() const = 0;
    // Joins the two bodies; false (and nothing built) while either is missing or has no body.
    virtual bool init() = 0;
    // The joint as built by the last init (a placeholder on Bullet's fixed body before).
    btTypedConstraint* getInnerConstraint() const { return constraint_.get(); }
    // Set and cleared by the world as it adds and removes the joint.
    bool isAddedToWorld() const { return addedToWorld_; }
    void setAddedToWorld(bool value) { addedToWorld_ = value; }
    // Kept across rebuilds of the Bullet joint.
    void setUserPointer(void* pointer);

    std::string constraintName;
    bool disableCollisions = true;
    std::weak_ptr<RigidComponent> bodyA;
    std::weak_ptr<RigidComponent> bodyB;

protected:
    void replaceConstraint(std::unique_ptr<btTypedConstraint> constraint);
    Scene* getScene() const { return scene_; }

private:
    std::unique_ptr<btTypedConstraint> constraint_;
    void* userPointer_ = nullptr;
    bool addedToWorld_ = false;
    Scene* scene_;
};

class FixedConstraint final : public BaseConstraint {
public:
    static constexpr std::string_view typeNameString = "FixedConstraint";
    explicit FixedConstraint(Scene* scene);
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    std::string getConstraintTypeName() const override { return std::string(typeNameString); }
    bool init() override;

    glm::vec3 localPointA{0.0f};
    glm::quat rotationA{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localPointB{0.0f};
    glm::quat rotationB{1.0f, 0.0f, 0.0f, 0.0f};
};

class Point2PointConstraint final : public BaseConstraint {
public:
    static constexpr std::string_view typeNameString = "Point2PointConstraint";
    explicit Point2PointConstraint(Scene* scene);
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    std::string getConstraintTypeName() const override { return std::string(typeNameString); }
    bool init() override;

    glm::vec3 localPointA{0.0f};
    glm::vec3 localPointB{0.0f};
};

class ConstraintFactory final : public FactoryTemplate<BaseConstraint> {
public:
    explicit ConstraintFactory(Scene* scene);

private:
    // Registers the two constraint kinds.
    void initImpl();
};

}  // namespace BV::Diorel::Components::Physics
