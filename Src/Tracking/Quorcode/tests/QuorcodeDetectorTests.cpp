/*
 * Feeds synthetic frames to QuorcodeDetector and checks what reaches the scanner and what comes
 * back. Apart from the last test, the scanner is a lambda that looks at the reduced grey and
 * colour images and writes the result it wants, so sizes, kind order and corner mapping need no
 * real code. scanOnce turns the asynchronous callback into a return value, and waitUntilReady
 * serves scans that end without one. Detectors that scan are held by shared_ptr, since scanFrame
 * throws std::bad_weak_ptr otherwise.
 */
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Quorcode/QuorcodeDetector.h"
#include "Src/Tracking/Quorcode/QuorcodeRasterizer.h"
#include "Src/Tracking/Quorcode/tests/CodeFrames.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace BV {
namespace {

using Tracking::Quorcode::Parameters;
using Tracking::Quorcode::QuorcodeType;

struct Outcome {
    QuorcodeTrackingDataInternal result;
    std::shared_ptr<ImageObjC> frame;
};

// Scans once and waits for the callback.
Outcome scanOnce(QuorcodeDetector& detector, const ImageObjC& frame, bool mirrored, const Parameters& parameters) {
    // std::promise is move-only, so a shared pointer keeps the lambda copyable. It also keeps the
    // promise alive while set_value is still returning, even if get() has already let the test go
    // on.
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    detector.scanFrame(&frame, mirrored, Threading::ThreadPriority::Default, parameters,
                       [promise](QuorcodeTrackingDataInternal&& result, std::shared_ptr<ImageObjC> copy) {
                           promise->set_value({std::move(result), std::move(copy)});
                       });
    // Blocks without a timeout. The local pointer keeps the promise alive, so a dropped callback
    // gives no broken_promise error; use this only for scans that call back.
    return future.get();
}

// Polls until the detector is idle, which is how a test learns that a scan ended by a throw or an
// unreadable frame.
void waitUntilReady(const QuorcodeDetector& detector) {
    while (!detector.readyToScan())
        std::this_thread::yield();
}

TEST(QuorcodeDetector, ScansAtFiveHundredSixtyOnTheLongerSide) {
    // 560 / 1280 = 0.4375 and 720 * 0.4375 = 315, so the shorter side keeps the aspect ratio.
    EXPECT_EQ(QuorcodeDetector::scanSize(1280, 720), cv::Size(560, 315));
    EXPECT_EQ(QuorcodeDetector::scanSize(720, 1280), cv::Size(315, 560));
    EXPECT_EQ(QuorcodeDetector::scanSize(600, 600), cv::Size(560, 560));

    cv::Size seen;
    auto detector = std::make_shared<QuorcodeDetector>(
        [&](QuorcodeType, const cv::Mat& grey, const cv::Mat& colour, QuorcodeTrackingDataInternal&) {
            EXPECT_EQ(grey.size(), colour.size());
            EXPECT_EQ(colour.type(), CV_8UC3);
            seen = grey.size();
        });
    ImageObjC frame(720, 1280, ColorSpace::RGBA, true);
    scanOnce(*detector, frame, false, {});
    EXPECT_EQ(seen, cv::Size(315, 560));
}

TEST(QuorcodeDetector, TriesTheAllowedKindsInOrderAndAcceptsVersionsBelowThree) {
    struct Case {
        // Bits of the kinds allowed: 3 allows the first two, 4 the third alone, and 0 restricts
        // nothing.
        std::int32_t typeMask;
        std::vector<int> foundVersions;  // by kind 1, 2, 4; -1 finds nothing
        std::vector<QuorcodeType> tried;
        bool accepted;
        QuorcodeType codeType;
    };
    using namespace Tracking::Quorcode;
    // In the first row kind 1 finds nothing and kind 2 finds version 0, which ends the search
    // before kind 4. In the third row version 3 is refused, so the search goes on and takes
    // version 2 from kind 4.
    const Case cases[] = {
        {0, {-1, 0, 1}, {QUORCODE_18X18, QUORCODE_10X10}, true, QUORCODE_10X10},
        {0, {2, 0, 0}, {QUORCODE_18X18}, true, QUORCODE_18X18},
        {0, {3, -1, 2}, {QUORCODE_18X18, QUORCODE_10X10, QUORCODE_AVATOON}, true, QUORCODE_AVATOON},
        {0, {-1, -1, -1}, {QUORCODE_18X18, QUORCODE_10X10, QUORCODE_AVATOON}, false, {}},
        {4, {0, 0, -1}, {QUORCODE_AVATOON}, false, {}},
        {3, {-1, 7, 0}, {QUORCODE_18X18, QUORCODE_10X10}, false, {}},
        {0, {-2, -1, -1}, {QUORCODE_18X18, QUORCODE_10X10, QUORCODE_AVATOON}, false, {}},  // negative: unsigned
    };
    ImageObjC frame(64, 48, ColorSpace::RGBA, true);
    for (const Case& c : cases) {
        std::vector<QuorcodeType> tried;
        auto detector = std::make_shared<QuorcodeDetector>(
            [&](QuorcodeType type, const cv::Mat&, const cv::Mat&, QuorcodeTrackingDataInternal& result) {
                tried.push_back(type);
                const int version = c.foundVersions[type == QUORCODE_18X18 ? 0 : type == QUORCODE_10X10 ? 1 : 2];
                // Only -1 stands for nothing found. The -2 row reports a find, so its refusal must
                // come from the detector's version check.
                result.found = version != -1;
                result.version = version;
            });
        Parameters parameters;
        parameters.typeMask = c.typeMask;
        const Outcome outcome = scanOnce(*detector, frame, false, parameters);
        EXPECT_EQ(tried, c.tried) << c.typeMask;
        EXPECT_EQ(outcome.result.found, c.accepted) << c.typeMask;
        EXPECT_EQ(outcome.result.scanStatus, c.accepted ? 0 : 1);
        if (c.accepted) {
            EXPECT_EQ(outcome.result.codeType, c.codeType);
        }
    }
}

TEST(QuorcodeDetector, MapsCornersBackToTheFrameAndMirrorsThem) {
    // Reduced-image corners of a 1280 x 720 frame, scanned at 560 x 315.
    const std::vector<cv::Point2f> reduced{{10, 20}, {30, 20}, {10, 40}, {30, 40}};
    // About 2.2857: reduced corner (10, 20) lies at about (22.86, 45.71) in the frame.
    const double scale = 1280.0 / 560.0;
    ImageObjC frame(1280, 720, ColorSpace::RGBA, true);
    frame.data[0] = 255;  // the top-left pixel red: on the right of a mirrored scan
    for (const bool mirrored : {false, true}) {
        int redColumn = -1;
        auto detector = std::make_shared<QuorcodeDetector>(
            [&](QuorcodeType, const cv::Mat&, const cv::Mat& colour, QuorcodeTrackingDataInternal& result) {
                // The red pixel's column in the top row tells whether the scanner got a flipped
                // image: 0 as delivered, 559 when mirrored.
                for (int x = 0; x < colour.cols; ++x)
                    if (colour.at<cv::Vec3b>(0, x)[0] > 0)
                        redColumn = x;
                result.found = true;
                result.corners = reduced;
            });
        const Outcome outcome = scanOnce(*detector, frame, mirrored, {});
        EXPECT_EQ(redColumn, mirrored ? 559 : 0);
        ASSERT_EQ(outcome.result.corners.size(), 4U);
        // Reflection swaps left and right, so the corners are swapped in pairs to keep the left
        // one first. Mirrored corner 0 comes from (30, 20): 1280 - 68.57 - 1 = 1210.43, left of
        // corner 1 at 1256.14.
        const std::size_t order[] = {1, 0, 3, 2};
        for (std::size_t k = 0; k < 4; ++k) {
            const cv::Point2f source = reduced[mirrored ? order[k] : k];
            const float x = static_cast<float>(source.x * scale);
            // The extra 1 is needed because columns run from 0 to 1279: column 0 reflects to 1279,
            // not 1280.
            EXPECT_FLOAT_EQ(outcome.result.corners[k].x, mirrored ? 1280.0f - x - 1.0f : x) << mirrored << k;
            EXPECT_FLOAT_EQ(outcome.result.corners[k].y, static_cast<float>(source.y * scale)) << mirrored << k;
        }
    }
}

TEST(QuorcodeDetector, ReadsEveryFrameLayoutByItsColourSpaceAndHandsBackTheCopy) {
    struct Case {
        ColorSpace space;
        std::vector<std::uint8_t> pixel;  // one pixel of a blue frame in the layout
    };
    const Case cases[] = {
        {ColorSpace::RGBA, {0, 0, 255, 255}}, {ColorSpace::RGBY, {0, 0, 255, 9}}, {ColorSpace::BGRA, {255, 0, 0, 255}},
        {ColorSpace::RGB, {0, 0, 255}},       {ColorSpace::BGR, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        ImageObjC frame(16, 8, c.space, true);
        for (int i = 0; i < 16 * 8; ++i)
            for (std::size_t k = 0; k < c.pixel.size(); ++k)
                frame.data[static_cast<std::size_t>(i) * c.pixel.size() + k] = c.pixel[k];
        cv::Vec3b seen;
        auto detector = std::make_shared<QuorcodeDetector>(
            [&](QuorcodeType, const cv::Mat&, const cv::Mat& colour, QuorcodeTrackingDataInternal&) {
                seen = colour.at<cv::Vec3b>(0, 0);
            });
        const Outcome outcome = scanOnce(*detector, frame, false, {});
        // The colour image is RGB whatever the source layout; mixing up red and blue would give
        // (255, 0, 0).
        EXPECT_EQ(seen, cv::Vec3b(0, 0, 255)) << static_cast<int>(c.space);
        ASSERT_NE(outcome.frame, nullptr);
        EXPECT_NE(outcome.frame.get(), &frame);
        EXPECT_EQ(outcome.frame->colorSpace, c.space);
    }

    // Two-plane frames are converted for the scan; the callback gets the frame as it was.
    ImageObjC nv12(16, 8, ColorSpace::YCbCr, true);
    ASSERT_NE(nv12.additionalData, nullptr);
    // Luma 200 with chroma 128 is a neutral grey, so the converted grey must stay near 200; the
    // tolerance of 2 leaves room for rounding. Rows are filled by stride, not by width.
    std::memset(nv12.data, 200, static_cast<std::size_t>(nv12.bytesPerRow) * 8);
    std::memset(nv12.additionalData, 128, nv12.additionalDataSize);
    std::uint8_t seenGrey = 0;
    auto detector = std::make_shared<QuorcodeDetector>(
        [&](QuorcodeType, const cv::Mat& grey, const cv::Mat&, QuorcodeTrackingDataInternal&) {
            seenGrey = grey.at<std::uint8_t>(0, 0);
        });
    const Outcome outcome = scanOnce(*detector, nv12, false, {});
    EXPECT_NEAR(seenGrey, 200, 2);
    EXPECT_EQ(outcome.frame->colorSpace, ColorSpace::YCbCr);
}

TEST(QuorcodeDetector, IgnoresScansWhileBusyAndIsReadyAgainAfterAFailedScan) {
    // Holds the first scan inside the scanner until the test lets go, so that the second call
    // meets a busy detector.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> scans{0};
    auto detector = std::make_shared<QuorcodeDetector>(
        [&](QuorcodeType, const cv::Mat&, const cv::Mat&, QuorcodeTrackingDataInternal&) {
            ++scans;
            released.wait();
            throw std::runtime_error("scanner failure");
        });
    ImageObjC frame(32, 32, ColorSpace::RGBA, true);
    std::atomic<int> callbacks{0};
    const auto count = [&](QuorcodeTrackingDataInternal&&, std::shared_ptr<ImageObjC>) { ++callbacks; };
    // With one kind allowed, a scan calls the scanner at most once, so scanner calls can be
    // counted as scans.
    Parameters onlyOne;
    onlyOne.typeMask = 1;
    detector->scanFrame(&frame, false, Threading::ThreadPriority::Default, onlyOne, count);
    EXPECT_FALSE(detector->readyToScan());
    detector->scanFrame(&frame, false, Threading::ThreadPriority::Default, onlyOne, count);
    // Has to come before the wait: the scanner blocks on it, and the detector would never become
    // ready.
    release.set_value();
    waitUntilReady(*detector);
    EXPECT_EQ(scans.load(), 1);
    EXPECT_EQ(callbacks.load(), 0);

    // Undefined pixels cannot be read: no callback, ready again.
    ImageObjC depth(4, 4, ColorSpace::RGBAFloat, true);
    detector->scanFrame(&depth, false, Threading::ThreadPriority::Default, {}, count);
    waitUntilReady(*detector);
    EXPECT_EQ(callbacks.load(), 0);

    // Lives on the stack with no owning shared_ptr. The throw must not leave it marked busy, hence
    // the check that it is still ready.
    QuorcodeDetector unowned;
    EXPECT_THROW(unowned.scanFrame(&frame, false, Threading::ThreadPriority::Default, {}, count), std::bad_weak_ptr);
    EXPECT_TRUE(unowned.readyToScan());
}

TEST(QuorcodeDetector, FindsARasterisedCodeInACameraFrame) {
    using namespace Tracking::Quorcode;
    struct Case {
        QuorcodeType type;
        std::size_t bytes;
        int version;
        bool mirrored;
        float tolerance;  // px; the Avatoon detector reports its square grown by 7 %
    };
    const Case cases[] = {{QUORCODE_18X18, 16, 1, false, 12.0f},
                          {QUORCODE_18X18, 16, 0, true, 12.0f},
                          {QUORCODE_AVATOON, 16, 1, false, 32.0f}};
    QuorcodeRasterizer rasterizer;
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = testing::codeBytes(c.bytes, c.version);
        const auto picture = rasterizer.rasterizeQuorcode(c.type, c.version, bytes, 0);
        ASSERT_NE(picture, nullptr);
        // 400 px square at (440, 160): corners (440, 160), (840, 160), (440, 560), (840, 560).
        const auto frame = testing::frameWithCode(*picture, 1280, 720, 440, 160, 400);
        if (c.mirrored) {
            // What a front camera shows: the code's mirror image.
            cv::Mat pixels(720, 1280, CV_8UC4, frame->data, frame->bytesPerRow);
            // The Mat wraps the frame's own buffer, so flipping in place changes the frame. The
            // square is centred on x = 640 (1280 - 440 = 840), so the same expected corners hold
            // with and without the flip.
            cv::flip(pixels, pixels, 1);
        }
        auto detector = std::make_shared<QuorcodeDetector>();
        const Outcome outcome = scanOnce(*detector, *frame, c.mirrored, {});
        ASSERT_TRUE(outcome.result.found) << c.type;
        EXPECT_EQ(outcome.result.codeType, c.type);
        EXPECT_EQ(outcome.result.version, c.version);
        EXPECT_EQ(outcome.result.data, bytes);
        ASSERT_EQ(outcome.result.corners.size(), 4U);
        for (const cv::Point2f& corner : outcome.result.corners) {
            // Corners are matched by the quarter of the frame they lie in, so these checks do not
            // depend on their order.
            const bool left = corner.x < 640.0f;
            const bool top = corner.y < 360.0f;
            EXPECT_NEAR(corner.x, left ? 440.0f : 840.0f, c.tolerance) << c.type;
            EXPECT_NEAR(corner.y, top ? 160.0f : 560.0f, c.tolerance) << c.type;
        }
        // Corners listed row by row give edges near (400, 0) twice, a dot product of about 160000.
        // An order going round the square would run the second edge backwards and make it
        // negative.
        const cv::Point2f edge0 = outcome.result.corners[1] - outcome.result.corners[0];
        const cv::Point2f edge1 = outcome.result.corners[3] - outcome.result.corners[2];
        EXPECT_GT(edge0.dot(edge1), 0.0f) << "corners 0-1 and 2-3 run the same way";
    }
}

}  // namespace
}  // namespace BV
