/*
 * Checks how the match store filters and flags its matches: the epipolar test, the row test on
 * turned cameras, and the marking of far matches by disparity and horizon. The store keeps left
 * points, right points and flags in parallel lists, so every removal must shorten all three
 * together and keep their order. Most tests build matches whose fate is known from the geometry,
 * run one store method and compare the survivors. The fixture also captures log lines through a
 * global callback, since some outcomes, such as a skipped test, are reported there.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentMatchStore.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {
namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void keepLine(const char* line) {
    // Shared with the counting helper, so a line arriving from another thread cannot disturb a
    // count in progress.
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}

class MatchStoreTest : public testing::Test {
protected:
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
    }
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }
    static int linesWith(const std::string& text) {
        std::lock_guard<std::mutex> guard(g_linesMutex);
        int n = 0;
        for (const std::string& line : g_lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    // Index i must mean the same match in all three lists, so a removal that missed one of them
    // would pair points with the wrong flags.
    static void expectEqualLengths(const ORVAlignmentMatchStore& store) {
        EXPECT_EQ(store.collectedRight.size(), store.size());
        EXPECT_EQ(store.collectedFarFlags.size(), store.size());
    }
};

ORVTransformedCameraModel camera(float cx, float cy, float f) {
    ORVTransformedCameraModel c;
    c.Initialize(cx, cy, f, 640, 480, false);
    return c;
}

// The pixel whose turned ray meets the common-frame point (X, Y, 1).
cv::Point2f pixelOf(const ORVTransformedCameraModel& c, float X, float Y) {
    // The rotation takes common-frame rays into the camera, and dividing by the third component
    // projects them. Unturned, with f = 500 and cx = 320, X = 0.1 lands at column 370.
    const cv::Vec3f v = c.worldToCameraRotation * cv::Vec3f(X, Y, 1.0f);
    return {c.cx + c.focalLength * v[0] / v[2], c.cy + c.focalLength * v[1] / v[2]};
}

TEST_F(MatchStoreTest, FundamentalTestDropsOffEpipolarMatchesInOrder) {
    ORVBufferPool pool;
    ORVAlignmentMatchStore store;
    for (int i = 0; i < 9; ++i)
        store.append({10.0f * i, 5.0f}, {10.0f * i + 100.0f, 200.0f}, 0);
    // Nine matches are too few, so nothing is removed and the identity comes back. The identity
    // also stands for a failed estimate further down, so a caller cannot tell the two apart from
    // the matrix alone.
    EXPECT_EQ(store.RemoveOutliersUsingFundamental(3.0f, pool, {}), cv::Matx33f::eye());
    EXPECT_EQ(store.size(), 9u);
    EXPECT_EQ(linesWith("Skipping outlier removal using fundamental matrix since there are not enough matches"), 1);

    // Points at random depths seen by two translated, slightly turned cameras;
    // every tenth match's right point is moved far off its epipolar line.
    ORVAlignmentMatchStore scene;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> across(-2.0f, 2.0f), depth(4.0f, 40.0f);
    const cv::Matx33f turn =
        cv::Matx33f(1, 0, 0, 0, std::cos(0.02f), -std::sin(0.02f), 0, std::sin(0.02f), std::cos(0.02f));
    std::vector<bool> outlier;
    for (int i = 0; i < 250; ++i) {  // the flag carries the index
        const float z = depth(random);
        // Scaling by the depth keeps every left point in the picture: columns stay within 320 ±
        // 300 and rows within 240 ± 200 at any depth.
        const cv::Vec3f p(across(random) * z * 0.3f, across(random) * z * 0.2f, z);
        // The sideways step of 0.3 gives each depth its own parallax, which a fundamental matrix
        // needs. The turn of 0.02 moves rows by about 500 x 0.02 = 10 px, so true matches do not
        // share a row and only the epipolar distance can separate them from outliers.
        const cv::Vec3f q = turn * (p - cv::Vec3f(0.3f, 0.0f, 0.0f));
        cv::Point2f l(320.0f + 500.0f * p[0] / p[2], 240.0f + 500.0f * p[1] / p[2]);
        cv::Point2f r(320.0f + 500.0f * q[0] / q[2], 240.0f + 500.0f * q[1] / q[2]);
        outlier.push_back(i % 10 == 0);
        if (outlier.back())
            r.y += 60.0f;
        // There are only 250 matches, so the index fits in a byte and stays unique. After
        // filtering, the flag tells which original match survived.
        scene.append(l, r, static_cast<std::uint8_t>(i % 256));
    }
    scene.RemoveOutliersUsingFundamental(3.0f, pool, {});
    expectEqualLengths(scene);
    // 25 of the 250 matches are outliers, so at most 225 may remain. The lower bound lets the
    // estimate lose up to 20 good ones.
    EXPECT_GE(scene.size(), 205u);
    EXPECT_LE(scene.size(), 225u);
    for (std::size_t i = 0; i < scene.size(); ++i) {
        const int original = scene.collectedFarFlags[i];
        EXPECT_FALSE(outlier[static_cast<std::size_t>(original)]) << "match " << original;
        if (i > 0) {
            EXPECT_GT(original, scene.collectedFarFlags[i - 1]);  // order kept
        }
    }

    // Every point the same: no matrix, nothing removed, no error.
    ORVAlignmentMatchStore same;
    for (int i = 0; i < 20; ++i)
        same.append({50.0f, 60.0f}, {40.0f, 60.0f}, 0);
    EXPECT_EQ(same.RemoveOutliersUsingFundamental(3.0f, pool, {}), cv::Matx33f::eye());
    EXPECT_EQ(same.size(), 20u);
    EXPECT_EQ(linesWith("No fundamental matrix found; keeping all 20 matches"), 1);
}

TEST_F(MatchStoreTest, RowTestIsStrictAndFarMatchesWithWideGapsLoseTheirFlag) {
    // With focal length 1, the principal point at 0 and no rotation, pixel coordinates equal ray
    // slopes, so the cases can be written directly in the units of the threshold.
    ORVTransformedCameraModel left = camera(0.0f, 0.0f, 1.0f), right = camera(0.0f, 0.0f, 1.0f);
    const float threshold = AlignmentStoreDefaults::INLIER_VERTICAL_THRESHOLD;
    struct Case {
        cv::Point2f l, r;
        std::uint8_t flag;
        bool kept;
        std::uint8_t flagAfter;
    };
    // The second case differs by exactly the threshold and is dropped, so the comparison is
    // strict. A flagged match keeps its flag at a horizontal gap of 0.07 and loses it at 0.08, but
    // stays in the store either way. The last case shows that a wide gap alone neither removes a
    // match nor sets a flag.
    const Case cases[] = {
        {{0.1f, 0.0f}, {0.1f, 0.007f}, 0, true, 0},    {{0.1f, 0.0f}, {0.1f, threshold}, 255, false, 0},
        {{0.0f, 0.2f}, {0.08f, 0.201f}, 255, true, 0}, {{0.0f, 0.2f}, {0.07f, 0.201f}, 255, true, 255},
        {{0.0f, 0.3f}, {-0.5f, 0.3f}, 0, true, 0},
    };
    ORVAlignmentMatchStore store;
    for (const Case& c : cases)
        store.append(c.l, c.r, c.flag);
    store.RemoveOutliers(left, right, 0.0f, 0.0f, 0.0f, {});
    expectEqualLengths(store);
    // Walks the survivors in step with the kept cases, which works only because removal preserves
    // order.
    std::size_t at = 0;
    for (const Case& c : cases) {
        if (!c.kept)
            continue;
        ASSERT_LT(at, store.size());
        EXPECT_EQ(store.collectedLeft[at], c.l);
        EXPECT_EQ(store.collectedFarFlags[at], c.flagAfter) << "match at " << c.l;
        ++at;
    }
    EXPECT_EQ(store.size(), at);
    EXPECT_EQ(linesWith("Remaining inlier count=4"), 1);
}

TEST_F(MatchStoreTest, TurnedCamerasKeepTheMatchesTheyPutOnOneRow) {
    const float x = 0.01f, y = -0.02f, z = 0.015f;
    ORVTransformedCameraModel left = camera(320.0f, 240.0f, 500.0f), right = camera(320.0f, 240.0f, 500.0f);
    left.SetRotationMatrixEuler(x, y, z);
    // The opposite angles put the same common-frame row on different image rows. The turn about x
    // alone separates them by about 2 x 0.01 = 0.02 in slope.
    right.SetRotationMatrixEuler(-x, -y, -z);
    ORVAlignmentMatchStore store;
    for (int i = 0; i < 40; ++i) {
        const float X = -0.5f + 0.025f * i, Y = -0.4f + 0.02f * i;
        store.append(pixelOf(left, X, Y), pixelOf(right, X - 0.05f, Y), 0);
    }
    ORVAlignmentMatchStore turned = store;
    turned.RemoveOutliers(left, right, x, y, z, {});
    EXPECT_EQ(turned.size(), 40u);
    ORVAlignmentMatchStore unturned = store;
    // The same matches with zero angles mostly fail, so the angles passed in are what undoes the
    // turn.
    unturned.RemoveOutliers(left, right, 0.0f, 0.0f, 0.0f, {});
    EXPECT_LT(unturned.size(), 20u);
}

TEST_F(MatchStoreTest, FarFlagsFollowTheDisparityAndTheHorizon) {
    ORVCommonData data;
    auto fill = [] {
        ORVAlignmentMatchStore s;
        // The starting flag 7 is a value the marking does not write itself, so a 7 afterwards
        // means the match was left alone.
        s.append({100.0f, 100.0f}, {45.1f, 100.0f}, 7);  // dx 54.9
        s.append({100.0f, 100.0f}, {45.0f, 100.0f}, 7);  // dx 55
        s.append({150.0f, 100.0f}, {140.0f, 100.0f}, 7);
        s.append({250.0f, 100.0f}, {240.0f, 100.0f}, 7);
        return s;
    };
    struct Case {
        const char* what;
        bool imu;
        std::uint8_t horizon;
        std::vector<std::uint8_t> flags;
    };
    // Under 55 px of disparity a match becomes 255; at exactly 55 it is not touched. States 1 and
    // 2 clear every flag whatever the gap, and state 3 changes nothing. With the horizon in view,
    // a small gap also needs a small distance: 50 px gives 255, 150 px gives 0.
    const Case cases[] = {
        {"no IMU", false, 0, {255, 7, 255, 255}},
        {"looking up", true, 1, {0, 0, 0, 0}},
        {"looking down", true, 2, {0, 0, 0, 0}},
        {"horizon not computed", true, 3, {7, 7, 7, 7}},
        // A zero-length horizon at (100, 100): distances 0, -, 50, 150.
        {"horizon in view", true, 0, {255, 7, 255, 0}},
    };
    data.m_groundPolygon[0] = data.m_groundPolygon[1] = cv::Point2f(100.0f, 100.0f);
    for (const Case& c : cases) {
        data.m_bImuValid = c.imu;
        data.m_horizonState = c.horizon;
        // A fresh store for each case, because marking overwrites the flags in place.
        ORVAlignmentMatchStore store = fill();
        store.MarkCloseXMatchesAsSkies(data, {});
        EXPECT_EQ(store.collectedFarFlags, c.flags) << c.what;
        expectEqualLengths(store);
    }

    struct Segment {
        cv::Point2f p, a, b;
        float distance;
    };
    // The first two points lie past the ends and are measured to the nearest end, 5; the endless
    // line would give 4. The last segment has no length, so the distance is to its single point.
    for (const Segment& s : {Segment{{-3, 4}, {0, 0}, {10, 0}, 5.0f}, Segment{{13, 4}, {0, 0}, {10, 0}, 5.0f},
                             Segment{{5, -2}, {0, 0}, {10, 0}, 2.0f}, Segment{{3, 4}, {0, 0}, {0, 0}, 5.0f}})
        EXPECT_FLOAT_EQ(distanceToSegment(s.p, s.a, s.b), s.distance) << s.p;
}

}  // namespace
}  // namespace ORV_STEREO
