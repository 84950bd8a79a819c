#pragma once

#include <cstddef>

#include <opencv2/core/mat.hpp>

namespace BV::Ombrels::Common::internal {

// The PNG or JPEG file in `bytes` decoded as it is stored (cv::IMREAD_UNCHANGED);
// empty when the bytes are neither, do not decode, or state a picture over
// 8192 pixels a side. No bytes at all go to cv::imdecode, which refuses them with
// its own cv::Exception. Only these two decoders are reached: the codec library's
// others (DICOM among them) abort on some corrupt inputs, and a blob never holds
// their files.
cv::Mat decodePngOrJpeg(const unsigned char* bytes, std::size_t count);

}  // namespace BV::Ombrels::Common::internal
