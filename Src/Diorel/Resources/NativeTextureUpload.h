#pragma once
// Native textures of CPU images for the providers that upload masks each frame: made
// through the current back end, refilled in place while their shape stays, fed rows
// without padding, and the back end's texture-coordinate transform.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <glm/mat3x3.hpp>

#include "Src/Common/Graphics/INativeTexture.h"

namespace BV {
class ImageBase;
}

namespace BV::Diorel::Resources {

// Throws an Exception naming `owner` when the back end makes none.
std::shared_ptr<Graphics::INativeTexture> createNativeTexture(std::uint32_t width, std::uint32_t height,
                                                              Graphics::INativeTexture::Format format,
                                                              const void* pixels, std::uint32_t hints,
                                                              std::string_view owner);
bool hasShape(const std::shared_ptr<Graphics::INativeTexture>& texture, std::uint32_t width, std::uint32_t height,
              Graphics::INativeTexture::Format format);
// The image's rows without padding: native uploads take tightly packed pixels. Points
// into the image when it has none, else into `storage`.
const unsigned char* packedPixels(const ImageBase& image, std::vector<unsigned char>& storage);
// Refills `slot` with the image when it has the image's shape, else replaces it by a new
// texture of the image. True when a new texture was made.
bool uploadImage(std::shared_ptr<Graphics::INativeTexture>& slot, const ImageBase& image, std::string_view owner);
// The identity on a back end that keeps texture rows top first, else a vertical flip.
glm::mat3 backEndTextureTransform();

}  // namespace BV::Diorel::Resources
