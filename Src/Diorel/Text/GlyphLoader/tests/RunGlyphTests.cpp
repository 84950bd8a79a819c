/*
 * Loads short texts through the scene's glyph loader and checks the glyphs, advances, string
 * indices, runs and textures that come back. The run tests go through a small helper that keeps a
 * scene and its fonts together, so several requests can share one loader and its loaded typefaces.
 * The request tests build their own scenes, or hand-made glyph data, to check size handling,
 * repeated requests and shared outline glyphs. Typeface state stays in the loader between
 * requests, so a test that needs a fresh state makes a new scene.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Text/GlyphLoader/tests/GlyphTestSupport.h"
#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"
#include "platform/emoji/ColorFont.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;
using Infrastructure::LoadedGlyphTextureInfo;
using Infrastructure::OutlineControls;

namespace {
const std::string METRICS = GLYPH_FONTS + "/Metrics1000.ttf";
const std::string BIG_COLOR = GLYPH_FONTS + "/BigColor.ttf";

// Members are destroyed in reverse order, so the fonts are released before the scene they were
// made with.
struct Request {
    GlyphScene lens{true};
    LoadedGlyphTextureInfo load(const std::string& text, const std::string& path, unsigned pixelSize = 40,
                                bool sdf = false, OutlineControls outline = {}) {
        // The loader is given raw pointers, so the vector keeps each font owned after the call,
        // while the scene and the returned info are still in use.
        fonts.push_back(lens.file(path));
        return lens.loader().loadGlyphs(text, {fonts.back().get()}, 0, pixelSize, true, outline, sdf);
    }
    std::vector<std::shared_ptr<Primitives::Font>> fonts;
};
}  // namespace

TEST(RunGlyphs, SpacesOfColourFontsAdvanceLess) {
    Request r;
    // The second character is U+E000, a private use code point that the colour test font draws.
    const auto colour = r.load(" \xee\x80\x80", BIG_COLOR, 200);
    const auto plain = r.load(" a", DEJAVU, 40);
    ASSERT_EQ(colour.positions.size(), 2u);
    // The shaped advance is 200, so the space is expected to take 40 while the glyph after it
    // keeps the full 200.
    EXPECT_EQ(colour.positions[0].advance, 200 / 5) << "a fifth of the shaped advance";
    EXPECT_EQ(colour.positions[1].advance, 200);
    ASSERT_EQ(plain.positions.size(), 2u);
    // 651 of 2048 units at trunc(40 * 2048 / (1901 + 483)) = 34 pixels per em, rounded up.
    EXPECT_EQ(plain.positions[0].advance, 11);
    // In an emoji run a space takes a quarter of its typeset advance.
    const auto emoji = r.load(" \xf0\x9f\x91\x8d", DEJAVU);
    // The expected advances come from typesetting the same text directly in the emoji font at 96
    // points, so the test follows whichever font is installed instead of fixed numbers.
    auto font = Platform::Emoji::ColorFont::create("AppleColorEmoji", 96);
    const auto line = font->typeset(" \xf0\x9f\x91\x8d", false);
    ASSERT_EQ(emoji.positions.size(), 2u);
    // The cast drops the fraction after the multiplication: a typeset advance of 30 would give 7.5
    // and so 7.
    EXPECT_EQ(emoji.positions[0].advance, static_cast<int>(line.advances[0].x * 0.25));
    EXPECT_EQ(emoji.positions[1].advance, static_cast<int>(line.advances[1].x));
    EXPECT_EQ(emoji.stringIndices, (std::vector<int>{0, 1}));
    EXPECT_TRUE(emoji.caretSubpositions.empty()) << "colour runs add no carets";
}

TEST(RunGlyphs, LigaturesKeepBothCharactersAndTheirCarets) {
    Request r;
    const auto info = r.load("fi a", METRICS, 40);
    ASSERT_EQ(info.glyphs.size(), 3u);
    EXPECT_EQ(info.glyphData.at(info.glyphs[0]).chars, "fi");
    // The ligature stands for characters 0 and 1, so the space after it starts at 2 and the "a" at
    // 3.
    EXPECT_EQ(info.stringIndices, (std::vector<int>{0, 2, 3}));
    ASSERT_EQ(info.caretSubpositions.size(), 3u);
    // 300 of 1000 units at 40 pixels per em are 12 pixels, which is 768 in 26.6. Two joined
    // characters need one caret between them.
    EXPECT_EQ(info.caretSubpositions[0], (std::vector<int>{300 * 40 * 64 / 1000})) << "in 26.6 at 40 pixels per em";
    // A glyph of one character still has its entry, which is empty, so the list stays parallel to
    // the glyphs.
    EXPECT_TRUE(info.caretSubpositions[2].empty());
}

TEST(RunGlyphs, RightToLeftRunsShapeBackwards) {
    Request r;
    const auto info = r.load("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", DEJAVU);
    ASSERT_EQ(info.glyphs.size(), 4u);
    EXPECT_EQ(info.runs.at(0).direction, 1);
    // Indices count characters, not bytes: each of these letters takes two bytes, so byte offsets
    // would have been 6, 4, 2, 0.
    EXPECT_EQ(info.stringIndices, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(info.glyphData.at(info.glyphs[0]).chars, "\xd7\x9d") << "the last letter comes first";
}

TEST(RunGlyphs, ScriptsDecideSpacingAndBreaking) {
    struct Case {
        const char* text;
        bool letterSpacing;
        bool breaksAnywhere;
    };
    // Arabic letters join, so spacing them apart would break the word. Thai and Han are written
    // without spaces between words, so their lines may break inside a run.
    const Case cases[] = {
        {"abc", true, false},
        {"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", false, false},                // Arabic
        {"\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa", true, true},  // Thai
        {"\xe4\xbd\xa0\xe5\xa5\xbd", true, true},                          // Han
    };
    for (const Case& c : cases) {
        Request r;
        const auto info = r.load(c.text, DEJAVU);
        ASSERT_EQ(info.runs.size(), 1u) << c.text;
        EXPECT_EQ(info.runs.at(0).allowsLetterSpacing, c.letterSpacing) << c.text;
        EXPECT_EQ(info.runs.at(0).breaksAnywhere, c.breaksAnywhere) << c.text;
    }
}

TEST(RunGlyphs, ForcedBreaksAreCountedAfterTheirRun) {
    Request r;
    auto info = r.load("ab\n\ncd", DEJAVU);
    // The key 2 is the position after "a" and "b", and the value 2 counts both line feeds.
    EXPECT_EQ(info.lineBreakCounts, (std::unordered_map<int, int>{{2, 2}}));
    info = r.load("abcd", DEJAVU);
    EXPECT_TRUE(info.lineBreakCounts.empty());
    info = r.load("aa", DEJAVU);
    EXPECT_EQ(info.glyphs.size(), 2u);
    EXPECT_EQ(info.positions.size(), 2u);
    EXPECT_EQ(info.glyphData.size(), 1u) << "a glyph used twice is loaded once";
}

// Both requests ask for the same letter on one scene, so the second result must follow its own
// outline width and not reuse what the first one made.
TEST(RunGlyphs, ThinOutlinesComeFromTheFieldThickOnesAreStroked) {
    Request r;
    auto thin = r.load("a", DEJAVU, 0, true, OutlineControls{2, 0.1f});
    const auto& field = thin.glyphData.at(thin.glyphs[0]);
    // A thin outline needs no texture of its own: it is drawn from the letter's distance field at
    // a different distance.
    EXPECT_EQ(field.outline.texture, field.main.texture);
    FT_Face face = r.lens.impl().loadedTypefaces.at("DejaVuSans.ttf").face;
    // The pixels per em are read from the face because they differ from the requested pixel size:
    // DejaVu asked for 40 pixels has 34, which would give 34 * 0.1 / 30, about 0.113.
    EXPECT_FLOAT_EQ(field.outlineDistance, static_cast<float>(face->size->metrics.x_ppem) * 0.1f / 30.0f);
    auto thick = r.load("a", DEJAVU, 0, true, OutlineControls{2, 0.2f});
    const auto& stroked = thick.glyphData.at(thick.glyphs[0]);
    ASSERT_TRUE(stroked.outline.texture);
    EXPECT_NE(stroked.outline.texture, stroked.main.texture);
    EXPECT_GT(stroked.outline.size.width, stroked.main.size.width);
    // A stroked outline has its own shape, so no distance into the field is set.
    EXPECT_EQ(stroked.outlineDistance, 0.0f);
}

TEST(GlyphRequests, SizesAreNormalisedBeforeTheRuns) {
    struct Case {
        unsigned point, pixel;
        bool sdf;
        uint32_t typefacePoint, typefacePixel;
    };
    // A distance field without a pixel size is made at 128 pixels, a given pixel size wins over
    // the point size, and the point size is used only when neither applies. The losing size is
    // stored as 0.
    for (const Case& c : {Case{24, 0, true, 0, 128}, Case{24, 40, false, 0, 40}, Case{24, 0, false, 24, 0}}) {
        // The typeface is kept under its file name together with its size, so each case starts
        // with a new loader.
        GlyphScene lens;
        auto dejavu = lens.file(DEJAVU);
        lens.loader().loadGlyphs("a", {dejavu.get()}, c.point, c.pixel, true, OutlineControls{}, c.sdf);
        const auto& typeface = lens.impl().loadedTypefaces.at("DejaVuSans.ttf");
        EXPECT_EQ(typeface.pointSize, c.typefacePoint) << c.point << " " << c.pixel << " " << c.sdf;
        EXPECT_EQ(typeface.pixelSize, c.typefacePixel);
        EXPECT_EQ(typeface.dpi, c.typefacePoint ? static_cast<unsigned>(Infrastructure::GlyphLoader::getDPI(24)) : 0u);
    }
}

TEST(GlyphRequests, FixedSizeGlyphsAreScaledToTheReferenceAscent) {
    LoadedGlyphTextureInfo info;
    for (uint32_t g = 0; g < 3; ++g) {
        Infrastructure::GlyphTextures textures;
        // The face height is 100 + 28 = 128, so a reference of 64 gives the scale 0.5 and the
        // scaled ascent 50.
        textures.ascender = 100;
        textures.descender = 28;
        textures.main.fixedSize = true;
        textures.main.offset.y = g == 2 ? 90.0f : 60.0f;
        // Glyphs 0 and 1 end on the baseline (60 - 60 = 0); only glyph 2 reaches below it.
        textures.main.size = {100, g == 2 ? 120 : 60};
        info.glyphData.emplace(Infrastructure::GlyphId{g, nullptr}, textures);
    }
    Impl::fixupFixedSizes(info, 64);
    EXPECT_EQ(info.maxAscent, 50) << "the scaled top 45 stays below the reference";
    EXPECT_EQ(info.maxDescent, 30) << "the unscaled depth 120 - 90";
    for (const auto& [id, textures] : info.glyphData)
        EXPECT_FLOAT_EQ(textures.main.scale, 0.5f);

    // A face without ascender and descender keeps its scale, and its depth still counts.
    LoadedGlyphTextureInfo flat;
    // The starting maxima show that results are only ever raised: the top of 10 leaves 50 alone,
    // while the depth 200 - 10 = 190 replaces 14.
    flat.maxAscent = 50;
    flat.maxDescent = 14;
    Infrastructure::GlyphTextures zero;
    zero.main.fixedSize = true;
    zero.main.offset.y = 10.0f;
    zero.main.size = {100, 200};
    // Read before the call, so the check compares with the type's own default.
    const float scale = zero.main.scale;
    flat.glyphData.emplace(Infrastructure::GlyphId{0, nullptr}, zero);
    Impl::fixupFixedSizes(flat, 64);
    EXPECT_EQ(flat.maxAscent, 50);
    EXPECT_EQ(flat.maxDescent, 190);
    EXPECT_FLOAT_EQ(flat.glyphData.begin()->second.main.scale, scale);
}

TEST(GlyphRequests, ARepeatedRequestKeepsDistanceFields) {
    GlyphScene lens;
    auto dejavu = lens.file(DEJAVU);
    auto colour = lens.file(BIG_COLOR);
    // "a" is followed by U+E000 to U+E009, which makes 11 characters and ten colour glyphs.
    std::string text = "a";
    for (int k = 0; k < 10; ++k)
        text += std::string("\xee\x80") + static_cast<char>(0x80 + k);
    const auto info = lens.loader().loadGlyphs(text, {dejavu.get(), colour.get()}, 0, 0, true, OutlineControls{}, true);
    ASSERT_EQ(info.glyphs.size(), 11u);
    EXPECT_EQ(info.colorAtlas->getAtlasTexture()->getWidth(), 1024u) << "the request was made again";
    const auto& a = info.glyphData.at(info.glyphs[0]).main;
    EXPECT_EQ(a.margin, glm::vec2(15.0f)) << "still a distance field";
    // Every colour glyph must point to the atlas that is returned, not to one used before the
    // request was repeated.
    for (std::size_t i = 1; i < info.glyphs.size(); ++i)
        EXPECT_EQ(info.glyphData.at(info.glyphs[i]).main.texture->packer.lock(), info.colorAtlas);
}

TEST(GlyphRequests, OutlineGlyphsOfOneFontAreSharedWhileHeld) {
    GlyphScene lens;
    auto dejavu = lens.file(DEJAVU);
    ASSERT_TRUE(dejavu->load());
    auto first = lens.loader().loadGlyphs("aba", dejavu.get());
    ASSERT_EQ(first.size(), 3u);
    // Equal characters give the same glyph object, not merely equal ones.
    EXPECT_EQ(first[0], first[2]);
    EXPECT_EQ(first[0]->getFont(), dejavu);
    EXPECT_EQ(first[1]->getCharacters(), "b");
    // All glyphs live: nothing is loaded, so even a font no shared pointer holds works.
    Primitives::Font loose(&lens.scene(), BV::uid());
    // Sharing the provider is enough to find the live glyphs, so they are not tied to one font
    // object.
    loose.setProvider(dejavu->getProvider());
    EXPECT_EQ(lens.loader().loadGlyphs("ab", &loose)[1], first[1]);
    // "c" is not live and has to be made, which needs a shared pointer to the font; this one is on
    // the stack and has none.
    EXPECT_THROW(lens.loader().loadGlyphs("c", &loose), std::bad_weak_ptr);
    first.clear();
    EXPECT_EQ(lens.loader().loadGlyphs("a", dejavu.get()).size(), 1u) << "made again once let go";
}
