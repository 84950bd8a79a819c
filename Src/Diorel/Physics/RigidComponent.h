#pragma once
// A Bullet rigid body for a scene object: built from a collision shape and the body
// settings of the scene file, registered with the scene's world, and exchanging pose with
// its scene object around every step (the body moves the object, or the object drives
// the body by velocities or by placing it).

#include <memory>
#include <string>
#include <string_view>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Physics/PhysicsComponent.h"

class btRigidBody;

namespace BV::Diorel::Components::Physics {

class BaseShape;
class RigidComponent;

namespace RigidDefaults {
constexpr float MASS = 1.0f;
constexpr float FRICTION = 0.5f;
constexpr float LINEAR_SLEEPING_THRESHOLD = 0.8f;
constexpr float ANGULAR_SLEEPING_THRESHOLD = 1.0f;
constexpr float LINEAR_DAMPING = 0.01f;
constexpr float ANGULAR_DAMPING = 0.01f;
// What a file without the key gives (construction keeps the values above).
constexpr float READ_ANGULAR_DAMPING = 0.2f;
constexpr uint32_t READ_FLAGS = 8;  // implicit gyroscopic force in body space
}  // namespace RigidDefaults

class RigidComponent final : public PhysicsComponent {
public:
    static constexpr std::string_view typeNameString = "Component.RigidComponent";
    static int32_t getVisibility() { return 25; }

    RigidComponent();
    explicit RigidComponent(const BV::uid& id);
    ~RigidComponent() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override;

    void onAwake() override;
    void onStart() override;
    void onEnabled() override;
    void onDisabled() override;
    // Leaves the world: a destroyed component held elsewhere must not follow a freed object.
    void onDestroy() override;
    void preStepUpdate(float dt) override;
    void postStepUpdate(float dt) override;

    // Builds the body at the scene object's pose and adds it to the world.
    void initRigidComponent();
    // The body follows the scene object (placed when teleporting or forced, else given
    // the velocities that reach it in one frame).
    void updateFromSceneObject(bool force);
    // The scene object takes the body's pose.
    void updateToSceneObject();

    btRigidBody* getBody() const { return body_.get(); }
    BaseShape* getShape() const { return shape_.get(); }
    void setShape(std::unique_ptr<BaseShape> shape);
    bool isInWorld() const;

    bool hasInfluenceOnOwnerMatrix = true;
    bool shouldTeleportate = false;
    bool overrideOwnersTransform = false;
    bool canSleep = false;
    float mass = RigidDefaults::MASS;
    float friction = RigidDefaults::FRICTION;
    float rollingFriction = 0.0f;
    float restitution = 0.0f;
    float linearSleepingThreshold = RigidDefaults::LINEAR_SLEEPING_THRESHOLD;
    float angularSleepingThreshold = RigidDefaults::ANGULAR_SLEEPING_THRESHOLD;
    float linearDamping = RigidDefaults::LINEAR_DAMPING;
    float angularDamping = RigidDefaults::ANGULAR_DAMPING;
    glm::vec3 linearVelocity{0.0f};
    glm::vec3 angularVelocity{0.0f};
    glm::vec3 linearFactor{0.0f};
    glm::vec3 angularFactor{0.0f};
    bool useAdditionalDamping = false;
    glm::vec4 additionalDamping{0.005f, 0.1f, 0.1f, 0.1f};
    uint32_t collisionGroup = 0;
    glm::quat initialRotate{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 initialPosition{0.0f};
    uint32_t flags = 0;

private:
    std::weak_ptr<RigidComponent> self();

    std::unique_ptr<BaseShape> shape_;
    std::unique_ptr<btRigidBody> body_;
    bool warnedInert_ = false;
};

}  // namespace BV::Diorel::Components::Physics
