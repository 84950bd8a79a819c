/*
 * Checks two ways of using feature orientation to judge matches: voting on orientation differences
 * within a group, and comparing orientations relative to gravity. Angles travel as bytes that wrap
 * around a full turn, so many cases sit at the seam between 255 and 0. The voting tests feed one
 * match list per query feature and check which matches survive and in what order. The gravity
 * tests go from a rotation matrix to an angle, then to the quantised check and the keyframe that
 * stores the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <vector>

#include "src/OE/Localizer/GravityOrientation.h"
#include "src/OE/Localizer/OrientationVoting.h"

namespace {

using namespace OE::Localizer;

// The delta is narrowed to a signed byte, so 128 is stored as -128, half a turn, and 64 is a
// quarter turn.
Match match(int group, int delta, int pointId = 0) {
    Match m;
    m.groupId = group;
    m.orientationDelta = static_cast<std::int8_t>(delta);
    m.modelPointId = pointId;
    return m;
}

TEST(VisionOrientationVoting, KernelOfThirtyTwoBins) {
    // Bins are 360 / 32 = 11.25 degrees wide, so the neighbour's weight is exp(-0.5 * (11.25 /
    // 15)^2) = 0.755 and the next one's is 0.325. The peak is 1; the weights are not scaled to sum
    // to one.
    const std::vector<float> kernel = votingKernel(32, 15.0f);
    const float expected[] = {0.325f, 0.755f, 1.0f, 0.755f, 0.325f};
    ASSERT_EQ(kernel.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(kernel[i], expected[i], 5e-4f) << i;
    EXPECT_EQ(votingKernel(32, 1.0f).size(), 1u);
    EXPECT_EQ(votingKernel(4, 180.0f).size(), 3u);  // capped at numBins + numBins % 2 - 2 taps
}

TEST(VisionOrientationVoting, SelectionRules) {
    const VotingFilterParams params;
    EXPECT_TRUE(filterMatchingWithOrientationVoting({}, params).empty());

    // A single match survives with its list index.
    const auto single = filterMatchingWithOrientationVoting({{}, {}, {match(0, 10, 42)}}, params);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].queryIndex, 2);
    EXPECT_EQ(single[0].modelPointId, 42);

    // Byte 255 (delta -1) lies in the last bin, the neighbour of bin 0 across
    // the wrap: bin 31 votes 1 + (int)(2 * 0.755) = 2, bin 0 votes 2 as
    // well, and the larger key (bin 31) goes first.
    const auto wrapped = filterMatchingWithOrientationVoting({{match(0, -1)}, {match(0, 0)}, {match(0, 3)}}, params);
    // All three survive: query 0 from bin 31, then queries 1 and 2, which share bin 0 because it
    // covers bytes 0 to 7.
    ASSERT_EQ(wrapped.size(), 3u);
    EXPECT_EQ(wrapped[0].queryIndex, 0);
    EXPECT_EQ(wrapped[1].queryIndex, 1);

    // Equal histograms: the larger group id comes first; maxGroups caps groups.
    std::vector<std::vector<Match>> lists;
    for (int group = 0; group < 4; ++group)
        for (int i = 0; i < 3; ++i)
            lists.push_back({match(group, 64)});
    auto limited = params;
    limited.maxGroups = 2;
    const auto two = filterMatchingWithOrientationVoting(lists, limited);
    // Two groups of three matches remain, taken in the order 3, 2.
    ASSERT_EQ(two.size(), 6u);
    EXPECT_EQ(two.front().groupId, 3);
    EXPECT_EQ(two.back().groupId, 2);

    // A weak bin far from the peak falls under the vote ratio.
    std::vector<std::vector<Match>> peaked(10, {match(0, 0)});
    // Byte 128 falls in bin 16, beyond the two-bin reach of the kernel around bin 0, so its single
    // vote stands alone against ten.
    peaked.push_back({match(0, 128)});
    EXPECT_EQ(filterMatchingWithOrientationVoting(peaked, params).size(), 10u);
}

TEST(VisionOrientationVoting, RefusesBinsAndGroupsOutsideTheKeyArithmetic) {
    VotingFilterParams params;
    params.numBins = 0;
    EXPECT_TRUE(filterMatchingWithOrientationVoting({{match(0, 1)}}, params).empty());
    // Uses default parameters, so the negative group id is the sole reason for the empty result.
    EXPECT_TRUE(filterMatchingWithOrientationVoting({{match(-1, 1)}}, VotingFilterParams{}).empty());
}

TEST(VisionGravity, OrientationFromAttitude) {
    const auto [identityOrientation, identityValid] = ComputeGravityOrientation(cv::Mat::eye(3, 3, CV_64F), 10.0f);
    EXPECT_FALSE(identityValid);
    // With the identity, gravity runs along the optical axis and has no direction in the image.
    // The angle is still written, as the arctangent of (0, 0), so callers must look at the
    // validity flag.
    EXPECT_EQ(identityOrientation, cv::fastAtan2(0.0f, 0.0f));
    // The optical axis tipped 90 degrees: gravity lies in the image plane.
    const cv::Mat tipped = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 0, 1, 0, -1, 0);
    // The third column of this matrix is (0, 1, 0); its in-plane part (0, 1) points at 90 degrees.
    const auto [orientation, valid] = ComputeGravityOrientation(tipped, 10.0f);
    EXPECT_TRUE(valid);
    EXPECT_NEAR(orientation, 90.0f, 0.1f);
}

TEST(VisionGravity, CheckTable) {
    auto q = [](int steps) { return QuantizedAngle::FromSteps(static_cast<unsigned char>(steps)); };
    struct Case {
        int a, b, c, d, tolerance;
        bool accepted;
    };
    // The rows agree with a wrapped distance between a - b and c - d, limit included. For 200, 10,
    // 0, 100 the differences are 190 and -100, which wraps to 156: 34 apart, within 35. With 120
    // in place of 100 they are 190 and 136, 54 apart, so the match is refused.
    const Case cases[] = {
        {10, 250, 0, 0, 35, true}, {10, 250, 0, 0, 15, false},  {0, 128, 0, 0, 127, false},   {0, 128, 0, 0, 128, true},
        {5, 0, 10, 5, 0, true},    {200, 10, 0, 100, 35, true}, {200, 10, 0, 120, 35, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckGravityOrientation(q(c.a), q(c.b), q(c.c), q(c.d), q(c.tolerance)), c.accepted)
            << c.a << " " << c.b << " " << c.c << " " << c.d << " " << c.tolerance;
    EXPECT_EQ(QuantizedAngle(359.0f).value, 255);
    // A quarter turn gives step 63, not 64, so code comparing against exact quarter steps must
    // allow for one step.
    EXPECT_EQ(QuantizedAngle(90.0f).value, 63);
}

TEST(VisionGravity, KeyframeAttitude) {
    const cv::Mat tipped4 = (cv::Mat_<double>(4, 4) << 1, 0, 0, 9, 0, 0, 1, 9, 0, -1, 0, 9, 0, 0, 0, 1);
    const LocalizerKeyframe keyframe(7, cv::Mat(), true, tipped4);
    // The 4 x 4 input is cut down to its rotation block; the 9s are translation and must not reach
    // the attitude.
    EXPECT_EQ(keyframe.attitude.size(), cv::Size(3, 3));
    EXPECT_TRUE(keyframe.gravityValid);
    EXPECT_NEAR(keyframe.gravityOrientation, 90, 1);
    EXPECT_TRUE(keyframe.extrinsicParams.empty());
    EXPECT_FALSE(keyframe.modelFlag);

    LocalizerKeyframe unchanged(1, true, 45.7f);
    // The fraction is dropped rather than rounded, since 45.7 would otherwise give 46.
    EXPECT_EQ(unchanged.gravityOrientation, 45);
    // An attitude is taken when the flag is true and the matrix is not empty; each of these two
    // calls fails one condition, so the earlier angle must remain.
    unchanged.SetAttitude(false, tipped4);
    unchanged.SetAttitude(true, cv::Mat());
    EXPECT_TRUE(unchanged.attitude.empty());
    EXPECT_EQ(unchanged.gravityOrientation, 45);
    unchanged.SetExtrinsicParams(cv::Mat::eye(3, 4, CV_64F));
    EXPECT_EQ(unchanged.extrinsicParams.cols, 4);
}

}  // namespace
