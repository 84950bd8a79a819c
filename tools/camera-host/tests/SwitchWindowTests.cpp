// A switch measured in the window around its click: from the old lens's last new picture to
// the new lens's first frame, the blinks after it, and the picture standing still.

#include <gtest/gtest.h>

#include "tools/camera-host/SwitchWindow.h"

namespace {

using QuorCameraHost::SwitchFrame;

constexpr double FRAME = 1.0 / 30.0;

// One frame a tick, the click half a tick before the frame after '|': letters are looks, '='
// repeats the frame before.
std::vector<SwitchFrame> framesOf(const std::string& text, double& clickAt) {
    std::vector<SwitchFrame> frames;
    int tick = 0;
    for (char c : text) {
        if (c == '|') {
            clickAt = (tick - 0.5) * FRAME;
            continue;
        }
        const bool repeat = c == '=';
        frames.push_back({tick * FRAME, repeat ? frames.back().look : c, !repeat});
        ++tick;
    }
    return frames;
}

TEST(SwitchWindow, MeasuresFromTheOldLensesLastPictureToTheNewOnesFirstFrame) {
    struct Case {
        const char* what;
        const char* frames;
        char from, into;
        bool shown;
        int gapFrames;  // in ticks
        int between;
        int blinks;
    };
    const Case cases[] = {
        {"the camera as it is between", "MMMM|..KKKK", 'M', 'K', true, 3, 2, 0},
        {"the new lens at once", "MMMM|KKKK", 'M', 'K', true, 1, 0, 0},
        {"a blink after the new lens's first frame", "MMMM|.K.K.KK", 'M', 'K', true, 2, 1, 2},
        {"the old picture standing still counts", "MMMM==|=KK", 'M', 'K', true, 4, 0, 0},
        {"the old lens gone before the click", "MM..|..KK", 'M', 'K', true, 5, 4, 0},
        {"the new lens never shows", "MMMM|.......", 'M', 'K', false, 0, 0, 0},
        {"from a lens like the camera: from the click", "....|..MMM", '.', 'M', true, 3, 2, 0},
        {"into a lens like the camera", "MMMM|...", 'M', '.', true, 1, 0, 0},
        {"the old lens back after one like the camera", "MMMM|..M..", 'M', '.', true, 1, 0, 1},
        {"alike: the longest still picture after the click", "....|.==..", '.', '.', true, 3, 0, 0},
    };
    for (const Case& c : cases) {
        double clickAt = 0;
        const auto frames = framesOf(c.frames, clickAt);
        const QuorCameraHost::SwitchMeasure m = QuorCameraHost::measureSwitch(frames, clickAt, c.from, c.into);
        EXPECT_EQ(m.newShown, c.shown) << c.what;
        if (!c.shown)
            continue;
        EXPECT_NEAR(m.gap, c.gapFrames * FRAME, 1e-9) << c.what;
        EXPECT_EQ(m.picturesBetween, c.between) << c.what;
        EXPECT_EQ(m.blinks, c.blinks) << c.what;
    }
}

// Only the window counts: a stall long before the click is no steady gap of this switch's,
// one after the window's end no part of it.
TEST(SwitchWindow, OnlyTheFramesAroundTheClickCount) {
    std::string text = "M=========";  // a third of a second still, well before the window
    text += std::string(60, 'M') + "M=|=..KK" + std::string(90, 'K') + "=========.K";
    double clickAt = 0;
    const auto frames = framesOf(text, clickAt);
    const QuorCameraHost::SwitchMeasure m = QuorCameraHost::measureSwitch(frames, clickAt, 'M', 'K');
    ASSERT_TRUE(m.newShown);
    EXPECT_NEAR(m.steadyBefore, FRAME, 1e-9);
    EXPECT_NEAR(m.stillAfter, 3 * FRAME, 1e-9);
    EXPECT_NEAR(m.gap, 5 * FRAME, 1e-9);
    EXPECT_EQ(m.blinks, 0);
    EXPECT_EQ(m.frames, "MMMMMMM..KKKKK");
}

}  // namespace
