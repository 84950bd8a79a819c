#include "Src/Image/ImageLoading.h"

#include <mutex>

namespace BV::ImageLoading {

namespace {

std::mutex& readerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Empty until a reader is set; the image loader (Src/Image/IO) sets itself
// in every program that links it.
ImageFileReader& currentReader() {
    static ImageFileReader reader;
    return reader;
}

ImageFileReader snapshot() {
    std::lock_guard lock(readerMutex());
    return currentReader();
}

}  // namespace

void registerImageFileReader(ImageFileReader reader) {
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
