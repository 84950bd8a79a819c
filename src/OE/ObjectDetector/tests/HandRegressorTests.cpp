/*
 * Runs HandRegressor on tiny networks built in memory, so the value expected in each returned
 * HandBox can be worked out by hand. An output is given as a name, three weights per value (one
 * for each colour channel) and the constants added to them; zero weights make a value independent
 * of the crop. The names go both to the network's loading and to the registration, which takes
 * over the network and has to come before GetHandBox. The cases cover decoding of box, directions,
 * pose and score, turning and resizing of the crop, the landmark variant, and refused arguments.
 */
#include "src/OE/ObjectDetector/HandRegressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <opencv2/core.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/ObjectDetector/testing/HandRegressorTestModel.h"
#include "src/ZavaVid/ZavaVid.h"

namespace OE::ObjectDetector {
namespace {

using Testing::RegressorOutput;
using Testing::zeros;

std::unique_ptr<ZavaVid::ZavaVid> load(const std::string& model, const std::vector<std::string>& names) {
    auto network = std::make_unique<ZavaVid::ZavaVid>();
    std::istringstream stream(model);
    network->LoadModel(stream, ZavaVid::Backend::DarIDO, "data", names);
    return network;
}

// Box output (0, 0, 0.5, 0.25); directions (0, 3, 4), (1, 0, 0); pose (0.25, 0.5, 0.75);
// two classification pairs (0, 0) and (0, ln 3).
std::vector<RegressorOutput> constantOutputs(int dirValues = 6) {
    // The first direction has length 5 on purpose: a reader that forgot to normalise would return
    // 3 and 4 instead of 0.6 and 0.8.
    std::vector<float> dir = {0, 3, 4, 1, 0, 0};
    // With 3 values only the first direction is left; the weights below are sized from the
    // shortened list, so both stay in step.
    dir.resize(static_cast<std::size_t>(dirValues));
    return {{"loc", zeros(12), {0, 0, 0.5f, 0.25f}},
            {"dir", zeros(3 * dir.size()), dir},
            {"pose", zeros(9), {0.25f, 0.5f, 0.75f}},
            {"cls", zeros(12), {0, 0, 0, std::log(3.0f)}}};
}

// Neither square nor of the network's input size, so the regressor has to resize it. The colours
// sum to 60, which the landmark score relies on.
cv::Mat crop(cv::Scalar colour = {10, 20, 30, 255}) { return cv::Mat(16, 24, CV_8UC4, colour); }

TEST(HandRegressor, ReadsBoxDirectionsPoseAndScore) {
    const std::vector<std::string> names = {"loc", "dir", "pose", "cls"};
    HandRegressor regressor;
    ASSERT_TRUE(
        regressor.RegisterModel(load(Testing::regressorTestModel(8, true, constantOutputs()), names), names, 8, true));
    // Each pair is read by softmax: (0, 0) gives 0.5 and (0, ln 3) gives 3 / (1 + 3) = 0.75. The
    // score expected for two pairs is 0.75, not their mean 0.625.
    regressor.SetClassificationOutputCount(2);
    const HandBox result = regressor.GetHandBox(crop(), HandRegressor::NONE);
    // The network's centre offset 0 is the input's centre.
    EXPECT_NEAR(result.box.x, 0.25f, 1e-6f);
    // The box is stored by its corner, in fractions of the input: 0.5 - 0.5 / 2 = 0.25 across and
    // 0.5 - 0.25 / 2 = 0.375 down.
    EXPECT_NEAR(result.box.y, 0.375f, 1e-6f);
    EXPECT_NEAR(result.box.width, 0.5f, 1e-6f);
    EXPECT_NEAR(result.box.height, 0.25f, 1e-6f);
    ASSERT_EQ(result.directions.size(), 2u);
    EXPECT_NEAR(result.directions[0].y, 0.6f, 1e-6f);
    EXPECT_NEAR(result.directions[0].z, 0.8f, 1e-6f);
    EXPECT_NEAR(result.directions[1].x, 1.0f, 1e-6f);
    ASSERT_EQ(result.poseScores.size(), 1u);
    EXPECT_NEAR(result.poseScores[0].z, 0.75f, 1e-6f);
    // ln 3 is stored as a half: 1.0986 → 0.75 within 1e-4.
    EXPECT_NEAR(result.score, 0.75f, 1e-4f);

    // The count may change after registration and acts on the next call. One pair leaves (0, 0),
    // hence 0.5; none gives exactly 0.
    regressor.SetClassificationOutputCount(1);
    EXPECT_NEAR(regressor.GetHandBox(crop(), HandRegressor::NONE).score, 0.5f, 1e-6f);
    regressor.SetClassificationOutputCount(0);
    EXPECT_EQ(regressor.GetHandBox(crop(), HandRegressor::NONE).score, 0.0f);
}

TEST(HandRegressor, WithoutClassificationOrSecondDirection) {
    const std::vector<std::string> names = {"loc", "dir", "pose"};
    std::vector<RegressorOutput> outputs = constantOutputs(3);
    // Drops "cls", which has to stay last in constantOutputs for this to work.
    outputs.pop_back();
    HandRegressor regressor;
    regressor.RegisterModel(load(Testing::regressorTestModel(8, true, outputs), names), names, 8, false);
    // Without a classification output the count has no effect: the score is the fixed 0.5.
    regressor.SetClassificationOutputCount(16);
    const HandBox result = regressor.GetHandBox(crop(), HandRegressor::NONE);
    EXPECT_EQ(result.score, 0.5f);
    ASSERT_EQ(result.directions.size(), 2u);
    EXPECT_NEAR(result.directions[0].z, 0.8f, 1e-6f);
    // A missing second direction stays a zero vector, not NaN.
    EXPECT_EQ(result.directions[1], (cv::Point3_<float>(0, 0, 0)));
}

TEST(HandRegressor, QuarterTurnCodesMoveTheMarkedCorner) {
    // Unpooled 2 × 2 input: the box's first value is the top-left input pixel's red / 256.
    const std::vector<std::string> names = {"loc", "dir", "pose"};
    // Only the first box value depends on the picture. Width and height are 0, so box.x is 0.5
    // plus that value, with no half width to take off.
    const std::vector<RegressorOutput> outputs = {{"loc", {1.0f / 256, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},
                                                  {"dir", zeros(18), {0, 0, 1, 0, 1, 0}},
                                                  {"pose", zeros(9), {0, 0, 0}}};
    HandRegressor regressor;
    regressor.RegisterModel(load(Testing::regressorTestModel(2, false, outputs), names), names, 2, false);
    struct Case {
        int markRow, markColumn;
        HandRegressor::RotateFlags code;
    };
    // Each case's mark lands in the top-left corner of the network input.
    for (const Case c : {Case{0, 0, HandRegressor::NONE}, Case{0, 1, HandRegressor::COUNTER_CLOCKWISE},
                         Case{1, 1, HandRegressor::HALF}, Case{1, 0, HandRegressor::CLOCKWISE},
                         Case{0, 0, static_cast<HandRegressor::RotateFlags>(7)}}) {
        // The crop already has the input's 2 x 2 size, so no resizing blends the mark into its
        // neighbours.
        cv::Mat marked(2, 2, CV_8UC4, cv::Scalar(0, 0, 0, 255));
        marked.at<cv::Vec4b>(c.markRow, c.markColumn) = cv::Vec4b(255, 0, 0, 255);
        const HandBox result = regressor.GetHandBox(marked, c.code);
        EXPECT_NEAR(result.box.x - 0.5f, 255.0f / 256.0f, 1e-3f) << c.code;
        // The other corners stay dark under the same code.
        cv::Mat other(2, 2, CV_8UC4, cv::Scalar(0, 0, 0, 255));
        // Marks the diagonally opposite corner, for example (1, 0) when the case names (0, 1); no
        // red may reach the box value, which leaves 0.5.
        other.at<cv::Vec4b>(1 - c.markRow, 1 - c.markColumn) = cv::Vec4b(255, 0, 0, 255);
        EXPECT_NEAR(regressor.GetHandBox(other, c.code).box.x, 0.5f, 1e-6f) << c.code;
    }
}

// Red stripes on the crop's columns 3 and 4 of every 8: resized bilinearly to the 8-pixel input
// the crop is red (score about 1); shrunk by area, when asked, a quarter red (score about 0.02).
TEST(HandRegressor, TheCropIsResizedBilinearlyUnlessShrinkingByAreaIsAsked) {
    cv::Mat striped(64, 64, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    // The scale is 64 / 8 = 8, so output pixel 0 samples at 0.5 x 8 - 0.5 = 3.5, halfway between
    // columns 3 and 4, both red. Averaging by area takes in all 8 columns, of which 2 are red.
    for (int x = 3; x < 64; x += 8)
        striped(cv::Rect(x, 0, 2, 64)).setTo(cv::Scalar(255, 0, 0, 255));
    const std::vector<std::string> names = {"loc", "dir", "pose", "cls"};
    for (const bool byArea : {false, true}) {
        HandRegressor regressor;
        regressor.RegisterModel(load(Testing::handTrackingTestModel(), names), names, 8, true);
        regressor.SetClassificationOutputCount(1);
        regressor.SetShrinkByArea(byArea);
        const float score = regressor.GetHandBox(striped, HandRegressor::NONE).score;
        if (byArea)
            EXPECT_LT(score, 0.05f);
        else
            EXPECT_GT(score, 0.99f);
    }
}

TEST(HandRegressor, RefusesTooFewNamesAndUseBeforeRegistration) {
    HandRegressor regressor;
    EXPECT_THROW(regressor.GetHandBox(crop(), HandRegressor::NONE), std::logic_error);
    // Box, direction and pose names are the minimum; the classification flag in the next call
    // raises it to four.
    EXPECT_THROW(regressor.RegisterModel(nullptr, {"loc", "dir"}, 8, false), std::invalid_argument);
    EXPECT_THROW(regressor.RegisterModel(nullptr, {"loc", "dir", "pose"}, 8, true), std::invalid_argument);
}

// A landmark network of constant points: the wrist (2, 6), the middle
// finger's base (2, 2), one point at (6, 1), the rest at (4, 4), in pixels of
// the 8 x 8 input; its score the crop's scaled colour sum / 100.
TEST(HandRegressor, ReadsTheHandFromLandmarks) {
    // 21 points of x, y and z make 63 values, hence 63 x 3 weights below.
    std::vector<float> points;
    for (int i = 0; i < 21; ++i) {
        const cv::Point2f p = i == 0   ? cv::Point2f(2, 6)
                              : i == 9 ? cv::Point2f(2, 2)
                              : i == 1 ? cv::Point2f(6, 1)
                                       : cv::Point2f(4, 4);
        points.insert(points.end(), {p.x, p.y, 0.0f});
    }
    const std::vector<RegressorOutput> outputs = {{"points", zeros(63 * 3), points},
                                                  {"score", {0.01f, 0.01f, 0.01f}, {0.0f}}};
    const std::vector<std::string> names = {"points", "score"};
    HandRegressor regressor;
    HandLandmarkCoding coding;
    coding.boxScale = 1.5f;
    ASSERT_TRUE(
        regressor.RegisterLandmarkModel(load(Testing::regressorTestModel(8, true, outputs), names), names, 8, coding));
    // Scales the colours before the network sees them. It shows in the score alone, as the points
    // have zero weights.
    regressor.SetInputScale(0.5f);
    const HandBox hand = regressor.GetHandBox(crop(), HandRegressor::NONE);
    // Points span x 2..6, y 1..6: centre (0.5, 0.4375), grown 1.5 times.
    EXPECT_NEAR(hand.box.x + hand.box.width / 2, 0.5f, 1e-5f);
    // (1 + 6) / 2 / 8 = 0.4375. The sizes are 4 / 8 x 1.5 = 0.75 and 5 / 8 x 1.5 = 0.9375; growing
    // the box keeps its centre.
    EXPECT_NEAR(hand.box.y + hand.box.height / 2, 0.4375f, 1e-5f);
    EXPECT_NEAR(hand.box.width, 0.75f, 1e-5f);
    EXPECT_NEAR(hand.box.height, 0.9375f, 1e-5f);
    ASSERT_EQ(hand.directions.size(), 2u);
    // From the wrist (2, 6) to the middle finger's base (2, 2) is (0, -4), normalised to (0, -1):
    // y grows downwards, so a hand pointing up is negative.
    EXPECT_NEAR(hand.directions[0].y, -1.0f, 1e-6f);
    EXPECT_NEAR(hand.score, 0.3f, 1e-3f);  // (10 + 20 + 30) x 0.5 / 100

    HandRegressor refused;
    EXPECT_THROW(refused.RegisterLandmarkModel(nullptr, {"points"}, 8, coding), std::invalid_argument);
    // Valid indices are 0 to 20, so 21 is the first one past the end; this time both names are
    // given.
    coding.middlePoint = 21;
    EXPECT_THROW(refused.RegisterLandmarkModel(nullptr, names, 8, coding), std::invalid_argument);
}

}  // namespace
}  // namespace OE::ObjectDetector
