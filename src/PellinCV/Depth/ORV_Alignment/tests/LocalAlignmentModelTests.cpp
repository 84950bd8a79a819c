#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVLocalAlignmentModel.h"

namespace ORV_STEREO {
namespace {

TEST(LocalAlignmentModelTest, WeightsAndAnchors) {
    EXPECT_FLOAT_EQ(residualWeight(0.5f), 0.5f);          // 500 px
    EXPECT_NEAR(residualWeight(0.005f), 0.9999f, 1e-6f);  // 5 px
    // Four lines 100 px outside the image, each over 0..W-1: at 640 x 480 the side lines
    // run to row 639, past the bottom line at 580.
    const std::vector<cv::Point2f> anchors = alignmentAnchors(640, 480);
    ASSERT_EQ(anchors.size(), 2560u);
    for (int i = 0; i < 640; i += 213) {
        const float t = static_cast<float>(i) / 1000.0f;
        const auto at = static_cast<std::size_t>(4 * i);
        EXPECT_EQ(anchors[at], cv::Point2f(t, -0.1f)) << i;
        EXPECT_EQ(anchors[at + 1], cv::Point2f(0.74f, t)) << i;
        EXPECT_EQ(anchors[at + 2], cv::Point2f(t, 0.58f)) << i;
        EXPECT_EQ(anchors[at + 3], cv::Point2f(-0.1f, t)) << i;
    }
    int rightEdge = 0;
    float lastRow = -1.0f;
    for (const cv::Point2f& a : anchors)
        if (a.x == 0.74f) {
            ++rightEdge;
            lastRow = std::max(lastRow, a.y);
        }
    EXPECT_EQ(rightEdge, 640);
    EXPECT_FLOAT_EQ(lastRow, 0.639f);
    EXPECT_TRUE(alignmentAnchors(0, 480).empty());
}

class LocalAlignmentFitTest : public testing::Test {
protected:
    void SetUp() override {
        for (ORVTransformedCameraModel* c : {&left, &right})
            c->Initialize(320.0f, 240.0f, 500.0f, 640, 480, false);
    }
    ORVTransformedCameraModel left, right;
    ORVBufferPool pool;
};

TEST_F(LocalAlignmentFitTest, RowWarpsMeetAtTheCommonRowAndInvert) {
    // The right view's rows lie 2 d below the left's, d vanishing on the anchor frame.
    auto d = [](float x, float y) {
        const float u = x / 1000.0f, v = y / 1000.0f;
        return 5.0f * (u + 0.1f) * (0.74f - u) * (v + 0.1f) * (0.58f - v) / (0.42f * 0.42f * 0.34f * 0.34f);
    };
    std::vector<cv::Point2f> l, r;
    for (float y = 60.0f; y <= 420.0f; y += 20.0f)
        for (float x = 60.0f; x <= 580.0f; x += 20.0f) {
            l.emplace_back(x, y);
            r.emplace_back(x - 12.0f, y + 2.0f * d(x, y));
        }
    ORVAlignmentModel model;
    ORVCommonStereoData data;
    ASSERT_TRUE(ComputeAlignmentPolynomial(model, left, right, l, r, pool, &data));
    EXPECT_TRUE(model.usePolynomial);
    EXPECT_EQ(data.adjHeaderFloat(AdjHeader::POLY_STORED), 1.0f);
    EXPECT_EQ(data.adjHeaderFloat(AdjHeader::STORED_RIGHT_POLY + 4 * 13),
              model.polyCoeffs[LocalAlignment::RIGHT_FORWARD][13]);
    for (std::size_t i = 0; i < l.size(); i += 37) {
        const float common = l[i].y + d(l[i].x, l[i].y);
        EXPECT_NEAR(ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::LEFT_FORWARD], l[i]), common, 0.05f);
        EXPECT_NEAR(ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::RIGHT_FORWARD], r[i]), common, 0.5f);
        EXPECT_NEAR(ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::LEFT_INVERSE], {l[i].x, common}),
                    l[i].y, 0.5f);
        EXPECT_NEAR(ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::RIGHT_INVERSE], {r[i].x, common}),
                    r[i].y, 0.5f);
    }
    // On the anchor frame the warps are the identity.
    EXPECT_NEAR(ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::LEFT_FORWARD], {740.0f, 200.0f}), 200.0f,
                0.05f);
}

// The worst gap, in pixels, between a polynomial in fitting units and the rows of the
// points it should hold still.
float worstGap(const cv::Mat& coefficients, const std::vector<cv::Point2f>& points) {
    float worst = 0.0f;
    for (const cv::Point2f& p : points) {
        const auto m = alignmentMonomials(p.x / 1000.0f, p.y / 1000.0f);
        float value = 0.0f;
        for (int i = 0; i < LocalAlignment::MONOMIALS; ++i)
            value += m[static_cast<std::size_t>(i)] * coefficients.at<float>(i);
        worst = std::max(worst, std::abs(1000.0f * value - p.y));
    }
    return worst;
}

// Matched rows that agree, and a few pairs whose right rows lie 3000 px off: the second,
// reweighted pass holds the agreeing rows far closer than one plain least-squares pass.
TEST_F(LocalAlignmentFitTest, TheReweightedPassDiscountsOutlyingPairs) {
    std::vector<cv::Point2f> l, r, inliers;
    for (float y = 60.0f; y <= 420.0f; y += 30.0f)
        for (float x = 60.0f; x <= 580.0f; x += 30.0f) {
            l.emplace_back(x, y);
            r.emplace_back(x - 12.0f, y);
            inliers.emplace_back(x, y);
        }
    for (int k = 0; k < 24; ++k) {
        const cv::Point2f p(200.0f + 10.0f * static_cast<float>(k % 6), 180.0f + 15.0f * static_cast<float>(k / 6));
        l.push_back(p);
        r.emplace_back(p.x - 12.0f, p.y + 3000.0f);
    }

    // One unweighted pass of the left forward fit, with the same anchors.
    std::vector<cv::Point2f> fitL, fitR;
    for (std::size_t i = 0; i < l.size(); ++i) {
        fitL.emplace_back(l[i] / 1000.0f);
        fitR.emplace_back(r[i] / 1000.0f);
    }
    for (const cv::Point2f& a : alignmentAnchors(640, 480)) {
        fitL.push_back(a);
        fitR.push_back(a);
    }
    cv::Mat a(static_cast<int>(fitL.size()), LocalAlignment::MONOMIALS, CV_32F), b(a.rows, 1, CV_32F);
    for (int i = 0; i < a.rows; ++i) {
        const auto m = alignmentMonomials(fitL[static_cast<std::size_t>(i)].x, fitL[static_cast<std::size_t>(i)].y);
        std::copy(m.begin(), m.end(), a.ptr<float>(i));
        b.at<float>(i) = (fitL[static_cast<std::size_t>(i)].y + fitR[static_cast<std::size_t>(i)].y) / 2.0f;
    }
    cv::Mat plain;
    ASSERT_TRUE(cv::solve(a, b, plain, cv::DECOMP_SVD));
    const float plainGap = worstGap(plain, inliers);

    ORVAlignmentModel model;
    ASSERT_TRUE(ComputeAlignmentPolynomial(model, left, right, l, r, pool, nullptr));
    float robustGap = 0.0f, inverseGap = 0.0f;
    for (const cv::Point2f& p : inliers) {
        robustGap = std::max(
            robustGap, std::abs(ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::LEFT_FORWARD], p) - p.y));
        // the inverse fit takes the same weights
        inverseGap = std::max(
            inverseGap, std::abs(ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::LEFT_INVERSE], p) - p.y));
    }
    // About 240 px against 7 px (forward) and 1 px (inverse).
    EXPECT_GT(plainGap, 100.0f);
    EXPECT_LT(robustGap, 0.25f * plainGap);
    EXPECT_LT(inverseGap, 0.25f * plainGap);
}

TEST_F(LocalAlignmentFitTest, SingularSystemLeavesTheModelInactive) {
    // No anchors (an empty image) and one point repeated: rank one.
    for (ORVTransformedCameraModel* c : {&left, &right})
        c->Initialize(320.0f, 240.0f, 500.0f, 0, 0, false);
    const std::vector<cv::Point2f> l(30, cv::Point2f(100.0f, 500.0f)), r(30, cv::Point2f(90.0f, 510.0f));
    ORVAlignmentModel model;
    const ORVAlignmentModel before = model;
    ORVCommonStereoData data;
    EXPECT_FALSE(ComputeAlignmentPolynomial(model, left, right, l, r, pool, &data));
    EXPECT_FALSE(model.usePolynomial);
    EXPECT_EQ(data.adjHeaderFloat(AdjHeader::POLY_STORED), 0.0f);
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < LocalAlignment::MONOMIALS; ++i)
            EXPECT_EQ(model.polyCoeffs[s][i], before.polyCoeffs[s][i]);
}

// The angular fit on normalised rays: the left rows move to y + d(x, y), a polynomial the
// left forward fit recovers; the right rows are placed so that that row is their common
// ray angle's slope. The right camera may sit otherwise than the left: its own principal
// point, or turned a little (its rays are taken in the rotated frame).
TEST_F(LocalAlignmentFitTest, TheAngularFitRecoversAKnownVerticalWarpOfTheRays) {
    EXPECT_NEAR(commonRayRow(0.2f, 0.2f), 0.2f, 1e-7f);
    EXPECT_NEAR(commonRayRow(-0.1f, 0.3f), std::tan((std::atan(-0.1f) + std::atan(0.3f)) / 2.0f), 1e-7f);
    auto d = [](float x, float y) { return 0.004f + 0.01f * x * y - 0.02f * y * y + 0.015f * x * x * y; };
    const float f = left.focalLength;
    // About the x axis by `a`, then about the optical axis by `b`.
    const auto turned = [](float a, float b) {
        const cv::Matx33f pitch(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
        const cv::Matx33f roll(std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b), 0, 0, 0, 1);
        return cv::Matx33f(roll * pitch);
    };
    const struct {
        const char* name;
        float cx, cy;
        cv::Matx33f rotation;
    } cameras[] = {
        {"the same camera", 320.0f, 240.0f, cv::Matx33f::eye()},
        {"another principal point", 334.0f, 229.0f, cv::Matx33f::eye()},
        {"a small rotation", 320.0f, 240.0f, turned(0.01f, 0.005f)},
    };
    for (const auto& camera : cameras) {
        SCOPED_TRACE(camera.name);
        right.cx = camera.cx;
        right.cy = camera.cy;
        right.worldToCameraRotation = camera.rotation;
        std::vector<cv::Point2f> l, r;
        std::vector<cv::Point2f> rays, rightRays;
        for (float y = -0.4f; y <= 0.4f; y += 0.05f)
            for (float x = -0.55f; x <= 0.55f; x += 0.05f) {
                const float common = y + d(x, y);
                const cv::Point2f rightRay(x - 0.02f, std::tan(2.0f * std::atan(common) - std::atan(y)));
                // The pixel whose turned ray is `rightRay`.
                const cv::Vec3f pixelRay = camera.rotation.t() * cv::Vec3f(rightRay.x, rightRay.y, 1.0f);
                l.emplace_back(x * f + left.cx, y * f + left.cy);
                r.emplace_back(pixelRay[0] / pixelRay[2] * f + camera.cx, pixelRay[1] / pixelRay[2] * f + camera.cy);
                rays.emplace_back(x, y);
                rightRays.push_back(rightRay);
            }
        ORVAlignmentModel model;
        ORVCommonStereoData data;
        ASSERT_TRUE(ComputeAlignmentLocalAng(model, left, right, l, r, pool, &data));
        EXPECT_TRUE(model.usePolynomial);
        EXPECT_EQ(data.adjHeaderFloat(AdjHeader::POLY_STORED), 1.0f);
        EXPECT_EQ(data.adjHeaderFloat(AdjHeader::STORED_LEFT_POLY + 4 * 14),
                  model.polyCoeffs[LocalAlignment::LEFT_FORWARD][14]);
        // Normalised units: the constant term is d's, not 1000 times it.
        EXPECT_NEAR(model.polyCoeffs[LocalAlignment::LEFT_FORWARD][14], 0.004f, 2e-4f);
        for (std::size_t i = 0; i < rays.size(); i += 23) {
            const cv::Point2f ray = rays[i], rightRay = rightRays[i];
            const float common = ray.y + d(ray.x, ray.y);
            // 1e-4 of a ray slope is 0.05 px at this focal length.
            EXPECT_NEAR(ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::LEFT_FORWARD], ray), common,
                        1e-4f);
            EXPECT_NEAR(ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::RIGHT_FORWARD], rightRay), common,
                        1e-3f);
            EXPECT_NEAR(ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::LEFT_INVERSE], {ray.x, common}),
                        ray.y, 1e-3f);
            EXPECT_NEAR(
                ORVAlignmentModel::evalPoly(model.polyCoeffs[LocalAlignment::RIGHT_INVERSE], {rightRay.x, common}),
                rightRay.y, 1e-3f);
        }
    }
}

TEST_F(LocalAlignmentFitTest, TheAngularFitRefusesTooFewOrDegeneratePairs) {
    const std::vector<cv::Point2f> few(14, cv::Point2f(100.0f, 200.0f));
    const std::vector<cv::Point2f> same(40, cv::Point2f(100.0f, 200.0f)), sameRight(40, cv::Point2f(90.0f, 205.0f));
    // Every pair on one image row: the rows' powers cannot be told apart.
    std::vector<cv::Point2f> row, rowRight;
    for (int i = 0; i < 40; ++i) {
        row.emplace_back(20.0f + 15.0f * static_cast<float>(i), 240.0f);
        rowRight.emplace_back(10.0f + 15.0f * static_cast<float>(i), 244.0f);
    }
    const struct {
        const char* name;
        const std::vector<cv::Point2f>& l;
        const std::vector<cv::Point2f>& r;
    } cases[] = {{"14 pairs", few, few}, {"one point", same, sameRight}, {"one row", row, rowRight}};
    for (const auto& c : cases) {
        ORVAlignmentModel model;
        const ORVAlignmentModel before = model;
        ORVCommonStereoData data;
        EXPECT_FALSE(ComputeAlignmentLocalAng(model, left, right, c.l, c.r, pool, &data)) << c.name;
        EXPECT_FALSE(model.usePolynomial) << c.name;
        EXPECT_EQ(data.adjHeaderFloat(AdjHeader::POLY_STORED), 0.0f) << c.name;
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < LocalAlignment::MONOMIALS; ++i)
                EXPECT_EQ(model.polyCoeffs[s][i], before.polyCoeffs[s][i]) << c.name;
    }
}

}  // namespace
}  // namespace ORV_STEREO
