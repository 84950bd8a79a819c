#include "Src/Diorel/Core/Serialization/ImageSerialization.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/Formats/ColorSpace.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <algorithm>

namespace BV::Diorel::Serialization {

namespace {
constexpr const char* IMAGE_KEY = "ImageBase";
// The byte block of scene data carries a 32-bit length.
constexpr std::uint64_t MAX_STORED_BYTES = std::numeric_limits<std::uint32_t>::max();
}  // namespace

void writeImage(const ImageBase& image, ISerializationContext* context) {
    const std::uint64_t size =
        image.data ? image.bytesPerRow * static_cast<std::uint64_t>(std::max(image.height, 0)) : 0;
    if (size > MAX_STORED_BYTES)
        throw Exception("ImageBase: image too large for scene data");
    context->begin(IMAGE_KEY);
    context->writeInt32("width", image.width);
    context->writeInt32("height", image.height);
    context->writeEnum("colorSpace", static_cast<std::int32_t>(image.colorSpace),
                       Tracking::ColorSpace::Serialization::colorSpaceEnumToStringMap());
    context->writeUInt64("bytesPerRow", image.bytesPerRow);
    context->writeBytes("data", image.data, static_cast<std::uint32_t>(size));
    context->end();
}

void readImage(ImageBase& image, IDeserializationContext* context) {
    if (!context->hasValue(IMAGE_KEY))
        return;
    context->begin(IMAGE_KEY);
    const std::int32_t w = context->readInt32("width", 0);
    const std::int32_t h = context->readInt32("height", 0);
    const auto cs = static_cast<ColorSpace>(
        context->readEnum("colorSpace", -1, Tracking::ColorSpace::Serialization::colorSpaceStringToEnumMap()));
    const std::uint64_t stride = context->readUInt64("bytesPerRow", 0);
    const auto csValue = static_cast<std::int32_t>(cs);
    if (csValue < -1 || csValue > 14)
        throw Exception("ImageBase: invalid serialized image header");
    const int pixelBytes = bytesPerPixelOfColorSpace(cs);
    // Sizes are checked in 64 bits: a 32-bit product of a crafted header can
    // wrap to a small block that the pixel rows then run past.
    const bool valid = w >= 0 && h >= 0 && stride >= static_cast<std::uint64_t>(w) * pixelBytes &&
                       (h == 0 || stride <= MAX_STORED_BYTES / static_cast<std::uint64_t>(h));
    if (!valid)
        throw Exception("ImageBase: invalid serialized image header");
    const std::uint64_t size = stride * static_cast<std::uint64_t>(h);
    // The stored block is measured before anything is allocated, so a header
    // cannot make the reader reserve memory its data does not back.
    const auto stored = context->readBytes("data");
    if (!stored || stored->length != size)
        throw Exception("Input array size is different from serialized array size");
    unsigned char* block = size > 0 ? ImageBase::defaultAllocator(static_cast<std::size_t>(size)) : nullptr;
    if (block)
        std::memcpy(block, stored->data, static_cast<std::size_t>(size));
    context->end();
    image.initialize(w, h, cs, block, stride, ImageBase::Deallocator(&ImageBase::defaultDeallocator), nullptr, 0,
                     false);
    // The stored form has no second plane; none is pointed past the block.
    image.additionalData = nullptr;
    image.additionalDataSize = 0;
}

}  // namespace BV::Diorel::Serialization
