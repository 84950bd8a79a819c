// The Metal renderer's frames, chains, render targets, blits and capability
// answers.

#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"

#include "Src/Common/Environment.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlGLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderStateItem.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalDevice.h"

#include <algorithm>
#include <cctype>

namespace BV::Diorel::Rendering {

namespace {

Mtl::StoreAction toMtl(StoreAction action) {
    switch (action) {
        case StoreAction::Store: return Mtl::StoreAction::Store;
        case StoreAction::StoreAndMultisampleResolve: return Mtl::StoreAction::StoreAndMultisampleResolve;
        case StoreAction::MultisampleResolve: return Mtl::StoreAction::MultisampleResolve;
        case StoreAction::DontCare: return Mtl::StoreAction::DontCare;
    }
    return Mtl::StoreAction::Unknown;
}

IMtlTexture* mtlOf(const std::shared_ptr<Graphics::INativeTexture>& texture) {
    return dynamic_cast<IMtlTexture*>(texture.get());
}

}  // namespace

bool MtlRenderer::DepthStencilStateKey::operator<(const DepthStencilStateKey& other) const {
    return std::tie(depthTest, depthWrite, depthFunction) <
           std::tie(other.depthTest, other.depthWrite, other.depthFunction);
}

std::pair<std::int32_t, std::shared_ptr<Mtl::CommandBuffer>>
MtlRenderer::CommandBufferStates::createCommandBufferWithID(Mtl::CommandQueue& queue) {
    nextId = nextId == -1 ? 1 : nextId + 1;
    auto buffer = queue.commandBuffer();
    tracked.emplace_back(nextId, buffer);
    return {nextId, buffer};
}

void MtlRenderer::CommandBufferStates::listen(const std::shared_ptr<MtlShaderStateItem>& item) {
    if (listeners.empty() || listeners.back().first != mainId || listeners.back().second != item)
        listeners.emplace_back(mainId, item);
}

MtlRenderer::CopyJob::CopyJob(std::shared_ptr<Mtl::Buffer> buffer, std::shared_ptr<Graphics::INativeTexture> texture,
                              const Mtl::Region& region, std::int32_t level, std::int32_t bytesPerRow,
                              std::shared_ptr<void> userData)
    : buffer(std::move(buffer)),
      region(region),
      level(level),
      bytesPerRow(bytesPerRow),
      userData(std::move(userData)),
      texture(std::move(texture)) {}

MtlRenderer::MtlRenderer()
    : allowAntialiasing(Environment::deviceClass() > 1),
      device(MtlContext::current().getMtlDevice()),
      commandBufferStates(std::make_shared<CommandBufferStates>()),
      completedImages(std::make_shared<CompletedImages>()) {
    if (!device)
        throw Exception("The Metal renderer needs a Metal device");
    isIntelGpu = isIntelDeviceName(device->name());
    commandQueue = device->newCommandQueue();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    whiteColorBuffer = device->newBuffer(white, sizeof white);
    uniformRing = std::make_unique<MtlUniformRing>(device);
    setStatisticsProcessor(std::make_unique<NullFrameStatisticsProcessor>(frameStatistics));
    clearScreenMaterial = Primitives::Material::makeSinglePass(nullptr, "GeneratedClearScreenMaterial",
                                                               "GeneratedClearScreenPass", "clearscreen.metal", true);
    if (clearScreenMaterial->getPassCount() == 0)
        throw Exception("N\\A");
    Primitives::Pass* pass = clearScreenMaterial->getPasses()[0].get();
    pass->setDepthWrite(false);
    pass->setDepthTest(false);
    pass->setName("clearscreen");
    defaultSampler.mipmaps = true;
    defaultSampler.filteringMode = Primitives::FilteringMode::Trilinear;
    defaultSampler.wrapModeU = defaultSampler.wrapModeV = defaultSampler.wrapModeW = Primitives::WrapMode::ClampToEdge;
    defaultSampler.borderColor = glm::vec4(0.0f);
}

// Work recorded in a scope still open is released uncommitted; the queue runs what was
// committed to its end when it goes, after the finished-image queue: late read-back handlers
// find nobody to hand images to.
MtlRenderer::~MtlRenderer() = default;

bool MtlRenderer::canSupportAntialiasing() const { return Environment::deviceClass() > 1; }

bool MtlRenderer::canGenerateMipmap(int, int, Graphics::INativeTexture::Format format) const {
    const auto value = static_cast<std::uint32_t>(format);
    return value == 1 || value == 2 || value == 3 || value == 8;
}

bool MtlRenderer::isHardwareSupported(Primitives::WrapMode mode, bool) const {
    return mode != Primitives::WrapMode::ClampToBorderColor;
}

// --- frames ----------------------------------------------------------------------------------------------------------

void MtlRenderer::beginFrame() {
    if (isScopeOpen())
        throw Exception("Cannot open new render scope because old still in progress");
    ++frameNumber;
    beginRenderScope();
}

std::shared_ptr<Graphics::INativeTexture> MtlRenderer::metalSideOf(
    const std::shared_ptr<Graphics::INativeTexture>& texture) {
    if (!texture || dynamic_cast<IMtlTexture*>(texture.get()))
        return texture;
    if (!dynamic_cast<GLTexture*>(texture.get()) && !texture->getEngineTexture())
        return nullptr;
    GLCopy& entry = glTextureCopies[texture.get()];
    if (!entry.copy || entry.copy->getWidth() != texture->getWidth() ||
        entry.copy->getHeight() != texture->getHeight()) {
        entry.copy.reset(
            MtlGLTexture::create(texture->getWidth(), texture->getHeight(), Graphics::INativeTexture::Format::RGBA8,
                                 Graphics::INativeTexture::MipmapMode::None, TextureCreationHints::RenderTarget));
        entry.frame = 0;
    }
    if (entry.frame != frameNumber) {
        // Copied as it stands: where the copy is sampled, its provider's transform is applied.
        if (!static_cast<MtlGLTexture*>(entry.copy.get())->updateFromGLSource(*texture, glm::mat3(1.0f)))
            return nullptr;
        entry.frame = frameNumber;
    }
    return entry.copy;
}

void MtlRenderer::prerender() {
    renderUseRenderings();
    endRenderScope(CommandBufferWaitType::None);
    beginRenderScope();
}

void MtlRenderer::endFrame() {
    struct Finish {
        MtlRenderer& renderer;
        ~Finish() {
            renderer.currentCamera = nullptr;
            renderer.lightSet = nullptr;
        }
    } finish{*this};
    ForwardRenderer::endFrame();
    std::shared_ptr<Mtl::CommandBuffer> main = commandBufferStates->main;
    endRenderScope(CommandBufferWaitType::Scheduled);
    // OpenGL users of the chain outputs see this frame's Metal rendering; a provider that
    // ended two chains in a row is handed over once.
    chainOutputs.erase(std::unique(chainOutputs.begin(), chainOutputs.end()), chainOutputs.end());
    for (const auto& output : chainOutputs)
        if (auto* shared = dynamic_cast<MtlGLTexture*>(output.get()))
            shared->syncToGL(main);
    chainOutputs.clear();
}

void MtlRenderer::endChain(const Chain& chain) {
    for (std::size_t i = 0; i < chainState.attachments.colorCount; ++i)
        if (auto* target = chainState.attachments.colors[i].target)
            if (const auto& texture = target->getNativeTexture()) {
                texture->invalidateMipmaps();
                chainOutputs.push_back(texture);
            }
    ForwardRenderer::endChain(chain);
}

void MtlRenderer::prepareInputTextures(std::span<Resources::TextureProvider* const> inputs,
                                       Resources::TextureProvider* depth) {
    ForwardRenderer::prepareInputTextures(inputs, depth);
    for (std::size_t i = 0; i < chainState.inputTextureCount; ++i) {
        Resources::TextureProvider* input = chainState.inputTextures[i];
        if (!input)
            continue;
        auto acquired = input->acquire(Resources::NoArgs(), true);
        if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource ||
            dynamic_cast<IMtlTexture*>(acquired.resource))
            continue;
        // An OpenGL input (the camera picture) is copied into a Metal texture of its own.
        auto& copy = inputTextureCopies[i];
        if (!copy || copy->getWidth() != acquired.resource->getWidth() ||
            copy->getHeight() != acquired.resource->getHeight())
            copy.reset(MtlGLTexture::create(acquired.resource->getWidth(), acquired.resource->getHeight(),
                                            Graphics::INativeTexture::Format::RGBA8,
                                            Graphics::INativeTexture::MipmapMode::None, 0));
        // Copied as it stands: the temporary input's proxy carries the input's transform.
        if (!static_cast<MtlGLTexture*>(copy.get())->updateFromGLSource(*acquired.resource, glm::mat3(1.0f)))
            continue;
        auto& temp = chainState.getTempColorInputTexture(i);
        temp.provider->update(copy, input->getTransform());
        chainState.inputTextures[i] = temp.provider.get();
    }
}

// --- render targets --------------------------------------------------------------------------------------------------

bool MtlRenderer::isIntelDeviceName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find("intel") != std::string::npos;
}

void MtlRenderer::beginRenderTarget(const RenderTargetDescriptor& descriptor) {
    if (descriptor.colorAttachmentCount > RenderTargetDescriptor::MAX_COLOR_ATTACHMENTS ||
        descriptor.clearColorCount > RenderTargetDescriptor::MAX_COLOR_ATTACHMENTS)
        throw Exception("A render target has at most four colour attachments");
    ForwardRenderer::beginRenderTarget(descriptor);
    if (!isScopeOpen()) {
        scopeOpenedByRenderTarget = true;
        beginRenderScope();
    }
    pipelineKey.colorFormats.assign(descriptor.colorAttachmentCount, Mtl::PixelFormat::Invalid);
    pipelineKey.depthStencilFormat = Mtl::PixelFormat::Invalid;
    Mtl::RenderPassDescriptor pass;
    pass.colorAttachmentCount = descriptor.colorAttachmentCount;
    // Only as many clear colours as the descriptor holds count; the first clears every attachment.
    const glm::vec4 clear = descriptor.clearColorCount > 0 ? descriptor.clearColors[0] : glm::vec4(0, 0, 0, 1);
    for (std::uint32_t i = 0; i < descriptor.colorAttachmentCount; ++i) {
        auto& attachment = pass.colorAttachments[i];
        attachment.storeAction = Mtl::StoreAction::Unknown;
        IMtlTexture* texture = mtlOf(descriptor.colorAttachments[i].texture);
        if (!texture)
            throw Exception("Metal renderer: render target texture is not metal texture");
        attachment.texture = texture->getTexture();
        attachment.level = descriptor.colorAttachments[i].level;
        if (descriptor.resolveAttachmentCount != 0) {
            if (IMtlTexture* resolve = mtlOf(descriptor.resolveAttachments[i].texture)) {
                attachment.resolveTexture = resolve->getTexture();
                attachment.resolveLevel = descriptor.resolveAttachments[i].level;
            }
        }
        switch (descriptor.colorLoadAction) {
            case LoadAction::Clear:
                attachment.loadAction = Mtl::LoadAction::Clear;
                attachment.clearColor = {clear.r, clear.g, clear.b, clear.a};
                break;
            case LoadAction::Load: attachment.loadAction = Mtl::LoadAction::Load; break;
            case LoadAction::DontCare:
                attachment.loadAction = Mtl::LoadAction::Clear;
                attachment.clearColor = {0.0, 0.0, 0.0, 1.0};
                break;
        }
        pipelineKey.colorFormats[i] = texture->getPixelFormat();
    }
    if (IMtlTexture* depth = mtlOf(descriptor.depthStencilAttachment.texture)) {
        pass.depthAttachment.texture = depth->getTexture();
        pass.depthAttachment.level = descriptor.depthStencilAttachment.level;
        pipelineKey.depthStencilFormat = depth->getPixelFormat();
        switch (descriptor.depthLoadAction) {
            case LoadAction::Clear:
                pass.depthAttachment.loadAction = Mtl::LoadAction::Clear;
                pass.depthAttachment.clearDepth = descriptor.clearDepth;
                pass.depthAttachment.clearStencil = descriptor.clearStencil;
                break;
            case LoadAction::Load: pass.depthAttachment.loadAction = Mtl::LoadAction::Load; break;
            case LoadAction::DontCare: pass.depthAttachment.loadAction = Mtl::LoadAction::DontCare; break;
        }
        pass.depthAttachment.storeAction = Mtl::StoreAction::Unknown;
    }
    renderEncoder = commandBufferStates->main->renderCommandEncoder(pass);
    cachedDepthBias = glm::vec2(0.0f);
    cachedFillMode = 0;
    cachedDepthStencilKey = DepthStencilStateKey{false, true, 7};
    renderEncoder->setDepthStencilState(getDepthStencilState(cachedDepthStencilKey));
    renderEncoder->setFrontFacingWinding(Mtl::Winding::CounterClockwise);
    // Intel drivers do not reliably clear a mipmap level other than 0 by the load action:
    // the clear is drawn as well.
    if (isIntelGpu && descriptor.colorAttachmentCount > 0 && descriptor.colorLoadAction == LoadAction::Clear &&
        descriptor.colorAttachments[0].level != 0) {
        const std::array<double, 4>& c = pass.colorAttachments[0].clearColor;
        const FlatPassId clearPass = content.findOrAddMaterialPasses(*clearScreenMaterial);
        FlatPass& flat = content.getWritablePass(clearPass);
        flat.setVec4Parameter(PooledString("color"), glm::vec4(static_cast<float>(c[0]), static_cast<float>(c[1]),
                                                               static_cast<float>(c[2]), static_cast<float>(c[3])));
        flat.colorMask = 0xF;
        render(Infrastructure::SharedResources::current().screenRectangle(), clearPass, glm::mat4(1.0f));
    }
}

void MtlRenderer::endRenderTarget(StoreAction colorAction, StoreAction depthAction) {
    ForwardRenderer::endRenderTarget(colorAction, depthAction);
    if (renderEncoder) {
        const auto color = static_cast<std::uint32_t>(colorAction);
        if (color <= 3)
            for (std::uint32_t i = 0; i < currentRenderTarget.colorAttachmentCount; ++i)
                renderEncoder->setColorStoreAction(toMtl(colorAction), i);
        if (currentRenderTarget.depthStencilAttachment.texture && static_cast<std::uint32_t>(depthAction) <= 3) {
            renderEncoder->setDepthStoreAction(toMtl(depthAction));
            renderEncoder->setStencilStoreAction(toMtl(depthAction));
        }
    }
    // A begin that failed after the base had opened the target left no encoder; its scope
    // is still closed here.
    if (renderEncoder) {
        renderEncoder->endEncoding();
        renderEncoder.reset();
    }
    if (scopeOpenedByRenderTarget) {
        scopeOpenedByRenderTarget = false;
        endRenderScope(CommandBufferWaitType::None);
    }
}

void MtlRenderer::setViewport(const Viewport& rectangle) {
    ForwardRenderer::setViewport(rectangle);
    if (renderEncoder)
        renderEncoder->setViewport(rectangle.x, rectangle.y, rectangle.width, rectangle.height, 0.0, 1.0);
}

void MtlRenderer::blit(const std::shared_ptr<Graphics::INativeTexture>& source, std::uint32_t sourceLevel,
                       const std::shared_ptr<Graphics::INativeTexture>& destination, std::uint32_t destinationLevel) {
    if (!destination)
        throw std::bad_weak_ptr();
    const std::uint32_t w = std::max(1u, destination->getWidth() >> destinationLevel);
    const std::uint32_t h = std::max(1u, destination->getHeight() >> destinationLevel);
    blitInternal(source, sourceLevel, destination, destinationLevel, 0, 0, w, h, glm::mat3(1.0f));
    if (chainState.attachments.colorCount > 0)
        reportFramebufferBind(chainState.attachments.colors[0].target, sourceLevel);
}

void MtlRenderer::blitInternal(const std::shared_ptr<Graphics::INativeTexture>& source, std::uint32_t sourceLevel,
                               const std::shared_ptr<Graphics::INativeTexture>& destination,
                               std::uint32_t destinationLevel, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                               std::uint32_t height, const glm::mat3& uvTransform) {
    if (!destination)
        throw std::bad_weak_ptr();
    RenderTargetDescriptor descriptor;
    descriptor.colorAttachments[0] = {destination, destinationLevel};
    descriptor.colorAttachmentCount = 1;
    descriptor.colorLoadAction = LoadAction::DontCare;
    descriptor.depthLoadAction = LoadAction::DontCare;
    beginRenderTarget(descriptor);
    ForwardRenderer::setViewport({x, y, width, height});
    renderEncoder->setViewport(x, y, width, height, 0.0, 1.0);
    ScreenTextureEffect::ColorDescriptor copy;
    copy.texture = source;
    copy.transform = uvTransform;
    copy.lod = sourceLevel;
    drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor>(&copy, 1));
    endRenderTarget(StoreAction::Store, StoreAction::DontCare);
}

void MtlRenderer::blitDepthTexture(const std::shared_ptr<Graphics::INativeTexture>&,
                                   const std::shared_ptr<Graphics::INativeTexture>&) {
    throw Exception("Metal blit depth texture not supported yet");
}

}  // namespace BV::Diorel::Rendering
