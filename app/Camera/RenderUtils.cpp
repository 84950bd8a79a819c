#include "app/Camera/internal/RenderUtils.h"

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace VCam::RenderUtils {

namespace {

std::shared_ptr<BV::ImageObjC> wrap(const QImage& image, QImage::Format format, BV::ColorSpace space) {
    QImage converted = image.format() == format ? image : image.convertToFormat(format);
    // constBits keeps the copy shallow; the engine only reads the pixels.
    auto* pixels = const_cast<unsigned char*>(converted.constBits());
    const int width = converted.width(), height = converted.height();
    const auto bytesPerRow = static_cast<std::uint64_t>(converted.bytesPerLine());
    return std::make_shared<BV::ImageObjC>(pixels, width, height, bytesPerRow, space,
                                           [keep = converted](unsigned char*) mutable { keep = QImage(); });
}

}  // namespace

std::shared_ptr<BV::ImageObjC> qimageToBvImage(const QImage& image) {
    return wrap(image, QImage::Format_RGBA8888, BV::ColorSpace::RGBA);
}

std::shared_ptr<BV::ImageObjC> qimageToBgraImage(const QImage& image) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 is B, G, R, A in memory only on little-endian machines");
    return wrap(image, QImage::Format_ARGB32, BV::ColorSpace::BGRA);
}

}  // namespace VCam::RenderUtils
