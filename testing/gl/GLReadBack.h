#pragma once
// Pixels of a GL texture brought back for a test to look at (the test's context current).

#include <glm/mat3x3.hpp>

#include <cstdint>
#include <vector>

namespace BV::Testing {

// RGBA bytes of a window of a 2D texture, rows bottom first as glReadPixels gives them.
// The framebuffer binding is left at 0.
std::vector<std::uint8_t> readGLTextureRGBA(unsigned texture, int x, int y, int width, int height);

// RGBA bytes of the picture a 2D texture holds from its bottom row up (what the OpenGL
// renderer draws, its texture origin 1), the picture's top row first.
std::vector<std::uint8_t> readGLPictureRGBA(unsigned texture, int width, int height);

// RGBA bytes of a picture the engine hands out as a texture with a transform, top row first
// as a consumer that applies the transform sees it: the texture's rows as they are for the
// identity, from the last for the vertical flip (the OpenGL renderer's outputs). Any other
// transform throws std::invalid_argument, which fails the test that reads it.
std::vector<std::uint8_t> readGLOutputRGBA(unsigned texture, int width, int height, const glm::mat3& transform);

}  // namespace BV::Testing
