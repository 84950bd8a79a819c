#include "Src/Tracking/Depth/DepthImageCodec.h"

#include "Src/Common/Exceptions.h"

#include <opencv2/imgcodecs.hpp>

namespace BV::Tracking::Depth {

namespace {
constexpr int PNG_COMPRESSION = 0;  // stored, not deflated: the frames are written every frame
constexpr int JPEG_QUALITY = 90;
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
    if (!cv::imencode(extension, image, bytes, parameters))
        throw Exception("Could not encode image as " + extension);
    return bytes;
}

void writeImage(Serialization::RecordWriter* context, const std::string& extension, const char* key,
                const cv::Mat& image) {
    if (image.empty())
        return;
    const std::vector<unsigned char> bytes = encodeImage(extension, image);
    context->writeBytes(key, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

cv::Mat readImage(Serialization::RecordReader* context, const char* key) {
    if (!context->hasValue(key))
        return {};
    const auto bytes = context->readBytes(key);
    if (!bytes)
        throw Exception("Header '" + std::string(key) + "' not found during deserialization");
    if (bytes->length == 0)
        return {};
    const cv::Mat block(1, static_cast<int>(bytes->length), CV_8U, const_cast<std::uint8_t*>(bytes->data));
    cv::Mat image;
    try {
        image = cv::imdecode(block, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    } catch (const cv::Exception&) {
        image.release();
    }
    if (image.empty())
        throw Exception("Header '" + std::string(key) + "' holds no image");
    return image;
}

}  // namespace BV::Tracking::Depth
