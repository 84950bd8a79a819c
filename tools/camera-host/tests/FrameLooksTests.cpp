// Frames told by the colours a lens paints: a look shows when each of its colours covers
// enough of the picture, a lit surface's shades count for its colour, and the first look
// that shows names the frame.

#include <gtest/gtest.h>

#include "tools/camera-host/FrameLooks.h"

namespace {

using QuorCameraHost::Frame;
using QuorCameraHost::Look;
namespace Constants = QuorCameraHost::FrameLookConstants;

TEST(FrameLooks, ParsesTheLookOptionAndRefusesWhatItIsNot) {
    struct Case {
        const char* text;
        bool valid;
        char letter = 0;
        std::size_t colours = 0;
        bool firstShaded = false;
    };
    const Case cases[] = {
        {"M:255,0,255", true, 'M', 1, false},
        {"K:230,26,128/255,217,26", true, 'K', 2, false},
        {"N:~242,13,13", true, 'N', 1, true},
        {"M:256,0,0", false},
        {"M:1,2", false},
        {"M:1,2,3,4", false},
        {"M:1,2,3/", false},
        {"M:1,,3", false},
        {"M:-1,2,3", false},
        {".:1,2,3", false},
        {"M1,2,3", false},
        {"", false},
    };
    for (const Case& c : cases) {
        Look look;
        EXPECT_EQ(QuorCameraHost::parseLook(c.text, look), c.valid) << c.text;
        if (!c.valid)
            continue;
        EXPECT_EQ(look.letter, c.letter) << c.text;
        ASSERT_EQ(look.colours.size(), c.colours) << c.text;
        EXPECT_EQ(look.colours[0].shaded, c.firstShaded) << c.text;
    }
}

// A grey 1280x720 picture whose first rows are painted, `rows` rows of each colour in turn.
Frame painted(const std::vector<std::array<std::uint8_t, 3>>& colours, std::size_t rows) {
    Frame frame;
    frame.width = 1280;
    frame.height = 720;
    frame.rgb.assign(frame.width * frame.height * 3, 128);
    std::size_t at = 0;
    for (const auto& colour : colours)
        for (std::size_t i = 0; i < rows * frame.width; ++i, ++at)
            for (std::size_t c = 0; c < 3; ++c)
                frame.rgb[at * 3 + c] = colour[c];
    return frame;
}

// The picture with `pixels` pixels of `colour` in a row that is sampled.
Frame speckled(const std::array<std::uint8_t, 3>& colour, std::size_t pixels) {
    Frame frame = painted({}, 0);
    for (std::size_t x = 0; x < pixels; ++x)
        for (std::size_t c = 0; c < 3; ++c)
            frame.rgb[(frame.width + x) * 3 + c] = colour[c];
    return frame;
}

TEST(FrameLooks, AFrameShowsTheFirstLookAllOfWhoseColoursCoverEnough) {
    Look magenta, checker, yellow, red;
    ASSERT_TRUE(QuorCameraHost::parseLook("M:255,0,255", magenta));
    ASSERT_TRUE(QuorCameraHost::parseLook("K:230,26,128/255,217,26", checker));
    ASSERT_TRUE(QuorCameraHost::parseLook("T:255,217,26", yellow));
    ASSERT_TRUE(QuorCameraHost::parseLook("N:~242,13,13", red));
    const std::vector<Look> looks = {magenta, checker, yellow, red};
    struct Case {
        const char* what;
        std::vector<std::array<std::uint8_t, 3>> colours;
        std::size_t rows;
        char expected;
    };
    const Case cases[] = {
        {"the camera alone", {}, 0, Constants::BARE},
        {"a mark", {{255, 0, 255}}, 4, 'M'},
        {"a mark a little off its colour", {{245, 8, 247}}, 4, 'M'},
        {"a colour beyond the tolerance", {{255, 40, 255}}, 4, Constants::BARE},
        {"both colours of two", {{230, 26, 128}, {255, 217, 26}}, 4, 'K'},
        {"one colour of two: the later look", {{255, 217, 26}}, 4, 'T'},
        {"a lit surface's shade", {{121, 6, 6}}, 4, 'N'},
        {"too dark a shade", {{60, 3, 3}}, 4, Constants::BARE},
        {"another hue of the same darkness", {{121, 60, 6}}, 4, Constants::BARE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuorCameraHost::lookOf(painted(c.colours, c.rows), looks), c.expected) << c.what;
    // Every second pixel of a sampled row is looked at: 30 of 230,400 samples are a mark, 20 the
    // picture's own stray pixels.
    EXPECT_EQ(QuorCameraHost::lookOf(speckled({255, 0, 255}, 60), {magenta}), 'M');
    EXPECT_EQ(QuorCameraHost::lookOf(speckled({255, 0, 255}, 40), {magenta}), Constants::BARE);
    Frame truncated = painted({{255, 0, 255}}, 4);
    truncated.rgb.resize(10);
    EXPECT_EQ(QuorCameraHost::lookOf(truncated, looks), Constants::BARE);
}

}  // namespace
