/*
 * Lays out made-up glyphs of known size in a rectangle and checks the resulting quads, bounds and
 * scale. Text is turned into glyph records by letters, the settings are gathered in a struct, and
 * layOut passes both to the TextLayout constructor, which does all the work. With y up, lines are
 * stacked downwards from a top that depends on the vertical alignment. Some tests also supply a
 * callback that delivers the glyphs at another size, which may replace the first ones but must not
 * change where lines were broken or cut.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "Src/Diorel/Text/Layout/TextLayout.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphInfoMaker.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Infrastructure;
using BV::Diorel::Testing::GlyphInfoMaker;
using Layout = TextLayout<GlyphTextures>;

namespace {

// Ascent 8 and descent 2: a line pitch of 10. Letters are 4 x 8 quads reaching the
// ascent, on a 5-pixel advance.
GlyphInfoMaker letters(const std::string& text, int size = 4) {
    // The font's ascent and descent stay 8 and 2 for every letter size, so the line pitch remains
    // 10 even with larger quads.
    GlyphInfoMaker maker(8, 2);
    bool runStart = true;
    for (char c : text) {
        if (c == '\n') {
            // Breaks are counted under the index of the glyph that follows them. For "a\n\nb" the
            // count at index 1 goes to 1 and then to 2, which yields the empty line between the
            // letters.
            maker.lineBreaks(maker.info.lineBreakCounts[static_cast<int>(maker.info.glyphs.size())] + 1);
            runStart = true;
            continue;
        }
        // A run is opened only once a character arrives, so neither empty text nor a trailing
        // newline leaves an empty run.
        if (runStart)
            maker.run(0);
        runStart = false;
        if (c == ' ')
            maker.space(5);
        else
            maker.glyph(size, 2 * size, size + 1);
    }
    return maker;
}

// An empty callback: layouts given this one keep the glyphs they were built from.
const Layout::ReloadCallback NO_RELOAD;

// The constructor's settings, each at the layout's plain default unless a case sets it.
struct Settings {
    bool sizeToFit = false;
    TextOverflow::Horizontal horizontalOverflow = TextOverflow::Horizontal::Overflow;
    float letterSpacing = 0.0f;
    TextOverflow::Vertical verticalOverflow = TextOverflow::Vertical::Overflow;
    Alignment::Horizontal horizontalAlignment = Alignment::Horizontal::Left;
    Alignment::Vertical verticalAlignment = Alignment::Vertical::Top;
};

// The glyphs of the result point into the records of info, or of the reloaded info, so these have
// to outlive the returned layout.
Layout layOut(const TextRect& rect, const LoadedGlyphInfo<GlyphTextures>& info, const Layout::ReloadCallback& reload,
              const Settings& s) {
    return Layout(rect, info, reload, s.sizeToFit, s.horizontalOverflow, s.letterSpacing, s.verticalOverflow,
                  s.horizontalAlignment, s.verticalAlignment);
}

Settings aligned(Alignment::Horizontal h, Alignment::Vertical v) {
    Settings settings;
    settings.horizontalAlignment = h;
    settings.verticalAlignment = v;
    return settings;
}

}  // namespace

// An empty text still has a position: a block of height 0 at the rect's top, bottom or middle,
// which is what the bounds report.
TEST(TextLayout, StacksLinesFromTheAlignedTopOfTheBlock) {
    const TextRect rect{0, 0, 100, 50};
    struct Case {
        Alignment::Vertical v;
        float top;
    };
    for (const Case& c : {Case{Alignment::Vertical::Top, 50}, Case{Alignment::Vertical::Bottom, 0},
                          Case{Alignment::Vertical::Center, 25}}) {
        const auto empty = letters("");
        const Layout none = layOut(rect, empty.info, NO_RELOAD, aligned(Alignment::Horizontal::Left, c.v));
        EXPECT_TRUE(none.glyphs.empty());
        EXPECT_FLOAT_EQ(none.scale, 1.0f);
        EXPECT_FLOAT_EQ(none.bounds.y, c.top);
        EXPECT_FLOAT_EQ(none.bounds.height, 0.0f);
    }
    const auto one = letters("a");
    const Layout top =
        layOut(rect, one.info, NO_RELOAD, aligned(Alignment::Horizontal::Left, Alignment::Vertical::Top));
    ASSERT_EQ(top.glyphs.size(), 1u);
    EXPECT_FLOAT_EQ(top.glyphs[0].y, 42.0f) << "the line box runs from 40 to 50, the quad from the ascent down";
    EXPECT_EQ(top.bounds.y, 40.0f);
    EXPECT_EQ(top.bounds.height, 10.0f);
    const Layout bottom =
        layOut(rect, one.info, NO_RELOAD, aligned(Alignment::Horizontal::Left, Alignment::Vertical::Bottom));
    // The line box now runs from 0 to 10. The descent takes the lowest 2, so the quad stands on
    // the baseline at 2.
    EXPECT_FLOAT_EQ(bottom.glyphs[0].y, 2.0f);

    const auto gap = letters("a\n\nb");
    const Layout three =
        layOut(rect, gap.info, NO_RELOAD, aligned(Alignment::Horizontal::Left, Alignment::Vertical::Top));
    ASSERT_EQ(three.glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(three.glyphs[0].y - three.glyphs[1].y, 20.0f) << "the empty paragraph is a line";
    EXPECT_FLOAT_EQ(three.bounds.height, 30.0f);
}

// A line's extent ends with its last quad, not with that glyph's advance: "aa" is 5 + 4 = 9 wide
// and starts at (100 - 9) / 2 = 45.5, while "a" starts at (100 - 4) / 2 = 48.
TEST(TextLayout, CentresEachLineOnItsOwnExtentAndBoundsCoverThePaddedQuads) {
    const auto two = letters("aa\na");
    const Layout centred =
        layOut({0, 0, 100, 50}, two.info, NO_RELOAD, aligned(Alignment::Horizontal::Center, Alignment::Vertical::Top));
    ASSERT_EQ(centred.glyphs.size(), 3u);
    EXPECT_FLOAT_EQ(centred.glyphs[0].x, 45.5f) << "9 wide";
    EXPECT_FLOAT_EQ(centred.glyphs[2].x, 48.0f) << "4 wide";

    GlyphInfoMaker padded(8, 2);
    // The quad is 8 wide with 2 of padding on each side. Aligned by its inner 4, it spans 94 to
    // 102 and so reaches past the rect, and the bounds follow it there.
    padded.run(0).glyph(8, 8, 5, 0.0f, 2.0f);
    const Layout right = layOut({0, 0, 100, 50}, padded.info, NO_RELOAD,
                                aligned(Alignment::Horizontal::Right, Alignment::Vertical::Top));
    // The unpadded extent (4 wide) is right-aligned; the bounds hold the padding too.
    EXPECT_FLOAT_EQ(right.glyphs[0].x + right.glyphs[0].width - 2.0f, 100.0f);
    EXPECT_FLOAT_EQ(right.bounds.width, 8.0f);
}

// The width allows 18 / 9 = 2 and the height 100 / 10 = 10; the smaller factor wins. Positions
// scale as well, so the second letter moves from 5 to 10. The line then fills the rect exactly,
// and truncation must not remove its last letter.
TEST(TextLayout, SizeToFitScalesTheLinePitch) {
    const auto one = letters("ab");  // 9 wide, one line of 10
    Settings settings;
    settings.sizeToFit = true;
    settings.horizontalOverflow = TextOverflow::Horizontal::Truncate;
    const Layout fitted = layOut({0, 0, 18, 100}, one.info, NO_RELOAD, settings);
    EXPECT_FLOAT_EQ(fitted.scale, 2.0f);
    ASSERT_EQ(fitted.glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(fitted.glyphs[1].x, 10.0f);
    EXPECT_FLOAT_EQ(fitted.bounds.height, 20.0f);
}

TEST(TextLayout, ReloadedGlyphsKeepTheFirstWrapsOrAreRefusedWhenTheyDiffer) {
    Settings wrap;
    wrap.horizontalOverflow = TextOverflow::Horizontal::Wrap;
    // At 4 wide, "ab cd" takes 24 and breaks after "ab", which takes 9 of the 16. At 8 wide, "ab"
    // alone takes 17, so wrapping the big glyphs afresh would give other lines.
    const auto small = letters("ab cd");
    const auto big = letters("ab cd", 8);
    int calls = 0;
    // The return type is spelled out because a lambda would otherwise return a copy, and the
    // textures pointer checked below must refer to big.info itself.
    const Layout::ReloadCallback reload = [&](float scale) -> const LoadedGlyphInfo<GlyphTextures>& {
        ++calls;
        EXPECT_FLOAT_EQ(scale, 1.0f);
        return big.info;
    };
    const Layout reloaded = layOut({0, 0, 16, 100}, small.info, reload, wrap);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(reloaded.glyphsReloaded) << "even at scale 1";
    ASSERT_EQ(reloaded.glyphs.size(), 4u);
    EXPECT_FLOAT_EQ(reloaded.glyphs[0].width, 8.0f) << "quads of the reloaded glyphs";
    EXPECT_EQ(reloaded.glyphs[0].textures, &big.info.glyphData.at(big.info.glyphs[0]));
    EXPECT_FLOAT_EQ(reloaded.glyphs[2].x, 0.0f) << "the first size's wrap after \"ab\" stays";
    EXPECT_FLOAT_EQ(reloaded.glyphs[0].y - reloaded.glyphs[2].y, 10.0f) << "at the first size's pitch";

    // Three letters cannot stand in for the five characters of "ab cd". The answer is refused as a
    // whole: quads, textures and the glyphsReloaded flag all remain those of the first glyphs.
    const auto other = letters("abc");
    const Layout::ReloadCallback mismatched = [&](float) -> const LoadedGlyphInfo<GlyphTextures>& {
        return other.info;
    };
    const Layout kept = layOut({0, 0, 16, 100}, small.info, mismatched, wrap);
    EXPECT_FALSE(kept.glyphsReloaded);
    ASSERT_EQ(kept.glyphs.size(), 4u);
    EXPECT_EQ(kept.glyphs[0].textures, &small.info.glyphData.at(small.info.glyphs[0]));
    EXPECT_FLOAT_EQ(kept.glyphs[0].width, 4.0f);
}

// Glyphs reloaded after a truncation are cut as the first size's were: the cut glyphs stay
// away, none piles onto the last line kept.
TEST(TextLayout, ReloadedGlyphsStayTruncated) {
    struct Case {
        const char* name;
        const char* text;
        TextOverflow::Horizontal horizontal;
        TextOverflow::Vertical vertical;
        TextRect rect;
        std::size_t kept;
    };
    // In the first case a line is 19 wide and two letters, 9 wide, fit into 12, which leaves two
    // on each line. In the second, three wrapped lines need 30 and the rect has 20, so "ef" is
    // dropped.
    const Case cases[] = {
        {"lines cut short",
         "aaaa\nbbbb",
         TextOverflow::Horizontal::Truncate,
         TextOverflow::Vertical::Overflow,
         {0, 0, 12, 100},
         4},
        {"lines dropped",
         "ab cd ef",
         TextOverflow::Horizontal::Wrap,
         TextOverflow::Vertical::Truncate,
         {0, 0, 16, 20},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.horizontalOverflow = c.horizontal;
        settings.verticalOverflow = c.vertical;
        const auto glyphs = letters(c.text);
        // Hands back the very same glyphs, so a difference between the two layouts can come only
        // from the reload path.
        const Layout::ReloadCallback same = [&](float) -> const LoadedGlyphInfo<GlyphTextures>& { return glyphs.info; };
        const Layout first = layOut(c.rect, glyphs.info, NO_RELOAD, settings);
        const Layout reloaded = layOut(c.rect, glyphs.info, same, settings);
        EXPECT_TRUE(reloaded.glyphsReloaded);
        EXPECT_EQ(first.glyphs.size(), c.kept);
        EXPECT_EQ(reloaded.glyphs.size(), c.kept);
        // The size checks above do not stop the test, so the loop is held to the shortest of the
        // three counts to stay within both vectors.
        for (std::size_t i = 0; i < std::min({c.kept, first.glyphs.size(), reloaded.glyphs.size()}); ++i) {
            EXPECT_FLOAT_EQ(reloaded.glyphs[i].x, first.glyphs[i].x) << i;
            EXPECT_FLOAT_EQ(reloaded.glyphs[i].y, first.glyphs[i].y) << i;
        }
    }
}

// The sequence still names the second glyph while its record is gone. The layout throws instead of
// leaving a gap in the text.
TEST(TextLayout, AMissingGlyphRecordIsAnError) {
    auto broken = letters("ab");
    broken.info.glyphData.erase(broken.info.glyphs[1]);
    EXPECT_THROW(layOut({0, 0, 100, 50}, broken.info, NO_RELOAD, Settings{}), std::out_of_range);
}

// Every constructor argument lands in its own place: wrapping, dropped lines, both
// alignments, letter spacing and size to fit.
TEST(TextLayout, EachSettingArgumentTakesEffect) {
    const auto text = letters("ab cd");
    // Calls the constructor directly rather than through layOut, so the order of its arguments is
    // spelled out here once more.
    const Layout laid({0, 0, 16, 100}, text.info, NO_RELOAD, false, TextOverflow::Horizontal::Wrap, 0.0f,
                      TextOverflow::Vertical::Truncate, Alignment::Horizontal::Right, Alignment::Vertical::Bottom);
    EXPECT_FLOAT_EQ(laid.scale, 1.0f);
    ASSERT_EQ(laid.glyphs.size(), 4u);
    EXPECT_FLOAT_EQ(laid.glyphs[0].y - laid.glyphs[2].y, 10.0f) << "\"cd\" wraps onto a second line";
    EXPECT_FLOAT_EQ(laid.glyphs[1].x + laid.glyphs[1].width, 16.0f) << "\"ab\" ends at the right edge";
    EXPECT_FLOAT_EQ(laid.bounds.y, 0.0f) << "the block sits on the bottom";
    // The height of 10 has room for one line only, so "cd" goes and the two letters of "ab"
    // remain.
    const Layout cut({0, 0, 16, 10}, text.info, NO_RELOAD, false, TextOverflow::Horizontal::Wrap, 0.0f,
                     TextOverflow::Vertical::Truncate, Alignment::Horizontal::Right, Alignment::Vertical::Bottom);
    EXPECT_EQ(cut.glyphs.size(), 2u) << "the line past the rect's height is dropped";

    GlyphInfoMaker spaced(8, 2);
    spaced.run(0, true).glyph(4, 8, 5).glyph(4, 8, 5);
    // The spacing is a fraction of the line height: 0.1 * 10 adds 1 to the advance of 5.
    const Layout apart({0, 0, 100, 100}, spaced.info, NO_RELOAD, false, TextOverflow::Horizontal::Overflow, 0.1f,
                       TextOverflow::Vertical::Overflow, Alignment::Horizontal::Left, Alignment::Vertical::Top);
    EXPECT_FLOAT_EQ(apart.glyphs[1].x - apart.glyphs[0].x, 6.0f) << "a tenth of the line height between letters";
    const Layout fitted({0, 0, 18, 100}, spaced.info, NO_RELOAD, true, TextOverflow::Horizontal::Overflow, 0.0f,
                        TextOverflow::Vertical::Overflow, Alignment::Horizontal::Left, Alignment::Vertical::Top);
    EXPECT_FLOAT_EQ(fitted.scale, 2.0f) << "size to fit grows the 9-wide line";
}
