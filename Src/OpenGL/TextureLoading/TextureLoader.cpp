/*
 * Loads an image file and turns it into a GL texture. Construction reads the header and settles
 * the target size, mipmap count and data format from the metadata; readData() then fetches the
 * pixels, re-encodes HDR ones, shrinks and flips them; uploadToGPU() sends the result. The order
 * matters, because readData() works towards the size found at construction and the upload uses
 * that same size. The uploader is picked once, from the kind of image the header announces.
 */
#include "Src/OpenGL/TextureLoading/TextureLoader.h"

#include <epoxy/gl.h>

#include <charconv>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/StringFormat.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/TextureLoading/internal/HdrEncoding.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Image/Formats/ColorSpace.h"

namespace BV {

namespace {

constexpr int MAX_SIDE = TextureLimits::MAX_TEXTURE_SIDE;

// The pointer refers into `header` and is valid only as long as that entry is.
const std::string* findMetadata(const ImageIO::Decoder::HeaderInfo& header, const char* key) {
    const auto found = header.metadata.find(key);
    return found == header.metadata.end() ? nullptr : &found->second;
}

// Decimal integer of the whole text; nothing for anything else.
bool parseInt(const std::string& text, int& value) {
    // Requiring the parse to end at `end` rejects "12px"; an empty text, a leading blank or an
    // overflowing number fails through the error code. `value` may have been changed even when the
    // result is false.
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// The larger side becomes the limit, the other scales with it.
void fitInside(int& width, int& height) {
    // The product is formed in 64 bits because two sides multiplied could overflow an int. A
    // picture of 2L x L with limit L becomes L x L/2.
    if (height < width) {
        height = static_cast<int>(static_cast<std::int64_t>(height) * MAX_SIDE / width);
        width = MAX_SIDE;
    } else {
        width = static_cast<int>(static_cast<std::int64_t>(width) * MAX_SIDE / height);
        height = MAX_SIDE;
    }
    if (width > MAX_SIDE)
        fail("Width is larger than maxWidth");
    if (height > MAX_SIDE)
        fail("Height is larger than maxHeight");
}

}  // namespace

TextureLoader::TextureLoader(const std::string& path, bool forceRGB, bool decipher, bool allowDownscale)
    : fileName_(path),
      loader_(std::make_unique<ImageIO::Loader>(path, forceRGB, decipher)),
      allowDownscale_(allowDownscale) {
    readImage();
}

// No path is known here, so `fileName_` stays empty and error messages carry no name.
TextureLoader::TextureLoader(std::unique_ptr<IO::IInputFile>&& file, bool allowDownscale)
    : loader_(std::make_unique<ImageIO::Loader>(std::move(file))), allowDownscale_(allowDownscale) {
    readImage();
}

TextureLoader::TextureLoader(FILE* stream, bool allowDownscale)
    : TextureLoader(std::make_unique<IO::StandardInputFile>(stream, std::string()), allowDownscale) {}

TextureLoader::~TextureLoader() = default;

void TextureLoader::readImage() {
    try {
        image_ = loader_->initImage();
    } catch (const Exception& e) {
        throw Exception(
            string_format("Cannot initialize image: %s\n ERROR: %s", fileName_.c_str(), e.getBacktrace().c_str()));
    }
    // The kind of picture (plain or compressed) is known from here on: the
    // decoding and re-encoding that follow keep it.
    uploader_ = GPUTextureUploader::createInstance(image_);
    header_ = loader_->getHeaderInfo();
    const std::string* format = findMetadata(header_, "dataFormat");
    // An image without this entry is an ordinary 2D picture; an unknown value is refused below
    // rather than treated as one.
    const std::string value = format ? *format : "Standard2D";
    if (value == "Standard2D")
        readAs2DImage();
    else if (value == "Custom2DArray")
        readAsMultiplePlaneImage(DataFormat::Custom2DArray);
    else if (value == "Custom3D")
        readAsMultiplePlaneImage(DataFormat::Custom3D);
    else if (value == "CustomCubemap")
        readAsMultiplePlaneImage(DataFormat::CustomCubemap);
    else
        throw Exception("Invalid image data format " + value + "; filename: " + fileName_);
}

void TextureLoader::readAs2DImage() {
    dataFormat_ = DataFormat::Standard2D;
    depth_ = 1;
    layerCount_ = 1;
    width_ = image_.getWidth();
    height_ = image_.getHeight();
    const std::string* mipmaps = findMetadata(header_, "mipmaps");
    const bool withBand = mipmaps != nullptr && *mipmaps == "true";
    // The limit is the picture's, its mipmap band included. Compressed blocks
    // cannot be resampled: they keep the limit whatever the flag.
    if ((width_ > MAX_SIDE || height_ > MAX_SIDE) && (!allowDownscale_ || !image_.isImageBase()))
        throw Exception("Texture size not allowed: - [" + std::to_string(width_) + "; " + std::to_string(height_) +
                        "]. Max size allowed: [" + std::to_string(MAX_SIDE) + "; " + std::to_string(MAX_SIDE) +
                        "]. Texture filename: " + fileName_);
    // The picture is H + H/2 rows high, so H is two thirds of it: 384 rows give a level 0 of 256.
    // This must come after the limit check, which is about the full picture.
    if (withBand)
        height_ = height_ * 2 / 3;
    // A downscaled band picture shrinks as a whole with level 0 fitted to the
    // limit, so that its band keeps the layout the uploaders expect.
    if (width_ > MAX_SIDE || height_ > MAX_SIDE)
        fitInside(width_, height_);
    // Computed from the fitted size, so a downscaled picture gets the level count of its final
    // dimensions.
    mipLevels_ = withBand ? image_.getMipmapLevels(width_, height_) : 0;
    const std::string* hdr = findMetadata(header_, "hdr");
    hdr_ = hdr != nullptr && *hdr == "true";
}

void TextureLoader::readAsMultiplePlaneImage(DataFormat format) {
    // The sides come from the metadata and may differ from those of the stored picture; with the
    // flag on, downscale() could squeeze the whole picture into them.
    allowDownscale_ = false;
    auto readSide = [this](const char* key, const char* missing, const char* invalid) {
        const std::string* text = findMetadata(header_, key);
        if (text == nullptr)
            throw Exception(std::string(missing) + fileName_);
        int value = 0;
        // Accepted sides run from 1 to one below the limit, and the text must be a number from
        // start to end.
        if (!parseInt(*text, value) || value <= 0 || value >= MAX_SIDE)
            throw Exception(std::string(invalid) + *text + "; filename: " + fileName_);
        return value;
    };
    // Like `readSide`, but without an upper limit other than the range of int.
    auto readCount = [this](const char* key, const char* missing) {
        const std::string* text = findMetadata(header_, key);
        if (text == nullptr)
            throw Exception(std::string(missing) + fileName_);
        int value = 0;
        if (!parseInt(*text, value) || value <= 0)
            throw Exception(std::string("Invalid ") + key + " " + *text + "; filename: " + fileName_);
        return value;
    };
    width_ = readSide("width", "Cannot read width; filename: ", "Invalid width ");
    height_ = readSide("height", "Cannot read height; filename: ", "Invalid height ");
    // The entry is optional: without it there are no mipmap levels.
    mipLevels_ = 0;
    if (const std::string* levels = findMetadata(header_, "mipmapLevels"))
        if (!parseInt(*levels, mipLevels_) || mipLevels_ < 0)
            throw Exception("Invalid mipmapLevels " + *levels + "; filename: " + fileName_);
    dataFormat_ = format;
    switch (format) {
        case DataFormat::Custom2DArray:
            layerCount_ = readCount("arrayCount", "Cannot read array count; filename: ");
            depth_ = 1;
            break;
        case DataFormat::Custom3D:
            depth_ = readCount("depth", "Cannot read depth; filename: ");
            layerCount_ = 1;
            break;
        case DataFormat::CustomCubemap:
            depth_ = 1;
            layerCount_ = 1;
            break;
        // readImage() sends Standard2D to readAs2DImage(), so it does not arrive here from there.
        default: fail("Invalid image data format");
    }
}

// Each step may replace `image_`, so the later ones fetch their own pointer to the picture instead
// of keeping an old one. Returns false, with none of the later steps run, when the loader delivers
// no pixels.
bool TextureLoader::readData() {
    if (!loader_->readImageTo(&image_))
        return false;
    ImageBase* picture = image_.imageBase();
    // HDR encoding takes three bytes per pixel; compressed pictures and other pixel sizes pass
    // through unchanged.
    if (hdr_ && picture != nullptr && picture->bytesPerPixel == 3 && picture->data != nullptr) {
        auto encoded = std::make_shared<ImageObjC>(picture->width, picture->height, ColorSpace::RGBA, false);
        // Goes row by row because the source and the RGBA copy each have their own stride, padding
        // included.
        for (int y = 0; y < picture->height; ++y)
            HdrEncoding::encodeRgbToRgba(picture->data + static_cast<std::size_t>(y) * picture->bytesPerRow,
                                         encoded->data + static_cast<std::size_t>(y) * encoded->bytesPerRow,
                                         static_cast<std::size_t>(picture->width));
        image_ = GPUUploadableImage(std::shared_ptr<ImageBase>(std::move(encoded)));
    }
    downscale();
    // Done last, on pixels already at their final size. Compressed images have no plain picture to
    // flip and keep their row order.
    if (flipVertically_)
        if (ImageBase* flipped = image_.imageBase(); flipped != nullptr && flipped->data != nullptr)
            flipped->flipVertically();
    return true;
}

void TextureLoader::downscale() {
    ImageBase* picture = image_.imageBase();
    if (!allowDownscale_ || picture == nullptr || picture->data == nullptr)
        return;
    // A picture with a mipmap band shrinks as a whole: level 0 to the target
    // size and the band with it (power-of-two sides keep its layout exact).
    const int targetWidth = width_;
    // Adds the band back to the level 0 height: 256 becomes 384, reversing the two thirds taken in
    // readAs2DImage().
    const int targetHeight = mipLevels_ > 0 ? height_ + height_ / 2 : height_;
    // Only shrinking counts. The height decides only when the widths are equal, and a picture
    // already at the target size is left alone.
    const bool smaller =
        targetWidth < picture->width || (targetWidth == picture->width && targetHeight < picture->height);
    // Without a positive pixel size there is nothing cv::resize could work on.
    if (!smaller || bytesPerPixelOfColorSpace(picture->colorSpace) <= 0)
        return;
    auto resized = std::make_shared<ImageObjC>(targetWidth, targetHeight, picture->colorSpace, false);
    const cv::Mat source = OpenCVUtils::OpenCVMatFromImage(picture, false);
    cv::Mat destination = OpenCVUtils::OpenCVMatFromImage(resized.get(), false);
    // `destination` already has the requested size and type, so cv::resize writes into its
    // existing memory instead of allocating new memory. The pixels must land in `resized`, which
    // becomes the image.
    cv::resize(source, destination, destination.size(), 0, 0, cv::INTER_LINEAR);
    image_ = GPUUploadableImage(std::shared_ptr<ImageBase>(std::move(resized)));
}

std::uint32_t TextureLoader::uploadToGPU() const {
    // Comes before the upload so that an error already pending is not blamed on it.
    errorCheck(true, EmptyErrorProvider{}, __FILE__, __LINE__);
    return uploadWith(*uploader_, image_, width_, height_, mipLevels_);
}

std::uint32_t TextureLoader::uploadDataInternal() const {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    uploader_->uploadToGPU(texture, width_, height_, mipLevels_, image_);
    return texture;
}

// Uses nothing of a loaded file: the uploader is chosen from the given image for this one call.
std::uint32_t TextureLoader::uploadToGPU(const GPUUploadableImage& image, int width, int height, int mipmapLevels) {
    return uploadWith(*GPUTextureUploader::createInstance(image), image, width, height, mipmapLevels);
}

// On success the caller receives the texture name and has to delete it; on failure it is removed
// here.
std::uint32_t TextureLoader::uploadWith(const GPUTextureUploader& uploader, const GPUUploadableImage& image, int width,
                                        int height, int mipmapLevels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // 0 is not a usable texture name; GL leaves it in place when it cannot generate one, for
    // instance without a current context.
    if (texture == 0)
        fail("failed to allocate texture");
    try {
        uploader.uploadToGPU(texture, width, height, mipmapLevels, image);
        errorCheck(
            true,
            [width, height] {
                return std::string("TextureLoader size {") + std::to_string(width) + ", " + std::to_string(height) +
                       "}";
            },
            __FILE__, __LINE__);
    } catch (...) {
        std::uint32_t name = texture;
        OpenGL::removeTexture2D(name);
        // Rethrows the original exception, so callers can still tell out of memory from other GL
        // errors.
        throw;
    }
    return texture;
}

}  // namespace BV
