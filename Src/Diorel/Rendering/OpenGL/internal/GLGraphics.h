#pragma once
// The OpenGL graphics service: copies and reads textures through the lens's
// screen-texture programs into its own read frame buffer; asynchronous reads
// go through a pool of texture readers polled once per frame while any is
// outstanding.

#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Rendering/OpenGL/GLObject.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"

#include <memory>

namespace BV {
class AsyncTextureReaderPool;
class TextureBase;
}  // namespace BV

namespace BV::Diorel::Rendering {

class GLFramebuffer;

class GLGraphics final : public IGraphics, public GLObject {
public:
    explicit GLGraphics(Scene* scene);
    ~GLGraphics() override;

    bool isDepthStencilTextureSupported() const override;
    std::int32_t isDrawInstancedSupported() const override;
    std::int32_t getMaxLiquifyPointsHardwareLimit() const override;
    std::int32_t getMaxFragmentUniformsCount() const override;

    // The texture forms of the base stay visible next to the overrides.
    using IGraphics::copyTexture;
    using IGraphics::read;
    using IGraphics::readAsync;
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
    void forceFinishReading() override;
    void update() override;
    // Finishes what it can and throws "[GLGraphics::turnOff] can't finish
    // reading all images." when reads are left.
    void turnOff() override;

    std::uint32_t getPendingReads() const { return pendingReads; }
    bool isRegisteredForSceneEvents() const { return !registration.empty(); }

    struct ReadImageContext {
        ReadCallback callback;
    };
    struct TextureData {
        std::shared_ptr<TextureBase> texture;
        ColorSpace colorSpace = ColorSpace::RGBA;
    };

private:
    TextureData readTexture(const Graphics::INativeTexture& texture, std::int32_t width, std::int32_t height,
                            const glm::mat3& transform, bool matchSourceColorSpace, bool useSecondColorSpace);
    void processPendingImages(bool finishAll);
    void detachReadFramebuffer();

    std::unique_ptr<GLFramebuffer> readFramebuffer;
    std::unique_ptr<AsyncTextureReaderPool> readerPool;
    std::uint32_t pendingReads = 0;
};

}  // namespace BV::Diorel::Rendering
