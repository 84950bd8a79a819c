/*
 * Pins down flow-based refinement of matched stereo points with synthetic inputs whose right
 * answers are known in advance. The first two tests build flow results by hand, to check which
 * pairs are kept and how the six arrays lie in one pooled buffer. The third runs the whole
 * refinement on a shifted texture, and the last checks the gray images that the refinement takes
 * as input. Each test makes its own buffer pool where it needs one, so the tests can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentRefinement.h"

namespace ORV_STEREO {
namespace {

// Each row spoils one property of an otherwise good pair, so a failure points at a single rule.
// The limits are exclusive: a shift of 7.99 stays and 8 goes, an error of 19.9 stays and 20 goes.
TEST(RefinementFilterTest, ShiftErrorAndStatusDecide) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        cv::Point2f forward, backward;
        std::uint8_t forwardStatus, backwardStatus;
        float forwardError, backwardError;
        bool kept;
    };
    // All cases start from the same pair; the rows give only where the flow ended up.
    const cv::Point2f l(50.0f, 40.0f), r(30.0f, 40.0f);
    const Case cases[] = {
        {"moved 7.99", {57.99f, 40.0f}, r, 1, 1, 3.0f, 3.0f, true},
        {"moved 8", {58.0f, 40.0f}, r, 1, 1, 3.0f, 3.0f, false},
        {"error 20", {51.0f, 40.0f}, r, 1, 1, 20.0f, 20.0f, false},
        {"error 19.9", {51.0f, 40.0f}, r, 1, 1, 19.9f, 19.9f, true},
        {"lost forward", {51.0f, 40.0f}, r, 0, 1, 1.0f, 1.0f, false},
        {"lost backward", {51.0f, 40.0f}, r, 1, 0, 1.0f, 1.0f, false},
        {"backward moved 8", {51.0f, 40.0f}, {30.0f, 48.0f}, 1, 1, 1.0f, 1.0f, false},
        {"unreported error", {51.0f, 40.0f}, r, 1, 1, INF, INF, false},
    };
    std::vector<cv::Point2f> left, right;
    ORVBufferPool pool;
    PooledMat buffer;
    const int n = static_cast<int>(std::size(cases));
    // Capacity and pair count are both n, so each case has its own row in all six arrays.
    ORVFlowArrays flow = carveFlowArrays(buffer, pool, n, n);
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        left.push_back(l);
        right.push_back(r);
        flow.forward.at<cv::Point2f>(i) = c.forward;
        flow.backward.at<cv::Point2f>(i) = c.backward;
        flow.forwardStatus.at<std::uint8_t>(i) = c.forwardStatus;
        flow.backwardStatus.at<std::uint8_t>(i) = c.backwardStatus;
        flow.forwardError.at<float>(i) = c.forwardError;
        flow.backwardError.at<float>(i) = c.backwardError;
    }
    // Shortens left and right in place and leaves its verdict in flow.forwardStatus, which is why
    // the loop below can still look up every case by its original index.
    keepRefinedPairs(left, right, flow, RefinementDefaults::FLOW_MAX_SHIFT, RefinementDefaults::FLOW_MAX_ERROR);
    std::vector<cv::Point2f> expected;
    for (int i = 0; i < n; ++i) {
        if (cases[i].kept)
            expected.push_back(cases[i].forward);
        // Status is an output here: "moved 8" goes in with 1 and must come out as 0.
        EXPECT_EQ(flow.forwardStatus.at<std::uint8_t>(i) != 0, cases[i].kept) << cases[i].what;
    }
    // A kept pair takes the tracked forward position, so the first survivor is (57.99, 40) and not
    // the starting (50, 40). The order of the survivors counts too.
    EXPECT_EQ(left, expected);
    EXPECT_EQ(right.size(), expected.size());
}

// One column of 26 bytes per possible pair: status, error, status, error,
// points, points at 0, m, 5m, 6m, 10m and 18m.
TEST(RefinementFilterTest, FlowArraysShareOneColumnSizedByTheCapacity) {
    ORVBufferPool pool;
    struct Case {
        int capacity, n, m;
    };
    // The column length m is the larger of capacity and n, rounded up to a multiple of 4: 6 and 5
    // give 8, 3 and 10 give 12. With such an m the float and point arrays start at multiples of 4
    // bytes.
    for (const Case c : {Case{100000, 7, 100000}, Case{6, 5, 8}, Case{3, 10, 12}}) {
        PooledMat buffer;
        const ORVFlowArrays flow = carveFlowArrays(buffer, pool, c.capacity, c.n);
        // For m = 8 that is 208 bytes; the last array starts at 144 and its 8 points of 8 bytes
        // end exactly there.
        EXPECT_EQ(buffer.total(), static_cast<std::size_t>(26 * c.m)) << c.capacity;
        const std::pair<const cv::Mat*, int> arrays[] = {
            {&flow.forwardStatus, 0},       {&flow.forwardError, c.m}, {&flow.backwardStatus, 5 * c.m},
            {&flow.backwardError, 6 * c.m}, {&flow.forward, 10 * c.m}, {&flow.backward, 18 * c.m}};
        for (const auto& [array, offset] : arrays) {
            // Both pointers are byte pointers, so the difference is an offset in bytes.
            EXPECT_EQ(array->data - buffer.data, offset) << c.capacity;
            // The headers cover the n pairs in use, not the m rows reserved.
            EXPECT_EQ(array->rows, c.n);
        }
    }
}

TEST(RefinementFlowTest, CoarsePairsMoveToTheTrueShift) {
    cv::Mat texture(200, 260, CV_8UC1);
    cv::randu(texture, 0, 256);
    // Blurring the noise gives it smooth gradients, which the flow needs to settle between whole
    // pixels.
    cv::GaussianBlur(texture, texture, cv::Size(0, 0), 2.0);
    // The left view shows the right view's content 6.5 px further right.
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 6.5, 0, 1, 0);
    cv::Mat leftView;
    // Without the inverse flag the matrix maps source to destination, so right x lands at left x +
    // 6.5. The mirrored border fills the uncovered strip with texture instead of a black edge.
    cv::warpAffine(texture, leftView, shift, texture.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
    std::vector<cv::Point2f> left, right;
    // Six rows of eight points give 48 pairs, all at least 40 px from the border.
    for (float y = 40.0f; y < 160.0f; y += 20.0f)
        for (float x = 40.0f; x < 200.0f; x += 20.0f) {
            right.emplace_back(x, y);
            left.emplace_back(x + 5.0f, y + 1.0f);  // coarse: 1.5 px and a row off
        }
    ORVBufferPool pool;
    for (const bool backward : {false, true}) {
        // Refinement rewrites its point vectors, so each pass starts from fresh copies of the
        // coarse pairs.
        std::vector<cv::Point2f> l = left, r = right;
        IncreaseMatchingAccuracy(pool, refinementFlow(), l, r, 8.0f, leftView, texture, backward);
        // 48 * 9 / 10 is 43, so at least 44 pairs must survive. The assert also stops an empty
        // result from passing the loop below without a single check.
        ASSERT_GT(l.size(), left.size() * 9 / 10) << "backward " << backward;
        for (std::size_t i = 0; i < l.size(); ++i) {
            EXPECT_NEAR(l[i].x - r[i].x, 6.5f, 0.2f);  // the flow stops at steps below 0.1
            EXPECT_NEAR(l[i].y - r[i].y, 0.0f, 0.2f);
        }
    }
    // Fewer possible pairs than pairs: the column grows to hold them all.
    std::vector<cv::Point2f> l = left, r = right, few = left, fewRight = right;
    IncreaseMatchingAccuracy(pool, refinementFlow(), l, r, 8.0f, leftView, texture, true);
    IncreaseMatchingAccuracy(pool, refinementFlow(), few, fewRight, 8.0f, leftView, texture, true, 3);
    // Exact float equality is meant: the capacity may change the memory layout but not the result.
    EXPECT_EQ(few, l);
    EXPECT_EQ(fewRight, r);
    // With no left points there is nothing to refine, and the 48 right points must keep their
    // number.
    std::vector<cv::Point2f> none, some = right;
    IncreaseMatchingAccuracy(pool, refinementFlow(), none, some, 8.0f, leftView, texture, false);
    EXPECT_EQ(some.size(), right.size());
}

// The scale is calibration width over view width, cut to an integer. 1280 / 640 = 2 keeps the
// view's size, 1280 / 1280 = 1 halves it, and 1280 / 400 = 3.2 becomes 3 and is refused.
TEST(RefinementImagesTest, RectScaleSelectsFullOrReducedGrayImages) {
    struct Case {
        float calibrationWidth;
        int viewWidth;
        int outputWidth;  // 0: refused
        const char* error;
    };
    const Case cases[] = {
        {1280.0f, 640, 640, nullptr},
        {1280.0f, 1280, 640, nullptr},
        {1900.0f, 1000, 500, nullptr},  // 1.9 truncates to 1
        {1280.0f, 400, 0, "Unsupported RectScale value =3"},
    };
    for (const Case& c : cases) {
        ORVCommonStereoData data;
        data.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, c.calibrationWidth);
        // Unequal channels expose a swapped colour order: (10, 100, 200) gives gray 84 when read
        // as RGB, but about 120 as BGR.
        data.m_leftRectified = cv::Mat(120, c.viewWidth, CV_8UC3, cv::Scalar(10, 100, 200));
        data.m_rightRectified = cv::Mat(120, c.viewWidth, CV_8UC3, cv::Scalar(200, 100, 10));
        ORVRefinementImages images;
        if (c.error != nullptr) {
            // A try block is used so that the message can be compared as well as the type.
            try {
                PrepareImgsForRefinement(data, images);
                ADD_FAILURE() << "no error for width " << c.viewWidth;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
            continue;
        }
        PrepareImgsForRefinement(data, images);
        EXPECT_EQ(images.left.cols, c.outputWidth);
        EXPECT_EQ(images.right.cols, c.outputWidth);
        EXPECT_EQ(images.left.type(), CV_8UC1);
        cv::Mat expected;
        cv::cvtColor(data.m_leftRectified, expected, cv::COLOR_RGB2GRAY);
        // The views are one flat colour, so a single pixel stands for the whole image, also after
        // halving.
        EXPECT_EQ(images.left.at<std::uint8_t>(10, 10), expected.at<std::uint8_t>(10, 10));
    }
    // A record with no views must be refused by an exception as well.
    ORVCommonStereoData empty;
    ORVRefinementImages images;
    EXPECT_THROW(PrepareImgsForRefinement(empty, images), std::runtime_error);
}

}  // namespace
}  // namespace ORV_STEREO
