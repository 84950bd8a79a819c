// The propagation's warp at the sizes of the last frame allocates nothing: its
// result tables and scratch are refilled; nor does a new mask image once one of its
// size was let go. Counted through this program's operator new.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/Segmentation/MaskOperations.h"
#include "src/OE/Segmentation/RecycledImages.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

using OE::Segmentation::MaskTable;

using QuorTesting::allocationsOf;

TEST(SegmentationAllocation, WarpIntoTheLastFramesTablesAllocatesNothingAndMatchesAFreshWarp) {
    constexpr int R = 36, C = 64;
    cv::Mat mapX(R, C, CV_32F), mapY(R, C, CV_32F);
    cv::RNG(5).fill(mapX, cv::RNG::UNIFORM, 0.0f, static_cast<float>(C - 1));
    cv::RNG(6).fill(mapY, cv::RNG::UNIFORM, 0.0f, static_cast<float>(R - 1));
    // One mask of the maps' size, one larger (brought to it first).
    MaskTable masks{{"person", cv::Mat(R, C, CV_8UC1)}, {"hair", cv::Mat(2 * R, 2 * C, CV_8UC1)}};
    cv::RNG(7).fill(masks["person"], cv::RNG::UNIFORM, 0, 256);
    cv::RNG(8).fill(masks["hair"], cv::RNG::UNIFORM, 0, 256);

    // A label the masks no longer have is dropped.
    MaskTable moved{{"sky", cv::Mat(R, C, CV_8UC1)}};
    OE::Segmentation::WarpScratch scratch;
    OE::Segmentation::warpMasksInto(masks, mapX, mapY, moved, scratch);
    EXPECT_EQ(moved.count("sky"), 0u);
    const uchar* kept = moved.at("person").data;
    // A failure names the code behind what it counted.
    EXPECT_EQ(allocationsOf([&] { OE::Segmentation::warpMasksInto(masks, mapX, mapY, moved, scratch); }), 0u)
        << QuorTesting::recentOwnAllocationSites();
    EXPECT_EQ(moved.at("person").data, kept);

    const MaskTable fresh = OE::Segmentation::warpMasks(masks, mapX, mapY);
    ASSERT_EQ(moved.size(), fresh.size());
    for (const auto& [label, mask] : fresh)
        EXPECT_EQ(cv::norm(moved.at(label), mask, cv::NORM_INF), 0.0) << label;
}

}  // namespace

namespace {

TEST(SegmentationAllocation, SquareErosionMatchesOpenCVsErodeAndAllocatesNothingOnceSized) {
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    // Thin and tiny sides take the edge passes alone. Whole matrices, as the
    // post-processing's are (cv::erode reads past a view's edges).
    for (const cv::Size size : {cv::Size(64, 36), cv::Size(1, 1), cv::Size(2, 2), cv::Size(1, 17), cv::Size(23, 1),
                                cv::Size(3, 3), cv::Size(90, 40)}) {
        cv::Mat source(size, CV_8UC1);
        cv::RNG(static_cast<std::uint64_t>(size.area())).fill(source, cv::RNG::UNIFORM, 0, 256);
        cv::Mat expected, eroded, rows;
        cv::erode(source, expected, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                  cv::morphologyDefaultBorderValue());
        OE::Segmentation::erodeSquare3Into(source, eroded, rows);
        EXPECT_EQ(cv::norm(eroded, expected, cv::NORM_INF), 0.0) << source.size();
        EXPECT_EQ(allocationsOf([&] { OE::Segmentation::erodeSquare3Into(source, eroded, rows); }), 0u)
            << source.size();
    }
}

}  // namespace

namespace {

// An image is new storage while it is held, and its block serves the next image of its size
// once it is let go, on any thread, without an allocation.
TEST(SegmentationAllocation, ARecycledImageLetGoServesTheNextOfItsSize) {
    using OE::Segmentation::newRecycledImage;
    const cv::Size size(640, 360);
    newRecycledImage(size, CV_8UC1);  // warm
    cv::Mat held;
    EXPECT_EQ(allocationsOf([&] { held = newRecycledImage(size, CV_8UC1); }), 0u)
        << QuorTesting::recentOwnAllocationSites();
    held.setTo(9);
    const cv::Mat second = OE::Segmentation::newRecycledZeros(size, CV_8UC1);
    EXPECT_NE(second.data, held.data);
    EXPECT_EQ(cv::countNonZero(second), 0);
    EXPECT_EQ(cv::countNonZero(held != 9), 0);

    // A view keeps the block; the last holder lets go on another thread.
    const uchar* pixels = held.data;
    cv::Mat view = held.rowRange(10, 20);
    held.release();
    std::thread([view = std::move(view)]() mutable { view.release(); }).join();
    cv::Mat again;
    EXPECT_EQ(allocationsOf([&] { again = newRecycledImage(size, CV_8UC1); }), 0u);
    EXPECT_EQ(again.data, pixels);

    // The blocks kept are bounded, whatever sizes come back.
    {
        std::vector<cv::Mat> many;
        for (int i = 1; i <= 20; ++i)
            many.push_back(newRecycledImage(cv::Size(i, 3), CV_8UC1));
    }
    EXPECT_EQ(OE::Segmentation::keptImageBlocks(), OE::Segmentation::RecycledImageConstants::MAX_KEPT_BLOCKS);
}

}  // namespace
