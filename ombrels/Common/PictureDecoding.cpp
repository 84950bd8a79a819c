#include "ombrels/Common/internal/PictureDecoding.h"

#include <opencv2/imgcodecs.hpp>

#include "Src/Common/Base/PictureHeader.h"
#include "Src/Image/OpenCV/OpenCVFiles.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace BV::Ombrels::Common::internal {

namespace {
// A blob's picture is a mask or photo at the engine's working size; a damaged
// header claiming more must not make the decoder allocate gigabytes for it.
constexpr std::int64_t MAX_SIDE = 8192;

constexpr unsigned char PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr unsigned char JPEG_SIGNATURE[] = {0xff, 0xd8, 0xff};

bool startsWith(const unsigned char* bytes, std::size_t count, const unsigned char* signature, std::size_t length) {
    return count >= length && std::memcmp(bytes, signature, length) == 0;
}
}  // namespace

cv::Mat decodePngOrJpeg(const unsigned char* bytes, std::size_t count) {
    if (count == 0)
        return BV::openCVFiles().decode(cv::Mat(), cv::IMREAD_UNCHANGED);
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    if (!startsWith(bytes, count, PNG_SIGNATURE, sizeof PNG_SIGNATURE) &&
        !startsWith(bytes, count, JPEG_SIGNATURE, sizeof JPEG_SIGNATURE))
        return {};
    const std::optional<StatedPictureSize> stated = statedPictureSize(bytes, count);
    if (!stated || stated->width > MAX_SIDE || stated->height > MAX_SIDE)
        return {};
    const cv::Mat encoded(1, static_cast<int>(count), CV_8UC1, const_cast<unsigned char*>(bytes));
    return BV::openCVFiles().decode(encoded, cv::IMREAD_UNCHANGED);
}

}  // namespace BV::Ombrels::Common::internal
