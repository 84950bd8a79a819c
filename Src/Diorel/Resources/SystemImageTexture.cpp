/*
 * Turns a decoded platform image into tightly packed RGBA bytes and uploads such bytes as an RGBA8
 * texture on the current resolver. The two steps are separate, so a caller can use the pixels
 * without creating a texture.
 */
#include "Src/Diorel/Resources/internal/SystemImageTexture.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Resources {

std::vector<uint8_t> packedRgbaPixels(const ImageObjC& image, const char* notRgbaMessage) {
    const bool rgba = image.colorSpace == ColorSpace::RGBA;
    const bool rgb = image.colorSpace == ColorSpace::RGB;
    const std::size_t channels = rgba ? 4 : 3;
    // A row may be longer than its pixels but not shorter: 100 RGB pixels need at least 300 bytes.
    // The product is taken in 64 bits so that a large width cannot wrap.
    if (!image.hasData() || image.width <= 0 || image.height <= 0 || !(rgba || rgb) ||
        image.bytesPerRow < uint64_t(image.width) * channels)
        throw Exception(notRgbaMessage);
    const std::size_t width = std::size_t(image.width);
    std::vector<uint8_t> pixels(width * 4 * std::size_t(image.height));
    for (int32_t y = 0; y < image.height; ++y) {
        // Source rows advance by the image's stride, which skips row padding; target rows have
        // none.
        const uint8_t* source = image.data + std::size_t(y) * image.bytesPerRow;
        uint8_t* target = pixels.data() + std::size_t(y) * width * 4;
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t c = 0; c < 3; ++c)
                target[x * 4 + c] = source[x * channels + c];
            // RGB has no alpha, so its pixels become opaque.
            target[x * 4 + 3] = rgba ? source[x * 4 + 3] : 255;
        }
    }
    return pixels;
}

std::shared_ptr<Graphics::INativeTexture> createRgbaTexture(uint32_t width, uint32_t height, const uint8_t* pixels) {
    Resolver* resolver = &Infrastructure::SharedResources::currentResolver();
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.format = Graphics::INativeTexture::Format::RGBA8;
    // The descriptor only borrows the pixels, so they must stay alive during the creation call.
    descriptor.data = pixels;
    return std::shared_ptr<Graphics::INativeTexture>(resolver->createPlatformTexture(descriptor));
}

}  // namespace BV::Diorel::Resources
