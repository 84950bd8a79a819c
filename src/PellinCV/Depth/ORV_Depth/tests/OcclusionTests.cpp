#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"

namespace ORV_STEREO {
namespace {

cv::Mat rowOf(const std::vector<float>& values) { return cv::Mat(values, true).reshape(1, 1); }
std::vector<float> valuesOf(const cv::Mat& row) { return row; }

class OcclusionTest : public ::testing::Test {
protected:
    OcclusionTest() : module("Filtering_quarter", 0, 0) { module.commonData = &data; }
    ORVCommonStereoData data;
    ORV_Filter_Module module;
};

TEST_F(OcclusionTest, WeakPixelsTakeTheirBetterMatch) {
    struct Case {
        float leftD, leftC, rightD, rightC;
        float expectedD, expectedC;
    };
    const Case cases[] = {
        {-10.0f, 0.1f, 5.0f, 0.6f, -5.0f, 0.6f},    // occluded: takes the match
        {-10.0f, 0.1f, 8.0f, 0.6f, -10.0f, 0.1f},   // d + dR = -2: kept
        {-10.0f, 0.3f, 5.0f, 0.6f, -10.0f, 0.3f},   // well supported: kept
        {-10.0f, 0.1f, 5.0f, 0.05f, -10.0f, 0.1f},  // match weaker: kept
        {3.0f, 0.0f, 5.0f, 0.6f, 3.0f, 0.0f},       // wrong sign: kept
    };
    for (const Case& c : cases) {
        cv::Mat l(1, 32, CV_32F, cv::Scalar(0.0f)), r(1, 32, CV_32F, cv::Scalar(0.0f));
        cv::Mat lc(1, 32, CV_32F, cv::Scalar(1.0f)), rc(1, 32, CV_32F, cv::Scalar(1.0f));
        l.at<float>(0, 20) = c.leftD;
        lc.at<float>(0, 20) = c.leftC;
        const int m = 20 + static_cast<int>(c.leftD);
        r.colRange(std::max(m, 0), std::min(m + 2, 32)).setTo(c.rightD);
        rc.colRange(std::max(m, 0), std::min(m + 2, 32)).setTo(c.rightC);
        module.HandleOcclusions(l, r, lc, rc);
        EXPECT_EQ(l.at<float>(0, 20), c.expectedD) << c.leftD << " " << c.rightD << " " << c.leftC;
        EXPECT_EQ(lc.at<float>(0, 20), c.expectedC) << c.leftD << " " << c.rightD << " " << c.leftC;
    }
    // The right view: a weak far right pixel whose left match is nearer.
    cv::Mat l(1, 32, CV_32F, cv::Scalar(-1.0f)), r(1, 32, CV_32F, cv::Scalar(0.0f));
    cv::Mat lc(1, 32, CV_32F, cv::Scalar(0.7f)), rc(1, 32, CV_32F, cv::Scalar(1.0f));
    l.colRange(14, 16).setTo(-4.0f);
    r.at<float>(0, 4) = 10.0f;
    rc.at<float>(0, 4) = 0.1f;
    module.HandleOcclusions(l, r, lc, rc);
    EXPECT_EQ(r.at<float>(0, 4), 4.0f);
    EXPECT_EQ(rc.at<float>(0, 4), 0.7f);
}

TEST_F(OcclusionTest, DetectOccludingMarksOnlyWeakValidPixels) {
    cv::Mat l = rowOf({-2, -2, -2, -2, 3, -2, -2, -2}), r = rowOf({2, 2, 2, 2, 2, 2, 2, 2});
    cv::Mat lc = rowOf({0.1f, 0.1f, 0.1f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f}), rc = lc.clone();
    l.at<float>(0, 6) = -5.0f;  // matches right column 1 where dR = 2: d + dR = -3
    module.DetectOccluding(l, r, lc, rc);
    EXPECT_EQ(lc.at<float>(0, 6), -1.0f);
    EXPECT_EQ(lc.at<float>(0, 5), 0.5f);
    EXPECT_EQ(lc.at<float>(0, 3), 0.9f);  // well supported
    EXPECT_EQ(lc.at<float>(0, 4), 0.1f);  // wrong sign
    EXPECT_EQ(lc.at<float>(0, 1), 0.1f);  // match left of column 0
    EXPECT_EQ(valuesOf(l)[6], -5.0f);
}

TEST_F(OcclusionTest, OcclusionMasks) {
    cv::Mat occ;
    module.ComputeOcclusion(cv::Mat(3, 40, CV_32F, cv::Scalar(-4.0f)), occ);
    EXPECT_EQ(cv::countNonZero(occ), 0);
    // A near box (-8) beside a far background (-2): background pixels whose
    // both targets the box also reaches are occluded.
    cv::Mat disp(1, 40, CV_32F, cv::Scalar(-2.0f));
    disp.colRange(20, 30).setTo(-8.0f);
    module.ComputeOcclusion(disp, occ);
    EXPECT_EQ(occ.at<std::uint8_t>(0, 17), 255);  // targets 15, reached from box column 23
    EXPECT_EQ(occ.at<std::uint8_t>(0, 19), 255);
    EXPECT_EQ(occ.at<std::uint8_t>(0, 10), 0);
    EXPECT_EQ(occ.at<std::uint8_t>(0, 25), 0);
    // Weak box pixels do not occlude in the confidence form.
    cv::Mat conf(1, 40, CV_32F, cv::Scalar(1.0f));
    conf.colRange(20, 30).setTo(0.1f);
    module.ComputeOcclusionWithConf(disp, conf, occ);
    EXPECT_EQ(occ.at<std::uint8_t>(0, 17), 0);
    // Rows far wider than the old fixed buffer, with targets far outside.
    cv::Mat wide(2, 3000, CV_32F, cv::Scalar(-2.0f));
    wide.at<float>(0, 2990) = -1e9f;
    wide.at<float>(1, 5) = 5000.0f;
    module.ComputeOcclusion(wide, occ);
    EXPECT_EQ(occ.at<std::uint8_t>(0, 2500), 0);
    EXPECT_EQ(occ.at<std::uint8_t>(0, 2990), 255);
}

TEST_F(OcclusionTest, JointInvalidsAndPartnersOutsideTheRow) {
    struct Case {
        float partner;
        int prior;
        int expected;
    };
    for (const Case c : {Case{4.5f, 0, 0}, Case{2.0f, 0, 255}, Case{4.5f, 255, 255}, Case{4.5f, 17, 0}}) {
        cv::Mat l(1, 16, CV_32F, cv::Scalar(0.0f)), r(1, 16, CV_32F, cv::Scalar(0.0f));
        l.at<float>(0, 10) = -4.0f;
        r.at<float>(0, 6) = c.partner;
        cv::Mat lm(1, 16, CV_8U, cv::Scalar(c.prior)), rm(1, 16, CV_8U, cv::Scalar(0));
        module.MarkJointInvalids(l, r, lm, rm, 1.0f);
        EXPECT_EQ(lm.at<std::uint8_t>(0, 10), c.expected) << c.partner << " prior " << c.prior;
    }
    cv::Mat l(1, 8, CV_32F, cv::Scalar(0.0f)), r(1, 8, CV_32F, cv::Scalar(0.0f));
    l.at<float>(0, 1) = -3.0f;  // partner at column -2
    r.at<float>(0, 6) = 2.5f;   // partner at column 9 (half away from zero)
    cv::Mat lm(1, 8, CV_8U, cv::Scalar(0)), rm(1, 8, CV_8U, cv::Scalar(0));
    module.MarkJointInvalids(l, r, lm, rm, 1.0f);
    EXPECT_EQ(lm.at<std::uint8_t>(0, 1), 255);
    EXPECT_EQ(rm.at<std::uint8_t>(0, 6), 255);
    EXPECT_EQ(lm.at<std::uint8_t>(0, 6), 255);  // sees the right 2.5 at its own column
    EXPECT_EQ(rm.at<std::uint8_t>(0, 1), 255);  // sees the left -3
    EXPECT_EQ(cv::countNonZero(lm) + cv::countNonZero(rm), 4);
}

TEST_F(OcclusionTest, IntermediateStepsAndValidation) {
    cv::Mat l = rowOf({-10, -6, -2}), r = rowOf({2, 6, 10});
    module.RemoveIntermmediate(l, r, 1.0f);
    EXPECT_EQ(valuesOf(l), (std::vector<float>{-10, -10, -2}));
    EXPECT_EQ(valuesOf(r), (std::vector<float>{2, 10, 10}));
    cv::Mat l2 = rowOf({-2, -6}), r2 = rowOf({6, 2});
    module.RemoveIntermmediate(l2, r2, 1.0f);
    EXPECT_EQ(valuesOf(l2), (std::vector<float>{-2, -6}));

    cv::Mat v = rowOf({-3, 0, 2, -0.5f});
    module.ValidateDisparityLeft32F(v);
    EXPECT_EQ(valuesOf(v), (std::vector<float>{-3, 0, 0, -0.5f}));
    cv::Mat w = rowOf({3, 0, -2, 0.5f});
    module.ValidateDisparityRight32F(w);
    EXPECT_EQ(valuesOf(w), (std::vector<float>{3, 0, 0, 0.5f}));
}

TEST_F(OcclusionTest, WeightsNearOneOnFlatInput) {
    cv::Mat src(20, 20, CV_32F, cv::Scalar(-5.0f)), weights;
    src.colRange(10, 20).setTo(-15.0f);
    for (const bool dilation : {false, true}) {
        module.ComputeWeights(src, cv::Mat(), cv::Mat(), dilation, weights);
        EXPECT_NEAR(weights.at<float>(10, 2), 1.0f, 1e-5f);
        // One of the 7 columns of the box window sits on the step.
        EXPECT_NEAR(weights.at<float>(10, 10), 6.0f / 7.0f, 1e-4f);
    }
}

}  // namespace
}  // namespace ORV_STEREO
