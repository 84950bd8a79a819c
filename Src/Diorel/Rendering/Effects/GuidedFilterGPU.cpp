/*
 * Combines a guide picture and a mask into a target through a chain of full-screen passes: a
 * resample pass, two blur passes that may be skipped, and a mixer pass. The base class holds the
 * blur materials and the helpers that run one pass; the gray class adds the other two materials
 * and runs the chain in process. Results travel through two textures kept by the object, so the
 * order is fixed: each pass reads what an earlier one wrote. Materials are built in the
 * constructors, while input textures are bound at draw time.
 */
#include "Src/Diorel/Rendering/Effects/GuidedFilterGPU.h"

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/FullScreenPass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"

#include <algorithm>
#include <string>

namespace BV::Diorel::Rendering {

namespace {
using Primitives::Sampler;

struct Names {
    PooledString mainTexture{"mainTexture"};
    PooledString segmentationMask{"segmentationMask"};
    PooledString mainTextureTransform{"mainTextureTransform"};
    PooledString texMain{"texMain"};
    PooledString texAb{"texAb"};
    PooledString texMainTransform{"texMainTransform"};
    PooledString epsilonSq{"epsilonSq"};
    PooledString maskScaleMultiplier{"maskScaleMultiplier"};
    PooledString blurVector{"blurVector"};
    PooledString grayScale{"GRAY_SCALE"};
    PooledString scale{"MASK_PROCESSING_SCALE"};
    PooledString smoothStep{"MASK_PROCESSING_SMOOTH_STEP"};
    PooledString multiplication{"MASK_PROCESSING_MULTIPLICATION"};
};
const Names& names() {
    static const Names instance;
    return instance;
}

Resources::TextureProvider* providerOf(const std::shared_ptr<Primitives::Texture>& texture) {
    return texture ? dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get()) : nullptr;
}

// The three mask defines exclude each other, so all are erased before one is put in. Others stay:
// {GRAY_SCALE, MASK_PROCESSING_SCALE} becomes {GRAY_SCALE, MASK_PROCESSING_SMOOTH_STEP} when
// smooth step is asked for. A pass without a define set is left alone.
void makeOnlyMaskDefine(FlatPass& pass, const PooledString& define) {
    if (!pass.defines)
        return;
    pass.defines->erase(names().scale);
    pass.defines->erase(names().smoothStep);
    pass.defines->erase(names().multiplication);
    pass.defines->insert(define);
}
}  // namespace

// The result does not always own the texture: for a provider other than a proxy it has an empty
// owner and a use count of 0, so use it only while the provider keeps its texture. Null can mean
// that there is no provider or that nothing is loaded.
std::shared_ptr<Graphics::INativeTexture> nativeTextureOf(const std::shared_ptr<Primitives::Texture>& texture) {
    Resources::TextureProvider* provider = providerOf(texture);
    if (!provider)
        return nullptr;
    if (auto* proxy = dynamic_cast<Resources::ProxyTextureProvider*>(provider))
        return proxy->getTexture();
    auto acquired = provider->acquire(Resources::NoArgs(), true);
    if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource)
        return nullptr;
    // The provider keeps its texture; the pointer only borrows it.
    return std::shared_ptr<Graphics::INativeTexture>(std::shared_ptr<Graphics::INativeTexture>(), acquired.resource);
}

// --- base ------------------------------------------------------------------------------------------------------------

GuidedFilterBaseGPU::GuidedFilterBaseGPU()
    : blurShaderNames{"guidedFilter/gaussBlur.glsl", "guidedFilter/gaussBlur.glsl"}, epsilonSq(0.01f) {
    // Runs in the body because it loops over blurShaderNames, which the initialiser list has to
    // fill first.
    initGaussianPasses();
}

GuidedFilterBaseGPU::~GuidedFilterBaseGPU() = default;

void GuidedFilterBaseGPU::initGaussianPasses() {
    for (std::size_t i = 0; i < blurShaderNames.size(); ++i) {
        const std::string index = std::to_string(i);
        auto material = Primitives::Material::makeSinglePass(nullptr, "GeneratedGaussian" + index + "Material",
                                                             "GeneratedGaussian" + index + "Pass",
                                                             std::string(blurShaderNames[i]), true);
        Primitives::Pass& pass = *material->getPasses().at(0);
        setPassDefaults(&pass);
        // Both entries name the same shader, so this vector alone sets the direction: material 0
        // steps along y, material 1 along x. It is fixed here, and gaussianRender sets only the
        // texture.
        pass.setVec2Parameter(names().blurVector, i == 0 ? glm::vec2(0.0f, 1.0f) : glm::vec2(1.0f, 0.0f));
        blurMaterials.push_back(std::move(material));
    }
}

// The caller looks up the pass id, unlike in gaussianRender. The reference returned is the
// caller's own target argument, so it is valid only as long as that pointer is. The scene is not
// used.
const std::shared_ptr<Primitives::Texture>& GuidedFilterBaseGPU::resampleRender(
    Scene*, IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& mainTexture,
    const std::shared_ptr<Primitives::Texture>& maskTexture, const std::shared_ptr<Primitives::Texture>& target,
    FlatPassId passId, Resources::RenderObjectProvider* quad, const glm::mat3& mainTextureTransform, bool discard) {
    FlatPass& pass = renderer->getFlatContent().getWritablePass(passId);
    pass.setTexture(names().mainTexture, providerOf(mainTexture), Sampler::BilinearClamp());
    pass.setTexture(names().segmentationMask, providerOf(maskTexture), Sampler::BilinearClamp());
    pass.setMat3Parameter(names().mainTextureTransform, mainTextureTransform);
    render(renderer, passId, nativeTextureOf(target), quad, discard);
    return target;
}

// Source and destination must be different textures, since a pass can't reliably sample the
// texture it draws into; process keeps a scratch texture for this.
void GuidedFilterBaseGPU::gaussianRender(Scene*, IRenderer* renderer,
                                         const std::shared_ptr<Primitives::Texture>& source,
                                         const std::shared_ptr<Primitives::Texture>& destination,
                                         Primitives::Material& blurMaterial, Resources::RenderObjectProvider* quad,
                                         bool discard) {
    const FlatPassId id = renderer->getFlatContent().findOrAddMaterialPasses(blurMaterial);
    FlatPass& pass = renderer->getFlatContent().getWritablePass(id);
    pass.setTexture(names().texMain, providerOf(source), Sampler::BilinearClamp());
    render(renderer, id, nativeTextureOf(destination), quad, discard);
}

// --- gray guide ------------------------------------------------------------------------------------------------------

GuidedFilterGrayGPU::GuidedFilterGrayGPU() {
    initGFGrayResamplePass();
    initGFGrayMixerPass();
}

// Delegates first, so the materials exist before the flag is set. A delegating constructor can't
// also list member initialisers, hence the assignment in the body.
GuidedFilterGrayGPU::GuidedFilterGrayGPU(bool skip) : GuidedFilterGrayGPU() { skipBlur = skip; }

void GuidedFilterGrayGPU::initGFGrayResamplePass() {
    resampleMaterial =
        Primitives::Material::makeSinglePass(nullptr, "GeneratedGuidedFilterResampleMaterial",
                                             "GeneratedGuidedFilterResamplePass", "resample_rgb.glsl", true);
    Primitives::Pass& pass = *resampleMaterial->getPasses().at(0);
    pass.setName("GeneratedGuidedFilterResamplePass");
    setPassDefaults(&pass);
    // Set once on the material. The mask define setters below don't erase it, so it stays
    // whichever of them is used.
    pass.setDefines({names().grayScale});
}

void GuidedFilterGrayGPU::initGFGrayMixerPass() {
    mixerMaterial =
        Primitives::Material::makeSinglePass(nullptr, "GeneratedGuidedFilterMixerMaterial",
                                             "GeneratedGuidedFilterMixerPass", "guidedFilter/grayMixer.glsl", true);
    Primitives::Pass& pass = *mixerMaterial->getPasses().at(0);
    pass.setName("GeneratedGuidedFilterMixerPass");
    setPassDefaults(&pass);
}

// Each of these three undoes the choice of the other two, so the last call before a draw wins.
void GuidedFilterGrayGPU::setScaleDefine(FlatPass& pass) { makeOnlyMaskDefine(pass, names().scale); }
void GuidedFilterGrayGPU::setSmoothStepDefine(FlatPass& pass) { makeOnlyMaskDefine(pass, names().smoothStep); }
void GuidedFilterGrayGPU::setMultiplicationDefine(FlatPass& pass) { makeOnlyMaskDefine(pass, names().multiplication); }

void GuidedFilterGrayGPU::process(Scene* scene, IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& guide,
                                  const std::shared_ptr<Primitives::Texture>& mask,
                                  const std::shared_ptr<Graphics::INativeTexture>& target,
                                  const glm::mat3& guideTransform, bool discard, std::uint32_t minWidth,
                                  std::uint32_t minHeight, float maskScaleMultiplier) {
    // Fetched at each call and not stored, because the rectangle belongs to whichever shared
    // resources are current.
    Resources::RenderObjectProvider* quad = getScreenRectangle();
    Resources::TextureProvider* maskProvider = providerOf(mask);
    // The larger of mask and minimum wins on each axis separately: a 256 x 100 mask with a minimum
    // of 128 x 128 gives 256 x 128. Without a mask provider the minimum decides.
    const std::uint32_t width = std::max(minWidth, maskProvider ? maskProvider->getWidth() : 0u);
    const std::uint32_t height = std::max(minHeight, maskProvider ? maskProvider->getHeight() : 0u);
    // Made on the first call and kept whatever sizes later calls ask for.
    if (!statisticsTexture)
        statisticsTexture = createTexture(scene, width, height, Graphics::INativeTexture::Format::RGBA8);
    if (!blurScratchTexture)
        blurScratchTexture = createTexture(scene, width, height, Graphics::INativeTexture::Format::RGBA8);

    FlatContent& content = renderer->getFlatContent();
    resampleRender(scene, renderer, guide, mask, statisticsTexture, content.findOrAddMaterialPasses(*resampleMaterial),
                   quad, guideTransform, discard);
    // Two passes swap the textures and end where they began: statistics to scratch along y, then
    // scratch back to statistics along x. The mixer can therefore read statisticsTexture whether
    // or not the blur ran; an odd number of passes would leave the result in the scratch texture.
    if (!skipBlur) {
        gaussianRender(scene, renderer, statisticsTexture, blurScratchTexture, *blurMaterials[0], quad, discard);
        gaussianRender(scene, renderer, blurScratchTexture, statisticsTexture, *blurMaterials[1], quad, discard);
    }
    const FlatPassId mixer = content.findOrAddMaterialPasses(*mixerMaterial);
    FlatPass& pass = content.getWritablePass(mixer);
    // The guide is sampled a second time, with the same transform as in the resample pass; a
    // different one would shift it against the statistics.
    pass.setTexture(names().texMain, providerOf(guide), Sampler::BilinearClamp());
    pass.setTexture(names().texAb, providerOf(statisticsTexture), Sampler::BilinearClamp());
    pass.setMat3Parameter(names().texMainTransform, guideTransform);
    // Sent with every call, so a changed epsilonSq takes effect at the next process.
    pass.setScalarParameter(names().epsilonSq, epsilonSq);
    pass.setScalarParameter(names().maskScaleMultiplier, maskScaleMultiplier);
    render(renderer, mixer, target, quad, discard);
}

}  // namespace BV::Diorel::Rendering
