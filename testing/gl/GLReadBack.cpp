/*
 * Reads texture pixels through a temporary framebuffer; the two picture readers build on
 * readGLTextureRGBA and differ in whether the row flip is unconditional or chosen by the
 * transform.
 */
#include "testing/gl/GLReadBack.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace BV::Testing {

std::vector<std::uint8_t> readGLTextureRGBA(unsigned texture, int x, int y, int width, int height) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Rows of width * 4 bytes already meet OpenGL's default pack alignment of 4, so no padding is
    // added: 3 x 2 pixels fill exactly 24 bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return bytes;
}

namespace {

void flipRows(std::vector<std::uint8_t>& bytes, int width, int height) {
    const auto row = static_cast<std::size_t>(width) * 4;
    // Going past half the height would swap rows back; with height 5, rows 0 and 4 and rows 1 and
    // 3 trade places and row 2 stays.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(row * y),
                         bytes.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)),
                         bytes.begin() + static_cast<std::ptrdiff_t>(row * (height - 1 - y)));
}

}  // namespace

std::vector<std::uint8_t> readGLPictureRGBA(unsigned texture, int width, int height) {
    std::vector<std::uint8_t> bytes = readGLTextureRGBA(texture, 0, 0, width, height);
    flipRows(bytes, width, height);
    return bytes;
}

std::vector<std::uint8_t> readGLOutputRGBA(unsigned texture, int width, int height, const glm::mat3& transform) {
    std::vector<std::uint8_t> bytes = readGLTextureRGBA(texture, 0, 0, width, height);
    // glm takes the values column by column, so this maps y to 1 - y (0.25 becomes 0.75).
    const glm::mat3 yFlip(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    if (transform == yFlip)
        flipRows(bytes, width, height);
    else if (transform != glm::mat3(1.0f))
        throw std::invalid_argument("readGLOutputRGBA: the output's transform is neither upright nor upside down");
    return bytes;
}

}  // namespace BV::Testing
