#pragma once
// Reads a texture back into a CPU image synchronously, at a chosen size and
// orientation, optionally blurred, in a chosen channel order: the source is
// first drawn into a texture of the reader's own through a frame buffer, then
// that texture is read. GL objects and the output image are kept between reads.

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/RectTransform.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/OpenGL/Textures/TextureBase.h"

#include <memory>

namespace BV {

class ImageObjC;

class TextureReader {
public:
    TextureReader();
    ~TextureReader();
    TextureReader(const TextureReader&) = delete;
    TextureReader& operator=(const TextureReader&) = delete;

    void clearCaches();
    void setReadBlurred(bool blurred) { readBlurred = blurred; }
    void setTextureTransform(RectTransform transform) { textureTransform = transform; }
    void setTargetColorSpace(ColorSpace colorSpace) { targetColorSpace = colorSpace; }
    // Requires an initialised cache.
    bool requiresRBChannelSwap() const;
    Size<int> calculateDesiredSize(Size<int> sourceSize) const;
    void initialize(Size<int> size);
    void initializeTextureAndFBO(Size<int> size);
    // Without a destination the cached image is returned (the same object while
    // the size stays). A destination must have the output size and hold 4-byte
    // pixels, else BV::Exception.
    std::shared_ptr<ImageObjC> readTextureToImage(const SharedTexture& source,
                                                  std::shared_ptr<ImageObjC> destination = nullptr);

    float scale = 1.0f;
    Size<int> desiredSize{0, 0};

private:
    struct Caches;
    std::unique_ptr<Caches> caches;
    bool readBlurred = false;
    RectTransform textureTransform{};
    ColorSpace targetColorSpace = ColorSpace::RGBA;
};

}  // namespace BV
