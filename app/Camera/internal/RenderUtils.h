#pragma once
// A QImage as an engine image that borrows its pixels.

#include <QImage>
#include <memory>

namespace BV {
class ImageObjC;
namespace Graphics {
class INativeTexture;
}
}  // namespace BV

namespace VCam::RenderUtils {

// RGBA8888 (converted when the image has another format); the engine image
// keeps a shallow copy of the pixels alive for as long as it lives.
std::shared_ptr<BV::ImageObjC> qimageToBvImage(const QImage& image);
// 4-byte BGRA as the video writer takes it (QImage's ARGB32 on a little-endian
// machine), converted when the image has another format.
std::shared_ptr<BV::ImageObjC> qimageToBgraImage(const QImage& image);

// A new RGBA8 texture of the current shared resources' back end holding the
// pixels (the QImage converted to RGBA8888 first; the engine image taken as
// RGBA). Throws std::invalid_argument for an image without pixels or whose
// pixels are not 4 bytes, and std::runtime_error when the back end makes none.
std::shared_ptr<BV::Graphics::INativeTexture> convertImageToNativeTexture(const QImage& image);
std::shared_ptr<BV::Graphics::INativeTexture> convertImageToNativeTexture(const std::shared_ptr<BV::ImageObjC>& image);

}  // namespace VCam::RenderUtils
