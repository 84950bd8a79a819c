/*
 * Checks strict decoding of the first UTF-8 character and the RGBA picture, four bytes a pixel,
 * that an emoji string is rendered to. The drawing test needs a colour emoji font where render
 * looks by default; a missing font file, an empty string and a character without a picture must
 * each throw.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/emoji/ColorEmoji.h"

using namespace Platform::Emoji;

TEST(ColorEmoji, FirstCodePointOfUtf8) {
    EXPECT_EQ(firstCodePoint("A"), U'A');
    EXPECT_EQ(firstCodePoint("\xC3\xA9"), U'\u00E9');
    // The trailing "!" shows that decoding stops after one character.
    EXPECT_EQ(firstCodePoint("\xF0\x9F\x98\x80!"), U'\U0001F600');
    EXPECT_FALSE(firstCodePoint(""));
    EXPECT_FALSE(firstCodePoint("\xF0\x9F\x98")) << "cut short";
    EXPECT_FALSE(firstCodePoint("\xE2\x41\x41")) << "not a continuation byte";
    EXPECT_FALSE(firstCodePoint("\xFF"));
}

TEST(ColorEmoji, DrawsAColouredPicture) {
    const RgbaImage grinning = render("\xF0\x9F\x98\x80");  // U+1F600
    ASSERT_GT(grinning.width, 16u);
    ASSERT_GT(grinning.height, 16u);
    ASSERT_EQ(grinning.pixels.size(), std::size_t(grinning.width) * grinning.height * 4);
    // The grinning face is yellow in its middle and transparent in its corner.
    const uint8_t* centre =
        grinning.pixels.data() + (std::size_t(grinning.height / 2) * grinning.width + grinning.width / 4) * 4;
    // The sample lies halfway down and a quarter of the way across: in a 100 by 100 picture, row
    // 50, column 25, byte (50 * 100 + 25) * 4 = 20100.
    EXPECT_GT(centre[3], 200);
    EXPECT_GT(centre[0], 180) << "red";
    EXPECT_GT(centre[1], 120) << "green";
    EXPECT_LT(centre[2], 120) << "little blue";
    EXPECT_EQ(grinning.pixels[3], 0);

    EXPECT_THROW(render("\xF0\x9F\x98\x80", "/nonexistent/font.ttf"), std::runtime_error);
    EXPECT_THROW(render(""), std::runtime_error);
    EXPECT_THROW(render("\x01"), std::runtime_error) << "no picture of a control character";
}
