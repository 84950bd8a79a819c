/*
 * Turns lists of four-int pixels into render-target textures and textures back into such lists, so
 * that a test can state a picture and compare it with what was drawn. SetUp fetches the renderer
 * that the drawing helpers share. A test then makes its textures, calls begin(), draws, calls
 * end() and reads the target back. The two ways of reading differ only in row order.
 */
#pragma once
// Textures made from and read back into pixel lists, for the tests of the
// full-screen effects and texture processors.

#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace BV::Testing {

using Pixel = std::array<int, 4>;

class EffectsTest : public GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before resources is touched.
        if (IsSkipped())
            return;
        renderer = dynamic_cast<Diorel::Rendering::ForwardRenderer*>(resources->getRenderer());
        // A fatal failure in SetUp keeps the test body from running, which is why begin() and
        // end() use the pointer unchecked.
        ASSERT_NE(renderer, nullptr);
    }

    // A filled list must hold width * height pixels, since nothing here checks it: 2 x 1 needs two
    // pixels, eight bytes. Four bytes are packed per pixel whatever the format.
    static std::shared_ptr<Graphics::INativeTexture> texture(
        std::uint32_t width, std::uint32_t height, const std::vector<Pixel>& pixels = {},
        Graphics::INativeTexture::Format format = Graphics::INativeTexture::Format::RGBA8) {
        std::vector<std::uint8_t> bytes;
        for (const Pixel& p : pixels)
            for (int c = 0; c < 4; ++c)
                bytes.push_back(static_cast<std::uint8_t>(p[c]));
        Diorel::Rendering::TextureCreationDescriptor d;
        d.width = width;
        d.height = height;
        d.format = format;
        d.mipmapMode = Graphics::INativeTexture::MipmapMode::Single;
        d.hints = Diorel::Rendering::TextureCreationHints::RenderTarget;
        d.data = bytes.empty() ? nullptr : bytes.data();
        return std::shared_ptr<Graphics::INativeTexture>(Diorel::Rendering::GLTexture::create(d));
    }

    // The texture's pixels, first row first.
    std::vector<Pixel> read(const std::shared_ptr<Graphics::INativeTexture>& source) {
        auto* gl = dynamic_cast<Diorel::Rendering::GLTexture*>(source.get());
        // The ASSERT macros return void and cannot be used in a function with a result, hence the
        // EXPECT and the separate early return.
        EXPECT_NE(gl, nullptr);
        if (!gl)
            return {};
        const std::uint32_t width = source->getWidth(), height = source->getHeight();
        const auto bytes =
            readTextureRGBA(gl->getTextureID(), 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        std::vector<Pixel> pixels(width * height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return pixels;
    }

    // The picture a target of the renderer holds, top row first: a renderer whose rows run
    // from the bottom (texture origin 1) holds it upside down.
    std::vector<Pixel> shown(const std::shared_ptr<Graphics::INativeTexture>& source) {
        std::vector<Pixel> pixels = read(source);
        const std::uint32_t width = source->getWidth(), height = source->getHeight();
        // The size test keeps the swap off the empty list of a failed read. With height 4, rows 0
        // and 3 swap, then 1 and 2; an odd middle row stays.
        if (renderer && renderer->getTextureOrigin() == 1 && pixels.size() == std::size_t(width) * height)
            for (std::uint32_t y = 0; y < height / 2; ++y)
                std::swap_ranges(pixels.begin() + y * width, pixels.begin() + (y + 1) * width,
                                 pixels.begin() + (height - 1 - y) * width);
        return pixels;
    }

    // Begins a target on one texture, its whole size as the viewport.
    void begin(const std::shared_ptr<Graphics::INativeTexture>& target,
               Diorel::Rendering::LoadAction load = Diorel::Rendering::LoadAction::DontCare) {
        Diorel::Rendering::RenderTargetDescriptor d;
        d.colorAttachments[0] = {target, 0};
        d.colorAttachmentCount = 1;
        // With the default DontCare the old contents are undefined, so the draw must cover the
        // whole target.
        d.colorLoadAction = load;
        d.depthLoadAction = Diorel::Rendering::LoadAction::DontCare;
        renderer->beginRenderTarget(d);
        renderer->setViewport({0, 0, target->getWidth(), target->getHeight()});
    }
    void end() {
        renderer->endRenderTarget(Diorel::Rendering::StoreAction::Store, Diorel::Rendering::StoreAction::DontCare);
    }

    Diorel::Rendering::ForwardRenderer* renderer = nullptr;
};

}  // namespace BV::Testing
