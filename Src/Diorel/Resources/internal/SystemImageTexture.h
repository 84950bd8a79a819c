#pragma once
// Textures made from a system image (an emoji's picture, a picked photo): its pixels
// packed into RGBA rows and uploaded through the current resolver.

#include <cstdint>
#include <memory>
#include <vector>

namespace BV {
class ImageObjC;
}
namespace BV::Graphics {
class INativeTexture;
}

namespace BV::Diorel::Resources {

// The picture's pixels as tightly packed RGBA rows, whatever its stride; an RGB picture
// gets opaque alpha. Throws BV::Exception(notRgbaMessage) for a picture without RGB or
// RGBA pixels or with rows shorter than its width.
std::vector<uint8_t> packedRgbaPixels(const ImageObjC& image, const char* notRgbaMessage);

// An RGBA8 texture of `width` x `height` packed pixels from the current resolver; null when
// the back end made none. Throws when there is no resolver.
std::shared_ptr<Graphics::INativeTexture> createRgbaTexture(uint32_t width, uint32_t height, const uint8_t* pixels);

}  // namespace BV::Diorel::Resources
