#pragma once

// Rendered codes for the detector tests: a generated code rasterised by
// librsvg, as grey or colour, and placed on a frame by a known transform.

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/raster/SvgRaster.h"

namespace quorscan::testing {

inline std::vector<std::uint8_t> payload(size_t count, int seed) {
    std::vector<std::uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 29 + static_cast<size_t>(seed) * 7 + 3);
    }
    return bytes;
}

inline cv::Mat toGrey(const raster::RgbaImage& image) {
    cv::Mat grey(image.height, image.width, CV_8UC1);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            grey.at<uchar>(y, x) = static_cast<uchar>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    }
    return grey;
}

// The standard picture of a code of the given type, grey, size px square.
inline cv::Mat renderCode(int type, int size, int version, const std::vector<std::uint8_t>& bytes,
                          std::uint32_t background = 0xFF808080U) {
    generator::QuorcodeSVGGenerator generator(size, type);
    return toGrey(raster::rasteriseSvg(generator.generate(version, bytes), background));
}

// The code rotated by degrees and scaled about its centre, centred on a
// frame of the given size filled with fill.
inline cv::Mat placeCode(const cv::Mat& code, cv::Size frameSize, double degrees, double scale,
                         cv::Mat* transform = nullptr, int fill = 128) {
    cv::Mat frame(frameSize, code.type(), cv::Scalar::all(fill));
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(code.cols / 2.0F, code.rows / 2.0F), degrees, scale);
    m.at<double>(0, 2) += frameSize.width / 2.0 - code.cols / 2.0;
    m.at<double>(1, 2) += frameSize.height / 2.0 - code.rows / 2.0;
    cv::warpAffine(code, frame, m, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    if (transform != nullptr) {
        *transform = m;
    }
    return frame;
}

}  // namespace quorscan::testing
