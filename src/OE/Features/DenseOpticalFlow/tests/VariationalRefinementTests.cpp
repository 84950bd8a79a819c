/*
 * Checks the variational flow refinement against OpenCV's own, and against itself under changed
 * conditions. The pictures are a noise frame and a copy moved by (1.5, -0.5), with a start flow
 * that is off by half a pixel on both axes. Comparisons with the library allow a small tolerance,
 * while those between thread counts, reused objects and input forms demand equal values. The last
 * test feeds unusable input and requires the matching assertion together with an untouched flow.
 */
#include <gtest/gtest.h>

#include <opencv2/video/tracking.hpp>

#include "src/OE/Features/DenseOpticalFlow/tests/FlowTestImages.h"
#include "src/OE/Features/DenseOpticalFlow/variational_refinement.h"

namespace {

namespace F = OE::FlowTesting;

// The largest single difference, so a result of 0.0 means that no pixel differs.
double maxDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// Copying a Pair copies matrix headers only: the copies share pixels until u and v are cloned.
struct Pair {
    cv::Mat i0, i1, u, v;
};

// A textured pair 1.5 px apart with a rough start flow.
Pair texturedPair(int width, int height) {
    Pair p;
    p.i0 = F::smoothNoise(width, height, 2.0, 4);
    p.i1 = F::shifted(p.i0, 1.5, -0.5);
    p.u = cv::Mat(height, width, CV_32F, cv::Scalar(1.0));
    p.v = cv::Mat(height, width, CV_32F, cv::Scalar(0.0));
    return p;
}

// Restores OpenCV's thread count when a test changes it.
struct ThreadCount {
    // Read at construction, so the object must be declared before the first setNumThreads. The
    // destructor also runs when an exception or a fatal assertion ends the test early.
    const int saved = cv::getNumThreads();
    ~ThreadCount() { cv::setNumThreads(saved); }
};

TEST(VariationalRefinement, MatchesTheLibraryRefinementOnOddAndEvenWidthsAndThinImages) {
    ThreadCount restore;
    // Width 63 splits into runs of 32 and 31, width 1 leaves one colour's run empty in a row, and
    // height 1 has no vertical neighbours at all.
    const cv::Size sizes[] = {cv::Size(64, 48), cv::Size(63, 31), cv::Size(40, 1), cv::Size(1, 40),
                              cv::Size(3, 2),   cv::Size(2, 3),   cv::Size(1, 1),  cv::Size(160, 120)};
    for (int threads : {1, 4}) {
        cv::setNumThreads(threads);
        for (cv::Size size : sizes) {
            Pair ours = texturedPair(size.width, size.height);
            // calcUV writes its result into u and v, so the two sides need pairs of their own,
            // which the fixed seed makes identical.
            Pair theirs = texturedPair(size.width, size.height);
            auto refinement = cv::optflow::createVariationalFlowRefinement();
            refinement->calcUV(ours.i0, ours.i1, ours.u, ours.v);
            auto oracle = cv::VariationalRefinement::create();
            oracle->calcUV(theirs.i0, theirs.i1, theirs.u, theirs.v);
            EXPECT_LT(maxDifference(ours.u, theirs.u), 1e-3) << size << " threads " << threads;
            EXPECT_LT(maxDifference(ours.v, theirs.v), 1e-3) << size << " threads " << threads;
            if (size.height > 8 && size.width > 8) {
                // The start flow has mean 1.0, so exceeding 1.01 takes a real pull toward 1.5.
                // Thin images are exempt.
                EXPECT_GT(cv::mean(ours.u)[0], 1.01) << "moves toward the true shift";
            }
        }
    }
}

TEST(VariationalRefinement, ResultDoesNotDependOnThreadsOrEarlierCalls) {
    ThreadCount restore;
    const Pair start = texturedPair(97, 61);
    cv::setNumThreads(1);
    Pair serial = start;
    // Without the clones the serial run would overwrite the start flow that the later runs begin
    // from.
    serial.u = start.u.clone();
    serial.v = start.v.clone();
    cv::optflow::createVariationalFlowRefinement()->calcUV(serial.i0, serial.i1, serial.u, serial.v);

    cv::setNumThreads(7);
    auto reused = cv::optflow::createVariationalFlowRefinement();
    // A call at another size first: the kept buffers are made again.
    Pair other = texturedPair(40, 30);
    reused->calcUV(other.i0, other.i1, other.u, other.v);
    // The first round finds the buffers left by the 40x30 call, the second finds them released;
    // both must rebuild them for 97x61.
    for (bool collect : {false, true}) {
        if (collect)
            reused->collectGarbage();
        cv::Mat u = start.u.clone(), v = start.v.clone();
        reused->calcUV(start.i0, start.i1, u, v);
        EXPECT_EQ(maxDifference(u, serial.u), 0.0) << "collect " << collect;
        EXPECT_EQ(maxDifference(v, serial.v), 0.0) << "collect " << collect;
    }
}

TEST(VariationalRefinement, IdentityCasesAndInputForms) {
    auto refinement = cv::optflow::createVariationalFlowRefinement();
    const Pair start = texturedPair(32, 24);
    for (int fixedPoint : {0, 5}) {
        for (int sor : {0, 5}) {
            // Identity holds for (0,0), (0,5) and (5,0). Without fixed-point iterations the input
            // flow is merged straight back; without SOR sweeps the increments stay 0 and are added
            // to it.
            if (fixedPoint != 0 && sor != 0)
                continue;
            refinement->setFixedPointIterations(fixedPoint);
            refinement->setSorIterations(sor);
            Pair p = texturedPair(32, 24);
            refinement->calcUV(p.i0, p.i1, p.u, p.v);
            EXPECT_EQ(maxDifference(p.u, start.u), 0.0) << fixedPoint << " " << sor;
        }
    }
    refinement->setFixedPointIterations(5);
    refinement->setSorIterations(5);
    // A constant flow between two uniform images comes back unchanged.
    const cv::Mat flat(24, 32, CV_8U, cv::Scalar(90));
    cv::Mat u(24, 32, CV_32F, cv::Scalar(0.75)), v(24, 32, CV_32F, cv::Scalar(-0.25));
    // Uniform images have zero derivatives and a constant flow has no differences between
    // neighbours, so the right-hand sides are 0 and the increments stay at 0.
    refinement->calcUV(flat, flat, u, v);
    EXPECT_LT(maxDifference(u, cv::Mat(24, 32, CV_32F, cv::Scalar(0.75))), 1e-6);
    EXPECT_LT(maxDifference(v, cv::Mat(24, 32, CV_32F, cv::Scalar(-0.25))), 1e-6);
    // 8-bit and float images with the same values agree; garbage collection
    // between calls changes nothing; the two-channel entry agrees too.
    Pair bytes = texturedPair(32, 24), floats = texturedPair(32, 24), packed = texturedPair(32, 24);
    refinement->calcUV(bytes.i0, bytes.i1, bytes.u, bytes.v);
    refinement->collectGarbage();
    cv::Mat f0, f1;
    // Byte values convert to float exactly and the refinement calculates in float, so equality to
    // the last bit can be demanded.
    floats.i0.convertTo(f0, CV_32F);
    floats.i1.convertTo(f1, CV_32F);
    refinement->calcUV(f0, f1, floats.u, floats.v);
    EXPECT_EQ(maxDifference(bytes.u, floats.u), 0.0);
    cv::Mat flow;
    cv::merge(std::vector<cv::Mat>{packed.u, packed.v}, flow);
    refinement->calc(packed.i0, packed.i1, flow);
    cv::Mat planes[2];
    cv::split(flow, planes);
    EXPECT_EQ(maxDifference(planes[0], bytes.u), 0.0);
    EXPECT_EQ(maxDifference(planes[1], bytes.v), 0.0);
}

TEST(VariationalRefinement, RefusesMismatchedInputsInOrderAndChangesNothing) {
    auto refinement = cv::optflow::createVariationalFlowRefinement();
    const cv::Mat grey(8, 8, CV_8U, cv::Scalar(0)), floats(8, 8, CV_32F, cv::Scalar(0));
    const cv::Mat colour(8, 8, CV_8UC3), small(4, 8, CV_8U, cv::Scalar(0));
    const cv::Mat u(8, 8, CV_32F, cv::Scalar(0.5)), v(8, 8, CV_32F, cv::Scalar(0.5));
    // The constructor takes rows first: narrow is 8 rows by 4 columns, half the images' width.
    const cv::Mat two(8, 8, CV_32FC2, cv::Scalar(0.5, 0.5)), narrow(8, 4, CV_32F, cv::Scalar(0.5));
    const char* depths =
        "(I0.depth() == CV_8U && I1.depth() == CV_8U) || (I0.depth() == CV_32F && I1.depth() == CV_32F)";
    struct Case {
        cv::Mat i0, i1, u, v;
        const char* text;
    };
    // The order is that of the checks in calcUV. For instance grey with floats passes the channel
    // and size checks and fails only on the mixed depths.
    const Case planeCases[] = {
        {cv::Mat(), grey, u, v, "!I0.empty() && I0.channels() == 1"},
        {colour, grey, u, v, "!I0.empty() && I0.channels() == 1"},
        {grey, colour, u, v, "!I1.empty() && I1.channels() == 1"},
        {grey, small, u, v, "I0.sameSize(I1)"},
        {grey, floats, u, v, depths},
        {grey, grey, two, v, "!flow_u.empty() && flow_u.depth() == CV_32F && flow_u.channels() == 1"},
        {grey, grey, u, cv::Mat(), "!flow_v.empty() && flow_v.depth() == CV_32F && flow_v.channels() == 1"},
        {grey, grey, narrow, v, "I0.sameSize(flow_u)"},
        {grey, grey, u, narrow, "flow_u.sameSize(flow_v)"},
    };
    for (const Case& c : planeCases) {
        // The call gets clones, so the shared u and v stay available as the reference for the
        // comparison.
        cv::Mat flowU = c.u.clone(), flowV = c.v.clone();
        try {
            refinement->calcUV(c.i0, c.i1, flowU, flowV);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            EXPECT_EQ(e.err, c.text);
            EXPECT_EQ(e.func, "calcUV");
        }
        // An empty input has no pixels to compare.
        if (!c.u.empty()) {
            EXPECT_EQ(cv::norm(flowU, c.u, cv::NORM_INF), 0.0) << c.text;
        }
        if (!c.v.empty()) {
            EXPECT_EQ(cv::norm(flowV, c.v, cv::NORM_INF), 0.0) << c.text;
        }
    }
    // Case is reused here with u carrying the two-channel flow and v left empty.
    const Case packedCases[] = {
        {colour, grey, two, {}, "!I0.empty() && I0.channels() == 1"},
        {grey, cv::Mat(), two, {}, "!I1.empty() && I1.channels() == 1"},
        {grey, small, two, {}, "I0.sameSize(I1)"},
        {floats, grey, two, {}, depths},
        {grey, grey, u, {}, "!flow.empty() && flow.depth() == CV_32F && flow.channels() == 2"},
        {grey, grey, cv::Mat(8, 4, CV_32FC2, cv::Scalar(0.5, 0.5)), {}, "I0.sameSize(flow)"},
    };
    for (const Case& c : packedCases) {
        cv::Mat flow = c.u.clone();
        try {
            refinement->calc(c.i0, c.i1, flow);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            EXPECT_EQ(e.err, c.text);
            // calc has to report under its own name: it checks the packed flow before handing over
            // to calcUV, whose messages speak of flow_u and flow_v.
            EXPECT_EQ(e.func, "calc");
        }
        EXPECT_EQ(cv::norm(flow, c.u, cv::NORM_INF), 0.0) << c.text;
    }
}

}  // namespace
