#include "app/Camera/internal/RenderUtils.h"

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace VCam::RenderUtils {

std::shared_ptr<BV::ImageObjC> qimageToBvImage(const QImage& image) {
    QImage converted =
        image.format() == QImage::Format_RGBA8888 ? image : image.convertToFormat(QImage::Format_RGBA8888);
    // constBits keeps the copy shallow; the engine only reads the pixels.
    auto* pixels = const_cast<unsigned char*>(converted.constBits());
    const int width = converted.width(), height = converted.height();
    const auto bytesPerRow = static_cast<std::uint64_t>(converted.bytesPerLine());
    return std::make_shared<BV::ImageObjC>(pixels, width, height, bytesPerRow, BV::ColorSpace::RGBA,
                                           [keep = converted](unsigned char*) mutable { keep = QImage(); });
}

}  // namespace VCam::RenderUtils
