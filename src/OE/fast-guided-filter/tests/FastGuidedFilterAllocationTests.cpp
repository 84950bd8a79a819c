// A frame of the gray filter at a size it has met makes no allocation of its
// own: what remains is OpenCV's, which builds a box filter's engine and a
// resize's tables on every call. The filter's steady frame is held to three
// box-filter calls (two when the guide comes with the target) and one
// upsampling. Counted through this program's
// operator new, on one OpenCV thread so that the stripes' buffers are the same
// from run to run.

#include <gtest/gtest.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/fast-guided-filter/FastGuidedFilter.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

namespace fgf = FastGuidedFilter;

using QuorTesting::allocationsOf;

// OpenCV on the calling thread only (restored after).
class FastGuidedFilterAllocation : public ::testing::Test {
protected:
    void SetUp() override { cv::setNumThreads(1); }
    void TearDown() override { cv::setNumThreads(threads_); }

private:
    int threads_ = cv::getNumThreads();
};

TEST_F(FastGuidedFilterAllocation, SteadyFrameMakesOnlyOpenCVsBoxCallsAndOneUpsampling) {
    // As the green screen runs it: a 320x180 guide at ratio 4, an 8-bit mask.
    constexpr int W = 320, H = 180, RATIO = 4, RADIUS = 8;
    cv::Mat guide(H, W, CV_8UC1), mask(H, W, CV_8UC1);
    cv::RNG(3).fill(guide, cv::RNG::UNIFORM, 0, 255);
    cv::RNG(4).fill(mask, cv::RNG::UNIFORM, 0, 255);

    // OpenCV's own share at these sizes: a box filter of the subsampled
    // planes, an upsampling of two of them to the guide.
    const int k = (2 * RADIUS + 1) / RATIO;
    cv::Mat planes(H / RATIO, W / RATIO, CV_32FC2, cv::Scalar(0.5, 0.25)), boxed, up;
    cv::blur(planes, boxed, cv::Size(k, k));
    cv::resize(planes, up, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
    const std::uint64_t box = allocationsOf([&] { cv::blur(planes, boxed, cv::Size(k, k)); });
    const std::uint64_t upsampling =
        allocationsOf([&] { cv::resize(planes, up, cv::Size(W, H), 0, 0, cv::INTER_LINEAR); });

    // The guide's box call, the target's and the coefficients'.
    fgf::FastGuidedFilter filter(W, H, RADIUS, 50.0, RATIO, 1, CV_32F);
    cv::Mat out(H, W, CV_8UC1);
    const auto frame = [&] {
        filter.ProcessGuideImage(guide);
        filter.Filter(mask, out);
    };
    for (int i = 0; i < 2; ++i)
        frame();
    const uchar* kept = out.data;
    EXPECT_LE(allocationsOf(frame), 3 * box + upsampling) << "box " << box << ", upsampling " << upsampling;
    // The result stays where the caller put it.
    EXPECT_EQ(out.data, kept);
}

}  // namespace
