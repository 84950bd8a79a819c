// The renderer's reads of what a camera has drawn: the FXAA and mask composite
// that finishes a colour target, the blur of shadow maps, the screen texture
// passes sample, resolves of the chain's targets, and full-screen draws.

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/GLMarkerGroupScope.h"
#include "Src/Common/Profiling/GPUMarkerScope.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/TexturePool.h"
#include "Src/Diorel/Rendering/Effects/FXAAMaskedEffect.h"
#include "Src/Diorel/Rendering/Effects/GaussianBlurEffect.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/IResolvable.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

#include <algorithm>

namespace BV::Diorel::Rendering {

namespace {
// Each operation here works on the attachments in chainState or on the current render target, and
// draws through effects held by the shared resources. Post-processing and blurring open a
// single-colour target, set the viewport to the size of the mip level written, draw and close the
// target again, also when the draw throws. Screen texture reads go through resolve, which either
// copies the drawn surface or swaps the attachments, and at most once per camera render order
// unless forced. Outside a chain the screen texture is a pooled copy instead, and the interrupted
// pass is reopened with its contents loaded.
constexpr std::int32_t FIRST_CORE_VERSION_WITH_BLUR_RADIUS = 82;
// Named after the full signature so profiles line up with the other engine builds.
constexpr char RESOLVE_MARKER[] =
    "virtual void BV::Diorel::Rendering::ForwardRenderer::resolve(BV::Diorel::Rendering::IRenderTarget *const, "
    "const bool)";

// Resources set on the renderer win; without them the current shared instance serves. The pointer
// is not owned, so the resources must outlive the renderer's use of them.
Infrastructure::SharedResources& resourcesOf(Infrastructure::SharedResources* own) {
    return own ? *own : Infrastructure::SharedResources::current();
}

// Gives the size of a mip level, never below one texel: 5 at level 1 gives 2, and 1 at level 3
// gives 1 rather than 0. Shifting a 32-bit value by 32 or more is undefined in C++, so such levels
// skip the shift and also give 1.
std::uint32_t shiftedAtLeastOne(std::uint32_t value, std::uint32_t shift) {
    return std::max(shift < 32 ? value >> shift : 0u, 1u);
}

// The size, format and hints together form the pool key. The format is RGBA8 whatever the source
// texture uses, so anything passed through such a texture is held at 8 bits per channel.
std::shared_ptr<Graphics::INativeTexture> pooledTexture(Infrastructure::SharedResources& resources, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t hints) {
    Infrastructure::TexturePoolKey key;
    key.width = static_cast<std::int32_t>(width);
    key.height = static_cast<std::int32_t>(height);
    key.format = Graphics::INativeTexture::Format::RGBA8;
    key.hints = hints;
    return resources.texturePool().get(key);
}

// A loaded provider's texture, shared without owning it (the provider keeps it alive
// for the frame); null when it is not loaded.
std::shared_ptr<Graphics::INativeTexture> loadedTexture(Resources::TextureProvider* provider) {
    if (!provider)
        return nullptr;
    auto acquired = provider->acquire(Resources::NoArgs(), true);
    if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource)
        return nullptr;
    // The aliasing constructor with an empty owner gives a pointer that tests as non-null but has
    // a use count of zero. Holding it does not extend the texture's life, so it must not be stored
    // past the frame.
    return std::shared_ptr<Graphics::INativeTexture>(std::shared_ptr<Graphics::INativeTexture>(), acquired.resource);
}

// Both load actions are DontCare, so the old contents are undefined once the pass begins. It suits
// only passes that write the whole level, as the full-screen draws here do; a partial draw would
// leave garbage around it.
RenderTargetDescriptor singleTarget(const std::shared_ptr<Graphics::INativeTexture>& texture, std::uint32_t level) {
    RenderTargetDescriptor d;
    d.colorAttachments[0] = {texture, level};
    d.colorAttachmentCount = 1;
    d.colorLoadAction = LoadAction::DontCare;
    d.depthLoadAction = LoadAction::DontCare;
    return d;
}
}  // namespace

// --- full-screen draws -----------------------------------------------------------------------------------------------

void ForwardRenderer::drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor> descriptors) {
    if (descriptors.empty())
        fail("[ForwardRenderer] drawFullScreenQuad - texture render descriptors is empty");
    auto& resources = resourcesOf(sharedResources);
    // One descriptor takes the plain single-target draw; two or more go to the multi-target draw,
    // where the position in the span selects the colour attachment.
    if (descriptors.size() == 1)
        resources.flatTextureEffect().render(this, resources.screenRectangle(), descriptors[0].texture,
                                             descriptors[0].transform, descriptors[0].lod);
    else
        resources.flatTextureEffect().mrtRender(this, resources.screenRectangle(), descriptors);
}

// Goes straight to the effect rather than through the virtual overload, so a back end that
// overrides that one does not affect this draw.
void ForwardRenderer::drawFullScreenQuad(const std::shared_ptr<Graphics::INativeTexture>& texture,
                                         const glm::mat3& transform, std::uint32_t mipLevel) {
    auto& resources = resourcesOf(sharedResources);
    resources.flatTextureEffect().render(this, resources.screenRectangle(), texture, transform, mipLevel);
}

void ForwardRenderer::drawDepthFullScreenQuad(const ScreenTextureEffect::DepthDescriptor& descriptor) {
    auto& resources = resourcesOf(sharedResources);
    resources.flatTextureEffect().depthRender(this, resources.screenRectangle(), descriptor);
}

// --- post-processing -------------------------------------------------------------------------------------------------

void ForwardRenderer::applyPostProcess(bool fxaa, const std::shared_ptr<Graphics::INativeTexture>& source,
                                       const std::shared_ptr<Graphics::INativeTexture>& destination,
                                       Resources::TextureProvider* mask, Resources::TextureProvider* input,
                                       const glm::vec4& clearColor, Components::CameraMaskChannel channel) {
    GLMarkerGroupScope group(PascalStringRef(POST_PROCESS_MARKER, sizeof(POST_PROCESS_MARKER) - 1));
    GPUMarkerScope gpu(ProfilingFilter::DetailedGPU->isEnabled(), POST_PROCESS_MARKER);
    ProfilingMarkerScope cpu(ProfilingFilter::NativeCPU->isEnabled(), POST_PROCESS_MARKER);
    cpu.begin();
    std::shared_ptr<Graphics::INativeTexture> maskTexture = loadedTexture(mask);
    // The mask is dereferenced only when its texture was loaded, which also rules out a null
    // provider. A mask that is not loaded counts as no mask.
    const glm::mat3 maskTransform = maskTexture ? mask->getTransform() : glm::mat3(1.0f);
    // With neither a loaded mask nor FXAA there is nothing to compose. Both this check and the one
    // on the destination come before the target is opened, so throwing here leaves no pass to
    // close.
    if (!maskTexture && !fxaa)
        throw Exception("FXAA and MASK must not be false and null at this point");
    if (!destination)
        throw std::bad_weak_ptr();
    const std::uint32_t mip = getCurrentRenderTargetMipmapLevel();
    beginRenderTarget(singleTarget(destination, mip));
    if (chainState.attachments.colorCount > 0)
        reportFramebufferBind(chainState.attachments.colors[0].target, mip);
    try {
        doMaskedFXAAPass(input, clearColor, channel, maskTexture, maskTransform, source, destination, fxaa);
    } catch (...) {
        // Closes the pass before the exception travels on, so that the begin above keeps its
        // matching end and the next pass does not start inside this one.
        endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        throw;
    }
    endRenderTarget(StoreAction::Store, StoreAction::DontCare);
}

// Expects the destination to be open already as the render target, as applyPostProcess leaves it,
// and changes the viewport without restoring it.
void ForwardRenderer::doMaskedFXAAPass(Resources::TextureProvider* input, const glm::vec4& clearColor,
                                       Components::CameraMaskChannel channel,
                                       const std::shared_ptr<Graphics::INativeTexture>& maskTexture,
                                       const glm::mat3& maskTransform,
                                       const std::shared_ptr<Graphics::INativeTexture>& source,
                                       const std::shared_ptr<Graphics::INativeTexture>& destination, bool fxaa) {
    auto& resources = resourcesOf(sharedResources);
    // White stands in as the background when the input is null or not loaded, and the clear colour
    // is then passed on unchanged.
    std::shared_ptr<Graphics::INativeTexture> background =
        resources.getPredefinedNativeTexture(Infrastructure::PredefinedTexture::SolidWhite);
    glm::mat3 backgroundTransform(1.0f);
    glm::vec4 color = clearColor;
    if (auto inputTexture = loadedTexture(input)) {
        background = std::move(inputTexture);
        backgroundTransform = input->getTransform();
        // With this strategy a loaded input is paired with white instead of the clear colour; with
        // other strategies the clear colour goes to the effect along with the input.
        if (content.getSrc().constants.renderTargetStrategy == RenderTargetStrategy::RENDER_TARGET_IN_CAMERA)
            color = glm::vec4(1.0f);
    }
    const std::uint32_t mip = getCurrentRenderTargetMipmapLevel();
    // The size is that of the level being written, not of the whole texture: a 1080 by 1920
    // destination at level 1 gives 540 by 960, for the viewport and the effect alike.
    const glm::vec2 size(static_cast<float>(shiftedAtLeastOne(destination->getWidth(), mip)),
                         static_cast<float>(shiftedAtLeastOne(destination->getHeight(), mip)));
    setViewport({0, 0, static_cast<std::uint32_t>(size.x), static_cast<std::uint32_t>(size.y)});
    resources.fxaaMaskedEffect().render(this, fxaa, source, maskTexture, background, color, size, glm::mat3(1.0f),
                                        maskTransform, backgroundTransform, channel);
}

void ForwardRenderer::applyGaussianBlur(FlatCameraId shadowCamera,
                                        const std::shared_ptr<Graphics::INativeTexture>& source,
                                        const std::shared_ptr<Graphics::INativeTexture>& destination) {
    const FlatSceneSrc& src = content.getSrc();
    const FlatDirLight* light = nullptr;
    // The light stays null when the camera id or its light id is invalid or out of range, and a
    // null light means no blur.
    if (shadowCamera.valid() && shadowCamera.index() < src.cameras.size()) {
        const FlatDirLightId id = src.cameras[shadowCamera.index()].shadowLightId;
        if (id.valid() && id.index() < src.dirLights.size())
            light = &src.dirLights[id.index()];
    }
    const bool legacy = src.constants.exporterCoreVersion < FIRST_CORE_VERSION_WITH_BLUR_RADIUS;
    // The exporter version decides which settings count. At version 81, sigma 0.1 with kernel size
    // 2 gives no blur, while kernel size 3 blurs whatever the sigma. At version 82 only the radius
    // matters, and a radius of 0 means no blur even with a large kernel.
    const bool blur = light && (legacy ? light->gaussianBlurSigma > 0.1f || light->gaussianBlurKernelSize >= 3
                                       : light->shadowBlurRadius > 0.0f);
    if (!blur || !source || !destination) {
        // Without a blur the attachments change places, so the map just drawn is put forward as it
        // is and no copy is made.
        chainState.attachments.swap(SwapOptions::ColorAndDepth);
        return;
    }
    auto& resources = resourcesOf(sharedResources);
    const std::uint32_t mip = shadowCamera.valid() && shadowCamera.index() < src.cameras.size()
                                  ? src.cameras[shadowCamera.index()].mipmapLevel
                                  : 0;
    const std::uint32_t width = shiftedAtLeastOne(destination->getWidth(), mip);
    const std::uint32_t height = shiftedAtLeastOne(destination->getHeight(), mip);
    // The scratch texture has the size of the destination's level, not of its base: a 1024 by 512
    // destination at level 1 needs 512 by 256. Both passes can therefore share one viewport.
    const std::shared_ptr<Graphics::INativeTexture> scratch =
        pooledTexture(resources, width, height, TextureCreationHints::RenderTarget);
    // The light is dereferenced without a check, which holds because blur is true only when a
    // light was found.
    const auto pass = [&](const std::shared_ptr<Graphics::INativeTexture>& target, std::uint32_t level,
                          const std::shared_ptr<Graphics::INativeTexture>& from, bool second) {
        beginRenderTarget(singleTarget(target, level));
        if (chainState.attachments.colorCount > 0)
            reportFramebufferBind(chainState.attachments.colors[0].target, mip);
        setViewport({0, 0, width, height});
        try {
            doGaussianBlurPass(from, light->shadowBlurRadius, second, light->gaussianBlurKernelSize,
                               light->gaussianBlurSigma, light->gaussianBlurStep);
        } catch (...) {
            endRenderTarget(StoreAction::Store, StoreAction::DontCare);
            throw;
        }
        endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    };
    // The first pass reads the source into level 0 of the scratch texture, and the second reads
    // that into the destination's own level. The order matters, since the second pass samples what
    // the first wrote, and going through the scratch texture keeps either pass from sampling the
    // texture it draws into.
    pass(scratch, 0, source, false);
    pass(destination, mip, scratch, true);
}

// Draws into whatever target and viewport the caller has set. Old and new settings are both passed
// on, and the legacy flag tells the effect which kind the scene was exported with; it uses the
// same version limit as applyGaussianBlur, and the two must stay in step.
void ForwardRenderer::doGaussianBlurPass(const std::shared_ptr<Graphics::INativeTexture>& texture, float radius,
                                         bool secondPass, std::uint32_t kernelSize, float sigma, float step) {
    auto& resources = resourcesOf(sharedResources);
    const bool legacy = content.getSrc().constants.exporterCoreVersion < FIRST_CORE_VERSION_WITH_BLUR_RADIUS;
    resources.gaussianBlurEffect().render(this, resources.screenRectangle(), texture, radius, 0.0f, secondPass,
                                          kernelSize, sigma, step, legacy);
}

// --- resolve and the screen texture ----------------------------------------------------------------------------------

void ForwardRenderer::resolve(IRenderTarget* target, bool force) {
    ProfilingMarkerScope cpu(ProfilingFilter::NativeCPU->isEnabled(), RESOLVE_MARKER);
    cpu.begin();
    auto& attachments = chainState.attachments;
    ForwardRendererRenderTarget* found = nullptr;
    for (std::size_t i = 0; i < attachments.colorCount; ++i)
        if (attachments.colors[i].target == target)
            found = attachments.colors[i].target;
    // A target outside the chain's colour attachments is ignored. Otherwise the render order
    // stored on the target marks it as resolved for this camera, so a second unforced call in the
    // same camera does nothing; force repeats the work, for instance when more has been drawn
    // since.
    if (!found || (!force && found->getRenderOrder() == cameraState.renderOrder))
        return;
    // The swap path below ends and reopens the render target, which must not happen while a draw
    // is being set up. Callers therefore resolve the screen texture before they bind a shader.
    if (isShaderBound())
        throw Exception("Trying to resolve while shader is bound");
    found->setRenderOrder(cameraState.renderOrder);
    // Without a bound pass there is nothing newer than what the target presents.
    if (!renderTargetActive)
        return;
    const std::int32_t mip = static_cast<std::int32_t>(getCurrentRenderTargetMipmapLevel());
    const FlatSceneSrc& src = content.getSrc();
    const bool redrawsWhole = cameraState.visualId.valid() && cameraState.visualId.index() < src.visuals.size() &&
                              (src.visuals[cameraState.visualId.index()].flags & FlatVisualSrc::RedrawsWholeTarget);
    // Swapping loses the drawn pixels from the surface drawn to next, so it is kept for visuals
    // flagged as redrawing the whole target. Other visuals, and targets with more than one level,
    // take the copy.
    if (!redrawsWhole || found->getLevelCount() > 1) {
        attachments.currentToResolved(*this, mip, true);
    } else {
        // The visual covers the whole target from the screen texture: the drawn
        // surface becomes the screen texture and the visual draws into the other one.
        attachments.endRenderTarget(*this);
        // The swap sits between ending and beginning the pass, so the pass that reopens binds the
        // other surfaces. It acts on the whole attachment set, not just the target that was found.
        attachments.swap(SwapOptions::ColorAndDepth);
        attachments.beginRenderTarget(*this, mip);
        chainState.swappedByResolve = true;
        if (found->isMsaaEnabled())
            reportFramebufferBind(attachments.colors[0].target, static_cast<unsigned>(mip));
    }
    // Looked up after the copy or swap, so it is the texture now presented. Its base content has
    // changed, and mipmaps made from the old content would be stale.
    if (const auto& texture = found->getNativeTexture())
        texture->invalidateMipmaps();
}

// Within a chain this resolves the first colour target and returns that target's own texture.
// Without attachments, as when a caller has opened a target itself, it copies the current target;
// with no colour texture there either, it returns null.
std::shared_ptr<Graphics::INativeTexture> ForwardRenderer::getCurrentScreenTexture(bool force) {
    auto& attachments = chainState.attachments;
    if (attachments.colorCount > 0) {
        resolve(attachments.colors[0].target, force);
        return attachments.colors[0].target->getNativeTexture();
    }
    const std::shared_ptr<Graphics::INativeTexture> current =
        currentRenderTarget.colorAttachmentCount > 0 ? currentRenderTarget.colorAttachments[0].texture : nullptr;
    if (!current)
        return nullptr;
    const std::uint32_t level = currentRenderTarget.colorAttachments[0].level;
    if (level != 0)
        BV_LOG_ERROR("Assertion failed - %s\n",
                     "Cannot blit framebuffer with nonzero mipmap level by drawFullScreenQuad.");
    auto& resources = resourcesOf(sharedResources);
    const std::shared_ptr<Graphics::INativeTexture> copy =
        pooledTexture(resources, current->getWidth(), current->getHeight(), TextureCreationHints::RenderTarget);
    // The descriptor and viewport are copied by value before the copy pass begins, because these
    // members describe whichever pass is open.
    RenderTargetDescriptor kept = currentRenderTarget;
    const bool wasActive = renderTargetActive;
    const Viewport keptViewport = viewport;
    // Colour and depth are both stored here since the pass is only interrupted, and its draws must
    // survive until it is reopened.
    if (wasActive)
        endRenderTarget(StoreAction::Store, StoreAction::Store);
    beginRenderTarget(singleTarget(copy, 0));
    setViewport({0, 0, copy->getWidth(), copy->getHeight()});
    drawFullScreenQuad(current, glm::mat3(1.0f), level);
    endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    if (wasActive) {
        // Load replaces the pass's original actions, which could otherwise clear or discard
        // everything drawn before the interruption.
        kept.colorLoadAction = LoadAction::Load;
        kept.depthLoadAction = LoadAction::Load;
        beginRenderTarget(kept);
        setViewport(keptViewport);
    }
    return copy;
}

// The input may replace a copy of the target only while the two would look the same, so each check
// below rules out one way they could differ or the pass could not use it. Refusing is the cheap
// answer to get wrong: it only costs a resolve.
bool ForwardRenderer::canUseInputAsScreenTexture(const FlatPass& pass) const {
    const auto& attachments = chainState.attachments;
    if (attachments.colorCount == 0) {
        BV_LOG_ERROR("Assertion failed - %s\n", "");
        return false;
    }
    if (pass.blendState.blendEquations[0].enabled)
        return false;
    if (attachments.colors[0].target->getLevelCount() != 1)
        return false;
    const CameraPassState& state = cameraState.passState;
    // The inputs must be marked for copying, with no draw of them pending, and the target must not
    // be dirty. Once something has been drawn over the input, the input no longer shows what the
    // target holds.
    if (!state.copyInputs || state.inputsNeedDraw || chainState.targetDirty)
        return false;
    Resources::TextureProvider* input = chainState.inputTextureCount > 0 ? chainState.inputTextures[0] : nullptr;
    if (!input)
        return false;
    // The comparison is exact, so a flipped, cropped or even slightly scaled input is refused.
    return input->getTransform() == glm::mat3(1.0f);
}

Resources::TextureProvider* ForwardRenderer::getProviderOfScreenTexture(const FlatPass& pass) const {
    // A true result guarantees a non-null first input, so it is returned unchecked. Otherwise the
    // provider of the first colour attachment is used, or null when there are no attachments.
    if (canUseInputAsScreenTexture(pass))
        return chainState.inputTextures[0];
    return chainState.attachments.colorCount > 0 ? chainState.attachments.colors[0].provider : nullptr;
}

void ForwardRenderer::resolveScreenTexture(Resources::TextureProvider* provider) {
    if (!provider)
        return;
    Resources::TextureProvider* last = provider;
    // Follows the links to the end: for A to B to C only C is asked to resolve, even if A or B
    // could. Every linked provider must be a TextureProvider, as the cast is unchecked, and the
    // links must not form a loop.
    while (last->getChainedProvider())
        last = static_cast<Resources::TextureProvider*>(last->getChainedProvider().get());
    // A last provider that is not resolvable, such as one with a plain texture, is left alone.
    if (auto* resolvable = dynamic_cast<Resources::IResolvable*>(last))
        resolvable->resolve(this);
}

}  // namespace BV::Diorel::Rendering
