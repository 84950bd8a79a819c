/*
 * Runs the depth filter System as a client does: setInput takes a frame, picks the focus itself
 * and returns a first matte, and update then refocuses on a chosen depth pixel. The tests cover
 * the error codes for calls out of order or out of range, the state after a refused frame, and the
 * matte on a scene of two planes. The system works on the caller's pixels, so a frame must live as
 * long as update is used with it.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/PellinCV/Depth/DepthFilters/DepthFiltersSystem.h"
#include "src/PellinCV/Depth/DepthFilters/IORVDepthFilters.h"

namespace PellinCV::DepthFilters {
namespace {

// Planes at 1500 (a central rectangle holding most pixels) and 4000 mm,
// colour 2.5 times as wide.
struct Frame {
    cv::Mat depth, confidence, colour, small;
};
// The near rectangle has 48 * 32 = 1536 of the 2560 depth pixels, or 60 %, so the automatic focus
// has a clear answer. The small colour image has exactly the depth's size.
Frame twoPlaneFrame() {
    Frame f;
    f.depth = cv::Mat(40, 64, CV_32F, cv::Scalar(4000.0f));
    f.depth(cv::Rect(8, 4, 48, 32)).setTo(1500.0f);
    f.confidence = cv::Mat(f.depth.size(), CV_32F, cv::Scalar(1.0f));
    f.colour.create(100, 160, CV_8UC3);
    cv::randu(f.colour, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(f.colour, f.colour, cv::Size(7, 7), 2.0);
    cv::resize(f.colour, f.small, {64, 40}, 0, 0, cv::INTER_AREA);
    return f;
}

TEST(DepthFiltersSystemTest, ErrorsBeforeInputAndOutside) {
    System system;
    cv::Mat matte;
    EXPECT_FALSE(system.update(1, 1, 200, matte));
    EXPECT_EQ(static_cast<int>(system.getLastError().code), 255);
    EXPECT_STREQ(system.getLastError().message, "Depth filter was not initialized");
    EXPECT_EQ(System::getVersion(), "v1.1/TBD");

    const Frame f = twoPlaneFrame();
    EXPECT_FALSE(system.setInput(BokehHighQuality, false, cv::Mat(), f.confidence, f.colour, f.small, 100.0f, "",
                                 matte));  // no depth: no division by its width
    EXPECT_EQ(static_cast<int>(system.getLastError().code), 254);
    // A good frame has to be accepted first; otherwise the updates below would fail for lack of
    // input and not for their coordinates.
    ASSERT_TRUE(system.setInput(BokehHighQuality, false, f.depth, f.confidence, f.colour, f.small, 100.0f, "", matte));
    // Coordinates are depth pixels: 64 is one past the last depth column, though it would still
    // lie inside the 160 wide colour image.
    EXPECT_FALSE(system.update(64, 0, 200, matte));
    EXPECT_FALSE(system.update(0, -1, 200, matte));
    EXPECT_EQ(static_cast<int>(system.getLastError().code), 254);
}

// A refused frame leaves nothing of the frame before for update, whose pixels may be gone.
TEST(DepthFiltersSystemTest, ARefusedFrameEndsThePreviousOne) {
    struct Case {
        DepthFilterType kind;
        bool withDepth;
        int code;
    };
    const Case cases[] = {{BokehHighQuality, false, 254}, {static_cast<DepthFilterType>(1), true, 252}};
    for (const Case& c : cases) {
        System system;
        cv::Mat matte;
        {
            // The earlier frame lives only in this block. Once it ends, the pixels may be freed,
            // so an update that still used them would read dead memory.
            const Frame previous = twoPlaneFrame();
            ASSERT_TRUE(system.setInput(BokehHighQuality, false, previous.depth, previous.confidence, previous.colour,
                                        previous.small, 100.0f, "", matte));
        }
        // Emptied here so that the last check shows whether the refused update wrote a matte.
        matte.release();
        const Frame f = twoPlaneFrame();
        EXPECT_FALSE(system.setInput(c.kind, false, c.withDepth ? f.depth : cv::Mat(), f.confidence, f.colour, f.small,
                                     100.0f, "", matte));
        EXPECT_EQ(static_cast<int>(system.getLastError().code), c.code);
        EXPECT_FALSE(system.update(2, 2, 200, matte)) << c.code;
        // The code is the one for a system that never had input, not the one for the refused
        // frame: the refusal takes the system back to its start.
        EXPECT_EQ(static_cast<int>(system.getLastError().code), 255) << c.code;
        EXPECT_TRUE(matte.empty()) << c.code;
    }
}

TEST(DepthFiltersSystemTest, TwoPlaneSceneFocusesNearAndRefocuses) {
    const Frame f = twoPlaneFrame();
    System system;
    cv::Mat matte;
    ASSERT_TRUE(system.setInput(BokehHighQuality, false, f.depth, f.confidence, f.colour, f.small, 100.0f, "", matte));
    ASSERT_EQ(matte.size(), f.colour.size());
    ASSERT_EQ(matte.type(), CV_32FC1);
    // Row 50, column 80 of the colour image is row 20, column 32 of the depth, inside the near
    // rectangle; (3, 3) falls on depth pixel (1, 1), on the far plane.
    EXPECT_NEAR(matte.at<float>(50, 80), 0.0f, 1e-3);  // the near plane in focus
    EXPECT_NEAR(matte.at<float>(3, 3), 1.0f, 1e-3);    // the far plane fully blurred

    // Refocus on the far plane: now the near plane lies before the focus.
    ASSERT_TRUE(system.update(2, 2, 200, matte));
    EXPECT_NEAR(matte.at<float>(3, 3), 0.0f, 1e-3);
    EXPECT_NEAR(matte.at<float>(50, 80), 0.0f, 1e-3);  // in front: not behind the focus
}

TEST(DepthFiltersSystemTest, ColourFocalLengthUsesTheIntegerScale) {
    // The facade's own view of what setInput does: s = 160 / 64 = 2.
    const Frame f = twoPlaneFrame();
    ORV_DEPTH_FILTERS::IORVDepthFilters facade;
    // The division is done on integers before the cast, so 160 / 64 gives 2 and the focal length
    // 200; casting first would give 2.5 and 250.
    ASSERT_TRUE(facade.Initialize(ORV_DEPTH_FILTERS::BokehHighQuality, true, 100.0f,
                                  static_cast<float>(f.colour.cols / f.depth.cols) * 100.0f, true, false, ""));
    float colourFocal = 0.0f;
    ASSERT_TRUE(facade.GetValue(ORV_DEPTH_FILTERS::FocalLengthColor, colourFocal));
    EXPECT_EQ(colourFocal, 200.0f);
}

}  // namespace
}  // namespace PellinCV::DepthFilters
