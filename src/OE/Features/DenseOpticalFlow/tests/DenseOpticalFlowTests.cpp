/*
 * Checks the dense flow through two entry points: the OE::DenseOpticalFlow facade, fed with image
 * pyramids, and the cv::optflow DIS object, fed with vectors of matrices. Several cases shift a
 * seeded noise picture by a known amount and require the maps to match that shift within a small
 * error, and one compares with OpenCV's own DIS flow on real frames. The others pin down behaviour
 * across calls: maps reused in place, refused input that leaves the maps alone, and results that
 * stay equal when the thread count changes.
 */
#include <gtest/gtest.h>

#include <opencv2/video/tracking.hpp>
#include <vector>

#include "src/OE/Features/DenseOpticalFlow/DenseOpticalFlow.h"
#include "src/OE/Features/DenseOpticalFlow/dis_flow.h"
#include "src/OE/Features/DenseOpticalFlow/tests/FlowTestImages.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

namespace F = OE::FlowTesting;

const OE::DenseOpticalFlow::Parameters CLIENT_PARAMETERS{0, 7, 12, 0};

// Mean endpoint error against a constant flow, 16 px away from the borders.
double endpointError(const cv::Mat& fx, const cv::Mat& fy, double dx, double dy) {
    // The margin drops pixels whose true match may lie outside the frame. Both sides must exceed
    // 32 pixels: a 96x64 map leaves an inner area of 64x32.
    const cv::Rect inner(16, 16, fx.cols - 32, fx.rows - 32);
    // Subtracting a scalar produces new matrices, so the caller's maps keep their values.
    cv::Mat ex = fx(inner) - dx, ey = fy(inner) - dy;
    cv::Mat magnitude;
    // Length of the error vector per pixel: an error of 0.3 in x and 0.4 in y counts as 0.5.
    cv::magnitude(ex, ey, magnitude);
    return cv::mean(magnitude)[0];
}

TEST(DenseOpticalFlow, CoarsestScaleFollowsTheWidth) {
    struct Case {
        int width, scale;
    };
    // Doubling the width from 160 to 1280 adds one scale per step, while 32 and 16 both give 0, so
    // the scale stops at 0 for narrow frames.
    for (const Case& c :
         {Case{640, 4}, Case{1280, 5}, Case{320, 3}, Case{160, 2}, Case{64, 1}, Case{32, 0}, Case{16, 0}})
        EXPECT_EQ(cv::optflow::DISCoarsestScale(c.width, 8), c.scale) << c.width;
}

// A frame of the last frame's size reuses what the calculation keeps: the program's
// own code allocates nothing.
TEST(DenseOpticalFlow, ASteadyCalculationAllocatesNothingOfItsOwn) {
    const cv::Mat base = F::smoothNoise(160, 120, 2.0, 9);
    const auto first = F::pyramidOf(base, 8), second = F::pyramidOf(F::shifted(base, 1.3, -0.6), 8);
    OE::DenseOpticalFlow flow(CLIENT_PARAMETERS);
    // The first call creates the maps and the second runs with a previous result at hand, so the
    // setup for both situations is over before the third call is counted.
    flow.Calculate(*first, *second);
    flow.Calculate(*first, *second);
    EXPECT_EQ(QuorTesting::ownAllocationsOf([&] { flow.Calculate(*first, *second); }), 0u);
    EXPECT_EQ(flow.GetFlowX().size(), cv::Size(160, 120));
}

TEST(DenseOpticalFlow, RecoversSubPixelShifts) {
    const cv::Mat base = F::smoothNoise(160, 120, 2.0, 9);
    for (const cv::Point2d shift : {cv::Point2d(0.4, 0.2), cv::Point2d(1.3, -0.6), cv::Point2d(-2.5, 1.5)}) {
        // A new object per shift keeps the result for one shift from serving as a start candidate
        // for the next.
        OE::DenseOpticalFlow flow(CLIENT_PARAMETERS);
        const auto first = F::pyramidOf(base, 8), second = F::pyramidOf(F::shifted(base, shift.x, shift.y), 8);
        flow.Calculate(*first, *second);
        // These two checks end the test on failure, because the error measure below only makes
        // sense on full-size, single-channel float maps.
        ASSERT_EQ(flow.GetFlowX().size(), cv::Size(160, 120));
        ASSERT_EQ(flow.GetFlowX().type(), CV_32FC1);
        // The second picture holds the content moved by (+x, +y), so the flow from first to second
        // equals the shift itself, without a change of sign.
        EXPECT_LT(endpointError(flow.GetFlowX(), flow.GetFlowY(), shift.x, shift.y), 0.1) << shift;
    }
}

TEST(DenseOpticalFlow, AgreesWithTheLibraryFlowOnRealFramePairs) {
    struct Case {
        const char* first;
        const char* second;
        // Largest mean distance, in pixels, allowed between our flow and the library's.
        double maxMeanDifference;
    };
    for (const Case& c :
         {// The library builds its own levels by area resampling: the large
          // motions of the basketball pair settle differently on them.
          Case{"basketball1.png", "basketball2.png", 1.0}, Case{"rubberwhale1.png", "rubberwhale2.png", 0.05}}) {
        const cv::Mat i0 = F::readGrey(c.first), i1 = F::readGrey(c.second);
        // imread returns an empty matrix for a file it cannot open, so an absent sample picture
        // stops the test here under its own name.
        ASSERT_FALSE(i0.empty()) << c.first;
        OE::DenseOpticalFlow flow(CLIENT_PARAMETERS);
        flow.Calculate(*F::pyramidOf(i0, 8), *F::pyramidOf(i1, 8));
        auto oracle = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
        // The preset is only a starting point: the setters fix the scale, patch layout, iterations
        // and refinement that the comparison relies on. Patches of 8 pixels at a stride of 4
        // overlap by half.
        oracle->setFinestScale(0);
        oracle->setPatchSize(8);
        oracle->setPatchStride(4);
        oracle->setGradientDescentIterations(12);
        oracle->setVariationalRefinementIterations(0);
        oracle->setUseMeanNormalization(true);
        oracle->setUseSpatialPropagation(true);
        cv::Mat reference;
        oracle->calc(i0, i1, reference);
        cv::Mat planes[2];
        // The library returns one two-channel matrix; its planes line up with the separate x and y
        // maps.
        cv::split(reference, planes);
        cv::Mat dx = flow.GetFlowX() - planes[0], dy = flow.GetFlowY() - planes[1], difference;
        cv::magnitude(dx, dy, difference);
        // Being close to the library does not prove that a flow explains the pictures, so the
        // photometric error is compared too. If the still error is 10 and the library's is 5, ours
        // must stay below both 8 and 5.5.
        const double ours = F::photometricError(i0, i1, flow.GetFlowX(), flow.GetFlowY());
        const double theirs = F::photometricError(i0, i1, planes[0], planes[1]);
        const double still =
            F::photometricError(i0, i1, cv::Mat::zeros(i0.size(), CV_32F), cv::Mat::zeros(i0.size(), CV_32F));
        EXPECT_LT(cv::mean(difference)[0], c.maxMeanDifference) << c.first;
        EXPECT_LT(ours, theirs * 1.1) << c.first;
        EXPECT_LT(ours, still * 0.8) << c.first;
    }
}

TEST(DenseOpticalFlow, WarmStartsAndFrameSizeChanges) {
    const cv::Mat base = F::smoothNoise(160, 120, 2.0, 12);
    const cv::Mat moved = F::shifted(base, 3.2, -1.1);
    OE::DenseOpticalFlow flow(CLIENT_PARAMETERS);
    const auto first = F::pyramidOf(base, 8), second = F::pyramidOf(moved, 8);
    flow.Calculate(*first, *second);
    // This header shares the map's storage and keeps it alive, so a newly allocated map could not
    // land on the same address and pass the pointer check by accident.
    const cv::Mat shared = flow.GetFlowX();
    const double cold = endpointError(flow.GetFlowX(), flow.GetFlowY(), 3.2, -1.1);
    flow.Calculate(*first, *second);
    // The maps are reused in place and the previous result is a candidate.
    EXPECT_EQ(shared.data, flow.GetFlowX().data);
    // The warm result may differ from the cold one, but may be worse by no more than a thousandth
    // of a pixel.
    EXPECT_LE(endpointError(flow.GetFlowX(), flow.GetFlowY(), 3.2, -1.1), cold + 1e-3);
    // Frames of another size: the old maps are no warm start and are replaced.
    const cv::Mat small = F::smoothNoise(96, 64, 2.0, 13);
    flow.Calculate(*F::pyramidOf(small, 8), *F::pyramidOf(F::shifted(small, 1.0, 0.5), 8));
    ASSERT_EQ(flow.GetFlowX().size(), cv::Size(96, 64));
    EXPECT_LT(endpointError(flow.GetFlowX(), flow.GetFlowY(), 1.0, 0.5), 0.15);
}

TEST(DenseOpticalFlow, ARefusedCalculationLeavesTheMapsAndTheNextOneWorks) {
    const cv::Mat base = F::smoothNoise(160, 90, 2.0, 14);
    const auto first = F::pyramidOf(base, 8), second = F::pyramidOf(F::shifted(base, 3.0, 0.0), 8);
    const auto narrow = F::pyramidOf(F::smoothNoise(120, 90, 2.0, 15), 8);
    OE::DenseOpticalFlow flow(CLIENT_PARAMETERS);
    // This refusal comes before a successful call, the one further down after it, so both an empty
    // and a filled state are covered. The frames differ in width only, 120 against 160.
    EXPECT_THROW(flow.Calculate(*narrow, *second), cv::Exception);
    flow.Calculate(*first, *second);
    EXPECT_LT(endpointError(flow.GetFlowX(), flow.GetFlowY(), 3.0, 0.0), 0.1);
    // Clones are needed because the maps are reused in place: plain headers would end up comparing
    // the maps with themselves.
    const cv::Mat x = flow.GetFlowX().clone(), y = flow.GetFlowY().clone();
    EXPECT_THROW(flow.Calculate(*first, *narrow), cv::Exception);
    EXPECT_EQ(cv::norm(flow.GetFlowX(), x, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(flow.GetFlowY(), y, cv::NORM_INF), 0.0);
    flow.Calculate(*first, *second);
    EXPECT_LT(endpointError(flow.GetFlowX(), flow.GetFlowY(), 3.0, 0.0), 0.1);
}

// A pixel's flow comes from the patches that hold it: new content in the left
// columns leaves the flow far to their right as it was, for every patch size.
// One level and no propagation, so no patch vector travels either.
TEST(DenseOpticalFlow, DensificationTakesOnlyThePatchesHoldingThePixel) {
    const cv::Mat base = F::smoothNoise(96, 64, 2.0, 31);
    cv::Mat other = base.clone();
    // Only columns 0 to 15 get new content. Moved by 1.3 px it reaches column 17 of the second
    // picture, while the region compared below starts at column 56, far beyond the widest patch of
    // 12 pixels.
    F::smoothNoise(16, 64, 2.0, 32).copyTo(other(cv::Rect(0, 0, 16, 64)));
    for (const int patchSize : {6, 8, 10, 12}) {
        // The first index is the picture, 0 for base and 1 for other; the second is the axis, 0
        // for x and 1 for y.
        cv::Mat flows[2][2];
        int k = 0;
        for (const cv::Mat& picture : {base, other}) {
            auto dis = cv::optflow::createOptFlow_DIS();
            dis->setPatchSize(patchSize);
            dis->setFinestScale(0);
            dis->setVariationalRefinementIterations(0);
            dis->setUseSpatialPropagation(false);
            std::vector<cv::Mat> l0{picture}, l1{F::shifted(picture, 1.3, -0.6)};
            dis->calcFlow(l0, l1, flows[k][0], flows[k][1]);
            ++k;
        }
        const cv::Rect right(56, 0, 40, 64);
        // Exact equality is required, since even a small weight given to a distant patch would
        // show up as a tiny difference.
        EXPECT_EQ(cv::norm(flows[0][0](right), flows[1][0](right), cv::NORM_INF), 0.0) << patchSize;
        EXPECT_EQ(cv::norm(flows[0][1](right), flows[1][1](right), cv::NORM_INF), 0.0) << patchSize;
    }
}

TEST(DenseOpticalFlow, SettingsThatChangeTheSearch) {
    const cv::Mat base = F::smoothNoise(128, 96, 2.0, 21);
    const cv::Mat moved = F::shifted(base, 1.7, 0.9);
    std::vector<cv::Mat> l0, l1;
    // A maximum level of 4 gives five levels, 128x96 down to 8x6, so the finest scale of 6 in the
    // last case lies beyond the pyramid.
    cv::buildPyramid(base, l0, 4);
    cv::buildPyramid(moved, l1, 4);
    struct Case {
        int finest, iterations, refinement;
        bool propagation, normalisation;
        // Largest accepted mean endpoint error in pixels, loosest where the flow is found at half
        // size and resampled.
        double bound;
    };
    // Finest scale 1 is resampled up; 5 refinement iterations; one pass
    // without propagation; a coarsest scale below the finest lowers it.
    for (const Case& c : {Case{1, 12, 0, true, true, 0.2}, Case{0, 12, 5, true, true, 0.1},
                          Case{0, 12, 0, false, false, 0.15}, Case{6, 12, 0, true, true, 0.1}}) {
        auto dis = cv::optflow::createOptFlow_DIS();
        dis->setFinestScale(c.finest);
        dis->setGradientDescentIterations(c.iterations);
        dis->setVariationalRefinementIterations(c.refinement);
        dis->setUseSpatialPropagation(c.propagation);
        dis->setUseMeanNormalization(c.normalisation);
        cv::Mat fx, fy;
        dis->calcFlow(l0, l1, fx, fy);
        EXPECT_LT(endpointError(fx, fy, 1.7, 0.9), c.bound) << c.finest << " " << c.refinement;
    }
    // Results never depend on the thread count with spatial propagation.
    auto dis = cv::optflow::createOptFlow_DIS();
    dis->setFinestScale(0);
    // Both runs get empty maps of their own: filled ones could reach the second run as an initial
    // flow, and the two would no longer start alike.
    cv::Mat a, ay, b, by;
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    dis->calcFlow(l0, l1, a, ay);
    cv::setNumThreads(4);
    dis->calcFlow(l0, l1, b, by);
    // Restored before the check, so later tests run with the thread count they would otherwise
    // have had.
    cv::setNumThreads(threads);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

TEST(DenseOpticalFlow, RefusesUnusableLevelsInOrder) {
    const cv::Mat grey(32, 32, CV_8U, cv::Scalar(7)), floats(32, 32, CV_32F), colour(32, 32, CV_8UC3),
        other(16, 32, CV_8U, cv::Scalar(0));
    cv::Mat wide(32, 40, CV_8U, cv::Scalar(0));
    // A 32-column window on a 40-column matrix: its rows lie 40 bytes apart, so the data is not
    // continuous although size and type are right.
    const cv::Mat padded = wide(cv::Rect(0, 0, 32, 32));
    struct Case {
        cv::Mat a, b;
        const char* text;
    };
    // The cases follow the order of the checks. A case satisfies the checks listed before the one
    // it names, so reordering or rewording an assertion makes a case fail.
    const Case cases[] = {
        {cv::Mat(), grey, "!I0Pyramid[0].empty() && I0Pyramid[0].depth() == CV_8U && I0Pyramid[0].channels() == 1"},
        {floats, grey, "!I0Pyramid[0].empty() && I0Pyramid[0].depth() == CV_8U && I0Pyramid[0].channels() == 1"},
        {grey, colour, "!I1Pyramid[0].empty() && I1Pyramid[0].depth() == CV_8U && I1Pyramid[0].channels() == 1"},
        {grey, other, "I0Pyramid[0].size == I1Pyramid[0].size"},
        {padded, grey, "I0Pyramid[0].isContinuous()"},
        {grey, padded, "I1Pyramid[0].isContinuous()"},
    };
    auto dis = cv::optflow::createOptFlow_DIS();
    for (const Case& c : cases) {
        std::vector<cv::Mat> p0{c.a}, p1{c.b};
        // Prefilled with 5, so a map written before the refusal would show in the check after the
        // call.
        cv::Mat fx(3, 3, CV_32F, cv::Scalar(5)), fy;
        try {
            dis->calcFlow(p0, p1, fx, fy);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const cv::Exception& e) {
            // CV_Assert stores the text of the failed expression in err and the enclosing
            // function's name in func, which makes the wording of the assertions part of what is
            // tested.
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            EXPECT_EQ(e.err, c.text);
            EXPECT_EQ(e.func, "calcFlow");
        }
        EXPECT_EQ(fx.at<float>(0, 0), 5.0f) << "maps untouched";
    }
}

// Pyramids the search would read past are refused before the maps are created,
// so a refused first call leaves no maps to pass for the next call's initial flow.
TEST(DenseOpticalFlow, RefusesPyramidsItCannotReadAndCreatesNoMaps) {
    const cv::Mat grey = F::smoothNoise(64, 64, 2.0, 41), half = F::smoothNoise(32, 32, 2.0, 42);
    const cv::Mat low(16, 32, CV_8U, cv::Scalar(0)), floats(32, 32, CV_32F, cv::Scalar(0));
    struct Case {
        const char* name;
        std::vector<cv::Mat> p0, p1;
    };
    // The first levels match in the last two cases, and the trouble sits at level 1: 32x32 against
    // 32x16 in one, float against 8-bit in the other.
    const Case cases[] = {
        {"no levels", {}, {grey, half}},
        {"second level of another size", {grey, half}, {grey, low}},
        {"second level not 8-bit", {grey, floats}, {grey, half}},
    };
    for (const Case& c : cases) {
        auto dis = cv::optflow::createOptFlow_DIS();
        std::vector<cv::Mat> p0 = c.p0, p1 = c.p1;
        cv::Mat fx, fy;
        try {
            dis->calcFlow(p0, p1, fx, fy);
            ADD_FAILURE() << "accepted: " << c.name;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert) << c.name;
            EXPECT_EQ(e.func, "calcFlow") << c.name;
        }
        EXPECT_TRUE(fx.empty() && fy.empty()) << c.name;
    }

    // The facade needs as many levels in the second pyramid as in the first.
    OE::DenseOpticalFlow flow(CLIENT_PARAMETERS);
    // Both pyramids start from the same picture, so the number of levels, 3 against 2, is the only
    // difference.
    EXPECT_THROW(flow.Calculate(*F::pyramidOf(grey, 3), *F::pyramidOf(grey, 2)), cv::Exception);
    EXPECT_TRUE(flow.GetFlowX().empty());

    // After collectGarbage the refinements are gone and nothing more is computed.
    auto dis = cv::optflow::createOptFlow_DIS();
    dis->collectGarbage();
    std::vector<cv::Mat> p0{grey}, p1{grey};
    cv::Mat fx, fy;
    EXPECT_THROW(dis->calcFlow(p0, p1, fx, fy), cv::Exception);
    EXPECT_TRUE(fx.empty());
}

}  // namespace
