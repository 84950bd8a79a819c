#pragma once
// One emitter of a particle-effect file at the place of its scene object: the visual
// loads it through the scene's particles system, plays, pauses, stops and restarts it,
// switches its emission off and on, and each frame moves it to the object's world pose
// and advances it by the scene clock. Awake particle visuals are listed under
// ParticlesVisual, where the particle render handler finds them.

#include <glm/vec3.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"

namespace BV::Diorel::Primitives {
class ParticlesAsset;
}
namespace BV::Diorel::Resources {
class MeshRenderObjectProvider;
}

namespace BV::Diorel::Components {

class ParticlesVisual final : public BaseMeshVisual {
public:
    static constexpr std::string_view typeNameString = "Component.ParticlesVisual";
    static int32_t getVisibility() { return 50; }
    enum class PlayingState : uint8_t { Stopped = 0, Started = 1, Paused = 2 };
    using ParticlesRef = std::shared_ptr<Primitives::ParticlesAsset>;

    ParticlesVisual();
    explicit ParticlesVisual(const BV::uid& id);
    ~ParticlesVisual() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void onAwake() override;
    // Loads the emitter; a particles visual looks for no deformers.
    void onStart() override;
    void onUpdate() override;
    void onDestroy() override;

    // Makes the emitter and the placeholder render mesh, once per particles asset read.
    void load();
    void play(bool restart);
    void pause() { playingState = PlayingState::Paused; }
    void stop();
    void stopEmitting();
    void resumeEmitting();
    void preRoll();
    void selectContext() const;
    int32_t getEmitterMaxParticlesCount() const;

    const ParticlesRef& getParticles() const { return particles_; }
    void setParticles(const ParticlesRef& particles) { particles_ = particles; }
    const std::string& getEmitter() const { return emitterName_; }
    void setEmitter(const std::string& name) { emitterName_ = name; }
    bool getForceDepthTest() const { return forceDepthTest; }
    void setForceDepthTest(bool value) { forceDepthTest = value; }
    bool getLocal() const { return local; }
    void setLocal(bool value) { local = value; }
    bool getForceLooped() const { return forceLooped; }
    void setForceLooped(bool value) { forceLooped = value; }
    int32_t getEmitterId() const { return emitterId_; }
    const std::shared_ptr<Resources::MeshRenderObjectProvider>& getMeshProvider() const { return meshProvider_; }

    // For emitters the caller drives itself, with the scene's particle context selected.
    static void resetEmitterToStart(int emitter);
    static void moveEmitter(int emitter, bool local, const glm::vec3& position, const glm::quat& rotation, float scale);
    // The dynamic mesh the kit's vertices of one format are uploaded into as they are:
    // position, an 8-bit colour when `colour`, and `textureSets` (at most four) pairs of
    // texture coordinates; 16-bit indices.
    static constexpr int MAX_TEXTURE_SETS = 4;
    static std::shared_ptr<Resources::MeshRenderObjectProvider> createKitMeshProvider(Scene* scene, bool colour,
                                                                                      int textureSets);
    PlayingState getPlayingState() const { return playingState; }
    const glm::bvec4& getColorMask() const { return colorMask; }

    static void bindScript(Scripting::Binder& binder);

    // Read by the particle render handler each frame.
    bool forceDepthTest = false;
    bool forceLooped = false;
    bool local = false;
    PlayingState playingState = PlayingState::Stopped;
    glm::bvec4 colorMask{true, true, true, false};

private:
    bool loaded_ = false;
    int32_t emitterId_ = 0;
    ParticlesRef particles_;
    std::shared_ptr<Resources::MeshRenderObjectProvider> meshProvider_;
    std::string emitterName_;
};

}  // namespace BV::Diorel::Components
