#pragma once
// Smooths a depth texture so that its edges follow the edges of a colour image:
// the colour-guided form of the guided filter with one filtered channel derived
// from depth. Five passes build the local statistics at the depth texture's
// size (each a resample and a 2D blur) and a mixer applies them at the colour
// size. The matting variant (face matting) uses another blur and the
// "OMBRELS_MATTING" define in the depth-dependent passes and the mixer.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Graphics/FlatIds.h"

#include <memory>
#include <string>

namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Primitives {
class Material;
class Texture;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Resources {
class RenderObjectProvider;
}

namespace BV::Diorel::Rendering {

class IRenderer;

class DepthGuidedFilterGPU {
public:
    class ResampleWithGaussian {
    public:
        ResampleWithGaussian(Scene* scene, std::shared_ptr<Primitives::Material> resample,
                             std::shared_ptr<Primitives::Material> blur);
        std::shared_ptr<Primitives::Texture> render(IRenderer* renderer,
                                                    const std::shared_ptr<Primitives::Texture>& color,
                                                    const std::shared_ptr<Primitives::Texture>& depth,
                                                    float depthToDisparityNumerator);
        const std::shared_ptr<Primitives::Material>& getResampleMaterial() const { return resampleMaterial; }
        const std::shared_ptr<Primitives::Material>& getBlurMaterial() const { return blurMaterial; }

    private:
        Scene* scene;
        std::shared_ptr<Primitives::Material> resampleMaterial;
        std::shared_ptr<Primitives::Material> blurMaterial;
    };

    class Mixer {
    public:
        Mixer(Scene* scene, std::shared_ptr<Primitives::Material> material);
        std::shared_ptr<Primitives::Texture> render(IRenderer* renderer,
                                                    const std::shared_ptr<Primitives::Texture>& color,
                                                    const std::shared_ptr<Primitives::Texture>& rgb,
                                                    const std::shared_ptr<Primitives::Texture>& squares,
                                                    const std::shared_ptr<Primitives::Texture>& products,
                                                    const std::shared_ptr<Primitives::Texture>& ryGy,
                                                    const std::shared_ptr<Primitives::Texture>& byY);
        const std::shared_ptr<Primitives::Material>& getMaterial() const { return material; }

    private:
        Scene* scene;
        std::shared_ptr<Primitives::Material> material;
    };

    DepthGuidedFilterGPU(Scene* scene, bool matting);
    ~DepthGuidedFilterGPU();

    // The filtered depth at the colour texture's size; null when the result has no texture.
    std::shared_ptr<Graphics::INativeTexture> render(IRenderer* renderer,
                                                     const std::shared_ptr<Primitives::Texture>& color,
                                                     const std::shared_ptr<Primitives::Texture>& depth,
                                                     float depthToDisparityNumerator);

    const ResampleWithGaussian& getRyGy() const { return *RY_GY; }
    const Mixer& getMixer() const { return *mixer; }
    // Passes drawn since construction.
    static std::uint32_t passCount();

    static std::shared_ptr<Primitives::Material> createDepthGuidedFilterMaterial(Scene* scene,
                                                                                 const std::string& shader,
                                                                                 const char* define);
    static void renderPassToTexture(IRenderer* renderer, FlatPassId pass, Resources::RenderObjectProvider* quad,
                                    const std::shared_ptr<Primitives::Texture>& target);

private:
    std::unique_ptr<ResampleWithGaussian> R_G_B;
    std::unique_ptr<ResampleWithGaussian> RR_GG_BB;
    std::unique_ptr<ResampleWithGaussian> RG_RB_GB;
    std::unique_ptr<ResampleWithGaussian> RY_GY;
    std::unique_ptr<ResampleWithGaussian> BY_Y;
    std::unique_ptr<Mixer> mixer;
};

}  // namespace BV::Diorel::Rendering
