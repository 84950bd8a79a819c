/*
 * Checks how glyph data becomes laid-out paragraphs, with expected positions worked out by hand
 * from small quads and advances. A maker describes runs, glyphs, spaces and line breaks, and build
 * turns them into paragraphs at a line height of 20. The resulting runs hold placements, break
 * indices and wraps; flattening joins them into the paragraph's own placements and line extents,
 * which scaling then changes in place. Flattening therefore comes before a test scales a paragraph
 * or reads its joined placements.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Src/Diorel/Text/Layout/TextParagraphs.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphInfoMaker.h"

using namespace BV::Diorel::Infrastructure;
using BV::Diorel::Testing::GlyphInfoMaker;
namespace P = BV::Diorel::Infrastructure::TextParagraphs;

namespace {

std::vector<LayoutParagraph> build(const GlyphInfoMaker& maker, float letterSpacing = 0.0f) {
    std::vector<LayoutParagraph> paragraphs;
    P::buildParagraphs(paragraphs, maker.info, 20.0f, letterSpacing);
    return paragraphs;
}

// The results are compared exactly; that holds because the inputs are small whole numbers, which
// float adds without rounding.
std::vector<float> xs(const std::vector<GlyphPlacement>& placements) {
    std::vector<float> out;
    for (const auto& p : placements)
        out.push_back(p.x);
    return out;
}

}  // namespace

TEST(TextParagraphs, PlacesGlyphsAndRecordsBreakOpportunities) {
    EXPECT_TRUE(build(GlyphInfoMaker()).empty()) << "no glyphs, no paragraph";

    // A break is stored as the index of the placement before the space, and the space gets no
    // placement of its own: glyph, space, glyph gives two placements and the break 0.
    const auto words = build(GlyphInfoMaker().run(0).glyph(4, 6, 5, 1.0f).space(3).glyph(4, 6, 5, 1.0f));
    ASSERT_EQ(words.size(), 1u);
    const LayoutRun& run = words[0].runs[0];
    ASSERT_EQ(run.placements.size(), 2u);
    EXPECT_EQ(run.breaks, std::vector<int32_t>{0});
    EXPECT_FLOAT_EQ(run.placements[1].x - run.placements[0].x, 5.0f + 3.0f) << "the space's advance stays";
    EXPECT_FLOAT_EQ(run.placements[0].y, 6.0f - 10.0f - 6.0f) << "from the line box's top";

    struct Case {
        const char* name;
        GlyphInfoMaker maker;
        std::vector<int32_t> breaks;
    };
    // Two spaces record the same index twice, a space before the first glyph records -1, and a run
    // that may break anywhere records a break after its last glyph too.
    const std::vector<Case> cases{
        {"two spaces", GlyphInfoMaker().run(0).glyph(1, 1, 1).space(1).space(1).glyph(1, 1, 1), {0, 0}},
        {"leading space", GlyphInfoMaker().run(0).space(1).glyph(1, 1, 1), {-1}},
        {"anywhere", GlyphInfoMaker().run(0, false, true).glyph(1, 1, 1).glyph(1, 1, 1).glyph(1, 1, 1), {0, 1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build(c.maker)[0].runs[0].breaks, c.breaks) << c.name;
}

TEST(TextParagraphs, RightToLeftRunsStartingWithASpaceOpenABreakInTheNextRun) {
    // Glyphs of a right-to-left run are given from left to right, so the space given first is the
    // last thing read in it. Its break is handed on to the run that follows, which records it as
    // -1.
    const auto paragraphs = build(GlyphInfoMaker().run(1).space(2).glyph(1, 1, 1).run(1).glyph(1, 1, 1));
    const LayoutParagraph& p = paragraphs[0];
    EXPECT_TRUE(p.runs[0].startsWithBreak);
    EXPECT_TRUE(p.runs[0].breaks.empty());
    // The two right-to-left runs keep their order; the second follows the first visually.
    ASSERT_EQ(p.visualOrder, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(p.runs[1].breaks, std::vector<int32_t>{-1});
}

TEST(TextParagraphs, HardLineBreaksMakeParagraphs) {
    const auto three = build(GlyphInfoMaker().run(0).glyph(1, 1, 1).glyph(1, 1, 1).lineBreaks(2).run(0).glyph(1, 1, 1));
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].runs[0].placements.size(), 2u);
    EXPECT_TRUE(three[1].runs.empty());
    EXPECT_EQ(three[1].lineCount(), 1u) << "an empty paragraph is one line";
    EXPECT_EQ(three[2].runs[0].placements.size(), 1u);

    // Two breaks between texts leave one empty paragraph; two breaks at the very start also leave
    // just one, so the count here is 2 and not 3.
    const auto leading = build(GlyphInfoMaker().lineBreaks(2).run(0).glyph(1, 1, 1));
    ASSERT_EQ(leading.size(), 2u);
    EXPECT_TRUE(leading[0].runs.empty());
    EXPECT_EQ(leading[1].runs.size(), 1u);
}

TEST(TextParagraphs, LetterSpacingFollowsEveryGlyphOfRunsThatAllowIt) {
    // 0.1 line heights of 20 pixels: 2 pixels after each glyph, spaces included.
    const auto spaced = build(GlyphInfoMaker().run(0, true).glyph(1, 1, 5).space(3).glyph(1, 1, 5), 0.1f);
    EXPECT_FLOAT_EQ(spaced[0].runs[0].placements[1].x, 5.0f + 2.0f + 3.0f + 2.0f);
    EXPECT_FLOAT_EQ(spaced[0].runs[0].lastAdvance, 7.0f);
    // Without the run's second flag the same spacing of 0.1 is ignored, leaving 5 + 3.
    const auto plain = build(GlyphInfoMaker().run(0).glyph(1, 1, 5).space(3).glyph(1, 1, 5), 0.1f);
    EXPECT_FLOAT_EQ(plain[0].runs[0].placements[1].x, 8.0f);
}

TEST(TextParagraphs, RunsAgainstTheParagraphDirectionComeOutReversed) {
    struct Case {
        const char* name;
        std::vector<bool> rightToLeft;
        std::vector<std::size_t> order;
    };
    // The first run added sets the paragraph's direction, and neighbouring runs against it swap
    // places: after L, R1 R2 come out as 0, 2, 1, while R1 R2 alone keep their order.
    for (const Case& c :
         {Case{"L1 R L2", {false, true, false}, {0, 1, 2}}, Case{"L R1 R2", {false, true, true}, {0, 2, 1}},
          Case{"R L1 L2", {true, false, false}, {0, 2, 1}}, Case{"R1 R2", {true, true}, {0, 1}}}) {
        LayoutParagraph paragraph;
        for (bool rtl : c.rightToLeft)
            P::addRun(paragraph, rtl);
        EXPECT_EQ(paragraph.visualOrder, c.order) << c.name;
    }
}

TEST(TextParagraphs, FlatteningJoinsRunsIntoVisualLines) {
    auto ltr = build(GlyphInfoMaker().run(0).glyph(4, 4, 5).glyph(4, 4, 5).run(0).glyph(4, 4, 5, 1.0f));
    P::flattenParagraph(ltr[0]);
    // The third quad stands at 5 + 5 + 1, its offset added to the advances before it, and the
    // line's extent ends at its right edge, 11 + 4.
    EXPECT_EQ(xs(ltr[0].placements), (std::vector<float>{0.0f, 5.0f, 11.0f}));
    EXPECT_TRUE(ltr[0].lineEnds.empty());
    ASSERT_EQ(ltr[0].lineExtents.size(), 1u);
    EXPECT_FLOAT_EQ(ltr[0].lineExtents[0].second, 15.0f);

    // The glyph given last is the rightmost one: it goes to -6, and the one before it to -6 - 5.
    auto rtl = build(GlyphInfoMaker().run(1).glyph(4, 4, 5).glyph(4, 4, 6));
    P::flattenParagraph(rtl[0]);
    ASSERT_EQ(rtl[0].placements.size(), 2u);
    EXPECT_FLOAT_EQ(rtl[0].placements[0].x, -6.0f) << "the rightmost glyph first, at minus its advance";
    EXPECT_FLOAT_EQ(rtl[0].placements[1].x, -11.0f);

    // Wrapped after placement 1: two lines, each from 0.
    auto wrapped = build(GlyphInfoMaker().run(0).glyph(4, 4, 5).glyph(4, 4, 5).glyph(4, 4, 5).glyph(4, 4, 5));
    wrapped[0].runs[0].wraps = {1};
    P::flattenParagraph(wrapped[0]);
    EXPECT_EQ(wrapped[0].lineEnds, std::vector<uint64_t>{1});
    EXPECT_EQ(xs(wrapped[0].placements), (std::vector<float>{0.0f, 5.0f, 0.0f, 5.0f}));
    EXPECT_EQ(wrapped[0].lineCount(), 2u);
    P::flattenParagraph(wrapped[0]);
    EXPECT_EQ(wrapped[0].placements.size(), 4u) << "flattened once";
}

TEST(TextParagraphs, ScalingMovesEachLineToZeroAndMeasuresUnpaddedEdges) {
    auto paragraphs = build(GlyphInfoMaker().run(0).glyph(10, 4, 8, 2.0f, 2.0f).glyph(10, 4, 8, 2.0f, 2.0f));
    LayoutParagraph& p = paragraphs[0];
    P::flattenParagraph(p);
    // Copies are needed because p refers to the paragraph that scaleParagraph changes in place.
    const auto before = p.placements;
    const auto extents = p.lineExtents;
    P::scaleParagraph(p, 1.0f);
    EXPECT_EQ(xs(p.placements), xs(before));
    EXPECT_EQ(p.lineExtents, extents);
    // Padded quads of 10 with a margin of 2 on each side: the extent runs from 2 to 8 + 10 - 2.
    EXPECT_EQ(extents[0], (std::pair<float, float>{2.0f, 16.0f}));
    P::scaleParagraph(p, 2.0f);
    EXPECT_EQ(xs(p.placements), (std::vector<float>{0.0f, 16.0f}));
    EXPECT_FLOAT_EQ(p.placements[1].width, 20.0f);
    EXPECT_EQ(p.lineExtents[0], (std::pair<float, float>{4.0f, 32.0f}));
}

TEST(TextParagraphs, BadLoaderOutputIsRefusedOrMendedNotFollowedIntoMemory) {
    GlyphInfoMaker missing;
    missing.run(0).glyph(1, 1, 1);
    // The glyph stays listed while its data is gone, so the lookup has to throw instead of reading
    // an entry that is not there.
    missing.info.glyphData.clear();
    EXPECT_THROW(build(missing), std::out_of_range);

    // No run start at glyph 0: the glyph opens a left-to-right run of its own.
    const auto orphan = build(GlyphInfoMaker().glyph(2, 2, 3).glyph(2, 2, 3));
    ASSERT_EQ(orphan.size(), 1u);
    ASSERT_EQ(orphan[0].runs.size(), 1u);
    EXPECT_FALSE(orphan[0].runs[0].rightToLeft);
    EXPECT_EQ(orphan[0].runs[0].placements.size(), 2u);
}
