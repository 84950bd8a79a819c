/*
 * Makes images over the memory of a Core Video pixel buffer, loads images from textures and writes
 * them to PNG or JPEG files. A wrapped buffer is not copied: it is retained and locked, and the
 * image's deallocator undoes both when the image lets go of its pixels. Loading from a texture
 * takes this path when the texture has a shared buffer, and otherwise reads the pixels back
 * through GL. The pixel format decides size, stride and colour space, while a colour space asked
 * for by the caller is only set on top.
 */
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Image/ImageFileWriter.h"
#include "platform/coremediaio/CoreVideo.h"
#include "platform/syslog/SystemLog.h"

#include <memory>
#include <syslog.h>

#include <cmath>
#include <cstring>

namespace BV {

ImageObjC::ImageObjC(CVPixelBufferRef pixelBuffer, bool readOnly, int plane) {
    initialize(pixelBuffer, readOnly, ColorSpace::Undefined, plane);
}

ImageObjC::ImageObjC(IReadableTexture* texture, ColorSpace cs, bool readOnly) {
    // A new image has no storage yet, so it asks for an allocation, which loadFromTexture does
    // not.
    loadFromTextureInternal(texture, cs, true, readOnly);
}

void ImageObjC::initialize(CVPixelBufferRef pixelBuffer, bool readOnly, ColorSpace requested, int plane) {
    if (!pixelBuffer)
        return;
    const CVOptionFlags flags = readOnly ? kCVPixelBufferLock_ReadOnly : 0;
    // Retain and lock come before any address is read, since a base address is valid only while
    // the buffer is locked.
    CFRetain(pixelBuffer);
    CVPixelBufferLockBaseAddress(pixelBuffer, flags);
    // Unlocking needs the same flags as locking, so they are captured with the buffer. The pixel
    // pointer is ignored because the memory belongs to the buffer.
    Deallocator release([pixelBuffer, flags](unsigned char*) {
        CVPixelBufferUnlockBaseAddress(pixelBuffer, flags);
        CFRelease(pixelBuffer);
    });
    ColorSpace detected = ColorSpace::Undefined;
    unsigned char* pixels = data;
    int w = width, h = height;
    std::uint64_t stride = bytesPerRow;
    unsigned char* chroma = nullptr;
    std::uint64_t chromaSize = 0;
    // The buffer's size over its first plane (the only one of a packed format).
    auto wholeBuffer = [&] {
        const bool planar = CVPixelBufferIsPlanar(pixelBuffer);
        pixels = static_cast<unsigned char*>(planar ? CVPixelBufferGetBaseAddressOfPlane(pixelBuffer, 0)
                                                    : CVPixelBufferGetBaseAddress(pixelBuffer));
        w = static_cast<int>(CVPixelBufferGetWidth(pixelBuffer));
        h = static_cast<int>(CVPixelBufferGetHeight(pixelBuffer));
        stride = planar ? CVPixelBufferGetBytesPerRowOfPlane(pixelBuffer, 0) : CVPixelBufferGetBytesPerRow(pixelBuffer);
    };
    // Takes the plane's own size: the chroma plane of a 1920 by 1080 buffer in this 4:2:0 format
    // is 960 by 540.
    auto onePlane = [&](std::size_t index) {
        pixels = static_cast<unsigned char*>(CVPixelBufferGetBaseAddressOfPlane(pixelBuffer, index));
        w = static_cast<int>(CVPixelBufferGetWidthOfPlane(pixelBuffer, index));
        h = static_cast<int>(CVPixelBufferGetHeightOfPlane(pixelBuffer, index));
        stride = CVPixelBufferGetBytesPerRowOfPlane(pixelBuffer, index);
    };
    switch (CVPixelBufferGetPixelFormatType(pixelBuffer)) {
        case kCVPixelFormatType_32ARGB:
            detected = ColorSpace::ARGB;
            wholeBuffer();
            break;
        case kCVPixelFormatType_32BGRA:
            detected = ColorSpace::BGRA;
            wholeBuffer();
            break;
        // One 8-bit channel is the red channel of a texture made from it.
        case kCVPixelFormatType_OneComponent8:
            detected = ColorSpace::Red;
            wholeBuffer();
            break;
        case kCVPixelFormatType_TwoComponent8:
            detected = ColorSpace::RY;
            wholeBuffer();
            break;
        case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
            // The plane argument matters for this format only. 0 and 1 pick a single plane, and
            // another value, such as the -1 passed for textures, takes both.
            if (plane == 0) {
                detected = ColorSpace::Grayscale;  // the luma plane alone
                onePlane(0);
            } else if (plane == 1) {
                detected = ColorSpace::RY;  // the interleaved chroma plane alone
                onePlane(1);
            } else {
                // Luma with the interleaved chroma plane as the additional plane.
                detected = ColorSpace::YCbCr;
                wholeBuffer();
                chroma = static_cast<unsigned char*>(CVPixelBufferGetBaseAddressOfPlane(pixelBuffer, 1));
                // Half as many rows as the luma plane, at the luma stride: 1920 bytes and 1080
                // rows give 1036800.
                chromaSize = stride * static_cast<std::uint64_t>(h) / 2;
            }
            break;
        default: break;
    }
    ColorSpace chosen = detected;
    // Undefined means that the caller has no wish. For an unknown pixel format the detected space
    // is Undefined as well, so any wish counts as different and is logged.
    if (requested != ColorSpace::Undefined && requested != detected) {
        chosen = requested;
        BV_LOG_WARNING("[BV::Image] target colorspace is not equal real colorspace\n");
    }
    if (detected == ColorSpace::Undefined) {
        // An unknown layout leaves the pixels as they were; the buffer is held
        // all the same, until the image lets go of its pixels.
        deallocator = std::move(release);
        setColorSpace(chosen);
        return;
    }
    // No image takes over the buffer on this path, so the lock and the reference are given back
    // here; otherwise they would be held for good.
    if (!pixels) {
        release(nullptr);
        return;
    }
    // Set up with the detected space, which describes the real layout; the chosen one is set
    // afterwards.
    ImageBase::initialize(w, h, detected, pixels, stride, std::move(release), chroma, chromaSize, false);
    if (detected == ColorSpace::BGRA)
        fillLastPixels();
    setColorSpace(chosen);
}

// Repeats the last pixel of each row through the padding behind it. With a width of 30 and a
// stride of 128 bytes there are 32 slots, so slots 30 and 31 get a copy of pixel 29. It steps in
// four bytes, which is why it is called for BGRA.
void ImageObjC::fillLastPixels() {
    if (!data || width <= 0)
        return;
    const std::uint64_t slots = bytesPerRow / 4;
    // Without room for a whole extra pixel there is nothing to fill.
    if (slots <= static_cast<std::uint64_t>(width))
        return;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = data + y * bytesPerRow;
        const unsigned char* last = row + static_cast<std::size_t>(width - 1) * 4;
        for (std::uint64_t x = static_cast<std::uint64_t>(width); x < slots; ++x)
            std::memcpy(row + x * 4, last, 4);
    }
}

// The copy is held by a smart pointer until it is complete, so an exception from initClone frees
// it. The caller owns the returned pointer.
ImageObjC* ImageObjC::clone(bool keepStride) const {
    auto copy = std::make_unique<ImageObjC>();
    copy->initClone(*this, keepStride);
    return copy.release();
}

// Without a shared buffer the pixels are read into the image as it is already set up, and neither
// cs nor readOnly has an effect.
void ImageObjC::loadFromTexture(IReadableTexture* texture, ColorSpace cs, bool readOnly) {
    loadFromTextureInternal(texture, cs, false, readOnly);
}

void ImageObjC::loadFromTextureInternal(IReadableTexture* texture, ColorSpace cs, bool allocate, bool readOnly) {
    if (!texture)
        return;
    if (CVPixelBufferRef shared = texture->sharedPixelBuffer()) {
        // The texture's own buffer, retained and locked for the image's life.
        texture->lockSharedPixelBuffer();
        // The image takes its own reference and lock inside this call, so the texture's lock is
        // needed only around it.
        initialize(shared, readOnly, cs, -1);
        texture->unlockSharedPixelBuffer();
        return;
    }
    if (allocate)
        ImageBase::initialize(texture->readableWidth(), texture->readableHeight(), cs, nullptr, 0, Deallocator{},
                              nullptr, 0, false);
    loadFromOpenGLTexture(texture);
}

float ImageObjC::lossyQualityOf(CompressionQuality::QualityLevel quality) {
    switch (quality) {
        case CompressionQuality::MaximumCompression: return 0.0f;
        case CompressionQuality::LowQuality: return 0.25f;
        case CompressionQuality::IntermediateQuality: return 0.5f;
        case CompressionQuality::HighQuality: return 0.75f;
        case CompressionQuality::MaximumQuality: return 1.0f;
    }
    // Reached only by a value outside the listed levels, such as one cast from a number.
    throw Exception("Invalid compression quality level");
}

bool ImageObjC::saveToFile(const std::string& path, CompressionQuality::QualityLevel quality) {
    using ImageFileWriter::PixelOrder;
    const std::size_t dot = path.rfind('.');
    // The text after the last dot, compared with case: "a.b.jpg" gives "jpg", while "a.PNG" and a
    // path without a dot are refused by exception.
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    const bool png = extension == "png";
    if (!png && extension != "jpg" && extension != "jpeg")
        throw Exception("Unsupported image extension");
    // Worked out for PNG too, so an invalid level throws whatever the format. JPEG takes it as a
    // whole percentage: 0.25 becomes 25.
    const float lossy = lossyQualityOf(quality);
    // Every other colour space is taken as 24-bit RGB rows; the writer refuses rows
    // too short to hold them.
    ImageFileWriter::Pixels pixels{data, width, height, static_cast<std::size_t>(bytesPerRow), PixelOrder::RGB};
    switch (colorSpace) {
        case ColorSpace::ARGB: pixels.order = PixelOrder::ARGB; break;
        case ColorSpace::RGBA: pixels.order = PixelOrder::RGBA; break;
        case ColorSpace::BGRA: pixels.order = PixelOrder::BGRA; break;
        case ColorSpace::BGR: pixels.order = PixelOrder::BGR; break;
        case ColorSpace::Grayscale: pixels.order = PixelOrder::Gray; break;
        default: break;
    }
    // RGBY carries four bytes per pixel but is written as its colour bytes.
    std::vector<unsigned char> packed;
    // Drops the fourth byte of each pixel and the row padding. At width 2, pixel (1, 1) moves from
    // offset stride + 4 to (1 * 2 + 1) * 3 = 9. The vector is declared outside this block because
    // the writer reads from it later.
    if (colorSpace == ColorSpace::RGBY && data) {
        packed.resize(static_cast<std::size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(&packed[(static_cast<std::size_t>(y) * width + x) * 3], data + y * bytesPerRow + x * 4, 3);
        pixels.data = packed.data();
        pixels.bytesPerRow = static_cast<std::size_t>(width) * 3;
    }
    // PNG is lossless: the quality does not change its pixels.
    const bool written = png ? ImageFileWriter::writePng(path, pixels, 6)
                             : ImageFileWriter::writeJpeg(path, pixels, static_cast<int>(std::lround(lossy * 100.0f)));
    // A failed write is logged and returned as false, whereas a bad extension or quality level
    // throws.
    if (!written) {
        Platform::Syslog::log(LOG_ERR, "Failed to write image to %s", path.c_str());
        return false;
    }
    return true;
}

}  // namespace BV
