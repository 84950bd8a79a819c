// The longest gap between new pictures: repeats (the bytes of the frame before)
// are passed over, so a picture standing still counts from its last new frame.

#include <gtest/gtest.h>

#include "tools/camera-host/NewFrameGaps.h"

namespace {

using QuorCameraHost::Frame;
using QuorCameraHost::NewFrameGaps;

Frame picture(std::uint8_t value) {
    Frame frame;
    frame.width = 2;
    frame.height = 1;
    frame.rgb.assign(6, value);
    return frame;
}

TEST(NewFrameGaps, RepeatsStretchTheGapUntilTheNextNewPicture) {
    NewFrameGaps gaps;
    EXPECT_EQ(gaps.longest(), 0.0);
    EXPECT_EQ(gaps.add(picture(1), 0.0), 0.0);
    EXPECT_NEAR(gaps.add(picture(2), 0.033), 0.033, 1e-9);
    // Three repeats of the second picture, then a new one: the picture stood still 0.2 s, and
    // the new picture says so when it comes.
    EXPECT_EQ(gaps.add(picture(2), 0.066), 0.0);
    EXPECT_EQ(gaps.add(picture(2), 0.1), 0.0);
    EXPECT_EQ(gaps.add(picture(2), 0.133), 0.0);
    EXPECT_NEAR(gaps.add(picture(3), 0.233), 0.2, 1e-9);
    EXPECT_NEAR(gaps.add(picture(4), 0.266), 0.033, 1e-9);
    EXPECT_NEAR(gaps.longest(), 0.2, 1e-9);
    EXPECT_NEAR(gaps.longestEndedAt(), 0.233, 1e-9);
    EXPECT_EQ(gaps.newFrames(), 4);
}

TEST(NewFrameGaps, ANewPictureOfTheSameBytesAtAnotherSizeIsNew) {
    NewFrameGaps gaps;
    Frame wide = picture(5);
    Frame tall = picture(5);
    tall.width = 1;
    tall.height = 2;
    gaps.add(wide, 0.0);
    gaps.add(tall, 0.05);
    EXPECT_EQ(gaps.newFrames(), 2);
    EXPECT_NEAR(gaps.longest(), 0.05, 1e-9);
}

}  // namespace
