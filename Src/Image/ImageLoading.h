#pragma once
// The entry through which engine code turns an image file into a CPU image.
// The default reads through the image loader and its decoders
// (Src/Image/IO), which installs itself in every program that links it, so
// every format a lens carries loads without a host call; registerImageFileReader
// replaces it. With no reader, nothing loads.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace BV {
class ImageObjC;
}

namespace BV::ImageLoading {

struct ImageHeader {
    int width = 0;
    int height = 0;
    int mipLevelCount = 0;
};

struct ImageFileReader {
    // Null when the file cannot be read or decoded.
    std::function<std::shared_ptr<ImageObjC>(const std::string& path, bool flipVertically)> load;
    // Empty when the header cannot be read.
    std::function<std::optional<ImageHeader>(const std::string& path)> readHeader;
};

void registerImageFileReader(ImageFileReader reader);
// In the colour space the file's header gives (RGB, RGBA or Grayscale); rows packed.
std::shared_ptr<ImageObjC> loadImage(const std::string& path, bool flipVertically = false);
std::optional<ImageHeader> readImageHeader(const std::string& path);

}  // namespace BV::ImageLoading
