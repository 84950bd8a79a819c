/*
 * Sends whole texts through loadGlyphs and checks the glyphs, runs, indices and atlas pixels that
 * come back. The two tests differ in the flag given to GlyphScene: with it, characters missing
 * from the requested font come from fallback fonts; without it, the missing character is dropped.
 */
#include <gtest/gtest.h>

#include <set>

#include "Src/Diorel/Text/GlyphLoader/tests/GlyphTestSupport.h"
#include "Src/Diorel/Text/Primitives/BitmapGlyph.h"
#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;
using Infrastructure::GlyphTextures;
using Infrastructure::LoadedGlyphTextureInfo;
using Infrastructure::OutlineControls;

namespace {
// The region's bytes on its page's CPU copy, rows top first.
std::vector<uint8_t> regionBytes(const Infrastructure::TexturePacker& page, const BV::Rect<int>& r, unsigned texel) {
    std::vector<uint8_t> out;
    const auto& pixels = page.getCpuPixels();
    // The page is taken to be square, so its width is the root of its pixel count: 1048576 bytes
    // at 4 per pixel are 262144 pixels, or 512 a side.
    const std::size_t width = static_cast<std::size_t>(std::sqrt(pixels.size() / texel));
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width * static_cast<int>(texel); ++x)
            out.push_back(pixels[((r.y + y) * width) * texel + r.x * texel + x]);
    return out;
}
}  // namespace

TEST(GlyphRequests, MixedScriptsComeFromTheirFallbacksOntoBothPages) {
    GlyphScene lens(true);
    auto dejavu = lens.file(DEJAVU);
    // Five Latin letters, four Hebrew letters, two Han characters and one emoji, separated by
    // three spaces.
    const std::string text = "Hello \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x91\x8d";
    LoadedGlyphTextureInfo info = lens.loader().loadGlyphs(text, {dejavu.get()}, 0, 48, true, OutlineControls{}, false);
    ASSERT_EQ(info.glyphs.size(), info.positions.size());
    std::set<const void*> faces;
    int colour = 0;
    int shown = 0;
    for (const auto& id : info.glyphs) {
        faces.insert(id.font);
        const GlyphTextures& textures = info.glyphData.at(id);
        // Spaces have no texture, so they are among the glyphs but do not count towards shown.
        if (!textures.main.texture)
            continue;
        ++shown;
        const auto page = textures.main.isColor ? info.colorAtlas : info.greyAtlas;
        ASSERT_TRUE(page);
        EXPECT_EQ(textures.main.texture->packer.lock(), page) << textures.chars;
        colour += textures.main.isColor;
        // Every glyph's pixels sit at its region.
        const auto bytes = regionBytes(*page, textures.main.texture->region, textures.main.isColor ? 4 : 1);
        EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; })) << textures.chars;
    }
    EXPECT_EQ(colour, 1);
    EXPECT_EQ(shown, 5 + 4 + 2 + 1);
    EXPECT_EQ(faces.size(), 3u) << "DejaVu (Latin and Hebrew), the CJK fallback and the emoji font";
    EXPECT_EQ(info.runs.size(), 4u) << "Latin, Hebrew (right to left), CJK, emoji";
}

TEST(GlyphRequests, WithoutTheHostsDelegateTextsShowWhatTheirFontsShow) {
    GlyphScene lens(false);
    auto dejavu = lens.file(DEJAVU);
    // The literal is split because a hex escape takes in all hex digits that follow, and b is one.
    const auto info = lens.loader().loadGlyphs(
        "a\xe4\xbd\xa0"
        "b",
        {dejavu.get()}, 0, 40, true, OutlineControls{}, false);
    ASSERT_EQ(info.glyphs.size(), 2u) << "the Han character has no typeface and is dropped";
    EXPECT_EQ(info.glyphData.at(info.glyphs[1]).chars, "b");
    // The b is the third character but the list has no gap for the dropped one before it.
    EXPECT_EQ(info.stringIndices, (std::vector<int>{0, 1}));
}
