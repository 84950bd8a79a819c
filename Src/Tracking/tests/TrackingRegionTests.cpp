#include "Src/Tracking/internal/TrackingRegion.h"

#include <gtest/gtest.h>

namespace BV::Tracking {
namespace {

TEST(TrackingRegion, CropIsTurnedBackIntoTheCameraImageAndCutToIt) {
    const Rect<int> full{0, 0, 640, 480};
    struct Case {
        Rect<float> crop;
        std::uint32_t transform;
        Rect<int> expected;
    } cases[] = {
        {{0, 0, 1, 1}, 0, {0, 0, 640, 480}},
        {{0, 0, 0.5f, 1}, 1, {0, 0, 640, 240}},         // a quarter turn: undone by three
        {{0.25f, 0, 0.5f, 1}, 8, {160, 0, 320, 480}},   // mirrored in x: the same centred band
        {{0, 0, 0.25f, 1}, 8, {480, 0, 160, 480}},      // the left quarter shown is the right one captured
        {{0.5f, 0.5f, 1, 1}, 0, {320, 240, 320, 240}},  // reaching past the frame: cut to it
        {{-0.5f, 0, 1, 1}, 0, {0, 0, 320, 480}},        // starting before it: only the visible part
        {{2, 2, 1, 1}, 0, {640, 480, 0, 0}},            // entirely outside: nothing
        {{0, 0, -1, 1}, 0, {0, 0, 0, 480}},             // a negative extent is empty
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trackingRegion(c.crop, RectTransform(c.transform), full), c.expected)
            << c.crop.x << ',' << c.crop.y << ',' << c.crop.width << ',' << c.crop.height << " t" << c.transform;
    }
}

TEST(TrackingRegion, InverseTransformsUndoTurnsAndExchangeMirrorsOnOddTurns) {
    EXPECT_EQ(inverseRectTransform(RectTransform(1)).code, 3u);
    EXPECT_EQ(inverseRectTransform(RectTransform(2)).code, 2u);
    EXPECT_EQ(inverseRectTransform(RectTransform(1 | RectTransform::FLIP_X)).code, 3u | RectTransform::FLIP_Y);
    EXPECT_EQ(inverseRectTransform(RectTransform(2 | RectTransform::FLIP_X)).code, 2u | RectTransform::FLIP_X);
    for (std::uint32_t code = 0; code < 16; ++code) {
        const Rect<float> rect{0.125f, 0.25f, 0.5f, 0.25f};
        const Rect<float> back =
            mapNormalizedRect(mapNormalizedRect(rect, RectTransform(code)), inverseRectTransform(RectTransform(code)));
        EXPECT_NEAR(back.x, rect.x, 1e-6f) << code;
        EXPECT_NEAR(back.y, rect.y, 1e-6f) << code;
        EXPECT_NEAR(back.width, rect.width, 1e-6f) << code;
        EXPECT_NEAR(back.height, rect.height, 1e-6f) << code;
    }
}

}  // namespace
}  // namespace BV::Tracking
