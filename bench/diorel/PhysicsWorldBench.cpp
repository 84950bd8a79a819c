// The physics world's frame (the two passes, the pose exchange and Bullet's step) for 500
// rigid components, against a raw Bullet world stepping the same 500 bodies, run
// alternately in one benchmark; see PairedRatio.h.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Physics/BulletWorld.h"
#include "Src/Diorel/Physics/CollisionShapes.h"
#include "Src/Diorel/Physics/RigidComponent.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"

namespace {
using namespace BV::Diorel;
using namespace BV::Diorel::Components::Physics;

// Counts the falling boxes only; each world also holds one floor, which makes 501 bodies.
constexpr int BODIES = 500;
constexpr float FRAME = 1.0f / 60.0f;
const btVector3 GRAVITY(0, -9.81f, 0);

// Lays the boxes out in five layers of 10 x 10. For i = 237 the column is 7, the row 3 and the
// layer 2, giving (10.5, 4, 4.5). Boxes are 1 wide and 1.5 apart, so they start with gaps of 0.5,
// and the lowest layer starts 0.5 above the floor.
glm::vec3 placeOf(int i) {
    return {static_cast<float>(i % 10) * 1.5f, 1.0f + static_cast<float>(i / 100) * 1.5f,
            static_cast<float>(i / 10 % 10) * 1.5f};
}

// Member order matters: the world keeps pointers to the four objects declared before it, so they
// must be built earlier and destroyed later.
struct Raw {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape floorShape{btVector3(50, 0.5f, 50)};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    Raw() {
        world.setGravity(GRAVITY);
        floorShape.setMargin(0.01f);
        boxShape.setMargin(0.01f);
        // Mass 0 makes the floor static in Bullet. Its centre at -0.5 with a half height of 0.5
        // puts the top at y = 0.
        add(&floorShape, 0.0f, {0, -0.5f, 0});
        for (int i = 0; i < BODIES; ++i)
            add(&boxShape, 1.0f, placeOf(i));
    }
    // The bodies are declared after the world and so are destroyed before it. Taking them out here
    // keeps the world's destructor from reaching freed bodies.
    ~Raw() {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    void add(btCollisionShape* shape, float mass, glm::vec3 at) {
        btVector3 inertia(0, 0, 0);
        if (mass != 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        auto body = std::make_unique<btRigidBody>(mass, nullptr, shape, inertia);
        // There is no motion state to supply a starting pose, so it is set directly, before the
        // body enters the world.
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
        body->setDamping(0.01f, 0.2f);
        // Without this, Bullet would put resting boxes to sleep and later steps would have far
        // less to do.
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body.get());
        bodies.push_back(std::move(body));
    }
};

// Builds the counterpart of Raw::add. The object is placed and the component fully set up, shape
// included, before addComponent attaches it to the scene object.
std::shared_ptr<RigidComponent> addBody(Scene& scene, IPhysicsWorld& world, glm::vec3 half, float mass, glm::vec3 at) {
    auto object = scene.addSceneObject("body");
    object->getTransform()->setLocalPosition(at);
    auto rigid = std::make_shared<RigidComponent>();
    rigid->mass = mass;
    rigid->angularDamping = RigidDefaults::READ_ANGULAR_DAMPING;
    rigid->linearFactor = rigid->angularFactor = glm::vec3(1.0f);
    rigid->flags = RigidDefaults::READ_FLAGS;
    auto shape = world.getShapeFactory().create("BoxShape");
    // The cast is unchecked and relies on the type name given to the factory. The extents are set
    // before init so that it sees the final size.
    static_cast<BoxShape&>(*shape).halfExtends = half;
    shape->init();
    rigid->setShape(std::move(shape));
    object->addComponent(rigid);
    return rigid;
}

void BM_PhysicsWorldUpdate(benchmark::State& state) {
    LensContextSettings settings;
    settings.lensId = "bench";
    Scene scene(LensContext::create(settings));
    auto& world = static_cast<BulletWorld&>(*scene.createPhysicsWorld());
    // Must equal GRAVITY, which only the raw world reads; otherwise the two simulations would
    // differ.
    world.gravity = glm::vec3(0, -9.81f, 0);
    world.init();
    std::vector<std::shared_ptr<RigidComponent>> rigids;
    rigids.push_back(addBody(scene, world, {50, 0.5f, 50}, 0.0f, {0, -0.5f, 0}));
    for (int i = 0; i < BODIES; ++i)
        rigids.push_back(addBody(scene, world, glm::vec3(0.5f), 1.0f, placeOf(i)));
    Raw raw;
    // Neither world is reset between runs, so each call carries on from the last: early frames
    // have boxes falling, later ones have them in contact.
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { world.update(FRAME); }); },
        [&] {
            return BenchSupport::secondsOf(
                [&] { raw.world.stepSimulation(FRAME, WorldDefaults::MAX_SUB_STEPS, WorldDefaults::FIXED_TIME_STEP); });
        },
        BODIES);
}
BENCHMARK(BM_PhysicsWorldUpdate)->UseManualTime();

}  // namespace
