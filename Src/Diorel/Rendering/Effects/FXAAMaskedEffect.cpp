/*
 * Draws an input texture as one quad into the target the renderer has open, using a material
 * picked from a set built in the constructor. The materials reach their textures through three
 * proxy providers owned by the effect. A render call points the proxies at its textures, writes
 * its transforms and scalars into the renderer's flat pass, draws, and empties the proxies again.
 * All materials share these proxies, so calls on one effect must not overlap.
 */
#include "Src/Diorel/Rendering/Effects/FXAAMaskedEffect.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/GLMarkerGroupScope.h"
#include "Src/Common/Profiling/GPUMarkerScope.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Quad.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/FullScreenPass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/ProceduralMeshRenderObjectProvider.h"

#include <glm/mat4x4.hpp>

#include <string>

namespace BV::Diorel::Rendering {

namespace {
using Primitives::DataType;
using Primitives::Sampler;

struct Names {
    PooledString fxaa{"FXAA"};
    PooledString mask{"MASK"};
    // Indexed by the result of channelIndex. Each entry is a define name and its value, so index 2
    // gives MASK_CHANNEL the value 2.
    PooledString channels[3] = {PooledString("MASK_CHANNEL 0"), PooledString("MASK_CHANNEL 1"),
                                PooledString("MASK_CHANNEL 2")};
    PooledString inputTexture{"inputTexture"};
    PooledString maskTexture{"maskTexture"};
    PooledString backTexture{"backTexture"};
    PooledString maskTransform{"maskTransform"};
    PooledString backTransform{"backTransform"};
    PooledString backColorMult{"backColorMult"};
    PooledString inputTextureScale{"inputTextureScale"};
};
// The names are made on the first call, not during static initialisation, and are then shared by
// all effects.
const Names& names() {
    static const Names instance;
    return instance;
}

// One cell twice the unit size: drawn with the identity matrix it covers the whole target.
std::shared_ptr<Resources::RenderObjectProvider> makeQuad() {
    auto quad = std::make_shared<Primitives::Quad>();
    quad->setColumns(1);
    quad->setRows(1);
    // Clip space runs from -1 to 1 on each axis, so a side of 2 is what fills it without a scaling
    // matrix.
    quad->setBaseSize(glm::vec2(2.0f));
    quad->update(false);
    return std::make_shared<Resources::ProceduralMeshRenderObjectProvider>(nullptr, std::move(quad));
}

std::size_t channelIndex(Components::CameraMaskChannel channel) {
    const auto index = static_cast<std::size_t>(channel);
    // Stops an unknown value before it indexes the three-entry material vectors. A negative value
    // becomes a huge size_t and fails the same test.
    if (index > 2)
        throw Exception("[FXAAMaskedEffect] unknown mask channel");
    return index;
}
}  // namespace

// The materials are built in the body because the class declares them before the proxies. In the
// initialiser list they would be created first, from proxies that do not exist yet.
FXAAMaskedEffect::FXAAMaskedEffect()
    : quad(makeQuad()),
      inputProxy(std::make_shared<Resources::ProxyTextureProvider>()),
      maskProxy(std::make_shared<Resources::ProxyTextureProvider>()),
      backProxy(std::make_shared<Resources::ProxyTextureProvider>()) {
    fxaaMaterial = createMaterial({names().fxaa}, inputProxy, nullptr, nullptr);
    // The push order makes the position in both vectors equal to the mask channel, which
    // materialFor relies on. One material plus three pairs gives the seven.
    for (std::size_t c = 0; c < 3; ++c) {
        maskMaterials.push_back(createMaterial({names().mask, names().channels[c]}, inputProxy, maskProxy, backProxy));
        fxaaMaskMaterials.push_back(
            createMaterial({names().fxaa, names().mask, names().channels[c]}, inputProxy, maskProxy, backProxy));
    }
}

FXAAMaskedEffect::~FXAAMaskedEffect() = default;

// A null proxy leaves its texture slot unbound, as in the FXAA material without a mask.
std::shared_ptr<Primitives::Material> FXAAMaskedEffect::createMaterial(
    const PooledStringSet& defines, const std::shared_ptr<Resources::ProxyTextureProvider>& input,
    const std::shared_ptr<Resources::ProxyTextureProvider>& mask,
    const std::shared_ptr<Resources::ProxyTextureProvider>& back) {
    auto material = Primitives::Material::makeSinglePass(nullptr, "GeneratedFXAAMaskedEffectMaterial",
                                                         "GeneratedFXAAMaskedEffectPass", "drawTextureFXAA.glsl", true);
    Primitives::Pass& pass = *material->getPasses().at(0);
    setPassDefaults(&pass);
    pass.setDefines(defines);
    const auto bind = [&](const PooledString& name, const std::shared_ptr<Resources::ProxyTextureProvider>& proxy,
                          const Sampler& sampler) {
        // The texture wraps the proxy, not what the proxy shows at this moment, so a later update
        // of the proxy reaches the material without rebuilding it.
        if (proxy)
            pass.setTexture(name, std::make_shared<Primitives::Texture>(nullptr, proxy), sampler, DataType::Texture2D);
    };
    bind(names().inputTexture, input, Sampler::NearestClamp());
    bind(names().maskTexture, mask, Sampler::BilinearClamp());
    bind(names().backTexture, back, Sampler::NearestClamp());
    return material;
}

const std::shared_ptr<Primitives::Material>& FXAAMaskedEffect::materialFor(
    bool fxaa, bool mask, Components::CameraMaskChannel channel) const {
    // Without a mask both fxaa and channel are ignored, and the channel is not checked. With FXAA,
    // a mask and channel index 1 the result is fxaaMaskMaterials[1], built with FXAA, MASK and
    // MASK_CHANNEL 1.
    if (!mask)
        return fxaaMaterial;
    return fxaa ? fxaaMaskMaterials[channelIndex(channel)] : maskMaterials[channelIndex(channel)];
}

bool FXAAMaskedEffect::holdsTextures() const {
    return inputProxy->getTexture() || maskProxy->getTexture() || backProxy->getTexture();
}

void FXAAMaskedEffect::render(IRenderer* renderer, bool fxaa, const std::shared_ptr<Graphics::INativeTexture>& input,
                              const std::shared_ptr<Graphics::INativeTexture>& mask,
                              const std::shared_ptr<Graphics::INativeTexture>& back, const glm::vec4& backColorMult,
                              const glm::vec2& inputSize, const glm::mat3& inputTransform,
                              const glm::mat3& maskTransform, const glm::mat3& backTransform,
                              Components::CameraMaskChannel channel) {
    // The debug group, the GPU timing pair and the CPU scope close on every way out.
    GLMarkerGroupScope group(PascalStringRef("FXAA", 4));
    GPUMarkerScope gpu(ProfilingFilter::DetailedGPU->isEnabled(), "FXAA");
    ProfilingMarkerScope cpu(ProfilingFilter::NativeCPU->isEnabled(), "FXAA");
    cpu.begin();
    const bool masked = mask != nullptr;
    // No material exists for a plain copy, and materialFor would silently return the FXAA one, so
    // this combination is refused first.
    if (!fxaa && !masked)
        throw Exception("FXAA and MASK must not be false and null at this point");
    // The back texture is required only together with a mask; without one it is ignored.
    if (!input || (masked && !back))
        throw std::bad_weak_ptr();
    // An unknown channel throws here, while the proxies are still empty.
    Primitives::Material& material = *materialFor(fxaa, masked, channel);
    // The proxies expose the call's textures only while it draws.
    struct Reset {
        FXAAMaskedEffect& effect;
        // Runs on exceptions as well. The guard is declared before the first proxy update, so a
        // failure between two updates also leaves all three empty.
        ~Reset() {
            effect.inputProxy->resetProxy();
            effect.maskProxy->resetProxy();
            effect.backProxy->resetProxy();
        }
    } reset{*this};
    // The input transform travels with the proxy, whereas the mask and back transforms are set as
    // pass parameters below.
    inputProxy->update(input, inputTransform);
    FlatContent& content = renderer->getFlatContent();
    const FlatPassId id = content.findOrAddMaterialPasses(material);
    FlatPass& pass = content.getWritablePass(id);
    // Without a mask these two proxies stay empty and their parameters are not written, since that
    // material binds neither texture.
    if (masked) {
        maskProxy->update(mask);
        pass.setMat3Parameter(names().maskTransform, maskTransform);
        backProxy->update(back);
        pass.setVec4Parameter(names().backColorMult, backColorMult);
        pass.setMat3Parameter(names().backTransform, backTransform);
    }
    // The size of one texel in texture coordinates: an input of 1000 x 500 gives (0.001, 0.002).
    // inputSize is read only when FXAA is on.
    if (fxaa)
        pass.setVec2Parameter(names().inputTextureScale, glm::vec2(1.0f / inputSize.x, 1.0f / inputSize.y));
    // No target is begun and no viewport set in this method, so the caller must have done both.
    renderer->render(quad.get(), id, glm::mat4(1.0f));
}

}  // namespace BV::Diorel::Rendering
