/*
 * Manages a CPU image's pixels through a pointer and the release callable that belongs to it.
 * Allocating and wrapping constructors go through initialize, while the region constructor only
 * points into another image, whose pixels must outlive the view. Blocks made by allocateOrThrow
 * pair with defaultDeallocator, so code that replaces the pointer also replaces the callable.
 * Image rows are stepped by bytesPerRow, which may be wider than the visible pixels. Scene reading
 * and writing go to functions that have to be installed beforehand.
 */
#include "Src/Image/BVImageBase.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "Src/Common/Utils.h"
#include "Src/Image/ImageFileWriter.h"
#include "Src/Image/ImagePaths.h"
#include "Src/Image/Formats/ColorSpace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace BV {

namespace {

// malloc may answer a zero size with null, which would count as out of memory here, so initialize,
// initClone and convertRGBtoRGBA skip the call when there is nothing to hold. Blocks are reported
// to the performance monitor, so they must go back through defaultDeallocator, which reports the
// release.
unsigned char* allocateOrThrow(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    if (!block)
        throw OutOfMemoryException("Image default allocator");
    PerformanceMonitor::instance().onHeapMemoryAllocated(block, static_cast<std::int64_t>(size));
    return block;
}

Serialization::SceneSerializer<ImageBase>& sceneSerializer() {
    static Serialization::SceneSerializer<ImageBase> installed;
    return installed;
}

}  // namespace

ImageBase::ImageBase() : deallocator(&ImageBase::doNothingDeallocator) {}

ImageBase::ImageBase(unsigned char* pixels, int w, int h, std::uint64_t stride, ColorSpace cs, Deallocator release,
                     unsigned char* additional, std::uint64_t additionalSize)
    : ImageBase() {
    initialize(w, h, cs, pixels, stride, std::move(release), additional, additionalSize, false);
}

ImageBase::ImageBase(int w, int h, ColorSpace cs, bool zero) : ImageBase() {
    initialize(w, h, cs, nullptr, 0, Deallocator{}, nullptr, 0, zero);
}

ImageBase::ImageBase(const ImageBase& source, int x, int y, int w, int h, bool clamp, Deallocator release)
    : deallocator(std::move(release)) {
    if (clamp) {
        x = std::max(x, 0);
        y = std::max(y, 0);
        w = std::min(w, source.width - x);
        h = std::min(h, source.height - y);
    }
    const bool blocks = source.colorSpace == ColorSpace::Grayscale || source.colorSpace == ColorSpace::YCbCr;
    if (blocks) {
        // Width and height are rounded while x and y still have the odd bit that the next two
        // lines clear. x = 3, w = 5 becomes x = 2, w = 6, while x = 2, w = 5 becomes w = 4.
        w = (w + (x & 1)) & ~1;
        h = (h + (y & 1)) & ~1;
        x &= ~1;
        y &= ~1;
    }
    width = w;
    height = h;
    bytesPerRow = source.bytesPerRow;
    colorSpace = source.colorSpace;
    bytesPerPixel = bytesPerPixelOfColorSpace(colorSpace);
    data = source.data ? source.data + static_cast<std::uint64_t>(y) * source.bytesPerRow +
                             static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(source.bytesPerPixel)
                       : nullptr;
    if (source.colorSpace == ColorSpace::YCbCr && source.additionalData) {
        // Chroma has half the rows but the same stride, and a two-byte pair serves two columns, so
        // the offset across equals x, which is even by now. For x = 6, y = 4 it is 2 * bytesPerRow
        // + 6.
        const std::uint64_t offset =
            static_cast<std::uint64_t>(y / 2) * source.bytesPerRow + static_cast<std::uint64_t>(x);
        additionalData = source.additionalData + offset;
        additionalDataSize = offset > source.additionalDataSize ? 0 : source.additionalDataSize - offset;
    }
}

// Delegating to ImageBase() completes the object before the body runs, so if the texture read
// throws, the destructor still frees the pixels just allocated.
ImageBase::ImageBase(IReadableTexture* texture, ColorSpace cs, bool) : ImageBase() {
    initialize(texture->readableWidth(), texture->readableHeight(), cs, nullptr, 0, Deallocator{}, nullptr, 0, false);
    loadFromOpenGLTexture(texture);
}

// The source is left with null pointers and doNothingDeallocator, so its destructor releases
// nothing. Its size and stride stay behind: hasData(), not width, tells whether a moved-from image
// holds pixels.
ImageBase::ImageBase(ImageBase&& other) noexcept
    : width(other.width),
      height(other.height),
      bytesPerRow(other.bytesPerRow),
      bytesPerPixel(other.bytesPerPixel),
      colorSpace(other.colorSpace),
      data(std::exchange(other.data, nullptr)),
      additionalData(std::exchange(other.additionalData, nullptr)),
      additionalDataSize(other.additionalDataSize),
      deallocator(std::exchange(other.deallocator, Deallocator(&ImageBase::doNothingDeallocator))) {}

ImageBase& ImageBase::operator=(ImageBase&& other) noexcept {
    // Without this check releasePixels would free the very pixels about to be taken over.
    if (this == &other)
        return *this;
    releasePixels();
    width = other.width;
    height = other.height;
    bytesPerRow = other.bytesPerRow;
    bytesPerPixel = other.bytesPerPixel;
    colorSpace = other.colorSpace;
    data = std::exchange(other.data, nullptr);
    additionalData = std::exchange(other.additionalData, nullptr);
    additionalDataSize = other.additionalDataSize;
    deallocator = std::exchange(other.deallocator, Deallocator(&ImageBase::doNothingDeallocator));
    return *this;
}

ImageBase::~ImageBase() { releasePixels(); }

// The callable runs even when data is null, so a caller's deallocator has to accept null. It stays
// installed afterwards and must then be replaced unless the image is being destroyed. A separately
// supplied additional plane is not released here.
void ImageBase::releasePixels() {
    if (deallocator)
        deallocator(data);
    data = nullptr;
    additionalData = nullptr;
}

void ImageBase::freeData() {
    releasePixels();
    deallocator = Deallocator(&ImageBase::doNothingDeallocator);
}

unsigned char* ImageBase::defaultAllocator(std::size_t size) { return allocateOrThrow(size); }

void ImageBase::defaultDeallocator(unsigned char* pixels) {
    if (!pixels)
        return;
    PerformanceMonitor::instance().onHeapMemoryReleased(pixels);
    std::free(pixels);
}

void ImageBase::doNothingDeallocator(unsigned char*) {}

void ImageBase::setColorSpace(ColorSpace cs) {
    colorSpace = cs;
    bytesPerPixel = bytesPerPixelOfColorSpace(cs);
}

void ImageBase::initialize(int w, int h, ColorSpace cs, unsigned char* pixels, std::uint64_t stride,
                           Deallocator release, unsigned char* additional, std::uint64_t additionalSize, bool zero) {
    setColorSpace(cs);
    // A 4:2:0 chroma plane takes half as many bytes as the luma: 640 x 480 gives 307200 >> 1 =
    // 153600. Negative sizes count as zero instead of wrapping to huge unsigned values.
    if (additionalSize == 0 && (cs == ColorSpace::YCbCr || cs == ColorSpace::TwoPlane420))
        additionalSize = (static_cast<std::uint64_t>(std::max(w, 0)) * static_cast<std::uint64_t>(std::max(h, 0))) >> 1;
    if (!pixels) {
        stride = static_cast<std::uint64_t>(std::max(w, 0)) * static_cast<std::uint64_t>(bytesPerPixel);
        std::uint64_t size = stride * static_cast<std::uint64_t>(std::max(h, 0));
        // A plane supplied by the caller lives elsewhere, so only a missing one is added to the
        // block. With one byte per pixel, 4 x 4 YCbCr takes 16 + 8 = 24 bytes.
        if (!additional)
            size += stride == 0 ? 0 : additionalSize;
        if (size > 0) {
            pixels = allocateOrThrow(static_cast<std::size_t>(size));
            if (zero)
                std::memset(pixels, 0, static_cast<std::size_t>(size));
        }
        release = Deallocator(&ImageBase::defaultDeallocator);
    }
    unsigned char* plane = additional;
    // Without a given plane, chroma is taken to start right after the last row, in wrapped memory
    // too: stride 640 and 480 rows put it at byte 307200.
    if (!plane && pixels && additionalSize > 0)
        plane = pixels + static_cast<std::uint64_t>(std::max(h, 0)) * stride;
    // The allocation above may throw, so the old pixels are released only now. The old callable
    // has to run before the new one is moved in.
    if (deallocator)
        deallocator(data);
    data = pixels;
    width = w;
    height = h;
    bytesPerRow = stride;
    deallocator = std::move(release);
    additionalData = plane;
    additionalDataSize = plane ? additionalSize : 0;
}

void ImageBase::initClone(const ImageBase& source, bool keepStride) {
    // Without keepStride, rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes make 15,
    // and (15 + 3) & ~3 = 16.
    const std::uint64_t stride =
        keepStride
            ? source.bytesPerRow
            : ((static_cast<std::uint64_t>(source.bytesPerPixel) * static_cast<std::uint64_t>(source.width) + 3) &
               ~std::uint64_t{3});
    const std::uint64_t planeSize = source.additionalData ? source.additionalDataSize : 0;
    const std::uint64_t size = stride * static_cast<std::uint64_t>(source.height) + planeSize;
    unsigned char* block = size > 0 ? allocateOrThrow(static_cast<std::size_t>(size)) : nullptr;
    releasePixels();
    data = block;
    deallocator = Deallocator(&ImageBase::defaultDeallocator);
    width = source.width;
    height = source.height;
    bytesPerRow = stride;
    setColorSpace(source.colorSpace);
    // cloneData works from this image's size, stride and bytes per pixel, so those are set first.
    if (block && source.data)
        cloneData(source);
    if (block && planeSize > 0) {
        // size - planeSize equals stride * height, so the plane follows the last row even if the
        // source kept it elsewhere, and one deallocator call frees both.
        additionalData = block + size - planeSize;
        additionalDataSize = planeSize;
        std::memcpy(additionalData, source.additionalData, static_cast<std::size_t>(planeSize));
    } else {
        additionalData = nullptr;
        additionalDataSize = 0;
    }
}

ImageBase* ImageBase::clone(bool keepStride) const {
    auto copy = std::make_unique<ImageBase>();
    copy->initClone(*this, keepStride);
    return copy.release();
}

void ImageBase::cloneData(const ImageBase& source) {
    if (!data || !source.data || height <= 0)
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
    if (bytesPerRow == source.bytesPerRow) {
        // The last row is copied only up to its visible bytes, because a view's final row need not
        // have a full stride behind it: 3 rows of 40 bytes with stride 400 copy 2 * 400 + 40 = 840
        // bytes.
        std::memcpy(data, source.data, static_cast<std::size_t>(bytesPerRow) * (height - 1) + rowBytes);
        return;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(data + y * bytesPerRow, source.data + y * source.bytesPerRow, rowBytes);
}

void ImageBase::loadFromOpenGLTexture(IReadableTexture* texture) {
    // The texture writes its height in rows of its own width: the pixels must hold them.
    const auto textureRow = static_cast<std::uint64_t>(texture->readableBytesPerRow());
    if (!data || texture->readableWidth() != width || texture->readableHeight() != height || bytesPerRow < textureRow)
        throw Exception("ImageBase: image does not match the texture it reads");
    texture->readPixels(data, static_cast<std::size_t>(bytesPerRow));
}

void ImageBase::loadFromTexture(IReadableTexture* texture, ColorSpace, bool) { loadFromOpenGLTexture(texture); }

void ImageBase::flipVertically() {
    if (!data || height < 2)
        return;
    // The rows an OpenCV matrix of this image would span (YCbCr: luma and chroma as one block).
    int rows = height;
    if (colorSpace == ColorSpace::YCbCr || colorSpace == ColorSpace::TwoPlane420)
        rows = height * 3 / 2;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
    std::vector<unsigned char> swap(rowBytes);
    // Rows are swapped towards the middle: of 5 rows, 0 and 4, then 1 and 3, while 2 stays. Only
    // visible bytes move, so a flipped view leaves its parent's neighbouring pixels alone.
    for (int top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = data + top * bytesPerRow;
        unsigned char* b = data + bottom * bytesPerRow;
        std::memcpy(swap.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, swap.data(), rowBytes);
    }
}

// Expects three-byte R, G, B pixels and does not check for them. Rows are read through the old
// stride and written tightly packed.
void ImageBase::convertRGBtoRGBA() {
    const std::size_t pixelCount =
        static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    unsigned char* rgba = pixelCount ? allocateOrThrow(pixelCount * 4) : nullptr;
    if (rgba && data) {
        for (int y = 0; y < height; ++y) {
            const unsigned char* source = data + y * bytesPerRow;
            unsigned char* out = rgba + static_cast<std::size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x, source += 3, out += 4) {
                out[0] = source[0];
                out[1] = source[1];
                out[2] = source[2];
                out[3] = 255;
            }
        }
    }
    bytesPerPixel = 4;
    colorSpace = ColorSpace::RGBA;
    unsigned char* keptPlane = additionalData;
    // This test needs the old data pointer and, through firstPlaneSize, the old bytesPerRow, so it
    // comes before the release and the new stride. A plane held elsewhere survives the conversion.
    const bool planeInBlock =
        keptPlane && data && keptPlane >= data && keptPlane < data + firstPlaneSize() + additionalDataSize;
    if (deallocator)
        deallocator(data);
    data = rgba;
    // A plane inside the released block went with it.
    additionalData = planeInBlock ? nullptr : keptPlane;
    if (planeInBlock)
        additionalDataSize = 0;
    deallocator = Deallocator(&ImageBase::defaultDeallocator);
    bytesPerRow = static_cast<std::uint64_t>(4) * static_cast<std::uint64_t>(width);
}

// Works in place on four-byte pixels. Stored alpha is overwritten with 255, so transparency is
// lost.
void ImageBase::convertRgbaToBgra() {
    if (data) {
        for (int y = 0; y < height; ++y) {
            unsigned char* pixel = data + y * bytesPerRow;
            for (int x = 0; x < width; ++x, pixel += 4) {
                std::swap(pixel[0], pixel[2]);
                pixel[3] = 255;
            }
        }
    }
    bytesPerPixel = 4;
    colorSpace = ColorSpace::BGRA;
}

// Takes tightly packed pixels, as there is no stride to pass. They must not lie inside output,
// whose resize may move its storage. Alpha already present in RGBA input is replaced, and cs
// changes only on success.
bool ImageBase::addAlphaToColorBuffer(std::vector<unsigned char>& output, const unsigned char* pixels, ColorSpace& cs,
                                      int w, int h, int alpha) {
    if (cs != ColorSpace::RGB && cs != ColorSpace::RGBA)
        return false;
    const std::size_t step = cs == ColorSpace::RGB ? 3 : 4;
    const std::size_t count = static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
    output.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i, pixels += step) {
        output[i * 4 + 0] = pixels[0];
        output[i * 4 + 1] = pixels[1];
        output[i * 4 + 2] = pixels[2];
        output[i * 4 + 3] = static_cast<unsigned char>(alpha & 0xFF);
    }
    cs = ColorSpace::RGBA;
    return true;
}

// Half the width keeps the full stride because a chroma pair takes two bytes: 640 luma bytes and
// 320 pairs span the same row. The view is valid only while this image keeps its pixels.
ImageBase ImageBase::imageFromAdditionalDataPlane() const {
    return ImageBase(additionalData, width / 2, height / 2, bytesPerRow, ColorSpace::RY,
                     Deallocator(&ImageBase::doNothingDeallocator));
}

bool ImageBase::saveToFile(const std::string& path, CompressionQuality::QualityLevel quality) {
    using ImageFileWriter::PixelOrder;
    const std::string extension = getPathExtension(path);
    const bool png = extension == "png";
    if (!png && extension != "jpg" && extension != "jpeg")
        throw Exception("Unsupported image extension");
    const int level =
        png ? CompressionQuality::valueForOpenCVPNG(quality) : CompressionQuality::valueForOpenCVJPG(quality);
    // RGB and RGBA are written in their own order; every other layout is taken
    // as the writer's native B, G, R(, A) order, as stored.
    ImageFileWriter::Pixels pixels{data, width, height, static_cast<std::size_t>(bytesPerRow), PixelOrder::BGR};
    switch (bytesPerPixel) {
        case 1:
            pixels.order = PixelOrder::Gray;
            // Luma and chroma are written as a single gray picture, 720 rows for a height of 480,
            // so chroma has to follow the luma in the same block with the same stride.
            if (colorSpace == ColorSpace::YCbCr || colorSpace == ColorSpace::TwoPlane420)
                pixels.height = height * 3 / 2;
            break;
        case 3: pixels.order = colorSpace == ColorSpace::RGB ? PixelOrder::RGB : PixelOrder::BGR; break;
        case 4: pixels.order = colorSpace == ColorSpace::RGBA ? PixelOrder::RGBA : PixelOrder::BGRA; break;
        default: return false;
    }
    const std::string target = Utils::filesystemPathFromResourcePath(path.c_str());
    return png ? ImageFileWriter::writePng(target, pixels, level) : ImageFileWriter::writeJpeg(target, pixels, level);
}

void ImageBase::copyDataPreservingBytesPerRow(unsigned char* destination, const unsigned char* source,
                                              std::size_t destinationStride, std::size_t sourceStride,
                                              std::size_t rows) {
    const std::size_t rowBytes = std::min(destinationStride, sourceStride);
    if (destination != source) {
        if (destinationStride == sourceStride) {
            std::memcpy(destination, source, destinationStride * rows);
            return;
        }
        for (std::size_t r = 0; r < rows; ++r)
            std::memcpy(destination + r * destinationStride, source + r * sourceStride, rowBytes);
        return;
    }
    // Shrinking in place goes forwards, since rows move towards the start over bytes already read.
    // memmove is needed because a row may overlap its own new position.
    if (destinationStride < sourceStride) {
        for (std::size_t r = 0; r < rows; ++r)
            std::memmove(destination + r * destinationStride, source + r * sourceStride, rowBytes);
    } else if (destinationStride > sourceStride) {
        // Growing goes backwards, or a row would overwrite the next one before it is moved: from
        // stride 4 to 8, row 1 lands on bytes 8 to 11, where row 2 still lies. Row 0 is already in
        // place, so the loop stops at row 1.
        for (std::size_t r = rows; r-- > 1;)
            std::memmove(destination + r * destinationStride, source + r * sourceStride, rowBytes);
    }
}

void ImageBase::installSceneSerializer(Serialization::SceneSerializer<ImageBase> serializer) {
    sceneSerializer() = serializer;
}

void ImageBase::read(Diorel::Serialization::IDeserializationContext* context) {
    const auto& serializer = sceneSerializer();
    Serialization::requireSceneSerializer(serializer.read != nullptr, "ImageBase::read");
    serializer.read(*this, context);
}

void ImageBase::write(Diorel::Serialization::ISerializationContext* context) {
    const auto& serializer = sceneSerializer();
    Serialization::requireSceneSerializer(serializer.write != nullptr, "ImageBase::write");
    serializer.write(*this, context);
}

}  // namespace BV
