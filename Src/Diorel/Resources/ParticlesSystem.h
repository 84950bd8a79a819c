#pragma once
// The scene's bridge to the particle-effects kit: one kit context shared by all
// particle visuals of the scene; emitters loaded from the lens's particle files;
// each kit atlas mirrored as a texture read from the image next to the particle
// file, and each kit material as a material with one generated pass over
// "particles.glsl" and one sampler per texture stage.

#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/Sampler.h"

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Primitives {
class Material;
class ParticlesAsset;
class Texture;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Resources {
class ParticlesProvider;
}

namespace BV::Diorel::Infrastructure {

class ParticlesSystem final : public ISceneSystem {
public:
    ParticlesSystem();
    ~ParticlesSystem() override;
    ParticlesSystem(const ParticlesSystem&) = delete;
    ParticlesSystem& operator=(const ParticlesSystem&) = delete;

    std::string_view systemName() const override { return "ParticlesSystem"; }

    // The kit's emitter id, 0 when the provider gives no file or the file has no such
    // emitter. A file the kit cannot read throws "Particles file open error".
    int loadEmitter(Resources::ParticlesProvider* provider, const std::string& name, Scene* scene);
    int loadEmitter(const std::shared_ptr<Primitives::ParticlesAsset>& asset, const std::string& name, Scene* scene);
    // Unloads the emitter and drops the textures of the atlases the kit deleted; the
    // kit's result that ended the drain.
    int destroyEmitter(int emitter);

    // By the kit's own indices (from vertex batches and atlas changes): not range checked.
    std::shared_ptr<Primitives::Material> getMaterial(int index) const { return materials_[size_t(index)].material; }
    Primitives::Sampler getMaterialSlotSampler(int index, int stage) const {
        return materials_[size_t(index)].samplers[size_t(stage)];
    }
    std::shared_ptr<Primitives::Texture> getTexture(int index) const { return textures_[size_t(index)]; }
    int getContext() const { return context_; }
    size_t getTextureCount() const { return textures_.size(); }
    size_t getMaterialCount() const { return materials_.size(); }

    // The loadable entries of the asset's file (names without their folders).
    static std::vector<std::string> getParticleAssetEmitters(const std::shared_ptr<Primitives::ParticlesAsset>& asset);
    // The image file names of the static atlases of the particle file at a path.
    static std::vector<std::string> getParticleAssetTextures(const std::string& path);
    static void LoadFolder(int file, const char* folder, std::vector<std::string>& out);

private:
    struct MaterialEntry {
        std::shared_ptr<Primitives::Material> material;
        std::vector<Primitives::Sampler> samplers;
    };

    void buildMaterial(int index);

    std::vector<std::shared_ptr<Primitives::Texture>> textures_;
    std::vector<MaterialEntry> materials_;
    int context_ = 0;
};

}  // namespace BV::Diorel::Infrastructure
