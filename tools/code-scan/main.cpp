// code-scan [--type 0|3|6]: renders a generated code of each type (18x18,
// 10x10, avatar) through a sequence of poses into 1280 x 720 frames,
// prepares each frame as the engine's code tracker does (longer side 560 px,
// colour and grey), scans it with the type's detector and prints the decoded
// type, version and bytes and the pose solved from the corners beside the
// rendered one. Exits 1 when a frame does not read or its rotation is more
// than 2 degrees off, 2 on a bad option.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"
#include "quorscan/detect/FuzzyQuorcodeDetector.h"
#include "quorscan/detect/TwoStageQuorcodeDetector.h"
#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/raster/SvgRaster.h"
#include "quorscan/rpp/Rpp.h"

namespace {

namespace CodeTypes = quorscan::generator::CodeTypes;

constexpr int PICTURE_SIDE = 320;
constexpr int SCAN_SIDE = 560;  // the engine's longer side
constexpr double FOCAL = 1000.0;
constexpr double MAX_DEGREES = 2.0;
const cv::Size FRAME(1280, 720);

struct PoseCase {
    double tiltX, tiltY, roll;  // degrees
    double x, y, z;             // model units (the code is 1 unit wide)
};

// The code about 0.65 of the frame's height across, wholly inside it at every roll.
const PoseCase POSES[] = {
    {0, 0, 0, 0.0, 0.0, 2.1},         {20, 0, 30, 0.1, 0.0, 2.1},    {5, -12, 170, -0.1, 0.05, 2.1},
    {-15, 12, 200, 0.05, -0.05, 2.0}, {25, 10, 290, 0.0, 0.05, 2.2},
};

cv::Matx33d rotation(const PoseCase& p) {
    const double rad = CV_PI / 180.0;
    const double a = p.tiltX * rad, b = p.tiltY * rad, c = p.roll * rad;
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
    const cv::Matx33d ry(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
    const cv::Matx33d rz(std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c), 0, 0, 0, 1);
    return rx * ry * rz;
}

cv::Matx33d camera() { return {FOCAL, 0, FRAME.width / 2.0, 0, FOCAL, FRAME.height / 2.0, 0, 0, 1}; }

// The picture on a grey frame through the pose; model (x, y) in z = 0 with
// y down, the picture spanning -0.5 to 0.5.
cv::Mat render(const cv::Mat& picture, const cv::Matx33d& r, const cv::Vec3d& t) {
    const double s = 1.0 / picture.cols;
    const cv::Matx33d a(s, 0, -0.5, 0, s, -0.5, 0, 0, 1);
    const cv::Matx33d plane(r(0, 0), r(0, 1), t[0], r(1, 0), r(1, 1), t[1], r(2, 0), r(2, 1), t[2]);
    cv::Mat frame(FRAME, CV_8UC3, cv::Scalar::all(128));
    cv::warpPerspective(picture, frame, cv::Mat(camera() * plane * a), FRAME, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return frame;
}

cv::Mat picture(int type, int version, const std::vector<unsigned char>& bytes) {
    quorscan::generator::QuorcodeSVGGenerator generator(PICTURE_SIDE, type);
    const std::string svg = type == CodeTypes::CODE_AVATAR ? generator.generateAvatoonStyle(version, bytes)
                                                           : generator.generate(version, bytes);
    const quorscan::raster::RgbaImage image = quorscan::raster::rasteriseSvg(svg, 0xFF808080U);
    cv::Mat rgb(image.height, image.width, CV_8UC3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(p[0], p[1], p[2]);
        }
    return rgb;
}

// Scans the prepared frame; corners in frame pixels (top-left, top-right,
// bottom-left, bottom-right of the upright code).
bool scan(int type, const cv::Mat& frame, quorscan::ScannedData& result, std::vector<cv::Point2f>& corners) {
    const int rows = FRAME.height * SCAN_SIDE / FRAME.width;
    cv::Mat colour, grey;
    cv::resize(frame, colour, cv::Size(SCAN_SIDE, rows), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(colour, grey, cv::COLOR_RGB2GRAY);
    const float back = static_cast<float>(FRAME.width) / SCAN_SIDE;
    corners.clear();
    if (type == CodeTypes::CODE_AVATAR) {
        quorscan::QuorcodeAvatoon code;
        quorscan::FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
        if (!detector.searchFrame(colour, result, &code, false, false))
            return false;
        // The detector reports the candidate grown by its rectify scale
        // about the corners' centre; the code's own corners lie inside.
        cv::Point2f centre(0, 0);
        for (const cv::Point& p : detector.codeCorners)
            centre += cv::Point2f(p) * 0.25F;
        for (const cv::Point& p : detector.codeCorners)
            corners.push_back((centre + (cv::Point2f(p) - centre) / detector.params.rectifyScale) * back);
    } else {
        quorscan::Quorcode18x18 code18;
        quorscan::Quorcode10x10 code10;
        quorscan::Quorcode* code = type == CodeTypes::CODE_18X18 ? static_cast<quorscan::Quorcode*>(&code18) : &code10;
        quorscan::TwoStageQuorcodeDetector detector;
        detector.setSeed(1);
        quorscan::ScannerViewData view;
        detector.searchFrame(grey, result, view, code, colour, false);
        for (const cv::Point2f& p : detector.codeCorners)
            corners.push_back(p * back);
    }
    return result.found && corners.size() == 4;
}

struct SolvedPose {
    bool solved = false;
    cv::Matx33d r;
    cv::Vec3d t;
};

// The pose solved from the corners (model units, the code 1 unit wide).
SolvedPose solvePose(const std::vector<cv::Point2f>& corners) {
    cv::Mat model = (cv::Mat_<double>(3, 4) << -0.5, 0.5, -0.5, 0.5, -0.5, -0.5, 0.5, 0.5, 0, 0, 0, 0);
    cv::Mat image(3, 4, CV_64F);
    for (int i = 0; i < 4; ++i) {
        image.at<double>(0, i) = (corners[static_cast<std::size_t>(i)].x - FRAME.width / 2.0) / FOCAL;
        image.at<double>(1, i) = (corners[static_cast<std::size_t>(i)].y - FRAME.height / 2.0) / FOCAL;
        image.at<double>(2, i) = 1.0;
    }
    cv::Mat r, t;
    int iterations = 0;
    double objErr = 0.0, imgErr = 0.0;
    RPP::Rpp(model, image, r, t, iterations, objErr, imgErr);
    SolvedPose pose;
    if (r.empty() || t.empty())
        return pose;
    pose.solved = true;
    pose.r = cv::Matx33d(r);
    pose.t = cv::Vec3d(t.at<double>(0), t.at<double>(1), t.at<double>(2));
    return pose;
}

// The angle between two rotations, degrees.
double rotationError(const cv::Matx33d& r, const cv::Matx33d& truth) {
    const double c = std::clamp((cv::trace(r * truth.t()) - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(c) * 180.0 / CV_PI;
}

// The tilts and roll of r = Rx(tiltX) Ry(tiltY) Rz(roll), degrees.
cv::Vec3d angles(const cv::Matx33d& r) {
    const double deg = 180.0 / CV_PI;
    const double b = std::asin(std::clamp(r(0, 2), -1.0, 1.0));
    double c = std::atan2(-r(0, 1), r(0, 0)) * deg;
    if (c < -0.05)  // a roll just below zero prints as -0.0, not 360.0
        c += 360.0;
    return {std::atan2(-r(1, 2), r(2, 2)) * deg, b * deg, c};
}

const char* typeName(int type) {
    return type == CodeTypes::CODE_18X18 ? "18x18" : type == CodeTypes::CODE_10X10 ? "10x10" : "avatar";
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char digits[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

int run(const std::vector<int>& types) {
    int failures = 0;
    for (const int type : types) {
        const std::size_t count = type == CodeTypes::CODE_10X10 ? 4 : 16;
        std::vector<unsigned char> bytes(count);
        for (std::size_t i = 0; i < count; ++i)
            bytes[i] = static_cast<unsigned char>(i * 41 + 7 + static_cast<std::size_t>(type));
        const int version = type == CodeTypes::CODE_18X18 ? 2 : type == CodeTypes::CODE_AVATAR ? 1 : 0;
        const cv::Mat code = picture(type, version, bytes);
        for (const PoseCase& p : POSES) {
            const cv::Matx33d r = rotation(p);
            quorscan::ScannedData result;
            std::vector<cv::Point2f> corners;
            const bool read = scan(type, render(code, r, cv::Vec3d(p.x, p.y, p.z)), result, corners);
            const SolvedPose pose = read ? solvePose(corners) : SolvedPose{};
            const double error = pose.solved ? rotationError(pose.r, r) : 180.0;
            const bool ok = read && result.version == version &&
                            result.data == std::vector<std::uint8_t>(bytes.begin(), bytes.end()) &&
                            error <= MAX_DEGREES;
            failures += ok ? 0 : 1;
            const cv::Vec3d a = pose.solved ? angles(pose.r) : cv::Vec3d(0, 0, 0);
            std::printf(
                "type %d (%s) pose (%g, %g, %g deg at %g, %g, %g): %s version %d bytes %s; "
                "solved (%.1f, %.1f, %.1f deg at %.3f, %.3f, %.3f) rotation error %.2f deg%s\n",
                type, typeName(type), p.tiltX, p.tiltY, p.roll, p.x, p.y, p.z, read ? "read" : "missed",
                read ? result.version : -1, read ? hex(result.data).c_str() : "-", a[0], a[1], a[2], pose.t[0],
                pose.t[1], pose.t[2], error, ok ? "" : "  FAILED");
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> types = {CodeTypes::CODE_18X18, CodeTypes::CODE_10X10, CodeTypes::CODE_AVATAR};
    if (argc == 3 && std::string(argv[1]) == "--type") {
        const std::string t = argv[2];
        if (t != "0" && t != "3" && t != "6") {
            std::fprintf(stderr, "code-scan: type 0, 3 or 6\n");
            return 2;
        }
        types = {std::atoi(t.c_str())};
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: code-scan [--type 0|3|6]\n");
        return 2;
    }
    try {
        return run(types);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "code-scan: %s\n", e.what());
        return 1;
    }
}
