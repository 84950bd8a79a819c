#pragma once
// A QImage as an engine image that borrows its pixels.

#include <QImage>
#include <memory>

namespace BV {
class ImageObjC;
}

namespace VCam::RenderUtils {

// RGBA8888 (converted when the image has another format); the engine image
// keeps a shallow copy of the pixels alive for as long as it lives.
std::shared_ptr<BV::ImageObjC> qimageToBvImage(const QImage& image);
// 4-byte BGRA as the video writer takes it (QImage's ARGB32 on a little-endian
// machine), converted when the image has another format.
std::shared_ptr<BV::ImageObjC> qimageToBgraImage(const QImage& image);

}  // namespace VCam::RenderUtils
