#include "Src/Tracking/Quorcode/QuorcodeGeometry.h"
#include "Src/Tracking/Quorcode/QuorcodeScanSchedule.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace BV {
namespace {

TEST(QuorcodeScanSchedule, SlowsDownAfterEveryFourMissesAndComesBackWithFinds) {
    const std::vector<ScanScheduleStep>& steps = QuorcodeScanSchedule::defaultSteps();
    ASSERT_EQ(steps.size(), 5U);
    const std::int64_t intervals[] = {0, 100, 200, 500, 1000};
    const Threading::ThreadPriority priorities[] = {
        Threading::ThreadPriority::Default, Threading::ThreadPriority::Default, Threading::ThreadPriority::Default,
        Threading::ThreadPriority::Utility, Threading::ThreadPriority::Utility};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].count, 4);
        EXPECT_EQ(steps[i].intervalMs, intervals[i]);
        EXPECT_EQ(steps[i].priority, priorities[i]);
    }

    QuorcodeScanSchedule schedule;
    const auto at = [&] { return std::make_pair(schedule.index(), schedule.counter()); };
    for (int miss = 1; miss <= 16; ++miss) {
        schedule.forward();
        EXPECT_EQ(schedule.index(), miss / 4) << miss;
    }
    for (int miss = 0; miss < 10; ++miss)
        schedule.forward();
    EXPECT_EQ(at(), std::make_pair(4, 3)) << "the last step is kept";
    EXPECT_EQ(schedule.step().intervalMs, 1000);

    schedule.back(4);  // an accepted scan: one step back
    EXPECT_EQ(at(), std::make_pair(3, 3));
    schedule.back(1);  // a tracked frame
    EXPECT_EQ(at(), std::make_pair(3, 2));
    schedule.back(100);
    EXPECT_EQ(at(), std::make_pair(0, 0));
    schedule.back(1);
    EXPECT_EQ(at(), std::make_pair(0, 0));

    QuorcodeScanSchedule none(std::vector<ScanScheduleStep>{});
    none.forward();
    none.back(3);
    EXPECT_TRUE(none.empty());
}

TEST(QuorcodeGeometry, CornersAreNormalisedToTheDisplayedPictureClockwiseFromTheLeftmost) {
    // A 200 x 100 frame; corners in the detector's order (top-left, top-right, bottom-left,
    // bottom-right of a code standing upright in the frame).
    const std::vector<cv::Point2f> pixels{{20, 10}, {60, 10}, {20, 50}, {60, 50}};
    struct Case {
        std::uint32_t transform;
        std::vector<cv::Point2f> expected;
    };
    const Case cases[] = {
        // (x / W, y / H), then clockwise (y down) from the leftmost.
        {0, {{0.1f, 0.1f}, {0.3f, 0.1f}, {0.3f, 0.5f}, {0.1f, 0.5f}}},
        // A quarter turn: (1 - y / H, x / W).
        {1, {{0.5f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.3f}, {0.5f, 0.3f}}},
        // Half a turn: (1 - x / W, 1 - y / H).
        {2, {{0.7f, 0.5f}, {0.9f, 0.5f}, {0.9f, 0.9f}, {0.7f, 0.5f + 0.4f}}},
        // A horizontal flip: (1 - x / W, y / H).
        {8, {{0.7f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.5f}, {0.7f, 0.5f}}},
        // A vertical flip: (x / W, 1 - y / H).
        {4, {{0.1f, 0.5f}, {0.3f, 0.5f}, {0.3f, 0.9f}, {0.1f, 0.9f}}},
    };
    for (const Case& c : cases) {
        const std::vector<cv::Point2f> out =
            QuorcodeGeometry::displayedCorners(pixels, 200, 100, RectTransform(c.transform));
        ASSERT_EQ(out.size(), 4U);
        // The leftmost first, then the others clockwise: compare as a set from the first.
        EXPECT_NEAR(out[0].x, c.expected[0].x, 1e-6f) << c.transform;
        for (const cv::Point2f& p : c.expected) {
            bool seen = false;
            for (const cv::Point2f& q : out)
                seen = seen || cv::norm(p - q) < 1e-5;
            EXPECT_TRUE(seen) << c.transform << " lacks " << p;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const cv::Point2f a = out[k], b = out[(k + 1) % 4], d = out[(k + 2) % 4];
            EXPECT_GE((b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x), 0.0f) << c.transform << " turn " << k;
        }
    }
}

// The unit code square's corners, in the detector's order, seen at a pose.
std::vector<cv::Point2f> project(const cv::Matx33d& r, const cv::Vec3d& t, double f, int width, int height) {
    std::vector<cv::Point2f> out;
    for (const cv::Vec3d& corner :
         {cv::Vec3d(-0.5, 0.5, 0), cv::Vec3d(0.5, 0.5, 0), cv::Vec3d(-0.5, -0.5, 0), cv::Vec3d(0.5, -0.5, 0)}) {
        const cv::Vec3d c = r * corner + t;
        out.emplace_back(static_cast<float>(f * c[0] / c[2] + width * 0.5),
                         static_cast<float>(f * c[1] / c[2] + height * 0.5));
    }
    return out;
}

TEST(QuorcodeGeometry, ThePoseOfTheFourCornersIsTheCodesPose) {
    const int width = 1280, height = 720;
    const double f = width * 0.5 / std::tan(30.0 * CV_PI / 180.0);

    // A centred square of a 1280 x 720 frame at 60 degrees: on the optical axis.
    const std::vector<cv::Point2f> centred{{440, 160}, {840, 160}, {440, 560}, {840, 560}};
    const cv::Matx44d straight = QuorcodeGeometry::codePose(centred, width, height, 60.0).value();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(straight(i, j), i == j ? (i == 0 ? 1.0 : -1.0) : 0.0, 1e-6) << i << " " << j;
    EXPECT_NEAR(straight(0, 3), 0.0, 1e-9);
    EXPECT_NEAR(straight(1, 3), 0.0, 1e-9);
    EXPECT_NEAR(straight(2, 3), f / 400.0, 1e-6);

    struct Case {
        double distance, tiltDegrees, rollDegrees;
    };
    for (const Case c : {Case{2.0, 0, 0}, Case{3.0, 30, 0}, Case{4.0, 45, 20}, Case{1.5, 60, -35}}) {
        cv::Matx33d r;
        cv::Rodrigues(cv::Vec3d(CV_PI + c.tiltDegrees * CV_PI / 180.0, 0, 0), r);
        cv::Matx33d roll;
        cv::Rodrigues(cv::Vec3d(0, 0, c.rollDegrees * CV_PI / 180.0), roll);
        r = r * roll;
        const cv::Vec3d t(0.2, -0.1, c.distance);
        const cv::Matx44d pose =
            QuorcodeGeometry::codePose(project(r, t, f, width, height), width, height, 60.0).value();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(pose(i, 3), t[i], 1e-3 * c.distance) << c.tiltDegrees;  // float corners, iterated solver
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(pose(i, j), r(i, j), 1e-3) << c.tiltDegrees;
        }
    }
    EXPECT_THROW(QuorcodeGeometry::codePose({{0, 0}}, width, height, 60.0), std::invalid_argument);
    // Four corners on one point, or not-a-numbers, give no pose.
    EXPECT_FALSE(QuorcodeGeometry::codePose({{640, 360}, {640, 360}, {640, 360}, {640, 360}}, width, height, 60.0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(QuorcodeGeometry::codePose({{nan, 160}, {840, 160}, {440, 560}, {840, 560}}, width, height, 60.0));
}

TEST(QuorcodeGeometry, CornersOfAnotherFrameSizeAreRescaled) {
    const std::vector<cv::Point2f> corners{{100, 50}, {300, 150}};
    const auto out = QuorcodeGeometry::rescaledCorners(corners, {640, 360}, {1280, 720});
    EXPECT_EQ(out[0], cv::Point2f(200, 100));
    EXPECT_EQ(out[1], cv::Point2f(600, 300));
    EXPECT_EQ(QuorcodeGeometry::rescaledCorners(corners, {0, 0}, {1280, 720}), corners);
}

}  // namespace
}  // namespace BV
