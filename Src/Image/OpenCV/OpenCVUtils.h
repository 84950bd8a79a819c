#pragma once
// Engine CPU images and OpenCV matrices used interchangeably: matrices that wrap image
// pixels without a copy, images that wrap (or copy) matrix pixels, and a few matrix
// utilities. A matrix made from an image does not own the pixels: the image must outlive it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <opencv2/core/mat.hpp>

#include "Src/Image/Formats/ColorSpaceTypes.h"

namespace BV {
class ImageBase;
}

namespace BV::OpenCVUtils {

// Rows, columns and row step of the image; planar images (YCbCr) are one single-channel
// matrix over both planes. An undefined colour space asserts and gives an empty matrix.
cv::Mat OpenCVMatFromImage(const ImageBase* image, bool fromRedChannel);
// The decoded file in OpenCV's channel order (cv::IMREAD_UNCHANGED) or as gray
// (cv::IMREAD_GRAYSCALE); empty for a missing file; other flags throw.
cv::Mat OpenCVMatFromFile(const std::string& path, int flags);
// Shares the matrix's pixels for as long as the image lives, or copies them (always for a
// matrix over outside memory). An Undefined colour space follows the channel count.
std::unique_ptr<ImageBase> ImageFromOpenCVMat(cv::Mat mat, bool copy, ColorSpace colorSpace);

// The value range of an OpenCV depth (floats are 0 to 1).
std::pair<double, double> getRangeOfType(int type);
// Converts to the depth of `type`, mapping range onto range; the source itself when the
// depth already matches.
cv::Mat matAs(const cv::_InputArray& source, int type);
// count x 2 floats, one point per row; 0 takes every point.
cv::Mat landmarksVectorToMat(const std::vector<glm::vec2>& points, int count);
// Every channel of every matrix, in order, as one matrix.
cv::Mat mergeChannels(const std::vector<cv::Mat>& mats);
// No element differs by more than 1e-6.
bool checkMatEqual(cv::Mat a, cv::Mat b);

}  // namespace BV::OpenCVUtils
