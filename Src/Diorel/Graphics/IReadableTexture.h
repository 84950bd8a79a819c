#pragma once
// A native texture whose pixels the CPU can take back: the back end waits for the GPU
// and copies the texture into a CPU image. Pooled render targets with a pixel buffer
// (usage 16, one level) are readable this way.

#include <memory>

namespace BV {
class ImageObjC;
}

namespace BV::Graphics {

class IReadableTexture {
public:
    virtual ~IReadableTexture() = default;
    // Fills `image` when it already matches the texture's size and colour space, else
    // replaces it with a new image of the texture's size.
    virtual void readToImageSync(std::shared_ptr<ImageObjC>& image) = 0;
};

}  // namespace BV::Graphics
