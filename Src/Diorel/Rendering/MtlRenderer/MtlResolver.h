/*
 * Declares a factory for Metal objects and the service that copies and reads textures with them.
 * The factory creates both the service and the renderer, and the service finds its renderer at the
 * time of use rather than holding it. Asynchronous reads stay pending until update,
 * forceFinishReading or turnOff collects them, so one of these has to be called for the callbacks
 * to run.
 */
#pragma once
// The Metal back end's factory and graphics service. A lens context whose
// resolver is this one renders through Metal (Vulkan on this platform).

#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"

#include <memory>

namespace BV::Diorel::Rendering {

// A forward declaration is enough, since the class is only named here as a returned reference.
class MtlRenderer;

class MtlGraphics final : public IGraphics {
public:
    explicit MtlGraphics(Scene* scene);
    ~MtlGraphics() override;

    bool isDepthStencilTextureSupported() const override { return true; }
    std::int32_t isDrawInstancedSupported() const override { return 1; }
    std::int32_t getMaxLiquifyPointsHardwareLimit() const override { return 10; }
    std::int32_t getMaxFragmentUniformsCount() const override { return 32; }
    using IGraphics::copyTexture;
    using IGraphics::read;
    using IGraphics::readAsync;
    // The using declarations above keep the base class's other overloads visible; these overrides
    // would otherwise hide them.
    std::shared_ptr<ImageObjC> read(const Graphics::INativeTexture& texture, std::int32_t width, std::int32_t height,
                                    const glm::mat3& transform, bool matchSourceColorSpace) override;
    void readAsync(const Graphics::INativeTexture& texture, std::int32_t width, std::int32_t height,
                   const glm::mat3& transform, bool matchSourceColorSpace, ReadCallback callback) override;
    void copyTexture(IGraphicsTexture& from, IGraphicsTexture& to, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, const glm::mat3& transform) override;
    // The copy over native textures: `from` clipped by `uvMin`/`uvMax` over the rectangle of `to`.
    void copyNativeTexture(const Graphics::INativeTexture& from, const std::shared_ptr<Graphics::INativeTexture>& to,
                           std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           const glm::mat3& transform, glm::vec2 uvMin = {0, 0}, glm::vec2 uvMax = {1, 1});
    // Unlike update, which delivers only the reads the renderer has ready, this completes the
    // outstanding ones first and may therefore block.
    void forceFinishReading() override { processPendingImages(true); }
    void update() override { processPendingImages(false); }
    void turnOff() override;
    void processPendingImages(bool finishAll);
    std::int32_t getPendingReads() const { return pendingReads; }

private:
    std::shared_ptr<Graphics::INativeTexture> receivingTexture(const Graphics::INativeTexture& source,
                                                               std::int32_t width, std::int32_t height);
    static MtlRenderer& renderer();
    // Raised by readAsync and lowered once for each image collected, failed ones included. Zero
    // also means that the scene registration has been cleared or was never made.
    std::int32_t pendingReads = 0;
};

class MtlResolver final : public Resolver {
public:
    MtlResolver();
    ~MtlResolver() override;

    // Both overloads return a raw pointer that the resolver does not keep, so the caller has to
    // take ownership.
    Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<TextureBase>& texture,
                                                    Graphics::INativeTexture::Format format) const override;
    Graphics::INativeTexture* createPlatformTexture(const TextureCreationDescriptor& descriptor) const override;
    std::shared_ptr<INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>& source) const override;
    RenderObject* createMeshRenderObject() const override;
    std::unique_ptr<IGraphics> createPlatformGraphics(Scene* scene) const override;
    std::unique_ptr<IRenderer> createRenderStrategy() const override;
    IImageToTextureUploader* getImageToTextureUploader() const override;
    INativeBuffer* createPlatformBuffer(NativeBufferType type) const override;
    // Dereferencing is fine without a test because the constructor fills caps and nothing in the
    // class replaces it. The reference is valid only as long as the resolver lives.
    const ResolverCaps& getCaps() const override { return *caps; }

    static std::unique_ptr<ResolverCaps> buildCaps();
    // Whether the machine has a device the back end can run on.
    static bool isAvailable();
    // Makes every lens context that asks for Metal use a MtlResolver.
    static void registerBackEnd();

private:
    std::unique_ptr<ResolverCaps> caps;
};

}  // namespace BV::Diorel::Rendering
