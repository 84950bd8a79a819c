#pragma once

#include <memory>

#include <opencv2/core/mat.hpp>

namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Features::Ombrels::Utils {

// The texture drawn into a size.height x size.width matrix of four floats per
// pixel (R, G, B, A, each 0..255, first row at the top), read back at once on
// the calling thread, which owns the GL context.
cv::Mat textureToMat(const std::shared_ptr<Primitives::Texture>& texture, const cv::Size& size);

}  // namespace BV::Diorel::Features::Ombrels::Utils
