/*
 * Exercises a colour font opened by name at size 96: which strings it shows in one run, how it
 * lays out a line and how it draws a glyph. The drawing test chains the calls as a caller would:
 * typeset gives the glyph number, boundingRect its box, and the box sets the size and offset for
 * draw.
 */
#include <gtest/gtest.h>

#include "platform/emoji/ColorFont.h"

using Platform::Emoji::ColorFont;

TEST(ColorFont, ShowsEmojiSequencesInOneRun) {
    EXPECT_FALSE(ColorFont::create("Helvetica", 96));
    const auto font = ColorFont::create("AppleColorEmoji", 96);
    ASSERT_TRUE(font);
    struct Case {
        std::u32string text;
        bool shown;
    };
    // The accepted strings are a lone emoji, one with a variation selector, a family joined by
    // U+200D and a flag made of two regional indicators. One plain letter spoils the run, even
    // after an emoji.
    const Case cases[] = {{U"\U0001F44D", true},
                          {U"\U0001F44D\uFE0F", true},
                          {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", true},
                          {U"\U0001F1EB\U0001F1F7", true},
                          {U"a", false},
                          {U"\U0001F44Da", false},
                          {U"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(font->showsInOneRun({c.text.begin(), c.text.end()}), c.shown) << c.text.size();
}

TEST(ColorFont, TypesetsLinesAtItsPointSize) {
    const auto font = ColorFont::create("AppleColorEmoji", 96);
    ASSERT_TRUE(font);
    const auto line = font->typeset("\xf0\x9f\x91\x8d\xf0\x9f\x98\x80", false);
    ASSERT_EQ(line.glyphs.size(), 2u);
    // Each emoji is a surrogate pair in UTF-16, so two of them have length 4 and start at 0 and 2.
    EXPECT_EQ(line.length, 4);
    EXPECT_EQ(line.stringIndices, (std::vector<long>{0, 2})) << "UTF-16 indices";
    EXPECT_GT(line.advances[0].x, 90.0);
    EXPECT_LT(line.advances[0].x, 130.0);
    EXPECT_DOUBLE_EQ(line.positions[1].x, line.positions[0].x + line.advances[0].x);
    const auto backwards = font->typeset("\xf0\x9f\x91\x8d\xf0\x9f\x98\x80", true);
    // Right to left, glyphs come in visual order, so the second emoji is listed first.
    EXPECT_EQ(backwards.stringIndices, (std::vector<long>{2, 0}));
    EXPECT_GT(font->ascent(), 0.0);
    EXPECT_GT(font->descent(), 0.0);
    EXPECT_NEAR(font->ascent() + font->descent(), 96.0 * 1.17, 20.0);
}

TEST(ColorFont, DrawsPremultipliedPicturesOfTheScaledStrike) {
    const auto font = ColorFont::create("AppleColorEmoji", 96);
    ASSERT_TRUE(font);
    const uint16_t glyph = font->typeset("\xf0\x9f\x98\x80", false).glyphs.at(0);
    const auto bounds = font->boundingRect(glyph);
    // 96 * 136 / 109 is about 119.8, so widths from 117.8 to 121.8 pass.
    EXPECT_NEAR(bounds.width, 96.0 * 136 / 109, 2.0) << "the 109-pixel strike scaled to 96";
    const int w = static_cast<int>(bounds.width), h = static_cast<int>(bounds.height);
    // The negated origin moves the glyph's box to the corner of the picture; without it part of
    // the glyph could fall outside.
    const auto pixels = font->draw(glyph, w, h, -bounds.x, -bounds.y);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(w) * h * 4);
    const uint8_t* centre = &pixels[(static_cast<std::size_t>(h / 2) * w + w / 2) * 4];
    EXPECT_EQ(centre[3], 255);
    int translucent = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // With premultiplied alpha no colour channel can exceed the pixel's alpha.
        EXPECT_LE(std::max({pixels[i], pixels[i + 1], pixels[i + 2]}), pixels[i + 3]);
        translucent += pixels[i + 3] > 0 && pixels[i + 3] < 255;
    }
    EXPECT_GT(translucent, 0) << "edges are blended";
    EXPECT_EQ(font->draw(glyph, 0, 5, 0, 0).size(), 0u);
}
