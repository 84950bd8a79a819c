#pragma once
// The physics world over one Bullet discrete dynamics world: settings, the registry of
// rigid and constraint components, the frame step and the shape and constraint
// factories; and the resolver through which the scene makes it.

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/IPhysicsWorld.h"
#include "Src/Diorel/Core/Uid.h"

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btDbvtBroadphase;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class btRigidBody;

namespace BV::Diorel::Components::Physics {

class PhysicsComponent;

namespace WorldDefaults {
constexpr int32_t MAX_SUB_STEPS = 24;
constexpr float FIXED_TIME_STEP = 0.008333334f;
// Larger counts would stall a frame; a file asking more gets this many.
constexpr int32_t MAX_SUB_STEPS_LIMIT = 120;
constexpr glm::vec3 GRAVITY{0.0f, -0.981f, 0.0f};
}  // namespace WorldDefaults

class BulletWorld final : public IPhysicsWorld {
public:
    explicit BulletWorld(Scene* scene);
    ~BulletWorld() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void init() override;
    void update(float dt) override;
    void addRigidComponent(const std::weak_ptr<RigidComponent>& component) override;
    void removeRigidComponent(RigidComponent* component) override;
    void addConstraint(const std::weak_ptr<ConstraintComponent>& component) override;
    void removeConstraint(ConstraintComponent* component) override;
    void afterLoad() override {}
    ShapeFactory& getShapeFactory() override { return *shapeFactory_; }
    ConstraintFactory& getConstraintFactory() override { return *constraintFactory_; }
    BulletDebugRender* getDebugRender() override { return debugRender_.get(); }

    btDiscreteDynamicsWorld* getDynamicsWorld() const { return dynamicsWorld_.get(); }
    std::size_t getRegisteredCount() const { return registry_.size(); }
    bool isRegistered(const BV::uid& id) const { return registry_.count(id) != 0; }

    int32_t maxSubSteps = WorldDefaults::MAX_SUB_STEPS;
    float fixedTimeStep = WorldDefaults::FIXED_TIME_STEP;
    glm::vec3 gravity = WorldDefaults::GRAVITY;
    bool useDebugRender = false;

private:
    // Takes a constraint out of the dynamics world, the registry and the body index.
    void dropConstraint(ConstraintComponent* component);
    // Every body and joint leaves the dynamics world (before it goes).
    void releaseSimulation();

    Scene* scene_;
    std::unique_ptr<BulletDebugRender> debugRender_;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamicsWorld_;
    std::unique_ptr<ShapeFactory> shapeFactory_;
    std::unique_ptr<ConstraintFactory> constraintFactory_;
    std::unordered_map<BV::uid, std::weak_ptr<PhysicsComponent>> registry_;
    // The joints in the world by the bodies they link, whatever their collision flag:
    // a body never leaves a joint behind that Bullet would step with it.
    std::unordered_map<const btRigidBody*, std::vector<ConstraintComponent*>> jointsByBody_;
    // Reused by every step's passes.
    std::vector<std::weak_ptr<PhysicsComponent>> pass_;
};

// The scene's maker of worlds, one of its systems.
class BulletPhysicsResolver final : public IPhysicsResolver, public ISceneSystem {
public:
    std::unique_ptr<IPhysicsWorld> createWorld(Scene* scene) override;
    std::string_view systemName() const override { return "BulletPhysicsResolver"; }
};

}  // namespace BV::Diorel::Components::Physics
