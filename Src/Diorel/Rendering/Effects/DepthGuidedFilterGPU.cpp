/*
 * Runs the filter as eleven full-screen draws: each of the five statistics stages does a resample
 * draw and a blur draw, and the mixer then combines their five outputs with the colour texture.
 * The materials are built once in the constructor, while textures and scalars are set per call on
 * the passes of the renderer's flat content. Each draw goes through renderPassToTexture into a
 * fresh texture from createTexture. The stages do not read each other's output, but the mixer
 * needs all five, so it has to run last.
 */
#include "Src/Diorel/Rendering/Effects/DepthGuidedFilterGPU.h"

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/FullScreenPass.h"
#include "Src/Diorel/Rendering/Effects/GuidedFilterGPU.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

#include <glm/mat4x4.hpp>

#include <atomic>

namespace BV::Diorel::Rendering {

namespace {
using Primitives::Sampler;
using Format = Graphics::INativeTexture::Format;

// One counter for all instances. A complete filter run adds 11: five stages of two draws each,
// plus the mixer.
std::atomic<std::uint32_t> passes{0};

const PooledString& matting() {
    static const PooledString name("OMBRELS_MATTING");
    return name;
}

// Gives null both for a null texture and for one whose provider is of another type. The pointer is
// not owning, so the texture must outlive its use.
Resources::TextureProvider* providerOf(const std::shared_ptr<Primitives::Texture>& texture) {
    return texture ? dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get()) : nullptr;
}

// Without a provider the size falls back to 1, so a stage given no depth texture asks for a 1 x 1
// target instead of failing here.
std::uint32_t widthOf(const std::shared_ptr<Primitives::Texture>& texture) {
    Resources::TextureProvider* provider = providerOf(texture);
    return provider ? provider->getWidth() : 1;
}
std::uint32_t heightOf(const std::shared_ptr<Primitives::Texture>& texture) {
    Resources::TextureProvider* provider = providerOf(texture);
    return provider ? provider->getHeight() : 1;
}
}  // namespace

std::uint32_t DepthGuidedFilterGPU::passCount() { return passes.load(); }

// A null define leaves the define set empty. setDefines is called here, so extra defines such as
// the matting one are added by the caller afterwards with addDefine.
std::shared_ptr<Primitives::Material> DepthGuidedFilterGPU::createDepthGuidedFilterMaterial(Scene* scene,
                                                                                            const std::string& shader,
                                                                                            const char* define) {
    auto material = Primitives::Material::makeSinglePass(scene, "GeneratedDepthGuidedFilterMaterial",
                                                         "GeneratedDepthGuidedFilterPass", shader, true);
    Primitives::Pass& pass = *material->getPasses().at(0);
    setPassDefaults(&pass);
    Primitives::Pass::DefineSet defines;
    if (define)
        defines.insert(PooledString(define));
    pass.setDefines(defines);
    return material;
}

void DepthGuidedFilterGPU::renderPassToTexture(IRenderer* renderer, FlatPassId pass,
                                               Resources::RenderObjectProvider* quad,
                                               const std::shared_ptr<Primitives::Texture>& target) {
    const std::shared_ptr<Graphics::INativeTexture> texture = nativeTextureOf(target);
    // Checked before beginRenderTarget, so a target with no native texture throws while no render
    // target has been opened.
    if (!texture)
        throw std::bad_weak_ptr();
    RenderTargetDescriptor d;
    d.colorAttachments[0] = {texture, 0};
    d.colorAttachmentCount = 1;
    // The old colour contents are not loaded, so the quad has to cover every pixel of the target;
    // any pixel it missed would be undefined.
    d.colorLoadAction = LoadAction::DontCare;
    d.depthLoadAction = LoadAction::Clear;
    d.clearDepth = 1.0f;
    renderer->beginRenderTarget(d);
    // The viewport follows the real size of the texture, mip level 0, so the caller does not pass
    // a size.
    renderer->setViewport({0, 0, texture->getWidth(), texture->getHeight()});
    try {
        renderer->render(quad, pass, glm::mat4(1.0f));
    } catch (...) {
        // The render target is closed on failure too, before the exception goes on; otherwise the
        // renderer would be left inside this one. A failed draw is not counted in passes.
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        throw;
    }
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    ++passes;
}

DepthGuidedFilterGPU::ResampleWithGaussian::ResampleWithGaussian(Scene* owner,
                                                                 std::shared_ptr<Primitives::Material> resample,
                                                                 std::shared_ptr<Primitives::Material> blur)
    : scene(owner), resampleMaterial(std::move(resample)), blurMaterial(std::move(blur)) {}

// Both textures take the size of the depth texture, whatever the colour size. With colour at 1920
// x 1080 and depth at 256 x 144, scratch and output are 256 x 144, and only the mixer returns to
// 1920 x 1080.
std::shared_ptr<Primitives::Texture> DepthGuidedFilterGPU::ResampleWithGaussian::render(
    IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& color,
    const std::shared_ptr<Primitives::Texture>& depth, float numerator) {
    static const PooledString MAIN("mainTexture"), DEPTH("depthTexture"), NUMERATOR("depthToDisparityNumerator");
    const std::uint32_t width = widthOf(depth), height = heightOf(depth);
    auto scratch = createTexture(scene, width, height, Format::RGBA8);
    auto output = createTexture(scene, width, height, Format::RGBA8);
    FlatContent& content = renderer->getFlatContent();

    const FlatPassId resample = content.findOrAddMaterialPasses(*resampleMaterial);
    FlatPass& resamplePass = content.getWritablePass(resample);
    resamplePass.setTexture(MAIN, providerOf(color), Sampler::BilinearClamp());
    resamplePass.setTexture(DEPTH, providerOf(depth), Sampler::BilinearClamp());
    resamplePass.setScalarParameter(NUMERATOR, numerator);
    renderPassToTexture(renderer, resample, getScreenRectangle(), scratch);

    // The blur material is shared with other stages, so mainTexture has to be pointed at this
    // call's scratch before the draw. The scratch must already hold the finished resample, which
    // fixes the order of the two draws.
    const FlatPassId blur = content.findOrAddMaterialPasses(*blurMaterial);
    FlatPass& blurPass = content.getWritablePass(blur);
    blurPass.setTexture(MAIN, providerOf(scratch), Sampler::BilinearClamp());
    renderPassToTexture(renderer, blur, getScreenRectangle(), output);
    return output;
}

DepthGuidedFilterGPU::Mixer::Mixer(Scene* owner, std::shared_ptr<Primitives::Material> mixerMaterial)
    : scene(owner), material(std::move(mixerMaterial)) {}

std::shared_ptr<Primitives::Texture> DepthGuidedFilterGPU::Mixer::render(
    IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& color,
    const std::shared_ptr<Primitives::Texture>& rgb, const std::shared_ptr<Primitives::Texture>& squares,
    const std::shared_ptr<Primitives::Texture>& products, const std::shared_ptr<Primitives::Texture>& ryGy,
    const std::shared_ptr<Primitives::Texture>& byY) {
    static const PooledString RY_GY("tex_RY_GY"), BY_Y("tex_BY_Y"), R_G_B("tex_R_G_B"), RR_GG_BB("tex_RR_GG_BB"),
        RG_RB_GB("tex_RG_RB_GB"), MAIN("mainTexture"), EPSILON("epsilon");
    // The target has the colour size while the statistics have the depth size, so the bilinear
    // samplers below interpolate the statistics across the larger image.
    auto result = createTexture(scene, widthOf(color), heightOf(color), Format::RGBA8);
    FlatContent& content = renderer->getFlatContent();
    const FlatPassId id = content.findOrAddMaterialPasses(*material);
    FlatPass& pass = content.getWritablePass(id);
    pass.setTexture(RY_GY, providerOf(ryGy), Sampler::BilinearClamp());
    pass.setTexture(BY_Y, providerOf(byY), Sampler::BilinearClamp());
    pass.setTexture(R_G_B, providerOf(rgb), Sampler::BilinearClamp());
    pass.setTexture(RR_GG_BB, providerOf(squares), Sampler::BilinearClamp());
    pass.setTexture(RG_RB_GB, providerOf(products), Sampler::BilinearClamp());
    pass.setTexture(MAIN, providerOf(color), Sampler::BilinearClamp());
    // A constant of the filter: callers have no way to change it, and it is the same for both
    // variants.
    pass.setScalarParameter(EPSILON, 0.2f);
    renderPassToTexture(renderer, id, getScreenRectangle(), result);
    return result;
}

DepthGuidedFilterGPU::DepthGuidedFilterGPU(Scene* scene, bool mattingVariant) {
    const std::string blurShader = mattingVariant ? "depth/ombrels_blur_2d.glsl" : "depth/gaussian_blur_2d.glsl";
    // One blur material serves the three colour stages and another the two depth stages. Both use
    // the same shader file and differ only in the DEPTH_BLUR define.
    auto plainBlur = createDepthGuidedFilterMaterial(scene, blurShader, nullptr);
    auto depthBlur = createDepthGuidedFilterMaterial(scene, blurShader, "DEPTH_BLUR");
    const auto colorPass = [&](const char* define) {
        return std::make_unique<ResampleWithGaussian>(
            scene, createDepthGuidedFilterMaterial(scene, "resample_rgb.glsl", define), plainBlur);
    };
    const auto depthPass = [&](const char* define) {
        auto resample = createDepthGuidedFilterMaterial(scene, "depth/resample_depth_rgb.glsl", define);
        // Only the depth stages and the mixer get this define. The colour stages change with the
        // variant through their blur shader alone.
        if (mattingVariant)
            resample->getPasses().at(0)->addDefine(matting());
        return std::make_unique<ResampleWithGaussian>(scene, std::move(resample), depthBlur);
    };
    // Together the stages hold the 13 averages a colour-guided filter needs: 3 channels, 3
    // squares, 3 cross products, 3 products of a channel with the filtered value, and that value
    // itself.
    R_G_B = colorPass("R_G_B");
    RR_GG_BB = colorPass("RR_GG_BB");
    RG_RB_GB = colorPass("RG_RB_GB");
    RY_GY = depthPass("RY_GY");
    BY_Y = depthPass("BY_Y");
    auto mixerMaterial = createDepthGuidedFilterMaterial(scene, "depth/mixer.glsl", nullptr);
    if (mattingVariant)
        mixerMaterial->getPasses().at(0)->addDefine(matting());
    mixer = std::make_unique<Mixer>(scene, std::move(mixerMaterial));
}

DepthGuidedFilterGPU::~DepthGuidedFilterGPU() = default;

std::shared_ptr<Graphics::INativeTexture> DepthGuidedFilterGPU::render(
    IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& color,
    const std::shared_ptr<Primitives::Texture>& depth, float numerator) {
    // The local pointers keep every stage output alive until the mixer has drawn. These five calls
    // may be reordered among themselves, but none may move below the mixer.
    auto ryGy = RY_GY->render(renderer, color, depth, numerator);
    auto byY = BY_Y->render(renderer, color, depth, numerator);
    auto rgb = R_G_B->render(renderer, color, depth, numerator);
    auto squares = RR_GG_BB->render(renderer, color, depth, numerator);
    auto products = RG_RB_GB->render(renderer, color, depth, numerator);
    auto result = mixer->render(renderer, color, rgb, squares, products, ryGy, byY);
    // The Texture wrapper ends with this call; the caller shares ownership of the native texture
    // only.
    return nativeTextureOf(result);
}

}  // namespace BV::Diorel::Rendering
