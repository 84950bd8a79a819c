// Plugs the Bullet physics resolver and the rigid body and constraint components into the
// scene's systems and type factory in the start-up of every program that links this library.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Physics/BulletWorld.h"
#include "Src/Diorel/Physics/ConstraintComponent.h"
#include "Src/Diorel/Physics/RigidComponent.h"
#include "Src/Diorel/Core/PluggedTypes.h"

namespace {

using BV::Diorel::Scene;
using BV::Diorel::Serialization::ISerializable;
namespace Physics = BV::Diorel::Components::Physics;

bool registerPlugins() {
    BV::Diorel::registerSceneSystem("BulletPhysicsResolver",
                                    [](Scene&) { return std::make_shared<Physics::BulletPhysicsResolver>(); });
    BV::Diorel::registerActivator(
        "Component.RigidComponent",
        [](Scene*, const BV::uid& id) -> ISerializable* { return new Physics::RigidComponent(id); },
        Physics::RigidComponent::getVisibility());
    BV::Diorel::registerActivator(
        "Component.ConstraintComponent",
        [](Scene*, const BV::uid& id) -> ISerializable* { return new Physics::ConstraintComponent(id); },
        Physics::ConstraintComponent::getVisibility());
    return true;
}

}  // namespace

namespace BV::StartUp {

// vistrel_physics's initialiser, called by the start-up of every program that links it.
void initialisePhysics() {
    registerPlugins();
    libraryInitialised("vistrel_physics");
}

}  // namespace BV::StartUp
