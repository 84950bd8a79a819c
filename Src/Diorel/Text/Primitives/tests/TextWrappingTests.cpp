#include <gtest/gtest.h>

#include <vector>

#include "Src/Diorel/Text/Layout/TextWrapping.h"

using namespace BV::Diorel::Infrastructure;
namespace W = BV::Diorel::Infrastructure::TextWrapping;
using TextOverflow::Horizontal;
using TextOverflow::Vertical;

namespace {

// Paragraphs of one left-to-right (or right-to-left) run each: letters are 4-pixel quads
// on a 5-pixel advance, ' ' a 5-pixel space; "\n" starts the next paragraph. The line
// height is 4, so a letter spacing of 0.25 adds 1 pixel after every glyph.
std::vector<LayoutParagraph> text(const std::string& letters, bool rightToLeft = false, float letterSpacing = 0.0f) {
    LoadedGlyphInfo<GlyphTextures> info;
    info.maxAscent = 4;
    bool runStart = true;
    for (char c : letters) {
        if (c == '\n') {
            info.lineBreakCounts[static_cast<int>(info.glyphs.size())] += 1;
            runStart = true;
            continue;
        }
        if (runStart)
            info.runs[static_cast<int>(info.glyphs.size())] =
                RunProperties{rightToLeft ? 1 : 0, letterSpacing != 0.0f, false};
        runStart = false;
        const GlyphId id{c == ' ' ? 0u : 1u, nullptr};
        GlyphTextures textures;
        if (c != ' ')
            textures.main.size = {4, 4};
        info.glyphs.push_back(id);
        info.glyphData[id] = textures;
        info.positions.push_back({glm::vec2(0.0f), 5});
    }
    std::vector<LayoutParagraph> paragraphs;
    TextParagraphs::buildParagraphs(paragraphs, info, 4.0f, letterSpacing);
    return paragraphs;
}

std::vector<float> xs(LayoutParagraph& paragraph) {
    TextParagraphs::flattenParagraph(paragraph);
    std::vector<float> out;
    for (const auto& p : paragraph.placements)
        out.push_back(p.x);
    return out;
}

}  // namespace

TEST(TextWrapping, WrapsGreedilyAtBreaksElseBetweenGlyphs) {
    struct Case {
        const char* name;
        std::string letters;
        float width;
        std::vector<int32_t> wraps;
        float letterSpacing = 0.0f;
    };
    const std::vector<Case> cases{
        {"narrower than any glyph", "abcd", 1.0f, {0, 1, 2}},
        {"ends inside the second word", "abc def", 27.0f, {2}},
        // "cd" reaches to the left edge of "e": it moves although its quads would fit.
        {"ends inside the space", "ab cd ef", 27.0f, {1, 3}},
        // The last glyph is measured with its advance.
        {"long word", "abcdef", 12.0f, {1, 3, 4}},
        {"no break before the pass", "abc def", 17.0f, {1, 2, 4}},
        {"fits", "abc def", 100.0f, {}},
        // "b" reaches to "c" at 15: it fits, and "cd" wraps at the space.
        {"short words", "ab cd", 16.0f, {1}},
        // Spaced, "b" reaches to "c" at 18 with no break before it, so "b" alone moves;
        // "cd" then fits from the break.
        {"spaced short words", "ab cd", 16.0f, {0, 1}, 0.25f},
    };
    for (const auto& c : cases) {
        auto paragraphs = text(c.letters, false, c.letterSpacing);
        W::wrapParagraphs(paragraphs, c.width, 1.0f);
        EXPECT_EQ(paragraphs[0].runs[0].wraps, c.wraps) << c.name;
    }
    // The second word starts its own line at 0; the space is in neither line's extent.
    auto two = text("abc def");
    W::wrapParagraphs(two, 27.0f, 1.0f);
    EXPECT_EQ(xs(two[0]), (std::vector<float>{0, 5, 10, 0, 5, 10}));
    EXPECT_EQ(two[0].lineExtents, (std::vector<std::pair<float, float>>{{0, 14}, {0, 14}}));
    // Three lines "a", "b", "cd"; the last is measured to d's advance, 16 in all.
    auto spaced = text("ab cd", false, 0.25f);
    W::wrapParagraphs(spaced, 16.0f, 1.0f);
    EXPECT_EQ(W::lineCount(spaced), 3u);
    EXPECT_EQ(xs(spaced[0]), (std::vector<float>{0, 0, 0, 6}));
}

TEST(TextWrapping, ARunStartingMidLineMovesWholeWhenItsFirstGlyphPasses) {
    auto ltr = text("ab");
    W::wrapRun(ltr[0].runs[0], 20.0f, 18.0f, 1.0f);
    EXPECT_EQ(ltr[0].runs[0].wraps, std::vector<int32_t>{-1});
    auto rtl = text("ab", true);
    W::wrapRun(rtl[0].runs[0], 20.0f, 18.0f, 1.0f);
    EXPECT_EQ(rtl[0].runs[0].wraps, std::vector<int32_t>{2});
    // Start x, then to the last quad's right edge (9) and its advance (5).
    EXPECT_FLOAT_EQ(W::wrapRun(ltr[0].runs[0], 100.0f, 18.0f, 1.0f), 32.0f);
    EXPECT_TRUE(ltr[0].runs[0].wraps.empty());
}

TEST(TextWrapping, TruncationCutsAtTheWidthFromTheStartSide) {
    auto ltr = text("abcd");
    W::truncateParagraph(ltr[0], 12.0f, 1.0f);
    EXPECT_EQ(xs(ltr[0]), (std::vector<float>{0, 5})) << "right edges 4 and 9 stay, 14 goes";
    auto rtl = text("abcd", true);
    W::truncateParagraph(rtl[0], 12.0f, 1.0f);
    EXPECT_EQ(rtl[0].placements.size(), 2u) << "from the right end";
    EXPECT_FLOAT_EQ(rtl[0].placements.back().x, -10.0f);

    // Cut down to nothing, a paragraph is not flattened back, and its extents stay those
    // measured before the cut.
    auto gone = text("ab");
    TextParagraphs::flattenParagraph(gone[0]);
    const auto extents = gone[0].lineExtents;
    W::truncateParagraph(gone[0], 1.0f, 1.0f);
    TextParagraphs::scaleParagraph(gone[0], 2.0f);
    EXPECT_TRUE(gone[0].placements.empty());
    EXPECT_EQ(gone[0].lineExtents, extents);
}

TEST(TextWrapping, OverflowModesScaleAndDropLines) {
    struct Case {
        const char* name;
        std::string letters;
        TextRect rect;
        Horizontal h;
        Vertical v;
        float scale;
        std::size_t paragraphs;
        std::size_t lines;
    };
    const std::vector<Case> cases{
        {"vertical shrink, too tall", "a\nb\nc", {0, 0, 100, 6}, Horizontal::Overflow, Vertical::Shrink, 0.5f, 3, 3},
        {"vertical shrink, fits", "a\nb\nc", {0, 0, 100, 20}, Horizontal::Overflow, Vertical::Shrink, 1.0f, 3, 3},
        {"horizontal shrink", "abcd", {0, 0, 9.5f, 100}, Horizontal::Shrink, Vertical::Overflow, 0.5f, 1, 1},
        {"shrink never enlarges", "ab", {0, 0, 100, 100}, Horizontal::Shrink, Vertical::Overflow, 1.0f, 1, 1},
        {"truncate below one line", "a\nb", {0, 0, 100, 1}, Horizontal::Overflow, Vertical::Truncate, 1.0f, 1, 1},
        {"truncate inside a wrap", "ab cd ef\ngh", {0, 0, 12, 8}, Horizontal::Wrap, Vertical::Truncate, 1.0f, 1, 2},
        {"shrink width 0.5", "ab", {0, 0, 0.5f, 100}, Horizontal::Shrink, Vertical::Overflow, 1.0f, 0, 0},
        {"shrink height 0.5", "ab", {0, 0, 100, 0.5f}, Horizontal::Overflow, Vertical::Shrink, 1.0f, 0, 0},
        {"wrap width 0.5", "ab", {0, 0, 0.5f, 100}, Horizontal::Wrap, Vertical::Overflow, 1.0f, 1, 2},
        {"unknown horizontal, vertical truncate still",
         "a\nb",
         {0, 0, 100, 1},
         static_cast<Horizontal>(9),
         Vertical::Truncate,
         1.0f,
         1,
         1},
    };
    for (const auto& c : cases) {
        auto paragraphs = text(c.letters);
        EXPECT_FLOAT_EQ(W::applyOverflow(paragraphs, c.rect, c.h, c.v, 4.0f), c.scale) << c.name;
        EXPECT_EQ(paragraphs.size(), c.paragraphs) << c.name;
        EXPECT_EQ(W::lineCount(paragraphs), c.lines) << c.name;
    }
}

TEST(TextWrapping, WrappedShrinkSearchesAScaleWhoseLinesFit) {
    auto paragraphs = text("ab cd ef gh ij kl");
    const TextRect rect{0, 0, 24, 9};
    const float scale = W::applyOverflow(paragraphs, rect, Horizontal::Wrap, Vertical::Shrink, 4.0f);
    EXPECT_LT(scale, 1.0f);
    EXPECT_GT(scale, 0.0f);
    // The final wraps belong to the returned scale, and those lines fit the height.
    EXPECT_LE(static_cast<float>(W::lineCount(paragraphs)) * 4.0f * scale, rect.height + 1e-4f);
    auto again = text("ab cd ef gh ij kl");
    W::wrapParagraphs(again, rect.width, scale);
    EXPECT_EQ(W::lineCount(again), W::lineCount(paragraphs));
}

TEST(TextWrapping, SizeToFitEnlargesAndIgnoresWrapping) {
    auto paragraphs = text("abc");  // 14 wide, one line of 4
    EXPECT_FLOAT_EQ(W::fitToRect(paragraphs, {0, 0, 28, 100}, 4.0f), 2.0f);
    auto tall = text("abc\nd");
    EXPECT_FLOAT_EQ(W::fitToRect(tall, {0, 0, 280, 16}, 4.0f), 2.0f) << "two paragraphs of 4 into 16";
    std::vector<LayoutParagraph> none;
    EXPECT_FLOAT_EQ(W::fitToRect(none, {0, 0, 28, 100}, 4.0f), 1.0f);
    auto degenerate = text("abc");
    EXPECT_FLOAT_EQ(W::fitToRect(degenerate, {0, 0, 0.5f, 100}, 4.0f), 1.0f);
    EXPECT_TRUE(degenerate.empty());
}
