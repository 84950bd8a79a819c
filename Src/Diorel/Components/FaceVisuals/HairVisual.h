#pragma once
// Simulated hair: guide strands modelled as spline components under a strands object are
// prepared (grouped, resampled, cut, linked to neighbours) and either simulated, one
// simulator per group, for the hair rendering plug-in, or drawn as a static ribbon mesh
// where instanced drawing is missing or the lens asks for it (the fallback mode).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/CoreSimulation/Transform.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/FaceVisuals/HairSimulationDriver.h"
#include "Src/Diorel/Components/FaceVisuals/HairStrandNeighbours.h"
#include "Src/Diorel/Components/FaceVisuals/HairStrands.h"

namespace BV::Diorel::Components {

class HairSimulationColliderComponent;

class HairVisual final : public BaseMeshVisual {
public:
    static constexpr std::string_view typeNameString = "Component.HairVisual";
    static int32_t getVisibility() { return 25; }

    HairVisual();
    explicit HairVisual(const BV::uid& id);
    ~HairVisual() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override { visitAs(visitor, this, &IComponentVisitor::visitHairVisual); }
    void onEnabled() override;
    void onUpdate() override;

    // The scene's back end draws instanced geometry.
    bool isHardwareSupported() const;
    bool isInitialized() const { return initialized_; }
    bool isFallbackInitialized() const { return fallbackInitialized_; }
    void rebuildFallbackResources() { fallbackInitialized_ = false; }
    void resetSimulation();
    void initProperties();

    // ---- strands ----
    std::shared_ptr<SceneObject> getStrandsSceneObject() const { return strandsSceneObject_.lock(); }
    void setStrandsSceneObject(const std::shared_ptr<SceneObject>& object);
    uint32_t getRebuildStrandPointCount() const { return rebuildStrandPointCount_; }
    void setRebuildStrandPointCount(uint32_t count);
    bool getRelativeStrandScaleEnabled() const { return relativeStrandScaleEnabled_; }
    void setRelativeStrandScaleEnabled(bool value);
    float getStrandScale() const { return strandScale_; }
    void setStrandScale(float value);
    const HairStrandMap& getOriginalLoadedStrands() const { return originalLoadedStrands_; }
    const HairStrandMap& getLoadedStrands() const { return loadedStrands_; }
    // Empties the maps and the simulators, reads, processes and links the strands.
    void prepareStrands();
    // Rescales the strands of `input` into `output` (which may be `input`) with this
    // visual's strand scale and relative mode.
    void cutStrands(const HairStrandMap& input, HairStrandMap& output) const;

    // ---- colliders ----
    void clearColliders() { colliders_.clear(); }
    uint32_t getColliderCount() const { return static_cast<uint32_t>(colliders_.size()); }
    // Null when the collider is gone; "[HairVisual] collider index out of range" past the end.
    std::shared_ptr<HairSimulationColliderComponent> getCollider(uint32_t index) const;
    void addCollider(const std::shared_ptr<HairSimulationColliderComponent>& collider);
    void removeColliderByIndex(uint32_t index);

    // ---- materials and modes ----
    const MaterialRef& getHairMaterial() const { return hairMaterial_; }
    void setHairMaterial(const MaterialRef& material);
    const MaterialRef& getFallbackHairMaterial() const { return fallbackHairMaterial_; }
    void setFallbackHairMaterial(const MaterialRef& material);
    bool getFallbackMode() const { return fallbackMode_; }
    void setFallbackMode(bool on);
    bool getDebugMode() const { return debugMode_; }
    void setDebugMode(bool on) { debugMode_ = on; }
    bool getDrawFbxStrands() const { return drawFbxStrands_; }
    void setDrawFbxStrands(bool on) { drawFbxStrands_ = on; }
    bool getDrawSimulatedStrands() const { return drawSimulatedStrands_; }
    void setDrawSimulatedStrands(bool on) { drawSimulatedStrands_ = on; }
    bool getDrawCollider() const { return drawCollider_; }
    void setDrawCollider(bool on) { drawCollider_ = on; }
    const std::shared_ptr<Resources::RenderObjectProvider>& getRenderObjectProvider() const { return provider_; }

    // ---- interpolation, read by the plug-in and the fallback mesh ----
    float strandWidth = 1.0f;
    float strandTipClamp = 0.0f;
    float strandBunchAberration = 0.0f;
    float singleStrandInterpolationRadius = 0.5f;
    uint32_t singleStrandInterpolationInstanceCount = 0;
    float multiStrandInterpolationNoise = 0.0f;
    float multiStrandInterpolationRadius = 3.0f;
    float multiStrandInterpolationLengthThreshold = 0.0f;
    float multiStrandInterpolationCosThreshold = 0.5f;
    uint32_t multiStrandInterpolationInstanceCount = 0;
    float getStrandWidth() const { return strandWidth; }
    float getStrandTipClamp() const { return strandTipClamp; }
    float getStrandBunchAberration() const { return strandBunchAberration; }
    float getSingleStrandInterpolationRadius() const { return singleStrandInterpolationRadius; }
    uint32_t getSingleStrandInterpolationInstanceCount() const { return singleStrandInterpolationInstanceCount; }
    float getMultiStrandInterpolationNoise() const { return multiStrandInterpolationNoise; }
    float getMultiStrandInterpolationRadius() const { return multiStrandInterpolationRadius; }
    uint32_t getMultiStrandInterpolationInstanceCount() const { return multiStrandInterpolationInstanceCount; }
    HairStrandNeighbourSearchType getStrandNeighbourSearchType() const { return searchType_; }
    // Warns of the older searches in scenes of core version 127 and later.
    void setStrandNeighbourSearchType(HairStrandNeighbourSearchType type);

    // ---- simulation ----
    CoreSimulation::HairSimulation::HairSimulationParam& simulationParams() { return driver_.params(); }
    const CoreSimulation::HairSimulation::HairSimulationParam& simulationParams() const {
        return const_cast<HairSimulationDriver&>(driver_).params();
    }
    // frameRate / 15; setting n makes the frame rate 15 n.
    int32_t getTimeSubs() const { return simulationParams().frameRate / 15; }
    void setTimeSubs(int32_t subs) { simulationParams().frameRate = 15 * subs; }
    const CoreSimulation::Transform& getUpdatedHairTransform();
    uint32_t getProcessedStrandGroupCount() const { return driver_.getProcessedStrandGroupCount(); }
    uint32_t getProcessedStrandPointCount(uint32_t group) const { return driver_.getProcessedStrandPointCount(group); }
    uint32_t getProcessedStrandCount(uint32_t key) const { return driver_.getProcessedStrandCount(key); }
    glm::vec3 getProcessedStrandPoint(uint32_t key, uint32_t strand, uint32_t point) const {
        return driver_.getProcessedStrandPoint(key, strand, point);
    }
    // std::out_of_range for a group without neighbours.
    std::pair<int32_t, int32_t> getStrandNeighbors(uint32_t key, uint32_t strand) const {
        return strandNeighbours_.at(key).at(strand);
    }

    static void bindScript(Scripting::Binder& binder);

private:
    int32_t coreVersion() const;
    bool simulatedPath() const { return isHardwareSupported() && !fallbackMode_; }
    void initHairRuntimeResources();
    void initFallbackHairRuntimeResources();
    // One simulator per processed strand group, at rest under the current transform.
    void initSimulation();
    void updateSimulation();
    std::shared_ptr<Primitives::Mesh> providerMesh() const;

    bool initialized_ = false;
    bool fallbackInitialized_ = false;
    uint64_t lastFacesCount_ = 0;
    uint32_t lastUpdateFrame_ = 0;
    std::shared_ptr<Resources::RenderObjectProvider> provider_;
    CoreSimulation::Transform hairTransform_;
    HairSimulationDriver driver_;
    HairStrandMap originalLoadedStrands_;
    HairStrandMap loadedStrands_;
    HairStrandNeighbourMap strandNeighbours_;
    bool drawFbxStrands_ = false;
    bool drawSimulatedStrands_ = false;
    bool drawCollider_ = false;
    bool fallbackMode_ = false;
    bool debugMode_ = false;
    std::weak_ptr<SceneObject> strandsSceneObject_;
    bool strandsObjectUnset_ = true;
    uint32_t rebuildStrandPointCount_ = 0;
    bool relativeStrandScaleEnabled_ = false;
    float strandScale_ = 1.0f;
    std::vector<std::weak_ptr<HairSimulationColliderComponent>> colliders_;
    MaterialRef hairMaterial_;
    MaterialRef fallbackHairMaterial_;
    HairStrandNeighbourSearchType searchType_ = HairStrandNeighbourSearchType::NearestOnCurrent;
};

}  // namespace BV::Diorel::Components
