#pragma once
// Matrices as self-describing byte strings, the way face-swap results travel to
// the host: raw matrix blobs (version 2 written, 1 and 2 read), JPEG and PNG
// blobs with a small header, header-less JPEG strings, and lists of matrices
// whose channels are packed four to a PNG. Fields are 32-bit little-endian and
// every record is padded to a multiple of 4, so records chain in one buffer.
//
// Record readers read one record at `offset` inside a buffer and move `offset`
// past the padded record (after a failure, to where the read stopped);
// whole-string readers require the string to hold exactly one record. Every
// failure throws BV::Exception (logged), except a list whose channels cv::merge
// cannot join, which meets OpenCV's own exception.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace BV::Ombrels::Common {

using Bytes = std::span<const unsigned char>;

std::string cvMatToData(const cv::Mat& mat);
cv::Mat cvMatFromData(Bytes buffer, std::size_t& offset);
cv::Mat cvMatFromData(const std::string& data);
cv::Mat cvMatFromData(const unsigned char* buffer, std::size_t begin, std::size_t end);

std::string cvMatJpgToData(const cv::Mat& mat, int quality);
cv::Mat cvMatJpgFromData(Bytes buffer, std::size_t& offset);
cv::Mat cvMatJpgFromData(const std::string& data);

std::string cvMatPureJpgToString(const cv::Mat& mat, int quality);
cv::Mat cvMatPureJpgFromString(const std::string& data);

std::string cvMatPngToData(const cv::Mat& mat);
cv::Mat cvMatPngFromData(Bytes buffer, std::size_t& offset);
cv::Mat cvMatPngFromData(const std::string& data);

std::string vectorCVMatPngToData(const std::vector<cv::Mat>& mats);
std::vector<cv::Mat> vectorCVMatPngFromData(Bytes buffer, std::size_t& offset);
std::vector<cv::Mat> vectorCVMatPngFromData(const std::string& data);

}  // namespace BV::Ombrels::Common
