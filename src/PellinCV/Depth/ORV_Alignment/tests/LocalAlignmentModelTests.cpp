#include <gtest/gtest.h>

#include <opencv2/core.hpp>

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
    const std::vector<cv::Point2f> anchors = alignmentAnchors(640, 480);
    ASSERT_EQ(anchors.size(), 2u * (640 + 480));
    int rightEdge = 0;
    float lastRow = -1.0f;
    for (const cv::Point2f& a : anchors)
        if (a.x == 0.74f) {
            ++rightEdge;
            lastRow = std::max(lastRow, a.y);
        }
    EXPECT_EQ(rightEdge, 480);
    EXPECT_FLOAT_EQ(lastRow, 0.479f);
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

}  // namespace
}  // namespace ORV_STEREO
