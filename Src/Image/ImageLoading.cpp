#include "Src/Image/ImageLoading.h"

#include "Src/Image/IO/ImageFileReaderInstall.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <mutex>

namespace BV::ImageLoading {

namespace {

std::mutex& readerMutex() {
    static std::mutex mutex;
    return mutex;
}

ImageFileReader& currentReader() {
    static ImageFileReader reader = ImageIO::imageLoaderFileReader();
    return reader;
}

ImageFileReader snapshot() {
    std::lock_guard lock(readerMutex());
    return currentReader();
}

}  // namespace

void setImageFileReader(ImageFileReader reader) {
    std::lock_guard lock(readerMutex());
    currentReader() = std::move(reader);
}

std::shared_ptr<ImageObjC> loadImage(const std::string& path, bool flipVertically) {
    const ImageFileReader reader = snapshot();
    return reader.load ? reader.load(path, flipVertically) : nullptr;
}

std::optional<ImageHeader> readImageHeader(const std::string& path) {
    const ImageFileReader reader = snapshot();
    return reader.readHeader ? reader.readHeader(path) : std::nullopt;
}

}  // namespace BV::ImageLoading
