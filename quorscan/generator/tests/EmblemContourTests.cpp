// The emblem as the code detectors see it: a rendered standard code on a grey
// 560-pixel frame, binarised as the candidate stage does (Gaussian blur 3,
// adaptive Gaussian threshold 11, C 0), gives an emblem contour with 19 to 34
// convexity defects, four narrow deep ones and four wide deep ones.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/raster/SvgRaster.h"

namespace quorscan::generator {
namespace {

// The count of -1 stands for "no emblem found", which fails the lower bound and differs from an
// emblem without defects.
struct EmblemNumbers {
    int defects = -1;
    int narrow = 0;
    int wide = 0;
};

// Renders one code, centres it in the frame, finds the emblem's outer contour and sorts its deep
// defects by the angle at their deepest point.
EmblemNumbers measure(int size) {
    QuorcodeSVGGenerator generator(size, CodeTypes::CODE_18X18);
    std::vector<unsigned char> bytes(16);
    // Gives 0, 17, 34 and so on up to 255, so the last value still fits a byte.
    for (int i = 0; i < 16; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i * 17);
    // The background has the frame's own grey of 128, so transparent parts of the picture merge
    // with the frame and add no edge of their own.
    const raster::RgbaImage image = raster::rasteriseSvg(generator.generate(5, bytes), 0xFF808080u);
    cv::Mat frame(420, 560, CV_8UC1, cv::Scalar(128));
    // A 320-pixel picture starts at 120, 50. The picture has to fit into the 560 by 420 frame,
    // because the copy below does not clip.
    const int ox = (560 - image.width) / 2;
    const int oy = (420 - image.height) / 2;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            frame.at<std::uint8_t>(y + oy, x + ox) =
                static_cast<std::uint8_t>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    }
    cv::Mat binary;
    cv::GaussianBlur(frame, binary, cv::Size(3, 3), 0, 0);
    // With C 0 a flat area is not above its own mean and turns black, so only the bright side of
    // an edge stays white. Outlines become thin rings, which is why the emblem shows up as a
    // contour inside another of similar size.
    cv::adaptiveThreshold(binary, binary, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 11, 0);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    // The tree mode fills in the parent index read below; it is -1 for a contour without one.
    cv::findContours(binary, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);

    // The emblem: the parent of a contour of similar area, both near-triangular
    // at a coarse approximation; the squarest such parent.
    int emblem = -1;
    float best = 1e7f;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        const int parent = hierarchy[i][3];
        if (contours[i].size() <= 100 || parent < 0)
            continue;
        std::vector<cv::Point> coarse;
        // A tolerance of a tenth of the perimeter flattens notches and waves, leaving just the
        // rough shape.
        cv::approxPolyDP(contours[i], coarse, 0.1 * cv::arcLength(contours[i], true), true);
        if (coarse.size() < 3 || coarse.size() > 4)
            continue;
        const auto& outer = contours[static_cast<std::size_t>(parent)];
        // A thin ring's two edges enclose nearly equal areas, so a parent more than 1.5 times as
        // large is something else.
        if (cv::contourArea(outer) > 1.5 * cv::contourArea(contours[i]))
            continue;
        cv::approxPolyDP(outer, coarse, 0.1 * cv::arcLength(outer, true), true);
        if (coarse.size() != 3)
            continue;
        const cv::RotatedRect box = cv::minAreaRect(outer);
        // 0 for a square bounding box, growing with its elongation; the box is rotated to fit, so
        // the emblem's orientation does not matter.
        const float squareness = std::fabs(box.size.height / box.size.width - 1.0f);
        if (squareness < best) {
            best = squareness;
            emblem = parent;
        }
    }
    EmblemNumbers numbers;
    if (emblem < 0)
        return numbers;
    const auto& c = contours[static_cast<std::size_t>(emblem)];
    // Integers make convexHull return indices into the contour instead of points, the form
    // convexityDefects needs.
    std::vector<int> hull;
    cv::convexHull(c, hull, false);
    std::vector<cv::Vec4i> defects;
    cv::convexityDefects(c, hull, defects);
    numbers.defects = static_cast<int>(defects.size());
    const int n = static_cast<int>(c.size());
    for (const cv::Vec4i& d : defects) {
        // The depth is in 1/256 pixel, so 1000 is about 3.9 pixels; shallower ripples count as
        // defects but are not sorted.
        if (d[3] <= 1000)
            continue;
        const cv::Point f = c[static_cast<std::size_t>(d[2])];
        // The angle is taken two contour points to either side of the deepest one. Adding n keeps
        // the index in range: point 1 of 200 gives 199.
        const cv::Point p = c[static_cast<std::size_t>((d[2] - 2 + n) % n)];
        const cv::Point q = c[static_cast<std::size_t>((d[2] + 2) % n)];
        double a1 = std::atan2(f.y - p.y, f.x - p.x) * 180.0 / CV_PI;
        double a2 = std::atan2(f.y - q.y, f.x - q.x) * 180.0 / CV_PI;
        a1 += a1 < 0 ? 360.0 : 0.0;
        a2 += a2 < 0 ? 360.0 : 0.0;
        double angle = std::fabs(a2 - a1);
        // Takes the smaller of the two angles between the directions: 350 and 10 degrees differ by
        // 340, which becomes 20.
        angle = angle > 180.0 ? 360.0 - angle : angle;
        ++(angle < 130.0 ? numbers.narrow : numbers.wide);
    }
    return numbers;
}

TEST(EmblemContour, MeetsTheDetectorsNumbersAcrossCodeSizes) {
    for (int size : {160, 200, 260, 320}) {
        const EmblemNumbers numbers = measure(size);
        EXPECT_GE(numbers.defects, 19) << size;
        EXPECT_LE(numbers.defects, 34) << size;
        EXPECT_EQ(numbers.narrow, 4) << size;
        EXPECT_EQ(numbers.wide, 4) << size;
    }
}

}  // namespace
}  // namespace quorscan::generator
