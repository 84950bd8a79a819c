#include "Src/Image/ImageLoading.h"

#include "Src/Common/Logging.h"
#include "Src/Common/Utils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace BV::ImageLoading {

namespace {

struct FileCloser {
    void operator()(FILE* file) const {
        if (file)
            std::fclose(file);
    }
};

// Reads the header into `image`; false when the file is no PNG.
bool beginPng(const std::string& path, png_image& image, std::unique_ptr<FILE, FileCloser>& file) {
    // Cleared first: callers free the image also when the file does not open.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    file.reset(Utils::openResourceFile(path.c_str(), "rb"));
    if (!file)
        return false;
    return png_image_begin_read_from_stdio(&image, file.get()) != 0;
}

std::shared_ptr<ImageObjC> loadPng(const std::string& path, bool flipVertically) {
    png_image image;
    std::unique_ptr<FILE, FileCloser> file;
    if (!beginPng(path, image, file)) {
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    auto result = std::make_shared<ImageObjC>(static_cast<int>(image.width), static_cast<int>(image.height),
                                              ColorSpace::RGBA, false);
    const auto stride = static_cast<png_int_32>(result->bytesPerRow);
    if (!result->data || png_image_finish_read(&image, nullptr, result->data, flipVertically ? -stride : stride,
                                               nullptr) == 0) {
        BV_LOG_ERROR("[ImageLoading] Cannot decode %s\n", path.c_str());
        png_image_free(&image);
        return nullptr;
    }
    return result;
}

std::optional<ImageHeader> readPngHeader(const std::string& path) {
    png_image image;
    std::unique_ptr<FILE, FileCloser> file;
    const bool ok = beginPng(path, image, file);
    std::optional<ImageHeader> header;
    if (ok)
        header = ImageHeader{static_cast<int>(image.width), static_cast<int>(image.height), 0};
    png_image_free(&image);
    return header;
}

std::mutex& readerMutex() {
    static std::mutex mutex;
    return mutex;
}

ImageFileReader& currentReader() {
    static ImageFileReader reader{&loadPng, &readPngHeader};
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
