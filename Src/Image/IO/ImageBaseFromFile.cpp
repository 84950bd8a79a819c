// The CPU image's file constructor: it lives with the loader it reads through.
#include "Src/Common/ExceptionBase.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/GPUUploadableImage.h"
#include "Src/Image/IO/ImageLoader.h"

namespace BV {

ImageBase::ImageBase(const std::string& path, bool forceRGB, bool decipher)
    : deallocator(&ImageBase::defaultDeallocator) {
    setColorSpace(ColorSpace::RGB);
    ImageIO::Loader loader(path, forceRGB, decipher);
    GPUUploadableImage loaded = loader.readImage();
    ImageBase* plain = loaded.imageBase();
    // Blocks the GPU takes as they are stay with the texture loader.
    if (plain == nullptr)
        throw Exception("Cannot read a GPU-compressed image into a CPU image: " + path);
    *this = std::move(*plain);
}

}  // namespace BV
