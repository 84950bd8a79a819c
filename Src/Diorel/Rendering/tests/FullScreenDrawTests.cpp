/*
 * Draws small textures through the forward renderer's full-screen quad and screen-texture copy,
 * then compares the pixels byte for byte. Inputs and targets are mostly made by the fixture; the
 * engine textures come from TextureWithTransform and reach the renderer through the same
 * descriptor type. Drawing follows a fixed order: open a target, set the viewport, draw, read
 * back, end the target. The read-back depends on that order, because it takes whatever framebuffer
 * is bound. The screen-texture test reads textures by their GL id instead, so it can also look at
 * targets already ended.
 */
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using Format = BV::Graphics::INativeTexture::Format;
using Pixel = std::array<std::uint8_t, 4>;

class FullScreenDrawTest : public BV::Testing::GLBackendTest {
protected:
    // Null pixels create the texture without initial data, which suits a target that is about to
    // be covered. Otherwise the vector must hold width * height entries, since only its pointer is
    // passed on and no size can be checked.
    std::shared_ptr<BV::Graphics::INativeTexture> texture(std::uint32_t width, std::uint32_t height,
                                                          const std::vector<Pixel>* pixels = nullptr) {
        TextureCreationDescriptor d;
        d.width = width;
        d.height = height;
        d.format = Format::RGBA8;
        d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
        // Every texture gets this hint, so the same helper serves for inputs and for colour
        // attachments.
        d.hints = TextureCreationHints::RenderTarget;
        d.data = pixels ? pixels->data() : nullptr;
        return std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d));
    }
    // Reads the framebuffer bound at the time of the call, so it has to run before endRenderTarget
    // while the target is still open.
    std::vector<Pixel> read(std::uint32_t width, std::uint32_t height) {
        std::vector<Pixel> out(width * height);
        // A Pixel is four bytes, so each row is a multiple of four long and GL's default pack
        // alignment adds no padding between rows.
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                     out.data());
        return out;
    }
};

// Rows keep their order: the source's first row lands in the target's first row.
TEST_F(FullScreenDrawTest, CopiesEachDescriptorIntoItsAttachmentKeepingRows) {
    // Four different colours make a swapped row or column visible: a vertical flip would put blue
    // and white first.
    const std::vector<Pixel> source = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    auto input = texture(2, 2, &source);
    auto target = texture(2, 2);
    GLES20ForwardRenderer renderer;
    RenderTargetDescriptor d;
    d.colorAttachments[0] = {target, 0};
    d.colorAttachmentCount = 1;
    // The old contents may be dropped because the quad covers all four pixels of the 2x2 viewport.
    d.colorLoadAction = LoadAction::DontCare;
    renderer.beginRenderTarget(d);
    renderer.setViewport({0, 0, 2, 2});
    const ScreenTextureEffect::ColorDescriptor copy{input, glm::vec4(1.0f), glm::mat3(1.0f), 0};
    // The span points at the local descriptor, which therefore has to live until the call returns.
    renderer.drawFullScreenQuad(std::span(&copy, 1));
    EXPECT_EQ(read(2, 2), source);

    // An engine texture is drawn through the same GL object; the tint multiplies.
    BV::TextureWithTransform engine(2, 2, Format::RGBA8);
    engine.texture->update(source.data(), 0);
    const ScreenTextureEffect::ColorDescriptor tinted{engine.texture, glm::vec4(1.0f, 0.0f, 1.0f, 1.0f),
                                                      glm::mat3(1.0f), 0};
    renderer.drawFullScreenQuad(std::span(&tinted, 1));
    // The tint (1, 0, 1, 1) clears the green channel: green turns black, white turns magenta, red
    // and blue stay as they were. This draw goes over the first copy without a clear, so a pixel
    // left over from it would show up as green or white.
    EXPECT_EQ(read(2, 2), (std::vector<Pixel>{{255, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 255, 255}}));
    renderer.endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// An engine texture's wrapper is kept from frame to frame while someone else holds the
// texture, and is let go with it; a texture made later is drawn through its own object.
TEST_F(FullScreenDrawTest, EngineTextureWrappersLastAsLongAsTheirTexturesHolders) {
    const std::vector<Pixel> first = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    // This colour occurs nowhere in the first picture, so a draw that still used the earlier
    // texture would fail the comparison at every pixel.
    const std::vector<Pixel> second(4, Pixel{10, 20, 30, 255});
    auto target = texture(2, 2);
    GLES20ForwardRenderer renderer;
    // Each call is a complete frame on the one renderer, so whatever the renderer keeps between
    // frames carries over to the next call. The descriptor's own reference to the input ends when
    // the lambda returns.
    const auto drawFrame = [&](const std::shared_ptr<BV::Graphics::INativeTexture>& input) {
        renderer.beginFrame();
        RenderTargetDescriptor d;
        d.colorAttachments[0] = {target, 0};
        d.colorAttachmentCount = 1;
        d.colorLoadAction = LoadAction::DontCare;
        renderer.beginRenderTarget(d);
        renderer.setViewport({0, 0, 2, 2});
        const ScreenTextureEffect::ColorDescriptor copy{input, glm::vec4(1.0f), glm::mat3(1.0f), 0};
        renderer.drawFullScreenQuad(std::span(&copy, 1));
        std::vector<Pixel> pixels = read(2, 2);
        renderer.endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        renderer.endFrame();
        return pixels;
    };
    // A weak pointer watches the engine texture without becoming one of its holders, which would
    // spoil the check for expiry.
    std::weak_ptr<BV::TextureBase> firstTexture;
    {
        auto engine = std::make_shared<BV::TextureWithTransform>(2, 2, Format::RGBA8);
        engine->texture->update(first.data(), 0);
        firstTexture = engine->texture->getEngineTexture();
        EXPECT_EQ(drawFrame(engine->texture), first);
        // The second frame draws the same texture again, so a wrapper kept from the first frame
        // has to give the same picture.
        EXPECT_EQ(drawFrame(engine->texture), first);
        EXPECT_FALSE(firstTexture.expired());
    }
    auto later = std::make_shared<BV::TextureWithTransform>(2, 2, Format::RGBA8);
    later->texture->update(second.data(), 0);
    // This frame runs after the first texture's owner has left its scope, which gives the renderer
    // a frame in which to drop its wrapper before the expiry is checked.
    EXPECT_EQ(drawFrame(later->texture), second);
    EXPECT_TRUE(firstTexture.expired()) << "the renderer kept a texture no one else holds";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Without chain attachments the screen texture is a copy of the last target's first colour
// texture, made whether that target is still open (it is reopened, keeping its pixels) or ended.
TEST_F(FullScreenDrawTest, ScreenTexturesOutsideAChainCopyTheLastTarget) {
    const std::vector<Pixel> source = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    auto target = texture(2, 2, &source);
    // Reads by texture id, so it does not matter which target is open. The reference cast throws
    // std::bad_cast if the texture is not a GLTexture.
    const auto pixelsOf = [this](const std::shared_ptr<BV::Graphics::INativeTexture>& texture) {
        return readTextureRGBA(dynamic_cast<const GLTexture&>(*texture).getTextureID(), 0, 0, 2, 2);
    };
    // The reference is read back in the same way as the later results, so the row order of the
    // read-back cannot cause a difference.
    const std::vector<std::uint8_t> expected = pixelsOf(target);
    GLES20ForwardRenderer renderer;
    RenderTargetDescriptor d;
    d.colorAttachments[0] = {target, 0};
    d.colorAttachmentCount = 1;
    // Nothing is drawn in this test. The uploaded pixels are the whole content, and loading keeps
    // them when the target is opened.
    d.colorLoadAction = LoadAction::Load;
    renderer.beginFrame();
    renderer.prepareChainState();
    renderer.beginRenderTarget(d);
    renderer.setViewport({0, 0, 2, 2});
    const auto open = renderer.getCurrentScreenTexture(false);
    ASSERT_NE(open, nullptr);
    EXPECT_NE(open, target);
    EXPECT_EQ(renderer.getCurrentRenderTarget().colorAttachments[0].texture, target) << "the open target is reopened";
    renderer.endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    EXPECT_EQ(pixelsOf(open), expected);

    EXPECT_EQ(renderer.getCurrentRenderTarget().colorAttachments[0].texture, target)
        << "an ended target stays the current one";
    const auto ended = renderer.getCurrentScreenTexture(false);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(pixelsOf(ended), expected);
    // Taking two copies must leave the source as it was, including the reopening in between.
    EXPECT_EQ(pixelsOf(target), expected);
    // No target is left open.
    EXPECT_NO_THROW(renderer.beginRenderTarget(d));
    renderer.endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    renderer.endFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
