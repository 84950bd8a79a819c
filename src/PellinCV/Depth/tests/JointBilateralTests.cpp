/*
 * Tests the joint bilateral filter, which smooths a source picture with weights taken from
 * distances in space and from differences in a second, joint picture. The entry function is
 * compared with OpenCV's Gaussian blur for a flat joint, with the ximgproc filter for a real
 * photograph and with cv::bilateralFilter for an empty joint. Tiny one-row pictures pin the
 * capping of colour distances with weights worked out by hand. The remaining tests cover refused
 * inputs and the kernels called directly, and several check the buffer pool passed to each call
 * for its block count or for memory still in use.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <cmath>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVJointBilateralFilter.h"

using namespace ORV_STEREO;

namespace {

cv::Mat aloe(cv::Size size) {
    cv::Mat image = cv::imread(std::string(QUOR_OPENCV_DOC_DATA) + "/aloeL.jpg", cv::IMREAD_COLOR);
    // This check does not stop the helper; if the picture can't be read, cv::resize then throws on
    // the empty matrix and ends the test.
    EXPECT_FALSE(image.empty());
    cv::resize(image, image, size, 0, 0, cv::INTER_AREA);
    return image;
}

}  // namespace

TEST(JointBilateralTest, RadiusRule) {
    struct Case {
        int d;
        double sigmaSpace;
        int radius;
    };
    // A positive d gives d / 2, otherwise the radius is 1.5 * sigmaSpace rounded, and it is never
    // below 1. So d = 1 gives 0 and is raised to 1, sigma 0.5 gives 0.75 and rounds to 1, and a
    // sigma of -1.0 gives the same radius 2 as 1.0.
    for (const Case c : {Case{1, 1.0, 1}, Case{0, 1.0, 2}, Case{0, 0.5, 1}, Case{5, 3.0, 2}, Case{0, -1.0, 2}})
        EXPECT_EQ(jointBilateralRadius(c.d, c.sigmaSpace), c.radius) << c.d << " " << c.sigmaSpace;
}

TEST(JointBilateralTest, FlatFloatJointIsTheGaussianBlur) {
    ORVBufferPool pool;
    cv::Mat source(30, 40, CV_32F);
    cv::randu(source, 0, 10);
    // With a constant joint every colour difference is 0 and every colour weight 1, which leaves
    // the spatial Gaussian alone.
    cv::Mat joint(30, 40, CV_32F, cv::Scalar(2.5)), mine, blur;
    ORVJointBilateralFilter(joint, source, mine, 5, 3.0, 1.5, cv::BORDER_REFLECT_101, &pool);
    cv::GaussianBlur(source, blur, cv::Size(5, 5), 1.5, 0, cv::BORDER_REFLECT_101);
    EXPECT_EQ(cv::norm(mine, blur, cv::NORM_INF), 0.0);
    // No block in the pool means that the flat case made no padded copies there.
    EXPECT_EQ(pool.blockCount(), 0u);
}

TEST(JointBilateralTest, MatchesTheContribFilter) {
    ORVBufferPool pool;
    const cv::Mat joint = aloe(cv::Size(80, 60));
    cv::Mat source8;
    cv::cvtColor(joint, source8, cv::COLOR_BGR2GRAY);
    cv::Mat mine, theirs;
    ORVJointBilateralFilter(joint, source8, mine, 5, 20.0, 3.0, cv::BORDER_REFLECT_101, &pool);
    cv::ximgproc::jointBilateralFilter(joint, source8, theirs, 5, 20.0, 3.0, cv::BORDER_REFLECT_101);
    // A difference of one grey level is allowed for 8-bit results, which may round differently.
    EXPECT_LE(cv::norm(mine, theirs, cv::NORM_INF), 1.0);

    cv::Mat jointF, sourceF;
    // The joint is scaled to 0 to 1, so the colour sigma shrinks from 20 to 0.1 with it. The
    // source keeps its 0 to 255 range, which is why the tolerance below is multiplied by 255.
    joint.convertTo(jointF, CV_32F, 1.0 / 255);
    source8.convertTo(sourceF, CV_32F);
    ORVJointBilateralFilter(jointF, sourceF, mine, 5, 0.1, 3.0, cv::BORDER_REFLECT_101, &pool);
    cv::ximgproc::jointBilateralFilter(jointF, sourceF, theirs, 5, 0.1, 3.0, cv::BORDER_REFLECT_101);
    EXPECT_LT(cv::norm(mine, theirs, cv::NORM_INF), 1e-4 * 255);
    // Same sizes again: the padded copies come from the pool.
    const std::size_t blocks = pool.blockCount();
    // The sizes must stay those of the call before, or the block count could grow for a legitimate
    // reason.
    ORVJointBilateralFilter(jointF, sourceF, mine, 5, 0.1, 3.0, cv::BORDER_REFLECT_101, &pool);
    EXPECT_EQ(pool.blockCount(), blocks);
}

// A colour joint over a float source: centre and neighbour differ by 100 in
// each channel (sum 300); inside a 16-pixel group the sum saturates to 255.
TEST(JointBilateralTest, GroupedDistanceSaturatesOnlyInsideGroups) {
    ORVBufferPool pool;
    const int cols = 20;
    cv::Mat joint(1, cols, CV_8UC3, cv::Scalar::all(0));
    cv::Mat source(1, cols, CV_32F, cv::Scalar(0));
    // Even columns are bright with value 1 and odd ones dark with value 0, so an odd pixel gets
    // its whole output from its two row neighbours.
    for (int x = 0; x < cols; x += 2) {
        joint.at<cv::Vec3b>(0, x) = cv::Vec3b(100, 100, 100);
        source.at<float>(0, x) = 1.0f;
    }
    const double sigmaColor = 200.0;
    cv::Mat out;
    // A diameter of 3 means radius 1. In a picture of one row, BORDER_REFLECT_101 maps the rows
    // above and below back to row 0.
    ORVJointBilateralFilter(joint, source, out, 3, sigmaColor, 1.0, cv::BORDER_REFLECT_101, &pool);
    // Taps of radius 1: the centre, its two row neighbours and the two
    // vertical taps, which on one row read the centre again.
    const float near = static_cast<float>(std::exp(-0.5));
    // The filter's weighted mean for one pixel. self is the weight of the three taps that read the
    // centre (1 + 2 * 0.6065 = 2.213) and side that of one row neighbour. For an odd column a
    // distance of 255 gives a colour weight of 0.4436 and a result near 0.1956, while 300 gives
    // 0.3247 and about 0.1511, far enough apart for the 1e-6 tolerance to tell them.
    const auto expected = [&](int distance, int x) {
        const float colour = static_cast<float>(std::exp(distance * distance * (-0.5 / (sigmaColor * sigmaColor))));
        const float side = near * colour;
        const float self = 1.0f + 2 * near;
        const float value = x % 2 == 0 ? self : 2 * side;
        return value / (self + 2 * side);
    };
    // Twenty columns hold one group of 16 and four pixels over, so column 5 takes the capped
    // distance and column 17 the full one.
    EXPECT_NEAR(out.at<float>(0, 5), expected(255, 5), 1e-6);    // inside the first group
    EXPECT_NEAR(out.at<float>(0, 17), expected(300, 17), 1e-6);  // among the row's last pixels
}

TEST(JointBilateralTest, SixteenBitDistanceIsCapped) {
    ORVBufferPool pool;
    cv::Mat joint = (cv::Mat_<short>(1, 3) << 0, 1000, 0);
    cv::Mat source = (cv::Mat_<float>(1, 3) << 0, 1, 0);
    cv::Mat out;
    ORVJointBilateralFilter(joint, source, out, 3, 400.0, 1.0, cv::BORDER_REFLECT_101, &pool);
    const float near = static_cast<float>(std::exp(-0.5));
    // The true difference is 1000, but the weight is that of 511: exp(-511 * 511 / 320000) is
    // about 0.442, which puts the result near 0.805. Uncapped, the neighbours would hardly count
    // and the centre would stay near 0.977.
    const float colour = static_cast<float>(std::exp(511.0 * 511.0 * (-0.5 / (400.0 * 400.0))));
    const float self = 1.0f + 2 * near;  // the vertical taps read the centre again
    EXPECT_NEAR(out.at<float>(0, 1), self / (self + 2 * near * colour), 1e-6);
}

TEST(JointBilateralTest, JointAsDestinationAndEmptyJoint) {
    ORVBufferPool pool;
    cv::Mat joint = aloe(cv::Size(30, 20));
    cv::cvtColor(joint, joint, cv::COLOR_BGR2GRAY);
    cv::Mat source(20, 30, CV_8U);
    cv::randu(source, 0, 256);
    cv::Mat expected;
    ORVJointBilateralFilter(joint, source, expected, 3, 10.0, 1.0, cv::BORDER_REFLECT_101, &pool);
    cv::Mat aliased = joint.clone();
    // Joint and destination share size and type here, so creating the destination keeps the
    // joint's buffer. The filter must therefore not write over joint pixels it still has to read.
    ORVJointBilateralFilter(aliased, source, aliased, 3, 10.0, 1.0, cv::BORDER_REFLECT_101, &pool);
    EXPECT_EQ(cv::norm(aliased, expected, cv::NORM_INF), 0.0);
    cv::Mat plain, bilateral;
    // An empty joint means the source guides itself, and the result must equal cv::bilateralFilter
    // to the bit.
    ORVJointBilateralFilter(cv::Mat(), source, plain, 3, 10.0, 1.0, cv::BORDER_REFLECT_101, &pool);
    cv::bilateralFilter(source, bilateral, 3, 10.0, 1.0, cv::BORDER_REFLECT_101);
    EXPECT_EQ(cv::norm(plain, bilateral, cv::NORM_INF), 0.0);
}

TEST(JointBilateralTest, Refusals) {
    ORVBufferPool pool;
    struct Case {
        cv::Mat joint, source;
        int code;
        // Tells whether the destination is allocated before the error is raised. Callers can see
        // this, as their matrix is then replaced even though the call failed.
        bool destinationMade;
    };
    const cv::Size s(8, 6);
    // The ramp runs from 0 to 47. A flat joint of float or unsigned 16-bit depth would be blurred
    // instead of refused, so the last two cases need a joint that varies.
    cv::Mat ramp8(s, CV_8UC1), rampF, ramp16U;
    for (int i = 0; i < ramp8.rows * ramp8.cols; ++i)
        ramp8.at<uchar>(i) = static_cast<uchar>(i);
    ramp8.convertTo(rampF, CV_32F);
    ramp8.convertTo(ramp16U, CV_16U);
    const Case cases[] = {
        {cv::Mat(s, CV_8UC1, cv::Scalar(1)), cv::Mat(), cv::Error::StsAssert, false},
        {cv::Mat(s, CV_8UC1, cv::Scalar(1)), cv::Mat(7, 8, CV_8UC1, cv::Scalar(1)), cv::Error::StsAssert, false},
        {cv::Mat(s, CV_8UC1, cv::Scalar(1)), cv::Mat(s, CV_16UC1, cv::Scalar(1)), cv::Error::StsAssert, false},
        {cv::Mat(s, CV_8UC2, cv::Scalar::all(1)), cv::Mat(s, CV_8UC1, cv::Scalar(1)), cv::Error::BadNumChannels, true},
        // The channel count is checked before the joint's depth picks a kernel.
        {cv::Mat(s, CV_16SC1, cv::Scalar(1)), cv::Mat(s, CV_32FC2, cv::Scalar::all(1)), cv::Error::BadNumChannels,
         true},
        {cv::Mat(s, CV_16UC2, cv::Scalar::all(1)), cv::Mat(s, CV_32FC1, cv::Scalar(1)), cv::Error::BadNumChannels,
         true},
        // Pairs no kernel filters, refused once the destination is made.
        {cv::Mat(s, CV_16SC1, cv::Scalar(1)), cv::Mat(s, CV_32FC3, cv::Scalar::all(1)), cv::Error::StsUnsupportedFormat,
         true},
        {cv::Mat(s, CV_16SC1, cv::Scalar(1)), cv::Mat(s, CV_8UC1, cv::Scalar(1)), cv::Error::StsUnsupportedFormat,
         true},
        {rampF, cv::Mat(s, CV_8UC1, cv::Scalar(1)), cv::Error::StsUnsupportedFormat, true},
        {ramp16U, cv::Mat(s, CV_32FC1, cv::Scalar(1)), cv::Error::StsUnsupportedFormat, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cv::Mat out;
        try {
            ORVJointBilateralFilter(cases[i].joint, cases[i].source, out, 3, 10.0, 1.0, cv::BORDER_DEFAULT, &pool);
            ADD_FAILURE() << "case " << i << " was accepted";
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cases[i].code) << "case " << i;
            EXPECT_EQ(e.file, "src/Depth/ORVJoint_bilateral_filter") << "case " << i;
        }
        // An output left empty shows that the refusal came before the destination was made.
        EXPECT_EQ(!out.empty(), cases[i].destinationMade) << "case " << i;
    }
    // After all the refused calls nothing may still be held from the pool, so a throw must not
    // leave a block checked out.
    EXPECT_EQ(pool.currentUsage(), 0);
}

// A flat joint of any depth but 8-bit unsigned and 16-bit signed blurs any
// source, an 8-bit one too, and leaves the pool untouched.
TEST(JointBilateralTest, FlatJointOfAnyOtherDepthIsTheGaussianBlur) {
    struct Case {
        int jointType, sourceType;
    };
    const Case cases[] = {
        {CV_32FC1, CV_8UC1}, {CV_32FC3, CV_8UC3},  {CV_16UC1, CV_32FC1}, {CV_64FC1, CV_8UC1},
        {CV_8SC3, CV_32FC3}, {CV_32SC1, CV_32FC1}, {CV_16UC3, CV_8UC1},
    };
    const cv::Size size(30, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.jointType << " over " << c.sourceType);
        ORVBufferPool pool;
        cv::Mat source(size, c.sourceType);
        cv::randu(source, 0, 200);
        const cv::Mat joint(size, c.jointType, cv::Scalar::all(7));
        cv::Mat mine, blur;
        ORVJointBilateralFilter(joint, source, mine, 5, 10.0, 1.5, cv::BORDER_REFLECT_101, &pool);
        cv::GaussianBlur(source, blur, cv::Size(5, 5), 1.5, 0, cv::BORDER_REFLECT_101);
        // A wrong type must stop the test here, because cv::norm throws when the types differ.
        ASSERT_EQ(mine.type(), c.sourceType);
        EXPECT_EQ(cv::norm(mine, blur, cv::NORM_INF), 0.0);
        // Guards against a source that the blur leaves as it is, for which a plain copy would pass
        // as well.
        EXPECT_GT(cv::norm(mine, source, cv::NORM_INF), 0.0);
        EXPECT_EQ(pool.blockCount(), 0u);
    }
}

// Each kernel called directly gives what the filter's entry dispatches to it.
TEST(JointBilateralTest, KernelsCalledDirectlyMatchTheEntry) {
    using Kernel = void (*)(const cv::Mat&, const cv::Mat&, cv::Mat&, int, double, double, int, ORVBufferPool*);
    struct Case {
        const char* name;
        Kernel kernel;
        int jointType, sourceType;
    };
    const Case cases[] = {
        {"8u", &jointBilateralFilter_8u, CV_8UC3, CV_8UC1},
        {"8u_32f", &jointBilateralFilter_8u_32f, CV_8UC3, CV_32FC1},
        {"16S_32f", &jointBilateralFilter_16S_32f, CV_16SC1, CV_32FC1},
        {"32f", &jointBilateralFilter_32f, CV_32FC3, CV_32FC3},
    };
    ORVBufferPool pool;
    const cv::Size size(40, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat joint(size, c.jointType), source(size, c.sourceType);
        cv::randu(joint, 0, 200);
        cv::randu(source, 0, 200);
        // The entry creates its own destination, but a kernel needs one of the right size and type
        // beforehand, so direct is allocated and cleared here.
        cv::Mat viaEntry, direct(size, c.sourceType, cv::Scalar::all(0));
        ORVJointBilateralFilter(joint, source, viaEntry, 5, 30.0, 2.0, cv::BORDER_REFLECT_101, &pool);
        // Kernels take a radius where the entry takes a diameter: 5 / 2 = 2.
        c.kernel(joint, source, direct, 2, 30.0, 2.0, cv::BORDER_REFLECT_101, &pool);
        EXPECT_EQ(cv::norm(viaEntry, direct, cv::NORM_INF), 0.0);
        EXPECT_GT(cv::norm(source, direct, cv::NORM_INF), 0.0);  // it filtered

        // Its loops write the destination unchecked: a wrong one is refused.
        cv::Mat small(size.height - 1, size.width, c.sourceType);
        EXPECT_THROW(c.kernel(joint, source, small, 2, 30.0, 2.0, cv::BORDER_REFLECT_101, &pool), cv::Exception);
        cv::Mat shorter = joint.rowRange(0, size.height - 1);
        EXPECT_THROW(c.kernel(shorter, source, direct, 2, 30.0, 2.0, cv::BORDER_REFLECT_101, &pool), cv::Exception);
    }
    // This matrix pair agrees in size, so the joint's two channels are what the kernel must
    // refuse.
    cv::Mat twoChannels(8, 8, CV_8UC2, cv::Scalar::all(1)), source(8, 8, CV_8UC1, cv::Scalar(1)), out = source.clone();
    EXPECT_THROW(jointBilateralFilter_8u(twoChannels, source, out, 1, 10.0, 1.0, cv::BORDER_DEFAULT, &pool),
                 cv::Exception);
    EXPECT_EQ(pool.currentUsage(), 0);
}
