/*
 * Keeps the textures behind one render target and makes them on demand, so the size and format
 * setters merely record the new value and drop what no longer fits. Two surfaces matter most:
 * nativeTexture is what readers see, nonMsaaTarget is what a pass draws or resolves into, and
 * presenting swaps the two pointers. Getters meant for drawing go through replaceIfHeld, which
 * parks a surface a consumer still leases and puts a spare in its place. The per-level vectors are
 * indexed by mip level and must stay as long as resolutions. saveSurfaces and restoreSurfaces
 * bracket a frame whose effects on the target are to be undone.
 */
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/OpenGL/Textures/TextureBase.h"

#include <algorithm>

namespace BV::Diorel::Rendering {

namespace {
using MipmapMode = Graphics::INativeTexture::MipmapMode;
constexpr auto DEPTH_STENCIL = Graphics::INativeTexture::Format::Depth24Stencil8;
// Incremented before use, so the first target gets id 1.
std::uint32_t nextTargetId = 0;
// Parked surfaces kept at once. A consumer holds one or two; past the bound the
// oldest is forgotten (its holder frees it), so memory stays bounded.
constexpr std::size_t MAX_SPARE_SURFACES = 4;

// An empty slot, or a texture without an engine texture, counts as not held. The leases are asked
// afresh on each call, so the answer holds for that moment and should not be cached.
bool isHeld(const std::shared_ptr<Graphics::INativeTexture>& texture) {
    if (!texture)
        return false;
    const auto engineTexture = texture->getEngineTexture();
    return engineTexture && engineTexture->consumerLeases().isOut();
}

// Formats outside these two get a single level even when the target has several.
bool carriesMipChain(Graphics::INativeTexture::Format format) {
    const auto value = static_cast<std::uint32_t>(format);
    return value == 3 || value == 21;
}
}  // namespace

ForwardRendererRenderTarget::ForwardRendererRenderTarget(Scene* scene)
    : Resources::ResourceProvider<Graphics::INativeTexture>(scene), id(++nextTargetId) {
    // Matches the one-entry default of resolutions, so level 0 can be indexed before setResolution
    // has run.
    msaaTargets.resize(1);
    auxDepthTargets.resize(1);
    auxMsaaDepthTargets.resize(1);
}

// Accepts 3, 7 and the closed range 16 to 21; 15 and 22 are refused. The test uses the numeric
// enum values, so renumbering Format changes what passes.
bool ForwardRendererRenderTarget::isRenderableFormat(Format format) {
    const auto value = static_cast<std::uint32_t>(format);
    return value == 3 || value == 7 || (value >= 16 && value <= 21);
}

// Run this after resolutions has been updated, because the per-level vectors take their length
// from it. The output target came from the caller and cannot be rebuilt here, so it stays in
// whichever of the two slots a swap has left it in.
void ForwardRendererRenderTarget::dropTextures() {
    if (nativeTexture != outputTarget)
        nativeTexture.reset();
    if (nonMsaaTarget != outputTarget)
        nonMsaaTarget.reset();
    // Spares carry the old size and format, and replaceIfHeld would hand them out without checking
    // either.
    spareSurfaces.clear();
    msaaTargets.assign(resolutions.size(), nullptr);
    auxDepthTargets.assign(resolutions.size(), nullptr);
    auxMsaaDepthTargets.assign(resolutions.size(), nullptr);
}

void ForwardRendererRenderTarget::setResolution(const Size<unsigned>& size, bool mipmaps) {
    // The request, not the level count, decides: a 1x1 mipmapped target has one level and
    // would otherwise be rebuilt, its textures dropped, on every call.
    if (!resolutions.empty() && resolutions[0] == size && mipmapsRequested == mipmaps)
        return;
    mipmapsRequested = mipmaps;
    resolutions.clear();
    if (!mipmaps) {
        resolutions.push_back(size);
    } else {
        Size<unsigned> level = size;
        // The OR is at least 2 while either side is, so halving goes on until both sides are 1.
        // For 8x2 the loop pushes 8x2, 4x1 and 2x1, and the 1x1 left over is pushed after it: four
        // levels. The clamp keeps the shorter side from reaching 0.
        while ((level.width | level.height) >= 2) {
            resolutions.push_back(level);
            level.width = std::max(level.width / 2, 1u);
            level.height = std::max(level.height / 2, 1u);
        }
        resolutions.push_back(level);
    }
    dropTextures();
}

void ForwardRendererRenderTarget::setTextureFormat(Format textureFormat) {
    if (textureFormat == format)
        return;
    // Throws before anything is changed, so after a refused format the old one and its textures
    // are still in place.
    if (!isRenderableFormat(textureFormat))
        throw Exception("[ForwardRendererRenderTarget] setTextureFormat - not renderable format");
    format = textureFormat;
    dropTextures();
}

// Passing null detaches the caller's texture: the presented slot becomes empty too, and the next
// getter fills it with a surface made here.
void ForwardRendererRenderTarget::setOutputTarget(TexturePtr texture) {
    if (format == DEPTH_STENCIL)
        throw Exception("[ForwardRendererRenderTarget] setOutputTarget - output target supplies color buffer only");
    // The earlier output target is expected back in the presented slot. After an odd number of
    // swaps it sits in nonMsaaTarget, and replacing it then would leave it behind as the render
    // surface.
    if (outputTarget) {
        mAssert(nonMsaaTarget != outputTarget, "");
        mAssert(nativeTexture == outputTarget, "");
    }
    nativeTexture = texture;
    outputTarget = std::move(texture);
}

const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getOutputTarget() const {
    // The result is a reference, so the empty pointer needs static storage to outlive the call.
    static const TexturePtr NONE;
    if (format == DEPTH_STENCIL) {
        BV_LOG_WARNING("[ForwardRendererRenderTarget] getOutputTarget - output target supplies color buffer only\n");
        return NONE;
    }
    return outputTarget;
}

void ForwardRendererRenderTarget::checkLevel(unsigned level) const {
    if (level >= resolutions.size())
        throw Exception("Mipmap level exceeds render target maximum mipmaps");
}

const Size<unsigned>& ForwardRendererRenderTarget::getResolution(unsigned level) const {
    checkLevel(level);
    return resolutions[level];
}

TextureCreationDescriptor ForwardRendererRenderTarget::createNonMsaaTextureDescriptor(Format textureFormat,
                                                                                      unsigned level) const {
    checkLevel(level);
    TextureCreationDescriptor d;
    d.width = resolutions[level].width;
    d.height = resolutions[level].height;
    d.format = textureFormat;
    d.hints = textureFormat == DEPTH_STENCIL ? TextureCreationHints::RenderTarget
                                             : TextureCreationHints::RenderTarget | TextureCreationHints::Shared;
    d.samples = 1;
    // A chain needs both a suitable format and two or more levels; a 1x1 target with mipmaps
    // requested has one level and gets None.
    d.mipmapMode =
        resolutions.size() >= 2 && carriesMipChain(textureFormat) ? MipmapMode::MipmappedGenerated : MipmapMode::None;
    return d;
}

// Describes one level as a texture of its own, without a chain: for an 8x8 mipmapped target, level
// 2 gives a separate 2x2 texture.
TextureCreationDescriptor ForwardRendererRenderTarget::createMsaaTextureDescriptor(Format textureFormat, unsigned level,
                                                                                   unsigned sampleCount) const {
    checkLevel(level);
    TextureCreationDescriptor d;
    d.width = resolutions[level].width;
    d.height = resolutions[level].height;
    d.format = textureFormat;
    d.hints = TextureCreationHints::RenderTarget;
    d.samples = sampleCount;
    d.mipmapMode = MipmapMode::None;
    return d;
}

ForwardRendererRenderTarget::TexturePtr ForwardRendererRenderTarget::create(
    const TextureCreationDescriptor& descriptor) {
    return TexturePtr(Infrastructure::SharedResources::current().getResolver()->createPlatformTexture(descriptor));
}

// Both the presented and the render slot are filled from here, with the same size, format and
// hints, which is what lets them change places by a pointer swap.
ForwardRendererRenderTarget::TexturePtr ForwardRendererRenderTarget::createSurface() const {
    TexturePtr surface = create(createNonMsaaTextureDescriptor(format, 0));
    // Only textures this back end draws into directly: another API's writes (an
    // external texture) are not ordered by the consumer's GL fence.
    if (surface && !surface->isExternal())
        if (const auto engineTexture = surface->getEngineTexture())
            engineTexture->consumerLeases().offer();
    return surface;
}

// Works on the slot itself, so the caller's member points to the substitute afterwards. The output
// target is exempt even when held, because drawing has to reach the very texture the caller
// supplied.
void ForwardRendererRenderTarget::replaceIfHeld(TexturePtr& surface) {
    if (surface == outputTarget || !isHeld(surface))
        return;
    TexturePtr replacement;
    const auto free = std::find_if(spareSurfaces.begin(), spareSurfaces.end(),
                                   [](const TexturePtr& spare) { return !isHeld(spare); });
    if (free != spareSurfaces.end()) {
        replacement = std::move(*free);
        spareSurfaces.erase(free);
    } else {
        replacement = createSurface();
        // Without another texture the frame is drawn where it would have been.
        if (!replacement)
            return;
    }
    // With four spares, all held, a new surface is made, the front one is dropped and the held one
    // appended, which gives four again. If a free spare was taken from four, three remain and
    // nothing is dropped.
    if (spareSurfaces.size() >= MAX_SPARE_SURFACES)
        spareSurfaces.erase(spareSurfaces.begin());
    spareSurfaces.push_back(std::move(surface));
    surface = std::move(replacement);
}

const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getOrCreateResolvedTarget() {
    if (!nativeTexture)
        nativeTexture = createSurface();
    return nativeTexture;
}

// After an exchange the slot holds a texture with other content than before, so the caller should
// overwrite it rather than build on it.
const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getResolvedTargetForDrawing() {
    if (!nativeTexture)
        nativeTexture = createSurface();
    else
        replaceIfHeld(nativeTexture);
    return nativeTexture;
}

const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getNonMsaaTarget() {
    if (!nonMsaaTarget)
        nonMsaaTarget = createSurface();
    else
        replaceIfHeld(nonMsaaTarget);
    return nonMsaaTarget;
}

// Compares with the samples field, so that must be set before the call. Size and format need no
// check here, since dropTextures empties the slots when either changes.
const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getMsaaTarget(unsigned level) {
    checkLevel(level);
    TexturePtr& slot = msaaTargets[level];
    if (!slot || slot->getSamples() != samples)
        slot = create(createMsaaTextureDescriptor(format, level, samples));
    return slot;
}

// Each level has its own texture of that level's size, made on first use and then kept.
const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getAuxNonMsaaDepthStencilTarget(
    unsigned level) {
    checkLevel(level);
    TexturePtr& slot = auxDepthTargets[level];
    if (!slot)
        slot = create(createNonMsaaTextureDescriptor(DEPTH_STENCIL, level));
    return slot;
}

const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getAuxMsaaDepthStencilTarget(
    unsigned level) {
    checkLevel(level);
    TexturePtr& slot = auxMsaaDepthTargets[level];
    if (!slot || slot->getSamples() != samples)
        slot = create(createMsaaTextureDescriptor(DEPTH_STENCIL, level, samples));
    return slot;
}

// The first two entries are present even when null, while the per-level and spare textures are
// filtered.
std::vector<Common::Resources::IResource*> ForwardRendererRenderTarget::getUnderlyingResources() {
    std::vector<Common::Resources::IResource*> out{nativeTexture.get(), nonMsaaTarget.get()};
    for (const auto* group : {&msaaTargets, &auxDepthTargets, &auxMsaaDepthTargets, &spareSurfaces})
        for (const auto& texture : *group)
            if (texture)
                out.push_back(texture.get());
    return out;
}

void ForwardRendererRenderTarget::read(Serialization::IDeserializationContext*) { fail("not implemented"); }
void ForwardRendererRenderTarget::write(Serialization::ISerializationContext*) { fail("not implemented"); }

// Copies pointers, not pixels, so the snapshot keeps the textures alive but does not preserve what
// is drawn into them. The values are positional and must follow the field order of Surfaces. Size
// and format are not part of it.
ForwardRendererRenderTarget::Surfaces ForwardRendererRenderTarget::saveSurfaces() const {
    return {nativeTexture, outputTarget, nonMsaaTarget, msaaTargets, auxDepthTargets, auxMsaaDepthTargets,
            spareSurfaces, msaaEnabled,  depthEnabled,  samples,     renderOrder};
}

void ForwardRendererRenderTarget::restoreSurfaces(Surfaces surfaces) {
    // A surface made since where there was none stays: nothing drew into it, and the next
    // frame would make it again (one a consumer holds by then is exchanged before a draw).
    const auto putBack = [](TexturePtr& slot, TexturePtr& saved) {
        if (saved)
            slot = std::move(saved);
    };
    const auto putBackAll = [&](std::vector<TexturePtr>& slots, std::vector<TexturePtr>& saved) {
        // Differing lengths mean the level count has changed, so slots cannot be paired by index
        // and the saved vector is taken whole, empty entries included.
        if (slots.size() != saved.size()) {
            slots = std::move(saved);
            return;
        }
        for (std::size_t i = 0; i < slots.size(); ++i)
            putBack(slots[i], saved[i]);
    };
    putBack(nativeTexture, surfaces.nativeTexture);
    putBack(nonMsaaTarget, surfaces.nonMsaaTarget);
    putBackAll(msaaTargets, surfaces.msaaTargets);
    putBackAll(auxDepthTargets, surfaces.auxDepthTargets);
    putBackAll(auxMsaaDepthTargets, surfaces.auxMsaaDepthTargets);
    // Taken over without a null test, unlike the slots above: having no output target or no spares
    // is itself a state to restore.
    outputTarget = std::move(surfaces.outputTarget);
    spareSurfaces = std::move(surfaces.spareSurfaces);
    msaaEnabled = surfaces.msaaEnabled;
    depthEnabled = surfaces.depthEnabled;
    samples = surfaces.samples;
    renderOrder = surfaces.renderOrder;
}

}  // namespace BV::Diorel::Rendering
