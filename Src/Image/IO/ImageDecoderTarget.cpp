// The one place where decoders see the loader's image classes.
#include "Src/Image/BVImageBase.h"
#include "Src/Image/GPUUploadableImage.h"
#include "Src/Image/IO/ImageDecoder.h"
#include "Src/Image/ImageGPUCompressed.h"

namespace BV::ImageIO {

// Reduces either kind of loader image to the plain memory description that readPixels works on.
// The result borrows the image's pixels, so the image has to outlive the decode. A null target
// yields a default DecodeTarget.
DecodeTarget Decoder::targetOf(GPUUploadableImage* target) {
    DecodeTarget memory;
    if (target == nullptr)
        return memory;
    if (ImageBase* image = target->imageBase()) {
        memory.data = image->data;
        memory.width = image->width;
        memory.height = image->height;
        memory.bytesPerRow = static_cast<std::size_t>(image->bytesPerRow);
        memory.colorSpace = image->colorSpace;
        // A negative height counts as 0, since converting it to unsigned would give a huge size.
        memory.dataSize = image->bytesPerRow * static_cast<std::uint64_t>(image->height > 0 ? image->height : 0);
    } else if (ImageGPUCompressed* image = target->compressed()) {
        memory.data = image->getDataPtr();
        memory.width = image->getWidth();
        memory.height = image->getHeight();
        // Blocks have no pixel rows, so bytesPerRow and colorSpace keep their defaults.
        memory.compressed = true;
        memory.dataSize = image->getDataSize();
    }
    return memory;
}

}  // namespace BV::ImageIO
