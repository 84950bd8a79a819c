/*
 * Draws codes with QuorcodeRasterizer and checks the pixels: their size and alpha, the bytes that
 * QuorScan's own detector reads back, and whether pictures of different kinds differ. greyOf
 * prepares a picture for that detector by placing it in a larger frame. Unknown kinds and styles
 * must fall back to the 18x18 drawing with a log line, while bytes the library refuses must end in
 * its exception.
 */
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Quorcode/QuorcodeRasterizer.h"
#include "Src/Tracking/Quorcode/tests/CodeFrames.h"
#include "quorscan/Exception.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/detect/ScannerViewData.h"
#include "quorscan/detect/TwoStageQuorcodeDetector.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace BV::Tracking::Quorcode {
namespace {

namespace C = QuorcodeRasterizerConstants;

// The picture's grey, as the scanner reads it.
cv::Mat greyOf(const ImageObjC& picture) {
    // Leaves 40 px round the picture at its own scale: a side of 640 gives a 720 x 720 frame.
    const auto frame = testing::frameWithCode(picture, picture.width + 80, picture.height + 80, 40, 40, picture.width);
    // Borrows the frame's pixels without a copy; grey has storage of its own, so it can leave the
    // function.
    const cv::Mat framed(frame->height, frame->width, CV_8UC4, frame->data, frame->bytesPerRow);
    cv::Mat grey;
    cv::cvtColor(framed, grey, cv::COLOR_RGBA2GRAY);
    return grey;
}

TEST(QuorcodeRasterizer, DrawsTheCodeAtTheGeneratorsSizeAndItReadsBack) {
    QuorcodeRasterizer rasterizer;
    const std::vector<std::uint8_t> bytes = testing::codeBytes(16, 3);
    // A size of 0 asks for the default side.
    for (const int size : {0, 640}) {
        const auto picture = rasterizer.rasterizeQuorcode(QUORCODE_18X18, 1, bytes, size);
        ASSERT_NE(picture, nullptr);
        const int side = size == 0 ? C::DEFAULT_SIZE : size;
        EXPECT_EQ(picture->width, side);
        EXPECT_EQ(picture->height, side);
        EXPECT_EQ(picture->colorSpace, BV::ColorSpace::RGBA);
        // Straight alpha: the corner outside the rounded box is clear, the box inside opaque.
        EXPECT_EQ(picture->data[3], 0);
        // Byte offset of pixel 12 in the middle row, which is row 320 for a side of 640: close to
        // the left edge, yet inside the box.
        const std::size_t middle = (static_cast<std::size_t>(side / 2) * picture->bytesPerRow) + 12 * 4;
        EXPECT_EQ(picture->data[middle + 3], 255);

        quorscan::TwoStageQuorcodeDetector detector;
        quorscan::Quorcode18x18 code;
        quorscan::ScannedData result;
        quorscan::ScannerViewData view;
        const cv::Mat grey = greyOf(*picture);
        // The detector takes a three-channel image as well; here all three channels repeat the
        // grey.
        cv::Mat colour;
        cv::cvtColor(grey, colour, cv::COLOR_GRAY2RGB);
        detector.searchFrame(grey, result, view, &code, colour, false);
        ASSERT_TRUE(result.found) << size;
        EXPECT_EQ(result.version, 1);
        EXPECT_EQ(result.data, bytes);
    }
}

TEST(QuorcodeRasterizer, UnknownKindsAndStylesAreLoggedAndDrawnAsEighteenByEighteen) {
    QuorcodeRasterizer rasterizer;
    const std::vector<std::uint8_t> bytes = testing::codeBytes(16, 1);
    const auto reference = rasterizer.rasterizeQuorcode(C::STYLE_18X18, 0, bytes, 0);
    ASSERT_NE(reference, nullptr);
    const std::size_t size = static_cast<std::size_t>(reference->bytesPerRow) * reference->height;
    struct Case {
        bool byType;
        int value;
        std::string message;
    };
    // The cast selects the overload by kind and the plain int the one by style, and the two log
    // different messages. 3 is a mix of kind bits 1 and 2, not a kind.
    for (const Case& c : {Case{true, 3, "Unknown quorcode type 3"},
                          Case{false, 5, "Unsupported quorcode type 5, defaulting to 18x18"}}) {
        Testing::LogCapture log;
        const auto picture = c.byType ? rasterizer.rasterizeQuorcode(static_cast<QuorcodeType>(c.value), 0, bytes, 0)
                                      : rasterizer.rasterizeQuorcode(c.value, 0, bytes, 0);
        EXPECT_EQ(log.count(c.message), 1U) << c.message;
        ASSERT_NE(picture, nullptr);
        // Must hold before memcmp, which would otherwise read past a smaller picture.
        ASSERT_EQ(picture->bytesPerRow * picture->height, size);
        EXPECT_EQ(std::memcmp(picture->data, reference->data, size), 0) << c.message;
    }
    // The three kinds draw three different pictures.
    const auto vezoze = rasterizer.rasterizeQuorcode(QUORCODE_10X10, 0, testing::codeBytes(4, 1), 0);
    const auto avatoon = rasterizer.rasterizeQuorcode(QUORCODE_AVATOON, 0, bytes, 0);
    ASSERT_NE(vezoze, nullptr);
    ASSERT_NE(avatoon, nullptr);
    EXPECT_NE(std::memcmp(vezoze->data, reference->data, size), 0);
    EXPECT_NE(std::memcmp(avatoon->data, reference->data, size), 0);
}

TEST(QuorcodeRasterizer, RejectedDataLeavesWithTheScannersException) {
    QuorcodeRasterizer rasterizer;
    // The library refuses these 200 bytes, and the rasterizer lets the exception through to its
    // caller.
    EXPECT_THROW(rasterizer.rasterizeQuorcode(QUORCODE_18X18, 0, testing::codeBytes(200, 1), 0),
                 quorscan::IllegalArgumentException);
}

}  // namespace
}  // namespace BV::Tracking::Quorcode
