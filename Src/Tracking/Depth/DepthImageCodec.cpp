/*
 * Turns images into encoded byte blocks inside a serialization context and back. Writing picks the
 * encoder settings from the file extension and stores the bytes under a key. Reading separates an
 * absent image, returned empty, from a damaged one, which throws with the key in its message. A
 * PNG's claimed size is checked before the decoder sees the block.
 */
#include "Src/Tracking/Depth/DepthImageCodec.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Image/OpenCV/OpenCVFiles.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstring>

namespace BV::Tracking::Depth {

namespace {
constexpr int PNG_COMPRESSION = 0;  // stored, not deflated: the frames are written every frame
constexpr int JPEG_QUALITY = 90;
// Far above any camera frame; a stored header claiming more is refused before decoding.
constexpr std::uint64_t MAX_STORED_PIXELS = std::uint64_t{1} << 26;

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// The size a PNG block's header claims, checked so that a corrupt block cannot make the
// decoder allocate without bound. Other blocks are left to the decoder.
bool claimsTooManyPixels(const Diorel::Serialization::ByteView& block) {
    static constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The PNG signature, the first chunk's length and type, and the width and height take 8 + 8 +
    // 8 = 24 bytes, so a shorter block has no size to read.
    if (block.length < 24 || std::memcmp(block.data, PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) != 0)
        return false;
    const std::uint64_t width = bigEndian32(block.data + 16);
    const std::uint64_t height = bigEndian32(block.data + 20);
    // Both factors fit in 32 bits, so the 64-bit product cannot overflow. 8192 × 8192 equals the
    // limit and still passes.
    return width * height > MAX_STORED_PIXELS;
}
}  // namespace

std::vector<unsigned char> encodeImage(const std::string& extension, const cv::Mat& image) {
    std::vector<int> parameters;
    if (extension == ".png")
        parameters = {cv::IMWRITE_PNG_COMPRESSION, PNG_COMPRESSION};
    else if (extension == ".jpg")
        parameters = {cv::IMWRITE_JPEG_QUALITY, JPEG_QUALITY};
    else
        throw Exception("Unknown encoding");
    std::vector<unsigned char> bytes;
    if (!openCVFiles().encode(extension, image, bytes, parameters))
        throw Exception("Could not encode image as " + extension);
    return bytes;
}

void writeImage(Diorel::Serialization::ISerializationContext* context, const std::string& extension, const char* key,
                const cv::Mat& image) {
    if (image.empty())
        return;
    const std::vector<unsigned char> bytes = encodeImage(extension, image);
    context->writeBytes(key, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

cv::Mat readImage(Diorel::Serialization::IDeserializationContext* context, const char* key) {
    if (!context->hasValue(key))
        return {};
    const auto bytes = context->readBytes(key);
    if (!bytes)
        throw Exception("Header '" + std::string(key) + "' not found during deserialization");
    if (bytes->length == 0)
        return {};
    if (claimsTooManyPixels(*bytes))
        throw Exception("Header '" + std::string(key) + "' holds an image too large to read");
    // Wraps the stored bytes as a one-row matrix without copying them, so the block must stay
    // alive until decoding ends.
    const cv::Mat block(1, static_cast<int>(bytes->length), CV_8U, const_cast<std::uint8_t*>(bytes->data));
    cv::Mat image;
    try {
        // Without the any-depth flag OpenCV would reduce 16-bit images to 8 bits and lose depth
        // precision.
        image = openCVFiles().decode(block, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    } catch (const cv::Exception&) {
        // A decoder exception ends as an empty image, so both kinds of failure reach the same
        // error below.
        image.release();
    }
    if (image.empty())
        throw Exception("Header '" + std::string(key) + "' holds no image");
    return image;
}

}  // namespace BV::Tracking::Depth
