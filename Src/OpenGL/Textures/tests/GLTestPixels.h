/*
 * Turns lists of RGBA bytes into textures, and textures or drawing results back into such lists,
 * so that tests can compare single pixels. Reading goes through a temporary frame buffer: it is
 * bound, the texture is attached, the data is read, and only then is it unbound. A GL context must
 * be current for all of this.
 */
#pragma once
// Small helpers for GL pixel tests: textures from RGBA bytes and read-back.

#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace GLTestPixels {

using Pixel = std::array<std::uint8_t, 4>;
constexpr Pixel RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, WHITE{255, 255, 255, 255};

// Rows from the bottom (GL order).
inline std::unique_ptr<BV::TextureOpenGL> makeTexture(int width, int height, const std::vector<Pixel>& pixels) {
    // loadData gets only a pointer, so `pixels` must hold at least width * height entries.
    auto texture = std::make_unique<BV::TextureOpenGL>(width, height, 0, BV::ColorSpace::RGBA,
                                                       BV::OpenGL::TextureDataType::UnsignedByte);
    texture->loadData(pixels.data());
    return texture;
}

inline std::vector<Pixel> readBack(BV::TextureBase& texture) {
    std::vector<Pixel> pixels(static_cast<std::size_t>(texture.getWidth()) * texture.getHeight());
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(texture.getWidth(), texture.getHeight(), false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorBVTexture(&texture);
    texture.readData(pixels.data());
    frameBuffer->unbind(GL_FRAMEBUFFER);
    return pixels;
}

// Draws with `draw` into a new RGBA texture of the size and reads it back.
template <class Draw>
std::vector<Pixel> drawAndRead(int width, int height, Draw&& draw) {
    BV::TextureOpenGL target(width, height, 0, BV::ColorSpace::RGBA, BV::OpenGL::TextureDataType::UnsignedByte);
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(width, height, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorBVTexture(&target);
    // Pixels that `draw` leaves untouched read back as {0, 0, 0, 0}.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // `draw` must leave this frame buffer bound, because the read below relies on it.
    draw();
    std::vector<Pixel> pixels(static_cast<std::size_t>(width) * height);
    target.readData(pixels.data());
    frameBuffer->unbind(GL_FRAMEBUFFER);
    return pixels;
}

}  // namespace GLTestPixels
