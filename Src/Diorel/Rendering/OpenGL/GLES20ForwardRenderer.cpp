/*
 * Drives GL state and framebuffers for forward rendering. Between beginFrame and endFrame,
 * beginRenderTarget attaches textures to one shared framebuffer and clears them, and
 * endRenderTarget resolves, discards and detaches them; a second framebuffer is the draw side of
 * blits and resolves. Most state goes through setters that skip the GL call when the render
 * context's cached value already matches, so that state must not be changed behind their back.
 * While warmingUp is set, targets are swapped for twins of the same shape, which leaves the real
 * textures unwritten, and endWarmUp keeps some twins for the next warm-up.
 */
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"
#include "Src/Diorel/Rendering/OpenGL/GLFrameStatisticsProcessor.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLFramebuffer.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLFramebufferTexture.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLRenderBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/OpenGL/OpenGLCaps.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace BV::Diorel::Rendering {

namespace {
using Format = Graphics::INativeTexture::Format;

// This one format decides the attachment point, the blit mask and the need for a dummy colour
// attachment; any other format is handled as colour.
bool isDepthFormat(const Graphics::INativeTexture& texture) { return texture.getFormat() == Format::Depth24Stencil8; }
// A lens's targets are a few: colour, depth, their multisampled forms.
constexpr std::size_t MAX_KEPT_WARM_TWINS = 6;

// A warm-up twin of the texture: the same kind, size, layers, format, samples and levels.
TextureCreationDescriptor twinDescriptorOf(const Graphics::INativeTexture& texture) {
    TextureCreationDescriptor d;
    d.textureType = static_cast<std::uint32_t>(texture.getTextureType());
    d.width = std::max(texture.getWidth(), 1u);
    d.height = std::max(texture.getHeight(), 1u);
    // The descriptor has one depth field for two meanings: slices for a 3D texture, array layers
    // for the other kinds. A reported zero becomes 1 here, as it does for width, height and
    // samples, so no empty texture is requested.
    d.depth = std::max(
        d.textureType == TextureCreationDescriptor::Texture3D ? texture.getDepth() : texture.getArraySize(), 1u);
    d.format = texture.getFormat();
    d.samples = std::max(texture.getSamples(), 1u);
    d.mipmapMode = texture.getMipmapMode();
    d.hints = TextureCreationHints::RenderTarget;
    return d;
}
}  // namespace

// Two framebuffers are needed because a blit has one bound for reading and another for drawing at
// the same time.
GLES20ForwardRenderer::GLES20ForwardRenderer()
    : defaultSampler{true,
                     Primitives::FilteringMode::Trilinear,
                     Primitives::WrapMode::ClampToEdge,
                     Primitives::WrapMode::ClampToEdge,
                     Primitives::WrapMode::ClampToEdge,
                     glm::vec4(0.0f)},
      allowAntialiasing(isAntialiasingSupported()),
      framebuffer(std::make_unique<GLFramebuffer>()),
      blitFramebuffer(std::make_unique<GLFramebuffer>()),
      mipmapLoader(std::make_unique<GLMipmapLoader>()) {
    setStatisticsProcessor(std::make_unique<GLFrameStatisticsProcessor>(getMutableFrameStatistics()));
}

GLES20ForwardRenderer::~GLES20ForwardRenderer() = default;

bool GLES20ForwardRenderer::isAntialiasingSupported() { return !OpenGL::isBlacklistedForMultisampleRender(); }

bool GLES20ForwardRenderer::supportsStereo() const {
    return renderContext->getShaderProfile().instancedDrawingSupported;
}

bool GLES20ForwardRenderer::supportsRenderTargetMipmaps() const {
    return renderContext->getShaderProfile().renderTargetMipmaps;
}

int GLES20ForwardRenderer::getMaxSamplesSupported() const { return OpenGL::caps()->maxSamples; }

bool GLES20ForwardRenderer::canGenerateMipmap(int width, int height, Graphics::INativeTexture::Format format) const {
    return renderContext->canGenerateMipmap(width, height, format);
}

// The division truncates towards zero and the quotient is held at -1, so the result can't go
// negative before the unsigned cast. For example 256 gives (128 / 84) = 1 and so 24, every value
// from 45 to 211 gives 12, and 44 or less gives 0.
std::uint32_t GLES20ForwardRenderer::getMaxSupportedBonesPerSkinGroup(int maxVertexUniformVectors) {
    const int q = std::max((maxVertexUniformVectors - 128) / 84, -1);
    return static_cast<std::uint32_t>(12 * (q + 1));
}

// --- state-cache helpers -----------------------------------------------------------------------------------------

void GLES20ForwardRenderer::setCapability(std::uint32_t capability, std::uint8_t& cached, bool enabled) {
    // The cached flag belongs to the caller's slot and is written after the GL call even when
    // caching is off, so it keeps describing the last value sent from here.
    const std::uint8_t wanted = enabled ? GLState::ON : GLState::OFF;
    if (renderContext->stateCachingEnabled && cached == wanted)
        return;
    enabled ? glEnable(capability) : glDisable(capability);
    cached = wanted;
}

void GLES20ForwardRenderer::setGenericCapability(std::uint32_t capability, bool enabled) {
    // A capability without a field of its own gets a map entry on first use. It starts as unknown
    // rather than off, so that the first request reaches GL whichever way it goes.
    auto [entry, inserted] = renderContext->otherCapabilities.try_emplace(capability, GLState::UNKNOWN_FLAG);
    setCapability(capability, entry->second, enabled);
}

void GLES20ForwardRenderer::setDepthMask(bool enabled) {
    const std::uint8_t wanted = enabled ? GLState::ON : GLState::OFF;
    if (renderContext->stateCachingEnabled && renderContext->depthMaskEnabled == wanted)
        return;
    glDepthMask(enabled ? GL_TRUE : GL_FALSE);
    renderContext->depthMaskEnabled = wanted;
}

void GLES20ForwardRenderer::setDepthFunc(std::uint32_t function) {
    if (renderContext->stateCachingEnabled && renderContext->depthFunc == function)
        return;
    glDepthFunc(function);
    renderContext->depthFunc = function;
}

void GLES20ForwardRenderer::setColorMask(bool r, bool g, bool b, bool a) {
    // The four channels are compared as a whole because glColorMask sets them together; a change
    // in one resends all four.
    const std::array<std::uint8_t, 4> wanted{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                             static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)};
    if (renderContext->stateCachingEnabled && renderContext->colorMask == wanted)
        return;
    glColorMask(r, g, b, a);
    renderContext->colorMask = wanted;
}

void GLES20ForwardRenderer::setCullFace(std::uint32_t mode) {
    if (renderContext->stateCachingEnabled && renderContext->cullFaceMode == mode)
        return;
    glCullFace(mode);
    renderContext->cullFaceMode = mode;
}

void GLES20ForwardRenderer::setLineWidth(float width) {
    if (renderContext->stateCachingEnabled && renderContext->lineWidth == width)
        return;
    glLineWidth(width);
    renderContext->lineWidth = width;
}

void GLES20ForwardRenderer::setPolygonOffset(float factor, float units) {
    if (renderContext->stateCachingEnabled && renderContext->polygonOffsetFactor == factor &&
        renderContext->polygonOffsetUnits == units)
        return;
    glPolygonOffset(factor, units);
    renderContext->polygonOffsetFactor = factor;
    renderContext->polygonOffsetUnits = units;
}

void GLES20ForwardRenderer::setBlendFunc(std::uint32_t srcRGB, std::uint32_t dstRGB, std::uint32_t srcAlpha,
                                         std::uint32_t dstAlpha) {
    GLRenderContext& c = *renderContext;
    // One GL call sets all four factors, so the cache is a hit only when all four match. A new
    // slot or an early return on part of them would leave GL with old factors.
    if (c.stateCachingEnabled && c.blendSrcRGB == srcRGB && c.blendDstRGB == dstRGB && c.blendSrcAlpha == srcAlpha &&
        c.blendDstAlpha == dstAlpha)
        return;
    glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
    c.blendSrcRGB = srcRGB;
    c.blendDstRGB = dstRGB;
    c.blendSrcAlpha = srcAlpha;
    c.blendDstAlpha = dstAlpha;
}

void GLES20ForwardRenderer::setBlendEquation(std::uint32_t rgb, std::uint32_t alpha) {
    GLRenderContext& c = *renderContext;
    if (c.stateCachingEnabled && c.blendEquationRGB == rgb && c.blendEquationAlpha == alpha)
        return;
    glBlendEquationSeparate(rgb, alpha);
    c.blendEquationRGB = rgb;
    c.blendEquationAlpha = alpha;
}

// These are the slots GLBuffer::bindName uses, so each side sees the other's binds. Any target
// except GL_ELEMENT_ARRAY_BUFFER lands in the array buffer slot, so only the two vertex and index
// targets may be passed.
void GLES20ForwardRenderer::bindBuffer(std::uint32_t target, std::uint32_t buffer) {
    std::uint32_t& cached =
        target == GL_ELEMENT_ARRAY_BUFFER ? renderContext->boundElementArrayBuffer : renderContext->boundArrayBuffer;
    if (renderContext->stateCachingEnabled && cached == buffer)
        return;
    glBindBuffer(target, buffer);
    cached = buffer;
}

// --- frames --------------------------------------------------------------------------------------------------------

void GLES20ForwardRenderer::resetContext() {
    // The neutral state that post-processing, chains and the end of a frame start from or return
    // to. Most lines cost nothing when the cache already agrees.
    setCapability(GL_CULL_FACE, renderContext->cullFaceEnabled, false);
    setCapability(GL_DEPTH_TEST, renderContext->depthTestEnabled, false);
    setCapability(GL_STENCIL_TEST, renderContext->stencilTestEnabled, false);
    setCapability(GL_BLEND, renderContext->blendEnabled, false);
    setCapability(GL_SAMPLE_ALPHA_TO_COVERAGE, renderContext->sampleAlphaToCoverageEnabled, false);
    setDepthMask(true);
    setDepthFunc(GL_LEQUAL);
    setColorMask(true, true, true, true);
    setCullFace(GL_BACK);
    setLineWidth(1.0f);
    // Front face and polygon mode have no cached value, so they are sent on every reset.
    glFrontFace(GL_CCW);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    bindBuffer(GL_ARRAY_BUFFER, 0);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    renderContext->useProgram(0);
    GLFramebuffer::bindThroughCache(renderContext, GL_FRAMEBUFFER, 0);
}

void GLES20ForwardRenderer::beginFrame() {
    ForwardRenderer::beginFrame();
    ProfilingMarkerScope function(ProfilingFilter::NativeCPU->isEnabled(), "GLES20ForwardRenderer::beginFrame");
    function.begin();
    ProfilingMarkerScope regression(ProfilingFilter::RegressionMonitoring->isEnabled(), "ForwardRenderer");
    regression.begin();
    // Its destructor clears shadowCameraId when beginFrame leaves, also if one of the steps below
    // throws, so no shadow camera carries over from the previous frame.
    struct NoShadowCamera {
        FlatCameraId& id;
        ~NoShadowCamera() { id = {}; }
    } noShadowCamera{shadowCameraId};
    // Switches off every vertex attribute array the cache tracks, so an array enabled by earlier
    // drawing can't be read by a draw that doesn't set it up.
    for (std::uint32_t location = 0; location < GLState::VERTEX_ATTRIBUTES; ++location)
        setVertexAttribArray(location, false);
    renderContext->resetStatistics();
    stats = {};
}

void GLES20ForwardRenderer::endFrame() {
    // The neutral state and the frame's references are restored also when ending the frame throws.
    struct Finish {
        // Being a local, it is destroyed after ForwardRenderer::endFrame has returned, so the
        // camera, lights and shadow map are still set while the base class ends the frame. An
        // exception leaving this destructor would terminate the program, so the steps in it must
        // not throw.
        GLES20ForwardRenderer& renderer;
        ~Finish() {
            renderer.resetContext();
            renderer.currentCamera = nullptr;
            // Done once per frame, so the blits of one frame that read the same engine texture
            // share a wrapper.
            renderer.releaseUnheldEngineTextureWrappers();
            renderer.lightSet = nullptr;
            renderer.lightScene = nullptr;
            renderer.setShadowMap(nullptr, nullptr);
            renderer.frameShadowMap = {};
        }
    } finish{*this};
    for (std::uint32_t location = 0; location < GLState::VERTEX_ATTRIBUTES; ++location)
        setVertexAttribArray(location, false);
    mipmapLoader->endFrame();
    ForwardRenderer::endFrame();
}

void GLES20ForwardRenderer::applyPostProcess(bool fxaa, const std::shared_ptr<Graphics::INativeTexture>& source,
                                             const std::shared_ptr<Graphics::INativeTexture>& destination,
                                             Resources::TextureProvider* mask, Resources::TextureProvider* input,
                                             const glm::vec4& clearColor, Components::CameraMaskChannel channel) {
    resetContext();
    ForwardRenderer::applyPostProcess(fxaa, source, destination, mask, input, clearColor, channel);
}

void GLES20ForwardRenderer::prepareChainState(const Chain& chain) {
    // The reset has to come first, or it would undo the state the base class prepares. It doesn't
    // touch the polygon offset switches, which are turned on last.
    resetContext();
    ForwardRenderer::prepareChainState(chain);
    enablePolygonOffsets();
}

void GLES20ForwardRenderer::endChain(const Chain& chain) {
    // A warm-up frame wrote none of them (nor makes their resolved targets).
    if (!warmingUp) {
        // Slots stay aligned with the colour attachments: one without a target leaves a null
        // entry, which the span overload skips. With attachments {A, none, B} the list is {A's
        // resolved, null, B's resolved}.
        std::array<std::shared_ptr<Graphics::INativeTexture>, MAX_COLOR> resolved;
        const auto& attachments = chainState.attachments;
        for (std::size_t i = 0; i < attachments.colorCount; ++i)
            if (ForwardRendererRenderTarget* target = attachments.colors[i].target)
                resolved[i] = target->getOrCreateResolvedTarget();
        // The chain has just drawn into the base level, so the smaller levels no longer match it
        // and are marked for renewal. The attachments are read out of chainState before the base
        // class ends the chain.
        endChain(std::span<const std::shared_ptr<Graphics::INativeTexture>>(resolved.data(), attachments.colorCount));
    }
    ForwardRenderer::endChain(chain);
}

void GLES20ForwardRenderer::prepareChainState() {
    resetContext();
    enablePolygonOffsets();
}

// Every pass then sets its own polygon offset factor and units.
void GLES20ForwardRenderer::enablePolygonOffsets() {
    setGenericCapability(GL_POLYGON_OFFSET_POINT, true);
    setGenericCapability(GL_POLYGON_OFFSET_LINE, true);
    setGenericCapability(GL_POLYGON_OFFSET_FILL, true);
}

void GLES20ForwardRenderer::endChain(std::span<const std::shared_ptr<Graphics::INativeTexture>> resolvedTargets) {
    // A warm-up frame wrote none of them.
    if (warmingUp)
        return;
    for (const auto& texture : resolvedTargets)
        if (texture)
            texture->invalidateMipmaps();
}

void GLES20ForwardRenderer::renderClearScreenVisual(std::uint32_t colorMask, const glm::vec4& color, bool clearDepth,
                                                    float depth) {
    // The colour is passed as a span of one, which makes clear take its single-call path and cover
    // all enabled draw buffers.
    clear(colorMask, std::span<const glm::vec4>(&color, 1), clearDepth, depth);
}

std::shared_ptr<GLTexture> GLES20ForwardRenderer::asGLTexture(
    const std::shared_ptr<Graphics::INativeTexture>& texture) {
    // Textures made by this backend are returned as they are. Others are reached through their
    // engine texture, and the result is null when there is none; the blits then attach the
    // original texture instead.
    if (auto gl = std::dynamic_pointer_cast<GLTexture>(texture))
        return gl;
    auto engineTexture = texture ? texture->getEngineTexture() : nullptr;
    if (!engineTexture)
        return nullptr;
    auto& entry = engineTextureWrappers[engineTexture.get()];
    // The address alone could be a new texture's where an old one was freed.
    if (!entry.wrapper || entry.engineTexture.lock() != engineTexture ||
        entry.wrapper->getFormat() != texture->getFormat()) {
        // The entry refers to the engine texture weakly and is compared by ownership, not just by
        // its key. A change of format also needs a new wrapper, since the format is fixed when the
        // wrapper is created.
        entry.engineTexture = engineTexture;
        entry.wrapper.reset(dynamic_cast<GLTexture*>(GLTexture::create(engineTexture, texture->getFormat())));
    }
    return entry.wrapper;
}

// Without this the map would keep wrapped textures alive through their wrappers after everyone
// else had let go of them.
void GLES20ForwardRenderer::releaseUnheldEngineTextureWrappers() {
    // A wrapper holds its texture; one no one else holds is let go with it.
    std::erase_if(engineTextureWrappers,
                  [](const auto& item) { return !item.second.wrapper || item.second.engineTexture.use_count() <= 1; });
}

// --- render targets ------------------------------------------------------------------------------------------------

void GLES20ForwardRenderer::bindTextureToFBO(std::uint32_t framebufferTarget,
                                             const std::shared_ptr<Graphics::INativeTexture>& texture,
                                             std::uint32_t level, std::uint32_t colorIndex) {
    // Attaches to whichever framebuffer is bound at framebufferTarget, so the caller must bind it
    // first. On a null or foreign texture the attachment point keeps what it had.
    if (!texture) {
        mAssert(false, "MipmapLevel is large than texture mipmap count");
        return;
    }
    const bool depth = isDepthFormat(*texture);
    // A depth texture ignores colorIndex and takes the depth point; a colour texture with
    // colorIndex 2 goes to GL_COLOR_ATTACHMENT0 + 2.
    const GLenum point = depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0 + colorIndex;
    // A renderbuffer is attached by a different GL call and has a single level, so this case must
    // be settled before the cast to GLTexture.
    if (auto* face = dynamic_cast<GLFramebufferTexture*>(texture.get())) {
        mAssert(level == 0, "MipmapLevel is nonzero for RenderBuffer");
        glFramebufferRenderbuffer(framebufferTarget, point, GL_RENDERBUFFER,
                                  face->getRenderBuffer()->getRenderbufferID());
        return;
    }
    auto* gl = dynamic_cast<GLTexture*>(texture.get());
    if (!gl) {
        mAssert(false, "MipmapLevel is large than texture mipmap count");
        return;
    }
    mAssert(level < gl->getMipmapCount(), "MipmapLevel is large than texture mipmap count");
    if (depth) {
        mAssert(gl->getTextureTarget() == GL_TEXTURE_2D, "Caught unexpected texture type");
        mAssert(level == 0, "Depth stencil mipmapLevel is nonzero");
    }
    glFramebufferTexture2D(framebufferTarget, point, gl->getTextureTarget(), gl->getTextureID(),
                           static_cast<GLint>(level));
}

void GLES20ForwardRenderer::resetFboAttachments(std::uint32_t framebufferTarget, std::uint32_t colorCount, bool depth) {
    // The framebuffer object is shared by all render targets, so leftovers would join the next
    // one: after a pass with three colours, a pass with one would still carry attachments 1 and 2,
    // perhaps of another size. Attaching texture 0 detaches whatever is at the point.
    for (std::uint32_t i = 0; i < colorCount; ++i)
        glFramebufferTexture2D(framebufferTarget, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
    if (depth) {
        glFramebufferTexture2D(framebufferTarget, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(framebufferTarget, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
}

std::shared_ptr<Graphics::INativeTexture> GLES20ForwardRenderer::warmTwin(
    const std::shared_ptr<Graphics::INativeTexture>& texture) {
    if (!texture)
        return nullptr;
    // The lookup makes an empty entry for a new texture. If creation fails below and throws, the
    // entry stays empty, and the next call treats it as missing and tries again.
    auto& twin = warmTwins[texture.get()];
    if (twin)
        return twin;
    const TextureCreationDescriptor d = twinDescriptorOf(*texture);
    std::shared_ptr<Graphics::INativeTexture> made = takeKeptWarmTwin(d);
    if (!made)
        made.reset(GLTexture::create(d));
    if (!made)
        throw Exception("A warm-up target could not be made");
    // The reference into the map is written before the next insertion, after which it is no longer
    // used.
    twin = made;
    // A twin is registered as its own twin, so a call that is handed one, such as a blit into an
    // already swapped target, gets it back instead of a twin of a twin.
    warmTwins[made.get()] = made;
    return made;
}

std::shared_ptr<Graphics::INativeTexture> GLES20ForwardRenderer::takeKeptWarmTwin(const TextureCreationDescriptor& d) {
    // The hints are left out of the comparison because twinDescriptorOf gives both sides the same
    // ones.
    const auto same = std::find_if(keptWarmTwins.begin(), keptWarmTwins.end(), [&d](const auto& kept) {
        const TextureCreationDescriptor k = twinDescriptorOf(*kept);
        return k.textureType == d.textureType && k.width == d.width && k.height == d.height && k.depth == d.depth &&
               k.format == d.format && k.samples == d.samples && k.mipmapMode == d.mipmapMode;
    });
    if (same == keptWarmTwins.end())
        return nullptr;
    // The twin leaves the kept list when taken. Two targets of equal shape in one warm-up
    // therefore get two different twins and never share storage.
    std::shared_ptr<Graphics::INativeTexture> taken = std::move(*same);
    keptWarmTwins.erase(same);
    return taken;
}

void GLES20ForwardRenderer::endWarmUp() {
    // This warm-up's twins (each is its own key too), at most a few: those of an earlier one
    // that it did not take are let go of.
    keptWarmTwins.clear();
    // Three swapped targets make six map entries, and the key test picks the three that are keyed
    // by themselves. Beyond the limit the remaining twins lose their last reference here when the
    // map is cleared.
    for (const auto& [key, twin] : warmTwins)
        if (key == twin.get() && keptWarmTwins.size() < MAX_KEPT_WARM_TWINS)
            keptWarmTwins.push_back(twin);
    // The keys are plain addresses, so they must not outlive the warm-up: a later texture at the
    // same address would be given a twin of the wrong shape.
    warmTwins.clear();
    warmStandIns.clear();
}

Graphics::INativeTexture* GLES20ForwardRenderer::warmUpStandIn(Resources::TextureProvider& provider) {
    // A mask made of the camera's frames: not powers of two, as a real one's.
    constexpr std::uint32_t WIDTH = 20;
    constexpr std::uint32_t HEIGHT = 12;
    const std::uint32_t declaredWidth = provider.getWidth();
    const std::uint32_t declaredHeight = provider.getHeight();
    // A declared size is used only if both sides lie between 1 and 4096. A provider that reports 0
    // x 0 or 5000 x 100 gets 20 x 12.
    const bool sized = declaredWidth > 0 && declaredHeight > 0 && declaredWidth <= 4096 && declaredHeight <= 4096;
    Format format = provider.getColorspace();
    // Relies on the order of the enum: ETC1_RGB8 and everything after it is replaced by RGBA8, so
    // a format added to the enum falls on one side or the other by its position.
    if (format == Format::Unknown ||
        static_cast<std::uint32_t>(format) >= static_cast<std::uint32_t>(Format::ETC1_RGB8))
        format = Format::RGBA8;
    TextureCreationDescriptor d;
    d.width = sized ? declaredWidth : WIDTH;
    d.height = sized ? declaredHeight : HEIGHT;
    d.format = format;
    // Sides of at most 4096 need 13 bits, so height fills bits 16 to 28 and width bits 40 to 52.
    // The three parts can't overlap while the format value stays below 65536.
    const std::uint64_t key = (std::uint64_t(d.width) << 40) ^ (std::uint64_t(d.height) << 16) ^ std::uint64_t(format);
    auto& texture = warmStandIns[key];
    if (!texture)
        texture.reset(GLTexture::create(d));
    // The texture stays owned by warmStandIns and is shared by providers of equal size and format.
    // The raw pointer is valid until endWarmUp clears the map.
    return texture.get();
}

RenderTargetDescriptor GLES20ForwardRenderer::warmTwin(const RenderTargetDescriptor& descriptor) {
    // Load actions, clear values, levels and counts are copied unchanged; only the textures are
    // swapped. A null texture stays null, so the later checks for depth or a resolve target come
    // out as they would for the real descriptor.
    RenderTargetDescriptor twin = descriptor;
    for (std::uint32_t i = 0; i < descriptor.colorAttachmentCount; ++i)
        twin.colorAttachments[i].texture = warmTwin(descriptor.colorAttachments[i].texture);
    for (std::uint32_t i = 0;
         i < std::min(descriptor.resolveAttachmentCount, RenderTargetDescriptor::MAX_COLOR_ATTACHMENTS); ++i)
        twin.resolveAttachments[i].texture = warmTwin(descriptor.resolveAttachments[i].texture);
    twin.depthStencilAttachment.texture = warmTwin(descriptor.depthStencilAttachment.texture);
    twin.depthStencilResolveAttachment.texture = warmTwin(descriptor.depthStencilResolveAttachment.texture);
    return twin;
}

void GLES20ForwardRenderer::beginRenderTarget(const RenderTargetDescriptor& given) {
    // The counts are checked before anything is bound, because they index arrays of fixed size in
    // the loops here and in warmTwin.
    if (given.colorAttachmentCount > RenderTargetDescriptor::MAX_COLOR_ATTACHMENTS ||
        given.clearColorCount > RenderTargetDescriptor::MAX_COLOR_ATTACHMENTS)
        throw Exception("A render target has at most four colour attachments");
    // The frame's own descriptor is used as it is: a warm-up frame's is copied.
    std::optional<RenderTargetDescriptor> twin;
    if (warmingUp)
        twin = warmTwin(given);
    // From here on the twin stands for the given descriptor, also in the call to the base class,
    // so the matching endRenderTarget works on the same textures.
    const RenderTargetDescriptor& descriptor = twin ? *twin : given;
    ForwardRenderer::beginRenderTarget(descriptor);
    framebuffer->bind();
    std::array<std::uint32_t, RenderTargetDescriptor::MAX_COLOR_ATTACHMENTS> buffers{};
    for (std::uint32_t i = 0; i < descriptor.colorAttachmentCount; ++i) {
        bindTextureToFBO(GL_FRAMEBUFFER, descriptor.colorAttachments[i].texture, descriptor.colorAttachments[i].level,
                         i);
        buffers[i] = GL_COLOR_ATTACHMENT0 + i;
    }
    // Shader output i is routed to colour attachment i; two attachments give the list {0, 1}. A
    // depth-only target passes a count of zero.
    renderContext->drawBuffers(static_cast<int>(descriptor.colorAttachmentCount), buffers.data());
    const bool hasDepth = descriptor.depthStencilAttachment.texture != nullptr;
    if (hasDepth)
        bindTextureToFBO(GL_FRAMEBUFFER, descriptor.depthStencilAttachment.texture,
                         descriptor.depthStencilAttachment.level, 0);
    // The clear must follow the attaching, since glClear acts on the bound framebuffer. Mask 0xF
    // opens all four channels and 0 leaves colour untouched; depth is cleared only if a depth
    // texture is attached.
    clear(descriptor.colorLoadAction == LoadAction::Clear ? 0xFu : 0u,
          std::span<const glm::vec4>(descriptor.clearColors.data(), descriptor.clearColorCount),
          hasDepth && descriptor.depthLoadAction == LoadAction::Clear, descriptor.clearDepth);
}

void GLES20ForwardRenderer::endRenderTarget(StoreAction colorAction, StoreAction depthAction) {
    ForwardRenderer::endRenderTarget(colorAction, depthAction);
    const RenderTargetDescriptor& target = currentRenderTarget;
    const bool hasDepth = target.depthStencilAttachment.texture != nullptr;
    std::uint32_t discardColors = 0;
    bool discardDepth = false;
    bool resolvedColor = false;
    // Colour is resolved before depth on purpose: with a single colour attachment resolveMsaaColor
    // reads what is still attached to the framebuffer, and blitDepthTexture detaches it.
    if (colorAction == StoreAction::StoreAndMultisampleResolve || colorAction == StoreAction::MultisampleResolve) {
        resolveMsaaColor();
        resolvedColor = true;
        if (colorAction == StoreAction::MultisampleResolve)
            discardColors = target.colorAttachmentCount;
    }
    bool rebound = false;
    if (depthAction == StoreAction::StoreAndMultisampleResolve || depthAction == StoreAction::MultisampleResolve) {
        resolveMsaaDepth();
        // The depth blit leaves framebuffer 0 bound for reading and drawing, while the discard and
        // the detaching below must act on this framebuffer. The flag saves a second bind when
        // colour was resolved too.
        framebuffer->bind();
        rebound = true;
        discardDepth = depthAction == StoreAction::MultisampleResolve;
    } else if (depthAction == StoreAction::DontCare) {
        discardDepth = hasDepth;
    }
    if (!rebound && resolvedColor)
        framebuffer->bind();
    // Runs after the resolves, which still need the multisampled contents, and before the
    // detaching, which removes what it refers to. With two colours on MultisampleResolve and depth
    // on DontCare it is called with 2 and hasDepth.
    if (discardColors > 0 || discardDepth)
        renderContext->discardFramebuffer(discardColors, discardDepth);
    resetFboAttachments(GL_FRAMEBUFFER, target.colorAttachmentCount, hasDepth);
}

void GLES20ForwardRenderer::resolveMsaaDepth() {
    const RenderTargetDescriptor& target = currentRenderTarget;
    if (target.depthStencilAttachment.texture && chainState.attachments.depthTarget &&
        target.depthStencilResolveAttachment.texture)
        blitDepthTexture(target.depthStencilAttachment.texture, target.depthStencilResolveAttachment.texture);
}

void GLES20ForwardRenderer::resolveMsaaColor() {
    const RenderTargetDescriptor& target = currentRenderTarget;
    // Colour i resolves into resolve attachment i, so surplus entries on either side are ignored:
    // three colours and two resolve attachments give two blits.
    const std::uint32_t count = std::min(target.colorAttachmentCount, target.resolveAttachmentCount);
    for (std::uint32_t i = 0; i < count; ++i) {
        const RenderTargetAttachment& resolve = target.resolveAttachments[i];
        if (!resolve.texture)
            continue;
        // Bound again for each attachment, because the end of every turn leaves the read side at
        // 0.
        framebuffer->bind(GL_READ_FRAMEBUFFER);
        // A blit reads one colour buffer, by default attachment 0. With several colours each is
        // therefore moved to attachment 0 in its turn; a single one is there already.
        if (target.colorAttachmentCount >= 2)
            bindTextureToFBO(GL_READ_FRAMEBUFFER, target.colorAttachments[i].texture, target.colorAttachments[i].level,
                             0);
        blitCurrentReadBufferTo(resolve.texture, resolve.level, resolve.texture->getSamples(), GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        ++stats.renderToTexture;
        getStatisticsProcessor().incrementRenderToTextureCount();
    }
}

void GLES20ForwardRenderer::blitCurrentReadBufferTo(const std::shared_ptr<Graphics::INativeTexture>& destination,
                                                    std::uint32_t level, std::uint32_t samples, std::uint32_t mask) {
    // The caller must already have bound and filled the read framebuffer. On return the draw side
    // is bound to 0, so anyone who draws afterwards has to bind a framebuffer again.
    blitFramebuffer->bind(GL_DRAW_FRAMEBUFFER);
    const bool depth = isDepthFormat(*destination);
    if (depth)
        bindDummyColorAttachment(GL_DRAW_FRAMEBUFFER, destination->getWidth(), destination->getHeight(), samples);
    bindTextureToFBO(GL_DRAW_FRAMEBUFFER, destination, level, 0);
    // The mask is not put back: after a depth blit all colour channels stay closed, so later
    // colour writes need their own setColorMask, as clear does.
    setColorMask(!depth, !depth, !depth, !depth);
    // Each level halves the size but never goes below 1: a 1024 x 4 texture at level 3 gives 128 x
    // 1. Source and destination use the same rectangle, so nothing is scaled, and the read side
    // must be at least this large.
    const int w = static_cast<int>(std::max(1u, destination->getWidth() >> level));
    const int h = static_cast<int>(std::max(1u, destination->getHeight() >> level));
    renderContext->blitFramebuffer(0, 0, w, h, 0, 0, w, h, mask, GL_NEAREST);
    if (depth)
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    resetFboAttachments(GL_DRAW_FRAMEBUFFER, 0, true);
    GLFramebuffer::bindThroughCache(renderContext, GL_DRAW_FRAMEBUFFER, 0);
}

void GLES20ForwardRenderer::bindDummyColorAttachment(std::uint32_t framebufferTarget, std::uint32_t width,
                                                     std::uint32_t height, std::uint32_t samples) {
    std::uint64_t key = 0;
    for (std::uint64_t value : {std::uint64_t(width), std::uint64_t(height), std::uint64_t(samples)})
        key ^= value + 0x9e3779b9ull + (key << 6) + (key >> 2);
    auto& texture = dummyColorAttachments[key];
    // Dummies are made once per size and sample count and then reused, so repeated depth blits of
    // one size create no textures.
    if (!texture) {
        TextureCreationDescriptor d;
        d.width = width;
        d.height = height;
        // A sample count of 0 is created as 1, although it has a cache entry of its own.
        d.samples = std::max(samples, 1u);
        d.format = Format::RGBA8;
        d.mipmapMode = Graphics::INativeTexture::MipmapMode::Single;
        d.hints = TextureCreationHints::RenderTarget;
        Infrastructure::SharedResources& resources =
            sharedResources ? *sharedResources : Infrastructure::SharedResources::current();
        texture.reset(resources.getResolver()->createPlatformTexture(d));
    }
    bindTextureToFBO(framebufferTarget, texture, 0, 0);
}

void GLES20ForwardRenderer::blit(const std::shared_ptr<Graphics::INativeTexture>& source, std::uint32_t sourceLevel,
                                 const std::shared_ptr<Graphics::INativeTexture>& target,
                                 std::uint32_t destinationLevel) {
    if (!source || !target)
        throw Exception("GLES20ForwardRenderer::blit - missing texture");
    // Only the written side is swapped in a warm-up. The source is just read, so it is used as
    // given.
    std::shared_ptr<Graphics::INativeTexture> twin;
    if (warmingUp)
        twin = warmTwin(target);
    const std::shared_ptr<Graphics::INativeTexture>& destination = twin ? twin : target;
    mAssert(source->getFormat() == destination->getFormat(),
            "GLES20ForwardRenderer::blit - input and output texture formats should match.");
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), "GLES20ForwardRenderer::blit");
    scope.begin();
    setColorMask(true, true, true, true);
    // Multisampled sources are refused here; they are resolved through endRenderTarget instead.
    if (source->getSamples() != 1)
        throw Exception("Invalid blit for MSAA source");
    framebuffer->bind(GL_READ_FRAMEBUFFER);
    const bool depth = isDepthFormat(*source);
    // The dummy comes first and occupies colour attachment 0; the depth source is then attached
    // beside it, at the depth point.
    if (depth)
        bindDummyColorAttachment(GL_READ_FRAMEBUFFER, source->getWidth(), source->getHeight(), source->getSamples());
    // An engine texture (the camera picture) is attached through its GL wrapper.
    const std::shared_ptr<GLTexture> wrapped = asGLTexture(source);
    bindTextureToFBO(GL_READ_FRAMEBUFFER, wrapped ? wrapped : source, sourceLevel, 0);
    blitCurrentReadBufferTo(destination, destinationLevel, source->getSamples(),
                            depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ++stats.renderToTexture;
    getStatisticsProcessor().incrementRenderToTextureCount();
    // The blit has left both sides at 0, so an open render target needs its framebuffer bound
    // again before further draws.
    if (renderTargetActive)
        framebuffer->bind();
}

// Unlike blit, this accepts a multisampled source, strips the shared framebuffer's attachments and
// leaves framebuffer 0 bound. It belongs after the last draw and colour resolve of an open target;
// endRenderTarget binds the framebuffer again itself.
void GLES20ForwardRenderer::blitDepthTexture(const std::shared_ptr<Graphics::INativeTexture>& source,
                                             const std::shared_ptr<Graphics::INativeTexture>& target) {
    if (!source || !target)
        throw Exception("GLES20ForwardRenderer::blitDepthTexture - missing texture");
    std::shared_ptr<Graphics::INativeTexture> twin;
    if (warmingUp)
        twin = warmTwin(target);
    const std::shared_ptr<Graphics::INativeTexture>& destination = twin ? twin : target;
    framebuffer->bind(GL_READ_FRAMEBUFFER);
    // The read framebuffer may still hold the open target's attachments.
    resetFboAttachments(GL_READ_FRAMEBUFFER, currentRenderTarget.colorAttachmentCount,
                        currentRenderTarget.depthStencilAttachment.texture != nullptr);
    // Each side gets a colour attachment of its own sample count, or it is incomplete.
    bindDummyColorAttachment(GL_READ_FRAMEBUFFER, source->getWidth(), source->getHeight(), source->getSamples());
    const std::shared_ptr<GLTexture> wrapped = asGLTexture(source);
    bindTextureToFBO(GL_READ_FRAMEBUFFER, wrapped ? wrapped : source, 0, 0);
    blitCurrentReadBufferTo(destination, 0, destination->getSamples(), GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ++stats.renderToTexture;
    getStatisticsProcessor().incrementRenderToTextureCount();
}

void GLES20ForwardRenderer::clear(std::uint32_t colorMask, std::span<const glm::vec4> clearColors, bool clearDepth,
                                  float depth) {
    // Collects the depth bit so that depth can be cleared in the same glClear as a single colour.
    // With several colours, or none, it is cleared by the last call of the method.
    GLbitfield pending = 0;
    if (clearDepth) {
        // glClear obeys the depth mask, so with depth writes off the clear would do nothing.
        setDepthMask(true);
        glClearDepth(std::clamp(depth, 0.0f, 1.0f));
        pending = GL_DEPTH_BUFFER_BIT;
    }
    if (colorMask != 0) {
        // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha, so a mask of 5 opens red and
        // blue. With an empty colour list the mask is still set, but no colour is cleared.
        setColorMask(colorMask & 1, colorMask & 2, colorMask & 4, colorMask & 8);
        if (clearColors.size() == 1) {
            const glm::vec4& c = clearColors[0];
            glClearColor(c.r, c.g, c.b, c.a);
            glClear(pending | GL_COLOR_BUFFER_BIT);
            return;
        }
        // glClearColor holds one value for all draw buffers, so each attachment is made the sole
        // draw buffer, given its colour and cleared. Extra colours beyond the array size are
        // ignored.
        if (clearColors.size() >= 2) {
            std::array<std::uint32_t, RenderTargetDescriptor::MAX_COLOR_ATTACHMENTS> buffers{};
            const std::size_t count = std::min<std::size_t>(clearColors.size(), buffers.size());
            for (std::size_t i = 0; i < count; ++i) {
                buffers[i] = GL_COLOR_ATTACHMENT0 + static_cast<std::uint32_t>(i);
                renderContext->drawBuffer(buffers[i]);
                const glm::vec4& c = clearColors[i];
                glClearColor(c.r, c.g, c.b, c.a);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            // The loop ends with only the last attachment enabled; without this the following
            // draws would write to that one alone.
            renderContext->drawBuffers(static_cast<int>(count), buffers.data());
        }
    }
    if (pending)
        glClear(pending);
}

void GLES20ForwardRenderer::setViewport(const Viewport& rect) {
    // The base class is told first, then GL; the viewport has no cached value here and is sent on
    // each call.
    ForwardRenderer::setViewport(rect);
    glViewport(static_cast<GLint>(rect.x), static_cast<GLint>(rect.y), static_cast<GLsizei>(rect.width),
               static_cast<GLsizei>(rect.height));
}

}  // namespace BV::Diorel::Rendering
