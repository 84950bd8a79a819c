/*
 * Turns Qt images into engine images and engine or Qt images into native textures. The engine
 * images share the QImage's pixel buffer, whereas the texture path hands the pixels to the back
 * end through uploadRgba, which checks them and removes row padding first.
 */
#include "app/Camera/internal/RenderUtils.h"

#include <stdexcept>
#include <vector>

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace VCam::RenderUtils {

namespace {

// Converts only when the format differs; otherwise the result shares the caller's pixels.
std::shared_ptr<BV::ImageObjC> wrap(const QImage& image, QImage::Format format, BV::ColorSpace space) {
    QImage converted = image.format() == format ? image : image.convertToFormat(format);
    // constBits keeps the copy shallow; the engine only reads the pixels.
    auto* pixels = const_cast<unsigned char*>(converted.constBits());
    const int width = converted.width(), height = converted.height();
    const auto bytesPerRow = static_cast<std::uint64_t>(converted.bytesPerLine());
    // The release callback holds a shallow QImage copy, which keeps the pixel buffer alive after
    // this function returns. Without it the raw pointer would dangle; calling it drops that
    // reference.
    return std::make_shared<BV::ImageObjC>(pixels, width, height, bytesPerRow, space,
                                           [keep = converted](unsigned char*) mutable { keep = QImage(); });
}

// Throws instead of returning null, both for bad input and for a failed creation. A null QImage
// also ends here, as it has no bits.
std::shared_ptr<BV::Graphics::INativeTexture> uploadRgba(const unsigned char* pixels, int width, int height,
                                                         std::uint64_t bytesPerRow) {
    if (!pixels || width <= 0 || height <= 0)
        throw std::invalid_argument("convertImageToNativeTexture: the image has no pixels");
    // Four bytes per pixel: a row 3 pixels wide packs to 12 bytes, so an image with 16 bytes per
    // row is copied without its last 4. The cast comes first so that the product is computed in
    // size_t.
    const auto packedRow = static_cast<std::size_t>(width) * 4;
    // The back end reads tightly packed rows; repack a padded image.
    std::vector<unsigned char> packed;
    if (bytesPerRow != packedRow) {
        packed.resize(packedRow * static_cast<std::size_t>(height));
        BV::ImageBase::copyDataPreservingBytesPerRow(packed.data(), pixels, packedRow, bytesPerRow,
                                                     static_cast<std::size_t>(height));
        pixels = packed.data();
    }
    BV::Diorel::Rendering::TextureCreationDescriptor descriptor;
    descriptor.textureType = BV::Diorel::Rendering::TextureCreationDescriptor::Texture2D;
    descriptor.width = static_cast<std::uint32_t>(width);
    descriptor.height = static_cast<std::uint32_t>(height);
    descriptor.depth = 1;
    descriptor.format = BV::Graphics::INativeTexture::Format::RGBA8;
    descriptor.hints = 0;
    descriptor.samples = 1;
    // Borrowed: may point into packed, which lives until this function returns, after the texture
    // has been created.
    descriptor.data = pixels;
    std::shared_ptr<BV::Graphics::INativeTexture> texture(
        BV::Diorel::Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
    if (!texture)
        throw std::runtime_error("convertImageToNativeTexture: the back end made no texture");
    return texture;
}

}  // namespace

std::shared_ptr<BV::ImageObjC> qimageToBvImage(const QImage& image) {
    return wrap(image, QImage::Format_RGBA8888, BV::ColorSpace::RGBA);
}

std::shared_ptr<BV::ImageObjC> qimageToBgraImage(const QImage& image) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 is B, G, R, A in memory only on little-endian machines");
    // ARGB32 is a 32-bit value with blue in its lowest byte, so little-endian memory starts with
    // blue, as the BGRA colour space expects.
    return wrap(image, QImage::Format_ARGB32, BV::ColorSpace::BGRA);
}

std::shared_ptr<BV::Graphics::INativeTexture> convertImageToNativeTexture(const QImage& image) {
    // The local image owns any converted pixels and must outlive the upload call.
    const QImage rgba =
        image.format() == QImage::Format_RGBA8888 ? image : image.convertToFormat(QImage::Format_RGBA8888);
    return uploadRgba(rgba.constBits(), rgba.width(), rgba.height(), static_cast<std::uint64_t>(rgba.bytesPerLine()));
}

std::shared_ptr<BV::Graphics::INativeTexture> convertImageToNativeTexture(const std::shared_ptr<BV::ImageObjC>& image) {
    if (!image)
        throw std::invalid_argument("convertImageToNativeTexture: no image");
    if (image->bytesPerPixel != 4)
        throw std::invalid_argument("convertImageToNativeTexture: the image's pixels are not 4 bytes");
    // The bytes are uploaded unconverted and read as RGBA8.
    return uploadRgba(image->data, image->width, image->height, image->bytesPerRow);
}

}  // namespace VCam::RenderUtils
