/*
 * Splits texts into runs and checks where each run starts, which typeface and direction it has and
 * how its characters are counted. The first test compares whole lists of runs, the second looks at
 * the byte offsets and character indices inside them. The last one shapes a text through both
 * forms of the shaping call and expects the same glyphs, so that a buffer filled by the caller can
 * stand in for a plain text.
 */
#include <gtest/gtest.h>

#include <hb-ft.h>

#include "Src/Diorel/Text/GlyphLoader/tests/GlyphTestSupport.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;

namespace {
// The parts of a run that the table below compares. Direction 1 is right to left, and the line
// breaks are those that follow the run.
struct ExpectedRun {
    std::string text;
    int direction;
    int lineBreaks;
    bool colour = false;
    bool operator==(const ExpectedRun&) const = default;
};
// Lets the test framework print readable runs when two lists differ.
std::ostream& operator<<(std::ostream& out, const ExpectedRun& r) {
    return out << "{\"" << r.text << "\" dir " << r.direction << " breaks " << r.lineBreaks
               << (r.colour ? " colour" : "") << "}";
}

const std::vector<std::string> EMOJI{"AppleColorEmoji"};
}  // namespace

TEST(TextRuns, SplitByTypefaceDirectionEmbeddingAndLineBreaks) {
    struct Case {
        const char* text;
        std::vector<ExpectedRun> runs;
    };
    // CR LF counts as one break and two line feeds as two. Breaks are counted on the run before
    // them, so those at the start of a text are dropped: "\nab" gives one run without breaks, and
    // "\n\n" gives no run at all. Variation selectors and joiners stay in the emoji's run, and a
    // space after Hebrew stays with the Hebrew.
    const Case cases[] = {
        {"Hello\r\nWorld", {{"Hello", 0, 1}, {"World", 0, 0}}},
        {"a\n\nb", {{"a", 0, 2}, {"b", 0, 0}}},
        {"\nab", {{"ab", 0, 0}}},
        {"\n\n", {}},
        {"", {}},
        {"  ab c", {{"  ab c", 0, 0}}},
        {"abc\xf0\x9f\x91\x8d", {{"abc", 0, 0}, {"\xf0\x9f\x91\x8d", 0, 0, true}}},
        {"\xf0\x9f\x91\x8d\xef\xb8\x8f\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
         {{"\xf0\x9f\x91\x8d\xef\xb8\x8f\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", 0, 0, true}}},
        {"(abc)", {{"(abc)", 0, 0}}},
        {"!!!", {{"!!!", 0, 0}}},
        {"123", {{"123", 0, 0}}},
        // The line separator is strong: it sets the run before it.
        {"!!!\xe2\x80\xa8\xd7\xa9\xd7\x9c", {{"!!!", 0, 1}, {"\xd7\xa9\xd7\x9c", 1, 0}}},
        // A line feed is neutral: the marks wait for the Hebrew run.
        {"!!!\n\xd7\xa9\xd7\x9c", {{"!!!", 1, 1}, {"\xd7\xa9\xd7\x9c", 1, 0}}},
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d abc", {{"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d ", 1, 0}, {"abc", 0, 0}}},
        // An embedding opens a run whose neutral cluster takes the embedding's direction.
        {"a\xe2\x80\xab!!\xe2\x80\xac", {{"a", 0, 0}, {"\xe2\x80\xab!!", 1, 0}, {"\xe2\x80\xac", 1, 0}}},
        // A character nobody shows ends the run and goes nowhere.
        {"a\xe1\x8e\xa0"
         "b",
         {{"a", 0, 0}, {"b", 0, 0}}},
        // Malformed bytes are replacement characters.
        {"a\xff"
         "b",
         {{"a\xff"
           "b",
           0, 0}}},
    };
    // Typefaces that are already loaded are tried first, so each text gets a new scene and cannot
    // depend on the one before.
    for (const Case& c : cases) {
        GlyphScene lens;
        auto dejavu = lens.file(DEJAVU);
        std::vector<Impl::GlyphRun> runs = lens.impl().getRuns(c.text, {dejavu.get()}, EMOJI, 0, 0, 40);
        std::vector<ExpectedRun> seen;
        // A colour typeface is told by its ctFont, which an outline typeface leaves empty.
        for (const Impl::GlyphRun& run : runs)
            seen.push_back({run.text, run.direction, run.lineBreaks, static_cast<bool>(run.typeface->second.ctFont)});
        EXPECT_EQ(seen, c.runs) << c.text;
    }
}

TEST(TextRuns, CharacterIndicesCountUtf16UnitsOfShownCharacters) {
    GlyphScene lens;
    auto dejavu = lens.file(DEJAVU);
    // "Hello", CR LF, "World": the breaks are not counted.
    auto runs = lens.impl().getRuns("Hello\r\nWorld", {dejavu.get()}, {}, 0, 0, 40);
    ASSERT_EQ(runs.size(), 2u);
    // Starts are byte offsets in the whole text: five letters and the two bytes of CR LF put "W"
    // at 7, while its character index is 5.
    EXPECT_EQ(runs[1].start, 7);
    EXPECT_EQ(runs[1].charIndices.at(7), 5u);
    // An emoji counts two units.
    runs = lens.impl().getRuns(
        "\xf0\x9f\x91\x8d"
        "a",
        {dejavu.get()}, EMOJI, 0, 0, 40);
    ASSERT_EQ(runs.size(), 2u);
    // The emoji fills bytes 0 to 3, so "a" has the key 4, and the emoji's two UTF-16 units give it
    // the index 2.
    EXPECT_EQ(runs[1].charIndices.at(4), 2u);
    EXPECT_EQ(hb_buffer_get_length(runs[0].buffer.get()), 1u);
    // The offset is taken from the start of the text, not of the run, so clusters can be looked up
    // in the character indices.
    EXPECT_EQ(hb_buffer_get_glyph_infos(runs[1].buffer.get(), nullptr)[0].cluster, 4u) << "clusters are byte offsets";
}

TEST(TextRuns, AFilledBufferShapesLikeItsText) {
    GlyphScene lens;
    auto dejavu = lens.file(DEJAVU);
    // This run is needed only for its face, which is loaded and sized by now; HarfBuzz takes its
    // scale from the face.
    const auto runs = lens.impl().getRuns("a", {dejavu.get()}, {}, 0, 0, 40);
    ASSERT_EQ(runs.size(), 1u);
    FT_Face face = runs[0].typeface->second.face;
    // A ligature, and a right-to-left text whose direction only the filled properties give.
    for (const std::string text : {"office", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"}) {
        const Infrastructure::HbBufferPtr expected = lens.impl().shapeText(text, face);
        // Script and direction are left unset here, so the shaping call has to fill them in.
        Infrastructure::HbBufferPtr buffer(hb_buffer_create());
        hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        // No destroy callback is passed, since the face stays owned by the loaded typeface.
        Infrastructure::HbFontPtr font(hb_ft_font_create(face, nullptr));
        lens.impl().shapeText(font.get(), buffer.get());
        EXPECT_EQ(hb_buffer_get_direction(buffer.get()), hb_buffer_get_direction(expected.get())) << text;
        // This is not HarfBuzz's default level, so the shaping call must have set it. It keeps
        // characters of one grapheme in separate clusters.
        EXPECT_EQ(hb_buffer_get_cluster_level(buffer.get()), HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS) << text;
        unsigned count = 0;
        unsigned expectedCount = 0;
        const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer.get(), &count);
        const hb_glyph_info_t* wanted = hb_buffer_get_glyph_infos(expected.get(), &expectedCount);
        // The loop below indexes both arrays with one count, so a difference has to stop the test.
        ASSERT_EQ(count, expectedCount) << text;
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(glyphs[i].codepoint, wanted[i].codepoint) << text << " " << i;
            EXPECT_EQ(glyphs[i].cluster, wanted[i].cluster) << text << " " << i;
        }
    }
}
