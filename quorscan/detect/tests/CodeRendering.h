#pragma once

// Rendered codes for the detector tests: a generated code rasterised by
// librsvg, as grey or colour, and placed on a frame by a known transform:
// flat turns and scales, or a pinhole view of the tilted code over a flat or
// cluttered background, blurred and with seeded noise.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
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

// A view of the code: turned by roll about its normal, then tilted about the
// frame's x and y axes, its untilted side scale times the picture's, its
// centre at the frame's centre plus offset.
struct CodeView {
    double roll = 0;
    double tiltX = 0;
    double tiltY = 0;
    double scale = 1;
    cv::Point2d offset{0, 0};
};

// The picture-to-frame homography of a pinhole camera of focal length focal
// (pixels) looking at the code.
inline cv::Matx33d viewHomography(int pictureSide, cv::Size frameSize, const CodeView& view, double focal = 600) {
    const double rad = CV_PI / 180.0;
    const double a = view.tiltX * rad, b = view.tiltY * rad, c = view.roll * rad;
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
    const cv::Matx33d ry(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
    const cv::Matx33d rz(std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c), 0, 0, 0, 1);
    const cv::Matx33d r = rx * ry * rz;
    // The code is one unit wide; untilted it spans scale * side pixels.
    const double depth = focal / (view.scale * pictureSide);
    const double s = 1.0 / pictureSide;
    const cv::Matx33d toModel(s, 0, -0.5, 0, s, -0.5, 0, 0, 1);
    const cv::Matx33d plane(r(0, 0), r(0, 1), 0, r(1, 0), r(1, 1), 0, r(2, 0), r(2, 1), depth);
    const cv::Matx33d camera(focal, 0, frameSize.width / 2.0 + view.offset.x, 0, focal,
                             frameSize.height / 2.0 + view.offset.y, 0, 0, 1);
    return camera * plane * toModel;
}

// Where the picture's corners land (top-left, top-right, bottom-left,
// bottom-right of the upright code).
inline std::vector<cv::Point2f> projectCorners(const cv::Matx33d& h, int pictureSide) {
    const auto s = static_cast<float>(pictureSide);
    std::vector<cv::Point2f> in = {{0, 0}, {s, 0}, {0, s}, {s, s}};
    std::vector<cv::Point2f> out;
    cv::perspectiveTransform(in, out, cv::Mat(h));
    return out;
}

enum class Background { FLAT, GRAFFITI, BOX_SCENE };

inline constexpr const char* OPENCV_DOC_DATA = "/usr/share/doc/opencv-doc/examples/data/";

// A frame-sized background of the picture's channel count: flat grey, or
// one of opencv-doc's example pictures scaled to cover the frame.
inline cv::Mat background(Background kind, cv::Size frameSize, int channels) {
    const int type = channels == 1 ? CV_8UC1 : CV_8UC3;
    if (kind == Background::FLAT) {
        return cv::Mat(frameSize, type, cv::Scalar::all(128));
    }
    const std::string name = kind == Background::GRAFFITI ? "graf1.png" : "box_in_scene.png";
    cv::Mat picture = cv::imread(OPENCV_DOC_DATA + name, channels == 1 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
    if (picture.empty()) {
        throw std::runtime_error("missing opencv-doc picture " + name);
    }
    if (channels == 3) {
        cv::cvtColor(picture, picture, cv::COLOR_BGR2RGB);
    }
    const double cover = std::max(static_cast<double>(frameSize.width) / picture.cols,
                                  static_cast<double>(frameSize.height) / picture.rows);
    cv::resize(picture, picture, cv::Size(), cover, cover, cv::INTER_AREA);
    return picture(cv::Rect(0, 0, frameSize.width, frameSize.height)).clone();
}

// The picture seen through view over the background, then blurred by a
// Gaussian of blurSigma pixels and given seeded Gaussian noise.
inline cv::Mat viewCode(const cv::Mat& picture, const cv::Mat& backdrop, const CodeView& view, double blurSigma,
                        double noiseSigma, unsigned seed, cv::Matx33d* homography = nullptr) {
    cv::Mat frame = backdrop.clone();
    const cv::Matx33d h = viewHomography(picture.cols, frame.size(), view);
    cv::warpPerspective(picture, frame, cv::Mat(h), frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    if (blurSigma > 0) {
        cv::GaussianBlur(frame, frame, cv::Size(), blurSigma);
    }
    if (noiseSigma > 0) {
        std::mt19937 generator(seed);
        std::normal_distribution<float> noise(0.0F, static_cast<float>(noiseSigma));
        cv::Mat noisy;
        frame.convertTo(noisy, CV_32F);
        cv::Mat samples = noisy.reshape(1);
        for (auto it = samples.begin<float>(), end = samples.end<float>(); it != end; ++it) {
            *it += noise(generator);
        }
        noisy.convertTo(frame, frame.type());
    }
    if (homography != nullptr) {
        *homography = h;
    }
    return frame;
}

}  // namespace quorscan::testing
