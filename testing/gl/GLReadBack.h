#pragma once
// Pixels of a GL texture brought back for a test to look at (the test's context current).

#include <cstdint>
#include <vector>

namespace BV::Testing {

// RGBA bytes of a window of a 2D texture, rows bottom first as glReadPixels gives them.
// The framebuffer binding is left at 0.
std::vector<std::uint8_t> readGLTextureRGBA(unsigned texture, int x, int y, int width, int height);

}  // namespace BV::Testing
