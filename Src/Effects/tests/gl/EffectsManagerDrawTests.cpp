/*
 * Copies a small texture of known pixels with EffectsManager and reads the copy back from GL, so
 * that its size, orientation and colours are compared byte for byte.
 */
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "testing/gl/GLReadBack.h"

namespace BV {
namespace {

class EffectsManagerDraw : public Testing::GLBackendTest {};

// A copy is a texture of its own with the source's size and pixels, upright.
TEST_F(EffectsManagerDraw, CopyTextureMakesAnEqualTextureOfItsOwn) {
    constexpr int WIDTH = 4, HEIGHT = 2;
    std::vector<std::uint8_t> pixels(WIDTH * HEIGHT * 4);
    // Colour bytes are 20 times their index, wrapped to eight bits: index 12 gives 240 and index
    // 13, at 260, gives 4. The two rows differ, so a flipped copy fails; alpha stays 255, so
    // blending or premultiplying would leave the colours alone.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : 20 * i);
    auto source =
        std::make_shared<TextureOpenGL>(WIDTH, HEIGHT, 0, ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte);
    glBindTexture(GL_TEXTURE_2D, source->getTextureId());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    EffectsManager manager;
    TextureWithTransformPtr copy = manager.copyTexture(source);
    ASSERT_TRUE(copy && copy->texture);
    EXPECT_NE(copy->getTextureID(), source->getTextureId());
    EXPECT_EQ(copy->texture->getWidth(), unsigned(WIDTH));
    EXPECT_EQ(copy->texture->getHeight(), unsigned(HEIGHT));
    EXPECT_EQ(Testing::readGLTextureRGBA(copy->getTextureID(), 0, 0, WIDTH, HEIGHT), pixels);
}

}  // namespace
}  // namespace BV
