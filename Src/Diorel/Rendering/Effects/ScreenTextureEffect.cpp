/*
 * Draws textures over a full-screen quad, as colour into one or several targets or as depth,
 * through the renderer's flat passes. Each draw first obtains the pass for its case, building the
 * material on first use and keeping it, then writes the per-draw parameters into that pass. The
 * materials are bound to long-lived proxy textures, so a draw swaps the caller's native texture
 * into a proxy, renders, and resets the proxy. No render target is begun or ended here, so the
 * caller must have the right one open.
 */
#include "Src/Diorel/Rendering/ScreenTextureEffect.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/PooledString.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/FullScreenPass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"

#include <glm/mat4x4.hpp>

#include <string>

namespace BV::Diorel::Rendering {

namespace {
using Primitives::DataType;
using Primitives::Sampler;

// The per-target arrays are indexed by target number, but targetDefines is indexed by target count
// minus one: a draw to three targets takes element 2, which carries the value 3.
struct Names {
    PooledString screenTexture{"screenTexture"};
    PooledString screenTextureLod{"screenTextureLOD"};
    PooledString currentTerms{"currentProjectionMatrixTerms"};
    PooledString inputTerms{"inputProjectionMatrixTerms"};
    std::array<PooledString, 4> targetDefines{
        PooledString("vl_MultipleRenderTarget 1"), PooledString("vl_MultipleRenderTarget 2"),
        PooledString("vl_MultipleRenderTarget 3"), PooledString("vl_MultipleRenderTarget 4")};
    std::array<PooledString, 4> textures{PooledString("screenTexture0"), PooledString("screenTexture1"),
                                         PooledString("screenTexture2"), PooledString("screenTexture3")};
    std::array<PooledString, 4> lods{PooledString("screenTexture0LOD"), PooledString("screenTexture1LOD"),
                                     PooledString("screenTexture2LOD"), PooledString("screenTexture3LOD")};
    std::array<PooledString, 4> colors{PooledString("color0"), PooledString("color1"), PooledString("color2"),
                                       PooledString("color3")};
};
// The strings are built on the first call, not at program start, and then shared by all effects.
const Names& names() {
    static const Names instance;
    return instance;
}

// Without a resolver the answer is 1, so single-target drawing still works while multi-target and
// depth drawing are refused. The reported capability is capped because the per-target arrays have
// a fixed size.
std::int32_t maxColorAttachments() {
    const Resolver* resolver = Infrastructure::SharedResources::current().getResolver();
    const std::int32_t count = resolver ? resolver->getCaps().colorRenderTargetCount : 1;
    return std::min<std::int32_t>(count, ScreenTextureEffect::MAX_COLOR_TARGETS);
}

Primitives::Pass& firstPass(Primitives::Material& material) { return *material.getPasses().at(0); }
}  // namespace

ScreenTextureEffect::ScreenTextureEffect() = default;
ScreenTextureEffect::~ScreenTextureEffect() = default;

// Proxies belong to a target index, not to a material: the one-target and three-target materials
// of this effect share a proxy only through their colorTextures entry 0. An existing proxy is
// kept, since materials built earlier already refer to it.
void ScreenTextureEffect::ensureColorProxy(std::size_t index) {
    if (colorProxies[index])
        return;
    colorProxies[index] = std::make_shared<Resources::ProxyTextureProvider>();
    colorTextures[index] = std::make_shared<Primitives::Texture>(nullptr, colorProxies[index]);
}

// Both limits are checked before the cache is touched. A count of 0 passes the first test and has
// to be stopped by the second, or count - 1 would wrap round and index far outside colorMaterials.
FlatPassId ScreenTextureEffect::getColorScreenRectMaterial(IRenderer* renderer, std::uint32_t count) {
    const std::int32_t supported = maxColorAttachments();
    if (static_cast<std::uint32_t>(supported) < count)
        fail("[ScreenTextureEffect] getColorScreenRectMaterial - supported framebuffer color attachment count is " +
             std::to_string(supported) + " but " + std::to_string(count) + " requested");
    if (count == 0)
        fail(
            "[ScreenTextureEffect] getColorScreenRectMaterial - framebuffer color attachment count should not be "
            "less than 1");
    auto& material = colorMaterials[count - 1];
    if (!material) {
        material = Primitives::Material::makeSinglePass(
            nullptr, "GeneratedColorScreenTextureMaterial", "GeneratedColorScreenTexturePass",
            count > 1 ? "screen_texture_mrt.glsl" : "screentexture.glsl", true);
        Primitives::Pass& pass = firstPass(*material);
        setPassDefaults(&pass);
        // The define selects the shader variant for the number of targets; the single-target
        // shader gets none.
        if (count >= 2)
            pass.addDefine(names().targetDefines[count - 1]);
        for (std::size_t i = 0; i < count; ++i) {
            ensureColorProxy(i);
            // One target binds the plain screenTexture name, while several bind screenTexture0,
            // screenTexture1 and so on. The names must match the shader chosen above.
            pass.setTexture(count == 1 ? names().screenTexture : names().textures[i], colorTextures[i],
                            Sampler::NearestClamp(), DataType::Texture2D);
        }
    }
    // The id comes from the flat content of the renderer passed in, so it is looked up on every
    // call and not stored beside the material.
    return renderer->getFlatContent().findOrAddMaterialPasses(*material);
}

void ScreenTextureEffect::render(IRenderer* renderer, Resources::RenderObjectProvider* quad,
                                 const std::shared_ptr<Graphics::INativeTexture>& texture, const glm::mat3& transform,
                                 std::uint32_t level) {
    const FlatPassId id = getColorScreenRectMaterial(renderer, 1);
    FlatPass& pass = renderer->getFlatContent().getWritablePass(id);
    pass.setScalarParameter(names().screenTextureLod, static_cast<float>(level));
    if (!texture)
        throw std::bad_weak_ptr();
    // Proxy 0 is certain to exist here, because building the one-target material created it.
    Resources::ProxyTextureProvider& proxy = *colorProxies[0];
    proxy.update(texture, transform);
    // The destructor also runs when the draw throws, so the shared proxy is reset either way.
    struct Reset {
        Resources::ProxyTextureProvider& proxy;
        ~Reset() { proxy.resetProxy(); }
    } reset{proxy};
    renderer->render(quad, id, glm::mat4(1.0f));
}

// Descriptor i feeds colour i, LOD i and proxy i. An empty span fails inside
// getColorScreenRectMaterial.
void ScreenTextureEffect::mrtRender(IRenderer* renderer, Resources::RenderObjectProvider* quad,
                                    std::span<const ColorDescriptor> descriptors) {
    const auto count = static_cast<std::uint32_t>(descriptors.size());
    const FlatPassId id = getColorScreenRectMaterial(renderer, count);
    FlatPass& pass = renderer->getFlatContent().getWritablePass(id);
    // All descriptors are checked before any proxy changes, so a null texture in the last one does
    // not leave the earlier proxies filled.
    for (const ColorDescriptor& d : descriptors)
        if (!d.texture)
            throw std::bad_weak_ptr();
    // The guard is set up before the proxies are filled; if an update throws halfway, all count
    // proxies are still reset.
    struct Reset {
        ScreenTextureEffect& effect;
        std::size_t count;
        ~Reset() {
            for (std::size_t i = 0; i < count; ++i)
                effect.colorProxies[i]->resetProxy();
        }
    } reset{*this, count};
    for (std::size_t i = 0; i < count; ++i) {
        const ColorDescriptor& d = descriptors[i];
        pass.setVec4Parameter(names().colors[i], d.color);
        pass.setScalarParameter(names().lods[i], static_cast<float>(d.lod));
        colorProxies[i]->update(d.texture, d.transform);
    }
    renderer->render(quad, id, glm::mat4(1.0f));
}

// Depth drawing is refused when the colour attachment limit comes out as 1, which includes having
// no resolver.
FlatPassId ScreenTextureEffect::getDepthScreenRectMaterial(IRenderer* renderer) {
    if (maxColorAttachments() <= 1)
        fail("[ScreenTextureEffect] getDepthScreenRectMaterial - depth texture write is not supported");
    if (!depthMaterial) {
        depthMaterial =
            Primitives::Material::makeSinglePass(nullptr, "GeneratedDepthScreenTextureMaterial",
                                                 "GeneratedDepthScreenTexturePass", "screen_texture_depth.glsl", true);
        Primitives::Pass& pass = firstPass(*depthMaterial);
        setPassDefaults(&pass);
        // These settings follow setPassDefaults so that they override it. OpenGL writes depth only
        // while the depth test is enabled, hence a test that is on but lets every fragment pass.
        pass.setDepthWrite(true);
        pass.setDepthTest(true);
        pass.setDepthFunction(Primitives::DepthFunction::Always);
        // With all channels masked off, the draw changes no colour.
        pass.setColorMask(glm::bvec4(false));
        if (!depthProxy) {
            depthProxy = std::make_shared<Resources::ProxyTextureProvider>();
            depthTexture = std::make_shared<Primitives::Texture>(nullptr, depthProxy);
        }
        pass.setTexture(names().screenTexture, depthTexture, Sampler::NearestClamp(), DataType::Texture2D);
    }
    return renderer->getFlatContent().findOrAddMaterialPasses(*depthMaterial);
}

// A null texture is reported with the same message as a wrong format, and both are rejected before
// any material is built.
void ScreenTextureEffect::depthRender(IRenderer* renderer, Resources::RenderObjectProvider* quad,
                                      const DepthDescriptor& d) {
    if (!d.texture || d.texture->getFormat() != Graphics::INativeTexture::Format::Depth24Stencil8)
        fail("[ScreenTextureEffect] depthRender - texture format is not D24_UNORM_S8_UINT");
    const FlatPassId id = getDepthScreenRectMaterial(renderer);
    FlatPass& pass = renderer->getFlatContent().getWritablePass(id);
    pass.setVec2Parameter(names().currentTerms, d.currentProjectionMatrixTerms);
    pass.setVec2Parameter(names().inputTerms, d.inputProjectionMatrixTerms);
    depthProxy->update(d.texture, d.transform);
    struct Reset {
        Resources::ProxyTextureProvider& proxy;
        ~Reset() { proxy.resetProxy(); }
    } reset{*depthProxy};
    renderer->render(quad, id, glm::mat4(1.0f));
}

// The result is a reference, so the null answer for a proxy not yet created needs a static object
// to refer to. An index past the array throws from at().
const std::shared_ptr<Graphics::INativeTexture>& ScreenTextureEffect::exposedColorTexture(std::size_t index) const {
    static const std::shared_ptr<Graphics::INativeTexture> none;
    return colorProxies.at(index) ? colorProxies[index]->getTexture() : none;
}

}  // namespace BV::Diorel::Rendering
