/*
 * Registers the hair component with the script binder, so scripts can read and change it by name.
 * One static function makes all the registrations: it opens the class, adds methods, then
 * properties, closes the class and lastly adds the neighbour search constants in a scope of their
 * own. Script calls land on the component itself, through its setters, straight in its public
 * fields or in the simulation driver's parameter record, so nothing is stored here.
 */
#include "Src/Diorel/Components/FaceVisuals/HairSimulationColliderComponent.h"
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

void HairVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = HairVisual;
    using Param = CoreSimulation::HairSimulation::HairSimulationParam;
    // One level is shared by the class, its members and the enum scope, so changing it here
    // changes the visibility of all of them together.
    constexpr Infrastructure::Visibility LEVEL = INTERNAL;
    binder.beginClass<Self, BaseMeshVisual>("HairVisual", LEVEL);
    binder.addExternalMethod(
        "isHardwareSupported", [](Self& self) { return self.isHardwareSupported(); }, LEVEL);
    binder.addExternalMethod(
        "isInitialized", [](Self& self) { return self.isInitialized(); }, LEVEL);
    binder.addExternalMethod(
        "isFallbackInitialized", [](Self& self) { return self.isFallbackInitialized(); }, LEVEL);
    // Only clears the initialized flag and builds nothing during the call, so
    // isFallbackInitialized reads false straight afterwards.
    binder.addExternalMethod(
        "rebuildFallbackResources", [](Self& self) { self.rebuildFallbackResources(); }, LEVEL);
    binder.addExternalMethod(
        "resetSimulation", [](Self& self) { self.resetSimulation(); }, LEVEL);
    binder.addExternalMethod(
        "setStrandsSceneObject",
        [](Self& self, std::shared_ptr<SceneObject> object) { self.setStrandsSceneObject(object); }, LEVEL);
    binder.addExternalMethod(
        "clearColliders", [](Self& self) { self.clearColliders(); }, LEVEL);
    // Counts the stored weak references, including those whose collider is gone, so a script
    // looping up to this count must expect null from getCollider.
    binder.addExternalMethod(
        "getColliderCount", [](Self& self) { return self.getColliderCount(); }, LEVEL);
    binder.addExternalMethod(
        "getCollider", [](Self& self, uint32_t index) { return self.getCollider(index); }, LEVEL);
    binder.addExternalMethod(
        "addCollider",
        [](Self& self, std::shared_ptr<HairSimulationColliderComponent> collider) { self.addCollider(collider); },
        LEVEL);
    binder.addExternalMethod(
        "removeColliderByIndex", [](Self& self, uint32_t index) { self.removeColliderByIndex(index); }, LEVEL);

    // Shares its setter with the setStrandsSceneObject method above. The component holds the
    // object weakly, so the getter gives null once the object has been destroyed.
    binder.addProperty(
        "strandsSceneObject", [](Self& self) { return self.getStrandsSceneObject(); },
        [](Self& self, std::shared_ptr<SceneObject> object) { self.setStrandsSceneObject(object); }, LEVEL);
    binder.addProperty("rebuildStrandPointCount", &Self::getRebuildStrandPointCount, &Self::setRebuildStrandPointCount,
                       LEVEL);
    binder.addProperty("relativeStrandScaleEnabled", &Self::getRelativeStrandScaleEnabled,
                       &Self::setRelativeStrandScaleEnabled, LEVEL);
    binder.addProperty("strandScale", &Self::getStrandScale, &Self::setStrandScale, LEVEL);
    // The lambda's deduced return type drops the reference, so the script gets its own MaterialRef
    // instead of an alias of the member.
    binder.addProperty(
        "hairMaterial", [](Self& self) { return self.getHairMaterial(); },
        [](Self& self, MaterialRef material) { self.setHairMaterial(material); }, LEVEL);
    binder.addProperty(
        "fallbackHairMaterial", [](Self& self) { return self.getFallbackHairMaterial(); },
        [](Self& self, MaterialRef material) { self.setFallbackHairMaterial(material); }, LEVEL);

// Reads and writes a public field with no setter in between. The field's name doubles as the
// script name, so renaming the field renames the property for scripts, while decltype keeps the
// setter's argument in step with the field's type.
#define HAIR_FIELD(name) \
    binder.addProperty(  \
        #name, [](Self& self) { return self.name; }, [](Self& self, decltype(Self::name) v) { self.name = v; }, LEVEL)
    HAIR_FIELD(strandWidth);
    HAIR_FIELD(strandTipClamp);
    HAIR_FIELD(strandBunchAberration);
    HAIR_FIELD(singleStrandInterpolationRadius);
    HAIR_FIELD(singleStrandInterpolationInstanceCount);
    HAIR_FIELD(multiStrandInterpolationNoise);
    HAIR_FIELD(multiStrandInterpolationRadius);
    HAIR_FIELD(multiStrandInterpolationLengthThreshold);
    HAIR_FIELD(multiStrandInterpolationCosThreshold);
    HAIR_FIELD(multiStrandInterpolationInstanceCount);
#undef HAIR_FIELD
    // Bound through the setter, not as a plain field, so that its version warning also reaches
    // scripts.
    binder.addProperty("strandNeighbourSearchType", &Self::getStrandNeighbourSearchType,
                       &Self::setStrandNeighbourSearchType, LEVEL);

    // Written through to the record every simulator reads at its next step.
#define HAIR_PARAM(name)                                                \
    binder.addProperty(                                                 \
        #name, [](Self& self) { return self.simulationParams().name; }, \
        [](Self& self, decltype(Param::name) v) { self.simulationParams().name = v; }, LEVEL)
    HAIR_PARAM(stretchStiff);
    HAIR_PARAM(bendStiff);
    HAIR_PARAM(twistStiff);
    HAIR_PARAM(collapseStiff);
    HAIR_PARAM(preserveStiff);
    HAIR_PARAM(damp);
    HAIR_PARAM(friction);
    HAIR_PARAM(gravity);
    HAIR_PARAM(frameRate);
    // A second view of frameRate, not a separate value, so the last write to either wins. Reading
    // drops the remainder: a frameRate of 40 reads as 2, and writing that 2 back sets frameRate to
    // 30.
    binder.addProperty("timeSubs", &Self::getTimeSubs, &Self::setTimeSubs, LEVEL);
    HAIR_PARAM(stretchLimitEnable);
    HAIR_PARAM(headRepulsionEnable);
    HAIR_PARAM(headRepulsionStiff);
    HAIR_PARAM(headRepulsionOffset);
    HAIR_PARAM(headRepulsionFriction);
    HAIR_PARAM(strandCollisionEnable);
    HAIR_PARAM(strandCollisionStiff);
    HAIR_PARAM(strandCollisionRadius);
    HAIR_PARAM(strandCollisionFriction);
    HAIR_PARAM(windEnable);
    HAIR_PARAM(windForce);
#undef HAIR_PARAM
    binder.addProperty("drawFbxStrands", &Self::getDrawFbxStrands, &Self::setDrawFbxStrands, LEVEL);
    binder.addProperty("drawSimulatedStrands", &Self::getDrawSimulatedStrands, &Self::setDrawSimulatedStrands, LEVEL);
    binder.addProperty("drawCollider", &Self::getDrawCollider, &Self::setDrawCollider, LEVEL);
    // Reports the requested mode only. Without hardware support the simulated path is off even
    // while this reads false.
    binder.addProperty("isFallbackMode", &Self::getFallbackMode, &Self::setFallbackMode, LEVEL);
    binder.addProperty("isDebugMode", &Self::getDebugMode, &Self::setDebugMode, LEVEL);
    binder.endClass();

    // The script names of the two older searches carry each other's values.
    binder.beginScope("StrandNeighbourSearchType", LEVEL);
    // These are literal numbers, so a renumbering of the C++ enum has to be repeated here by hand.
    binder.addEnumValue("enumKeyNearestOnCurrent", 1, LEVEL);
    binder.addEnumValue("enumKeyNearestOnNext", 0, LEVEL);
    binder.addEnumValue("enumKeyTriangleGrids", 2, LEVEL);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
