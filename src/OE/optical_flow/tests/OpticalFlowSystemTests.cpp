/*
 * Checks the flow system on synthetic frames whose true motion is known. A seeded noise image is
 * shifted by a chosen amount, both images go through Initialize and then Update, and the published
 * flow has to match the shift within a tolerance. The query methods are tested apart from the
 * estimator, on hand-made maps in which a value tells the position it was read from. Further tests
 * cover states without flow, clipped and empty regions, storage shared between copies, and a
 * change of frame size in mid-sequence.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "src/OE/optical_flow/OpticalFlowSystem.h"

namespace {

using OE::OpticalFlow::InvalidFlow;
using OE::OpticalFlow::System;

// The order of the braces matters: the four dense flow settings come first, then the flag that
// selects the direction.
System::Parameters clientParameters(bool backward) { return {{0, 7, 12, 0}, backward}; }

// The fixed seed makes a frame repeatable, so the tolerances below meet the same image in each
// run.
cv::Mat noiseFrame(int width, int height, unsigned seed) {
    cv::Mat noise(height, width, CV_32F);
    cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0.0, 255.0);
    // Raw noise has no gradient that lasts over neighbouring pixels; the blur gives it smooth
    // blobs that a flow method can follow to fractions of a pixel.
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
    // Blurring pulls the values towards their mean, so they are stretched back to 0..255 before
    // the conversion to 8 bits.
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    cv::Mat grey;
    noise.convertTo(grey, CV_8U);
    return grey;
}

// warpAffine inverts this matrix itself, so the matrix states the forward motion: the content at
// (x, y) appears at (x + dx, y + dy), and the flow from `in` to the result is (dx, dy). Reflection
// fills the uncovered edge with texture instead of black.
cv::Mat shiftedBy(const cv::Mat& in, double dx, double dy) {
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat out;
    cv::warpAffine(in, out, m, in.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

// Maps whose x flow is the column and y flow the row.
System::Flow indexFlow(int width, int height) {
    // The region is set by hand to the full maps, since no Initialize does it here. A lookup at
    // row 3, column 7 then gives (7, 3), which exposes a swap of row and column.
    System::Flow flow;
    flow.flowX.create(height, width, CV_32F);
    flow.flowY.create(height, width, CV_32F);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            flow.flowX.at<float>(r, c) = static_cast<float>(c);
            flow.flowY.at<float>(r, c) = static_cast<float>(r);
        }
    flow.region = OE::Rect{0, 0, width, height};
    return flow;
}

// GetFlow has to return a usable object from construction on, so the queries run on empty maps
// first. Initialize alone sets the frame size and the region but leaves the maps empty, because a
// flow needs two frames.
TEST(OpticalFlowSystem, BeforeAndRightAfterInitialize) {
    System system(clientParameters(false));
    EXPECT_EQ(system.GetFrameWidth(), 0);
    EXPECT_EQ(system.GetFlow()->GetFlowAt(0, 0, false), InvalidFlow());
    EXPECT_EQ(system.GetFlow()->GetGlobalFlow(10, 10), Eigen::Vector2f::Zero());
    const cv::Mat frame = noiseFrame(160, 90, 1);
    system.Update(frame.data, 160, 90, 0);  // ignored before a sequence starts
    EXPECT_TRUE(system.GetFlow()->flowX.empty());
    system.Initialize(frame.data, 160, 90, 0, OE::Rect{});
    EXPECT_EQ(system.GetFrameWidth(), 160);
    EXPECT_EQ(system.GetFrameHeight(), 90);
    const OE::Rect whole{0, 0, 160, 90};
    EXPECT_EQ(std::tie(system.GetFlow()->region.x, system.GetFlow()->region.width), std::tie(whole.x, whole.width));
    EXPECT_TRUE(system.GetFlow()->flowX.empty());
    EXPECT_EQ(system.GetFlow()->GetGlobalFlow(10, 10), Eigen::Vector2f::Zero());
}

// OE::Rect{} stands for the whole frame, but a rectangle with just one zero side is not widened:
// it reaches the dense flow as it is, and the error comes from Update, not from Initialize.
TEST(OpticalFlowSystem, RegionWithoutAreaIsKeptAndTheDenseFlowRefusesIt) {
    const cv::Mat frame = noiseFrame(160, 90, 5);
    for (const OE::Rect& region : {OE::Rect{0, 0, 0, 5}, OE::Rect{0, 0, 5, 0}}) {
        System system(clientParameters(false));
        system.Initialize(frame.data, 160, 90, 0, OE::Rect{});
        // The shifted image is a temporary that dies at the end of this statement, so its pointer
        // is valid during the call and no longer.
        system.Update(shiftedBy(frame, 1.0, 0.0).data, 160, 90, 0);
        // A plain copy would share the storage that later calls write to, and the comparison at
        // the end would hold trivially.
        const cv::Mat before = system.GetFlow()->flowX.clone();
        system.Initialize(frame.data, 160, 90, 0, region);
        EXPECT_EQ(system.GetFlow()->region.width, region.width);
        EXPECT_EQ(system.GetFlow()->region.height, region.height);
        try {
            system.Update(frame.data, 160, 90, 0);
            ADD_FAILURE() << "no error for region " << region.width << " x " << region.height;
        } catch (const cv::Exception& e) {
            // The code and the text are those of the dense flow's own assertion, so rewording that
            // condition makes this test fail.
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            EXPECT_EQ(e.err, "!I0Pyramid[0].empty() && I0Pyramid[0].depth() == CV_8U && I0Pyramid[0].channels() == 1");
        }
        // The last flow stays published.
        ASSERT_EQ(system.GetFlow()->flowX.size(), before.size());
        // The sizes are asserted first because cv::norm throws on maps of different size.
        EXPECT_EQ(cv::norm(system.GetFlow()->flowX, before, cv::NORM_INF), 0.0);
    }
}

TEST(OpticalFlowSystem, DirectionOfTheFlowAndRegions) {
    const cv::Mat first = noiseFrame(160, 90, 2);
    struct Case {
        double shift;
        bool backward;
        double expectedX;
    };
    // The content moves 2 pixels to the right. From the old frame to the new one that reads +2;
    // the backward flow looks from the new frame to the old one and reads -2.
    for (const Case& c : {Case{0.0, false, 0.0}, Case{2.0, false, 2.0}, Case{2.0, true, -2.0}}) {
        System system(clientParameters(c.backward));
        const cv::Mat second = shiftedBy(first, c.shift, 0.0);
        system.Initialize(first.data, 160, 90, 0, OE::Rect{});
        system.Update(second.data, 160, 90, 0);
        // 160 / 16 and 90 / 9 give ten samples along both axes. The median keeps poor estimates
        // near the reflected edge from moving the result.
        const Eigen::Vector2f global = system.GetFlow()->GetGlobalFlow(16, 9);
        EXPECT_NEAR(global.x(), c.expectedX, 0.1) << c.shift << " " << c.backward;
        EXPECT_NEAR(global.y(), 0.0, 0.1);
    }
    // A region with origin (10, 20), and one that leaves the frame is clipped.
    System system(clientParameters(false));
    system.Initialize(first.data, 160, 90, 0, OE::Rect{10, 20, 100, 60});
    system.Update(shiftedBy(first, 1.0, 1.0).data, 160, 90, 0);
    const System::Flow& flow = *system.GetFlow();
    ASSERT_EQ(flow.flowX.size(), cv::Size(100, 60));
    // The row comes first: frame row 20 and column 10 are the region's origin, so this is element
    // (0, 0) of the maps. Row 19 lies just above the region and has no flow.
    EXPECT_EQ(flow.GetFlowAt(20, 10, false), flow.GetFlowAt(0, 0, true));
    EXPECT_EQ(flow.GetFlowAt(19, 10, false), InvalidFlow());
    // From (120, 50) a 160 x 90 frame leaves 160 - 120 = 40 columns and 90 - 50 = 40 rows.
    system.Initialize(first.data, 160, 90, 0, OE::Rect{120, 50, 100, 100});
    EXPECT_EQ(system.GetFlow()->region.width, 40);
    EXPECT_EQ(system.GetFlow()->region.height, 40);
    system.Update(first.data, 160, 90, 0);
    EXPECT_EQ(system.GetFlow()->flowX.size(), cv::Size(40, 40));
}

// Copying a Flow copies cv::Mat headers and not pixels, so a caller who needs an old flow after
// the next Update has to clone the maps.
TEST(OpticalFlowSystem, SharedMapsAndGeometryChanges) {
    const cv::Mat a = noiseFrame(160, 90, 3), b = shiftedBy(a, 1.5, 0.0), c = shiftedBy(a, -1.5, 0.0);
    System system(clientParameters(false));
    system.Initialize(a.data, 160, 90, 0, OE::Rect{});
    system.Update(b.data, 160, 90, 0);
    const System::Flow copy = *system.GetFlow();
    // Read out as a number now, since the second Update changes the element under the copy.
    const float before = copy.flowX.at<float>(45, 80);
    system.Update(c.data, 160, 90, 0);
    EXPECT_NEAR(before, 1.5f, 0.2f);
    // The second flow runs from b, at +1.5, to c, at -1.5, so it is -1.5 - 1.5 = -3.
    EXPECT_NEAR(copy.flowX.at<float>(45, 80), -3.0f, 0.3f) << "the copy shares the new values";
    // A frame of another size starts a new sequence instead of reading past the old geometry.
    const cv::Mat large = noiseFrame(200, 120, 4);
    // This frame only becomes the first of the new sequence; the maps take the new size with the
    // Update after it.
    system.Update(large.data, 200, 120, 0);
    EXPECT_EQ(system.GetFrameWidth(), 200);
    system.Update(shiftedBy(large, 1.0, 0.0).data, 200, 120, 0);
    ASSERT_EQ(system.GetFlow()->flowX.size(), cv::Size(200, 120));
    EXPECT_NEAR(system.GetFlow()->GetGlobalFlow(20, 12).x(), 1.0f, 0.15f);
}

// There are 144 samples and the element at sorted index 72 is taken. Each x value occurs 9 times,
// so 72 / 9 = 8 steps lead to 5 + 80 = 85; each y value occurs 16 times, so 72 / 16 gives 4 steps
// and 5 + 40 = 45.
TEST(OpticalFlowSystem, GlobalFlowSamplesAndLimits) {
    System::Flow flow = indexFlow(160, 90);
    // x = 5, 15, ..., 155 and y = 5, ..., 85: 16 x 9 samples, upper medians.
    EXPECT_EQ(flow.GetGlobalFlow(10, 10), Eigen::Vector2f(85.0f, 45.0f));
    // A step of 200 does not fit once into the 160 columns, so there is no sample and both
    // components are 0, including y, whose step would fit.
    EXPECT_EQ(flow.GetGlobalFlow(200, 10), Eigen::Vector2f::Zero());
    EXPECT_EQ(flow.GetGlobalFlow(0, 10), Eigen::Vector2f::Zero());
    EXPECT_EQ(flow.GetGlobalFlow(10, -3), Eigen::Vector2f::Zero());
    // The limit for x is the region's width of 160: 200 and -161 exceed it in magnitude and count
    // as 0, while 150 stays.
    for (float value : {200.0f, 150.0f, -161.0f}) {
        flow.flowX.setTo(value);
        EXPECT_EQ(flow.GetGlobalFlow(10, 10).x(), std::abs(value) > 160.0f ? 0.0f : value) << value;
    }
    System::Flow four = indexFlow(20, 20);
    // With step 10 on a 20 x 20 map the samples sit at 5 and 15. For the sorted values 1, 2, 3, 4
    // the upper median is index 4 / 2 = 2, the value 3, and not the mean 2.5.
    four.flowX.at<float>(5, 5) = 1;
    four.flowX.at<float>(5, 15) = 2;
    four.flowX.at<float>(15, 5) = 3;
    four.flowX.at<float>(15, 15) = 4;
    EXPECT_EQ(four.GetGlobalFlow(10, 10).x(), 3.0f);
}

TEST(OpticalFlowSystem, NormalisedAndInterpolatedQueries) {
    const System::Flow flow = indexFlow(160, 90);
    EXPECT_EQ(flow.GetFlowAt(0.5f, 0.5f), Eigen::Vector2f(80.0f, 45.0f));
    // The row is 90 * (0.25 / 90 + 0.5) = 45.25 and the column 160 * (0.5 / 160 + 0.5) = 80.5. The
    // fractions are rounded in float, hence the tolerance.
    const Eigen::Vector2f between = flow.GetFlowAt(0.25f / 90.0f + 0.5f, 0.5f / 160.0f + 0.5f);
    EXPECT_NEAR(between.x(), 80.5f, 1e-4f);
    EXPECT_NEAR(between.y(), 45.25f, 1e-4f);
    // Script input reaches 1.0: the last row and column, never one past them.
    EXPECT_EQ(flow.GetFlowAt(1.0f, 1.0f), Eigen::Vector2f(159.0f, 89.0f));
    // Row and column are limited independently: row 0 stays, while column 1.0 * 160 = 160 is held
    // at 159.
    EXPECT_EQ(flow.GetFlowAt(0.0f, 1.0f), Eigen::Vector2f(159.0f, 0.0f));
    EXPECT_EQ(System::Flow{}.GetFlowAt(0.5f, 0.5f), InvalidFlow());
    EXPECT_EQ(OE::OpticalFlow::GetInterpolatedFlow({3.5f, 2.0f}, flow.flowX, flow.flowY), Eigen::Vector2f(3.5f, 2.0f));
    // The point is x first, unlike GetFlowAt. The x of -4 is held at column 0 and the y of 500 at
    // row 89.
    EXPECT_EQ(OE::OpticalFlow::GetInterpolatedFlow({-4.0f, 500.0f}, flow.flowX, flow.flowY),
              Eigen::Vector2f(0.0f, 89.0f));
}

}  // namespace
