#pragma once
// Brings an image to a size and orientation through intermediate images it
// keeps between calls, so a steady frame size allocates nothing per frame.
// A returned cached image is overwritten by the next call; one thread at a time.

#include "Src/Common/RectTransform.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <memory>

namespace BV {

struct ImageSize {
    int width = 0;
    int height = 0;
    friend bool operator==(ImageSize, ImageSize) = default;
};

class ImageDownscaleRotator {
public:
    // The input itself (not owned) when nothing is to be done, else a cached
    // image of targetSize in the input's colour space: resized first (to the
    // pre-turn size), then turned, then mirrored.
    std::shared_ptr<const ImageBase> transformAndResizeImage(const ImageBase& input, RectTransform transform,
                                                             ImageSize targetSize);

private:
    std::shared_ptr<ImageObjC> resizedImage;
    std::shared_ptr<ImageObjC> rotatedImage;
    std::shared_ptr<ImageObjC> mirroredImage;
};

// Replaces `image` by a new image of the size in `colorSpace` unless it has that
// size already (not zero-filled).
void ensureImageOfSize(std::shared_ptr<ImageObjC>& image, ImageSize size, ColorSpace colorSpace);

}  // namespace BV
