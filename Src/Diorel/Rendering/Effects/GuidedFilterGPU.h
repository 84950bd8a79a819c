#pragma once
// The GPU guided filter that refines a coarse single-channel mask so that its
// edges follow the edges of a guide image: per neighbourhood a linear model
// q = a * I + b of the output on the gray guide I, regularised by epsilon
// squared, with Gaussian-weighted local means (two separable blur passes) at a
// statistics size of at least a minimum processing size, applied at the
// output's full resolution.

#include "Src/Diorel/Primitives/GuidedFilterParams.h"
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Rendering {

struct FlatPass;

class GuidedFilterBaseGPU : public InputTextureProcessGPU {
public:
    GuidedFilterBaseGPU();
    ~GuidedFilterBaseGPU() override;

    // The screen-texture entry point does nothing for a filter.
    void process(IRenderer*, const std::shared_ptr<Primitives::Texture>&,
                 const std::shared_ptr<Graphics::INativeTexture>&, const QuadCorners&, const glm::mat3&,
                 Primitives::BlendMode, bool) override {}
    virtual void process(Scene* scene, IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& guide,
                         const std::shared_ptr<Primitives::Texture>& mask,
                         const std::shared_ptr<Graphics::INativeTexture>& target, const glm::mat3& guideTransform,
                         bool discard, std::uint32_t minWidth, std::uint32_t minHeight, float maskScaleMultiplier) = 0;

    const std::shared_ptr<Primitives::Texture>& resampleRender(Scene* scene, IRenderer* renderer,
                                                               const std::shared_ptr<Primitives::Texture>& mainTexture,
                                                               const std::shared_ptr<Primitives::Texture>& maskTexture,
                                                               const std::shared_ptr<Primitives::Texture>& target,
                                                               FlatPassId pass, Resources::RenderObjectProvider* quad,
                                                               const glm::mat3& mainTextureTransform, bool discard);
    void gaussianRender(Scene* scene, IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& source,
                        const std::shared_ptr<Primitives::Texture>& destination, Primitives::Material& blurMaterial,
                        Resources::RenderObjectProvider* quad, bool discard);

    // Epsilon squared becomes e * e.
    void setEpsilon(float e) { epsilonSq = e * e; }
    float getEpsilonSq() const { return epsilonSq; }
    void setEpsilonSq(float value) { epsilonSq = value; }
    const std::vector<std::shared_ptr<Primitives::Material>>& getBlurMaterials() const { return blurMaterials; }

protected:
    void initGaussianPasses();

    std::vector<std::string_view> blurShaderNames;
    float epsilonSq = 0.01f;
    std::vector<std::shared_ptr<Primitives::Material>> blurMaterials;
};

class GuidedFilterGrayGPU : public GuidedFilterBaseGPU {
public:
    GuidedFilterGrayGPU();
    explicit GuidedFilterGrayGPU(bool skipBlur);

    using GuidedFilterBaseGPU::process;
    void process(Scene* scene, IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& guide,
                 const std::shared_ptr<Primitives::Texture>& mask,
                 const std::shared_ptr<Graphics::INativeTexture>& target, const glm::mat3& guideTransform, bool discard,
                 std::uint32_t minWidth, std::uint32_t minHeight, float maskScaleMultiplier) override;

    // Make one mask-processing define the only one of the pass's define set.
    static void setScaleDefine(FlatPass& pass);
    static void setSmoothStepDefine(FlatPass& pass);
    static void setMultiplicationDefine(FlatPass& pass);

    const std::shared_ptr<Primitives::Material>& getMixerMaterial() const { return mixerMaterial; }
    const std::shared_ptr<Primitives::Texture>& getStatisticsTexture() const { return statisticsTexture; }
    const std::shared_ptr<Primitives::Texture>& getBlurScratchTexture() const { return blurScratchTexture; }

private:
    void initGFGrayResamplePass();
    void initGFGrayMixerPass();

    std::shared_ptr<Primitives::Material> mixerMaterial;
    std::shared_ptr<Primitives::Material> resampleMaterial;
    bool skipBlur = false;
    std::shared_ptr<Primitives::Texture> statisticsTexture;
    std::shared_ptr<Primitives::Texture> blurScratchTexture;
};

// The native texture a script texture's provider hands out; null when it has none loaded.
std::shared_ptr<Graphics::INativeTexture> nativeTextureOf(const std::shared_ptr<Primitives::Texture>& texture);

}  // namespace BV::Diorel::Rendering
