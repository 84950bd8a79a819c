#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Logging.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/Resolver.h"
#include "Src/Diorel/Rendering/TextureCreationDescriptor.h"

namespace BV::Diorel::Rendering {

namespace {
using MipmapMode = Graphics::INativeTexture::MipmapMode;
constexpr auto DEPTH_STENCIL = Graphics::INativeTexture::Format::Depth24Stencil8;
std::uint32_t nextTargetId = 0;

bool carriesMipChain(Graphics::INativeTexture::Format format) {
    const auto value = static_cast<std::uint32_t>(format);
    return value == 3 || value == 21;
}
}  // namespace

ForwardRendererRenderTarget::ForwardRendererRenderTarget(Scene* scene)
    : Resources::ResourceProvider<Graphics::INativeTexture>(scene), id(++nextTargetId) {
    msaaTargets.resize(1);
    auxDepthTargets.resize(1);
    auxMsaaDepthTargets.resize(1);
}

bool ForwardRendererRenderTarget::isRenderableFormat(Format format) {
    const auto value = static_cast<std::uint32_t>(format);
    return value == 3 || value == 7 || (value >= 16 && value <= 21);
}

void ForwardRendererRenderTarget::dropTextures() {
    if (nativeTexture != outputTarget)
        nativeTexture.reset();
    if (nonMsaaTarget != outputTarget)
        nonMsaaTarget.reset();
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
    if (!isRenderableFormat(textureFormat))
        throw Exception("[ForwardRendererRenderTarget] setTextureFormat - not renderable format");
    format = textureFormat;
    dropTextures();
}

void ForwardRendererRenderTarget::setOutputTarget(TexturePtr texture) {
    if (format == DEPTH_STENCIL)
        throw Exception("[ForwardRendererRenderTarget] setOutputTarget - output target supplies color buffer only");
    if (outputTarget) {
        mAssert(nonMsaaTarget != outputTarget, "");
        mAssert(nativeTexture == outputTarget, "");
    }
    nativeTexture = texture;
    outputTarget = std::move(texture);
}

const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getOutputTarget() const {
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
    d.mipmapMode =
        resolutions.size() >= 2 && carriesMipChain(textureFormat) ? MipmapMode::MipmappedGenerated : MipmapMode::None;
    return d;
}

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

const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getOrCreateResolvedTarget() {
    if (!nativeTexture)
        nativeTexture = create(createNonMsaaTextureDescriptor(format, 0));
    return nativeTexture;
}

const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getNonMsaaTarget() {
    if (!nonMsaaTarget)
        nonMsaaTarget = create(createNonMsaaTextureDescriptor(format, 0));
    return nonMsaaTarget;
}

const ForwardRendererRenderTarget::TexturePtr& ForwardRendererRenderTarget::getMsaaTarget(unsigned level) {
    checkLevel(level);
    TexturePtr& slot = msaaTargets[level];
    if (!slot || slot->getSamples() != samples)
        slot = create(createMsaaTextureDescriptor(format, level, samples));
    return slot;
}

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

std::vector<Common::Resources::IResource*> ForwardRendererRenderTarget::getUnderlyingResources() {
    std::vector<Common::Resources::IResource*> out{nativeTexture.get(), nonMsaaTarget.get()};
    for (const auto* group : {&msaaTargets, &auxDepthTargets, &auxMsaaDepthTargets})
        for (const auto& texture : *group)
            if (texture)
                out.push_back(texture.get());
    return out;
}

void ForwardRendererRenderTarget::read(Serialization::IDeserializationContext*) { fail("not implemented"); }
void ForwardRendererRenderTarget::write(Serialization::ISerializationContext*) { fail("not implemented"); }

}  // namespace BV::Diorel::Rendering
