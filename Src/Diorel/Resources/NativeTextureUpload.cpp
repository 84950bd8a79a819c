/*
 * Turns CPU images into native textures through the current resolver. uploadImage ties the helpers
 * together: packedPixels strips the row padding, hasShape decides whether the texture in the slot
 * can be refilled, and createNativeTexture makes a new one when it cannot. backEndTextureTransform
 * stands apart and gives the matching texture-coordinate matrix.
 */
#include "Src/Diorel/Resources/NativeTextureUpload.h"

#include <cstring>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Image/BVImageBase.h"

namespace BV::Diorel::Resources {

std::shared_ptr<Graphics::INativeTexture> createNativeTexture(std::uint32_t width, std::uint32_t height,
                                                              Graphics::INativeTexture::Format format,
                                                              const void* pixels, std::uint32_t hints,
                                                              std::string_view owner) {
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.depth = 1;
    descriptor.format = format;
    descriptor.hints = hints;
    descriptor.data = pixels;
    std::shared_ptr<Graphics::INativeTexture> texture(
        Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
    if (!texture)
        throw Exception("[" + std::string(owner) + "] cannot create a texture");
    return texture;
}

bool hasShape(const std::shared_ptr<Graphics::INativeTexture>& texture, std::uint32_t width, std::uint32_t height,
              Graphics::INativeTexture::Format format) {
    // An empty pointer has no shape, so an empty slot in uploadImage leads to a new texture.
    return texture && texture->getWidth() == width && texture->getHeight() == height && texture->getFormat() == format;
}

const unsigned char* packedPixels(const ImageBase& image, std::vector<unsigned char>& storage) {
    const std::size_t row = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.bytesPerPixel);
    if (image.bytesPerRow == row)
        return image.data;
    // With 3 pixels of 4 bytes a row holds 12 bytes; if the image steps 16 bytes per row, row 1 is
    // copied from offset 16 to offset 12. The result points into `storage`, which must outlive its
    // use.
    storage.resize(row * static_cast<std::size_t>(image.height));
    for (std::int32_t y = 0; y < image.height; ++y)
        std::memcpy(storage.data() + row * static_cast<std::size_t>(y),
                    image.data + image.bytesPerRow * static_cast<std::uint64_t>(y), row);
    return storage.data();
}

bool uploadImage(std::shared_ptr<Graphics::INativeTexture>& slot, const ImageBase& image, std::string_view owner) {
    const Graphics::INativeTexture::Format format = Rendering::toRenderingFormat(image.colorSpace);
    const auto width = static_cast<std::uint32_t>(image.width), height = static_cast<std::uint32_t>(image.height);
    std::vector<unsigned char> storage;
    const unsigned char* pixels = packedPixels(image, storage);
    if (hasShape(slot, width, height, format)) {
        slot->update(pixels, 0);
        return false;
    }
    // The slot is assigned after the creation has succeeded, so when that throws, the caller keeps
    // the former texture.
    slot = createNativeTexture(width, height, format, pixels, 0, owner);
    return true;
}

glm::mat3 backEndTextureTransform() {
    const Infrastructure::SharedResources* resources = Infrastructure::SharedResources::currentOrNull();
    const Resolver* resolver = resources ? resources->getResolver() : nullptr;
    if (resolver && resolver->getCaps().noTextureFlip)
        return glm::mat3(1.0f);
    // Matrices in glm are indexed by column first, so these two entries give v' = 1 - v and leave
    // u alone: v = 0.25 becomes 0.75. Without shared resources or a resolver the flip is used as
    // well.
    glm::mat3 flip(1.0f);
    flip[1][1] = -1.0f;
    flip[2][1] = 1.0f;
    return flip;
}

}  // namespace BV::Diorel::Resources
