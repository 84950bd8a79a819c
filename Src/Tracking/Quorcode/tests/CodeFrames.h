#pragma once
// Camera frames holding a code picture drawn by the rasterizer: the picture,
// scaled, alpha-blended over a flat grey at a known place.

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace BV::testing {

inline std::vector<std::uint8_t> codeBytes(std::size_t count, int seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 29 + static_cast<std::size_t>(seed) * 7 + 3);
    return bytes;
}

// An RGBA frame of width x height, grey 128, with the picture drawn side pixels square at
// (left, top); RGBY carries the luma in the fourth byte, as the marker tracker reads it.
inline std::unique_ptr<ImageObjC> frameWithCode(const ImageObjC& picture, int width, int height, int left, int top,
                                                int side, ColorSpace space = ColorSpace::RGBA) {
    cv::Mat source(picture.height, picture.width, CV_8UC4, picture.data, picture.bytesPerRow);
    cv::Mat scaled;
    cv::resize(source, scaled, {side, side}, 0.0, 0.0, cv::INTER_AREA);
    auto frame = std::make_unique<ImageObjC>(width, height, space, false);
    cv::Mat out(height, width, CV_8UC4, frame->data, frame->bytesPerRow);
    out.setTo(cv::Scalar(128, 128, 128, 255));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const cv::Vec4b p = scaled.at<cv::Vec4b>(y, x);
            cv::Vec4b& q = out.at<cv::Vec4b>(top + y, left + x);
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<std::uint8_t>((p[c] * p[3] + q[c] * (255 - p[3]) + 127) / 255);
        }
    }
    if (space == ColorSpace::RGBY) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                cv::Vec4b& q = out.at<cv::Vec4b>(y, x);
                q[3] = static_cast<std::uint8_t>((299 * q[0] + 587 * q[1] + 114 * q[2] + 500) / 1000);
            }
        }
    }
    return frame;
}

}  // namespace BV::testing
