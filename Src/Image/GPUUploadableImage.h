#pragma once
// What the image loader produces and the texture uploaders consume: a plain
// CPU image or an image kept in GPU compressed blocks. Copies share the image.

#include <cstdint>
#include <memory>

#include "Src/Common/Variant.h"

namespace BV {

class ImageBase;
class ImageGPUCompressed;

class GPUUploadableImage {
public:
    using Payload = Common::Variant<std::shared_ptr<ImageBase>, std::shared_ptr<ImageGPUCompressed>>;

    GPUUploadableImage() = default;
    explicit GPUUploadableImage(std::shared_ptr<ImageBase> image) : payload(std::move(image)) {}
    explicit GPUUploadableImage(std::shared_ptr<ImageGPUCompressed> image) : payload(std::move(image)) {}

    bool isImageBase() const { return payload.holds<std::shared_ptr<ImageBase>>(); }
    // Each accessor throws BV::Exception "Bad variant visited" on an empty payload.
    int getWidth() const;
    int getHeight() const;
    // Plain images: floor(log2(max(width, height))), 0 for sides of 1 or less.
    // Compressed images: the block rule of the compressed image.
    int getMipmapLevels(int width, int height) const;
    std::uint8_t* getDataPtr() const;

    // The held image of that kind, or null.
    ImageBase* imageBase() const;
    ImageGPUCompressed* compressed() const;

    Payload payload;
};

}  // namespace BV
