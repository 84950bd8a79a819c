// The pose the code tracker hands over, from the detector's corners of a printed code seen
// by a pinhole camera at known distances, tilts and turns, blurred and noisy: position
// error in centimetres for a 10 cm code and angle error in degrees, median and largest
// over the turns, kept under bounds with a margin over what this build measures. The
// scanner reads tilts up to about 20 degrees at almost every turn; beyond, it misses some.
// It misses the large code tilted 15 degrees and turned 120: its emblem's notches
// foreshorten below the least depth the candidate stage counts as deep.

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Quorcode/QuorcodeDetector.h"
#include "Src/Tracking/Quorcode/QuorcodeGeometry.h"
#include "Src/Tracking/Quorcode/QuorcodeRasterizer.h"
#include "Src/Tracking/Quorcode/tests/CodeFrames.h"
#include "quorscan/detect/tests/CodeRendering.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <future>
#include <vector>

namespace BV {
namespace {

constexpr double FOCAL = 600.0;  // the fixture camera's, in pixels
constexpr double CODE_CM = 10.0;

struct Errors {
    std::vector<double> centimetres;
    std::vector<double> degrees;
    int missed = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

QuorcodeTrackingDataInternal scan(const ImageObjC& frame) {
    auto detector = std::make_shared<QuorcodeDetector>();
    std::promise<QuorcodeTrackingDataInternal> promise;
    std::future<QuorcodeTrackingDataInternal> future = promise.get_future();
    Tracking::Quorcode::Parameters parameters;
    parameters.typeMask = Tracking::Quorcode::QUORCODE_18X18;
    detector->scanFrame(&frame, false, Threading::ThreadPriority::Default, parameters,
                        [&promise](QuorcodeTrackingDataInternal&& result, std::shared_ptr<ImageObjC>) {
                            promise.set_value(std::move(result));
                        });
    return future.get();
}

TEST(CodePoseAccuracy, ThePoseFromTheCornersStaysWithinTheTableBounds) {
    Tracking::Quorcode::QuorcodeRasterizer rasterizer;
    const auto code = rasterizer.rasterizeQuorcode(Tracking::Quorcode::QUORCODE_18X18, 1, testing::codeBytes(16, 6), 0);
    ASSERT_NE(code, nullptr);
    // The code over white, as printed.
    const auto printed = testing::frameWithCode(*code, 360, 360, 20, 20, 320);
    cv::Mat rgba(360, 360, CV_8UC4, printed->data, printed->bytesPerRow);
    cv::Mat picture;
    cv::cvtColor(rgba, picture, cv::COLOR_RGBA2RGB);
    picture = picture(cv::Rect(20, 20, 320, 320)).clone();
    const cv::Size frameSize(1280, 720);
    const cv::Mat backdrop =
        quorscan::testing::background(quorscan::testing::Background::FLAT, frameSize, picture.channels());
    const double hfov = 2.0 * std::atan(frameSize.width * 0.5 / FOCAL) * 180.0 / CV_PI;

    struct Row {
        double scale;  // the untilted code's side over the picture's
        double tilt;   // degrees about the frame's x axis
        double maxMedianCm, maxLargestCm, maxMedianDegrees, maxLargestDegrees;
        int missed = 0;  // of the four turns
    };
    const Row rows[] = {
        {2.0, 0, 0.35, 0.4, 1.5, 2.0},  {2.0, 15, 0.4, 0.45, 2.5, 3.5, 1}, {1.4, 0, 0.35, 0.4, 1.5, 3.0},
        {1.4, 20, 0.35, 0.4, 2.5, 3.5}, {1.0, 0, 0.4, 0.5, 2.0, 2.5},      {1.0, 20, 0.45, 0.6, 1.5, 3.5},
    };
    for (const Row& row : rows) {
        Errors errors;
        for (const double roll : {0.0, 35.0, 120.0, 250.0}) {
            quorscan::testing::CodeView view;
            view.scale = row.scale;
            view.tiltX = row.tilt;
            view.roll = roll;
            cv::Mat frame =
                quorscan::testing::viewCode(picture, backdrop, view, 1.0, 3.0, static_cast<unsigned>(roll + row.tilt));
            ImageObjC image(frame.data, frame.cols, frame.rows, frame.step, ColorSpace::RGB,
                            ImageBase::doNothingDeallocator);
            const QuorcodeTrackingDataInternal result = scan(image);
            if (!result.found || result.corners.size() != 4) {
                ++errors.missed;
                continue;
            }
            const std::optional<cv::Matx44d> solved =
                QuorcodeGeometry::codePose(result.corners, frameSize.width, frameSize.height, hfov);
            ASSERT_TRUE(solved.has_value());
            const cv::Matx44d& pose = *solved;
            // The fixture's code has y down; ours has y up.
            const double rad = CV_PI / 180.0;
            const double a = row.tilt * rad, c = roll * rad;
            const cv::Matx33d rx(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
            const cv::Matx33d rz(std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c), 0, 0, 0, 1);
            const cv::Matx33d truth = rx * rz * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
            const double depth = FOCAL / (row.scale * picture.cols);
            const cv::Vec3d position(pose(0, 3), pose(1, 3), pose(2, 3));
            errors.centimetres.push_back(cv::norm(position - cv::Vec3d(0, 0, depth)) * CODE_CM);
            const cv::Matx33d rotation(pose(0, 0), pose(0, 1), pose(0, 2), pose(1, 0), pose(1, 1), pose(1, 2),
                                       pose(2, 0), pose(2, 1), pose(2, 2));
            cv::Vec3d axis;
            cv::Rodrigues(cv::Mat(truth.t() * rotation), axis);
            errors.degrees.push_back(cv::norm(axis) / rad);
        }
        const std::string name = "scale " + std::to_string(row.scale) + " tilt " + std::to_string(row.tilt);
        EXPECT_EQ(errors.missed, row.missed) << name;
        EXPECT_LT(median(errors.centimetres), row.maxMedianCm) << name;
        EXPECT_LT(largest(errors.centimetres), row.maxLargestCm) << name;
        EXPECT_LT(median(errors.degrees), row.maxMedianDegrees) << name;
        EXPECT_LT(largest(errors.degrees), row.maxLargestDegrees) << name;
        std::printf("%s: %.3f / %.3f cm, %.2f / %.2f degrees\n", name.c_str(), median(errors.centimetres),
                    largest(errors.centimetres), median(errors.degrees), largest(errors.degrees));
    }
}

}  // namespace
}  // namespace BV
