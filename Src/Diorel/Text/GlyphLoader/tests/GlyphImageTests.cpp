/*
 * Drives the making and caching of glyph images at two levels. Some tests call Impl directly with
 * hand-made bitmaps or keys, to pin distance field bytes, key tolerance and page eviction; the
 * others go through loadGlyphs and look at the sizes, textures and atlas pages it returns. A
 * returned texture handle keeps its region on the page occupied, so what a test holds on to
 * decides whether the next image fits.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Text/GlyphLoader/tests/GlyphTestSupport.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;
using Infrastructure::GlyphTexture;
using Infrastructure::OutlineControls;

namespace {
// The bitmap borrows the vector's storage, so pixels must outlive it and not be resized. With a
// positive pitch equal to the width, rows run from the top without padding.
FT_Bitmap grey(unsigned width, unsigned rows, std::vector<uint8_t>& pixels) {
    FT_Bitmap bitmap{};
    bitmap.width = width;
    bitmap.rows = rows;
    bitmap.pitch = static_cast<int>(width);
    bitmap.buffer = pixels.data();
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    return bitmap;
}

const std::string BIG_COLOR = GLYPH_FONTS + "/BigColor.ttf";

// The private-use characters of the colour test font, from the first.
std::string colourGlyphs(int first, int count) {
    std::string text;
    for (int k = first; k < first + count; ++k) {
        // Characters from U+E000 take three UTF-8 bytes: k = 0 gives c = 0xE000 and the bytes EE
        // 80 80.
        const char32_t c = 0xE000 + k;
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}
}  // namespace

TEST(DistanceFields, FieldBytesOfSinglePixels) {
    GlyphScene lens;
    Impl& impl = lens.impl();
    std::vector<uint8_t> full{255};
    // A padding of 15 on each side turns a 1 x 1 image into a 31 x 31 field with the pixel at (15,
    // 15).
    const auto& field = impl.GenerateSDF(grey(1, 1, full), 15, 15);
    ASSERT_GE(field.size(), 31u * 31u);
    const auto at = [&](int x, int y) { return static_cast<int>(field[static_cast<std::size_t>(y) * 31 + x]); };
    // The expected bytes change by 8.5 (127.5 / 15) per pixel around a middle of 127.5: 127.5 +
    // 8.5 = 136 inside, 127.5 - 8.5 = 119 one pixel out, 8.5 at 14 pixels and 0 at 15.
    EXPECT_EQ(at(15, 15), 136);
    for (auto [x, y] : {std::pair{14, 15}, {16, 15}, {15, 14}, {15, 16}})
        EXPECT_EQ(at(x, y), 119);
    EXPECT_EQ(at(1, 15), 9) << "14 pixels away: 8.5 rounds away from zero";
    EXPECT_EQ(at(0, 15), 0);
    EXPECT_GE(field.size(), 14852u) << "the scratch floor";
    struct Case {
        uint8_t coverage;
        int centre;
    };
    // Near half coverage the pixel lies almost on the edge, so its byte rounds to just above or
    // below 127.5. With no coverage there is no edge to measure from and the field is 0.
    for (const Case& c : {Case{128, 128}, Case{127, 127}, Case{0, 0}}) {
        std::vector<uint8_t> one{c.coverage};
        EXPECT_EQ(static_cast<int>(impl.GenerateSDF(grey(1, 1, one), 15, 15)[15 * 31 + 15]), c.centre) << +c.coverage;
    }
    std::vector<uint8_t> blank(6, 0);
    const auto& zeros = impl.GenerateSDF(grey(3, 2, blank), 15, 15);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.begin() + 33 * 32, [](uint8_t b) { return b == 0; }));
    // A line past the 16-bit envelope sites gets an empty field, not an overflowed one.
    std::vector<uint8_t> wide(32768 - 30, 255);
    // 32738 pixels plus 30 of padding make 32768 columns, one more than the largest signed 16-bit
    // value, 32767.
    const auto& beyond = impl.GenerateSDF(grey(static_cast<unsigned>(wide.size()), 1, wide), 15, 15);
    EXPECT_TRUE(std::all_of(beyond.begin(), beyond.begin() + 32768 * 31, [](uint8_t b) { return b == 0; }));
}

TEST(GlyphCache, OutlineKeysMatchWithinAMillionth) {
    GlyphScene lens;
    Impl& impl = lens.impl();
    Impl::GlyphTextureKey key{true, 7, 0, 0, 128, nullptr, OutlineControls{2, 0.1f}};
    GlyphTexture entry;
    entry.size = {3, 4};
    impl.remember(key, entry);
    Impl::GlyphTextureKey near = key;
    near.outline.size += 5e-7f;
    Impl::GlyphTextureKey far = key;
    far.outline.size += 2e-6f;
    // A shift of 5e-7 is inside the tolerance and 2e-6 is outside, so near finds the entry stored
    // under key.
    EXPECT_TRUE(impl.glyphTextureCache.count(near));
    EXPECT_FALSE(impl.glyphTextureCache.count(far));
    EXPECT_EQ(impl.remember(near, GlyphTexture{}).size, entry.size) << "a present entry stays";
}

TEST(GlyphCache, SpacesHaveNoImageWithOrWithoutDistanceFields) {
    GlyphScene lens;
    auto dejavu = lens.file(DEJAVU);
    for (bool sdf : {false, true}) {
        auto info = lens.loader().loadGlyphs(" a", {dejavu.get()}, 0, 48, true, OutlineControls{}, sdf);
        ASSERT_EQ(info.glyphs.size(), 2u);
        const auto& space = info.glyphData.at(info.glyphs[0]).main;
        const auto& letter = info.glyphData.at(info.glyphs[1]).main;
        // The padding of 15 on each side must not turn an empty space into a 30 x 30 image when
        // distance fields are on.
        EXPECT_FALSE(space.texture) << sdf;
        EXPECT_EQ(space.size, (BV::Size<int>{0, 0})) << "the layout wraps at zero-sized glyphs";
        ASSERT_TRUE(letter.texture);
        EXPECT_EQ(letter.margin.x, sdf ? 15.0f : 0.0f);
        EXPECT_EQ(letter.texture->region.width, letter.size.width);
    }
}

TEST(GlyphCache, MeasuringGivesBitmapSizesWithoutImages) {
    GlyphScene lens;
    auto dejavu = lens.file(DEJAVU);
    auto info = lens.loader().loadGlyphs("a b", {dejavu.get()}, 0, 48, false, OutlineControls{}, false);
    ASSERT_EQ(info.glyphs.size(), 3u);
    const auto& a = info.glyphData.at(info.glyphs[0]).main;
    EXPECT_FALSE(a.texture);
    EXPECT_GT(a.size.width, 10);
    EXPECT_EQ(info.glyphData.at(info.glyphs[1]).main.size, (BV::Size<int>{0, 0}));
    EXPECT_FALSE(info.greyAtlas) << "nothing was packed";
}

TEST(GlyphCache, FullPagesEvictOnlyRegionsNobodyHolds) {
    GlyphScene lens;
    Impl& impl = lens.impl();
    impl.greyPool.pageSizes = {{64, 64}};  // four 30 x 30 images with their spacing
    std::vector<uint8_t> pixels(30 * 30, 200);
    const FT_Bitmap bitmap = grey(30, 30, pixels);
    const auto pack = [&](uint32_t glyph) {
        bool packed = false;
        // The glyph number is the only part of the key that changes, so each new number misses the
        // cache and asks for space.
        GlyphTexture entry = impl.addToCache(Impl::GlyphTextureKey{true, glyph, 0, 0, 40, nullptr, {}}, false,
                                             glm::vec2(0), bitmap, packed, pixels.data(), 0);
        EXPECT_TRUE(packed) << "only the colour pool moves to larger pages";
        return entry;
    };
    std::vector<GlyphTexture> held;
    for (uint32_t g = 0; g < 4; ++g)
        held.push_back(pack(g));
    EXPECT_EQ(impl.glyphTextureCache.size(), 4u);
    // Everything held: the fifth does not fit and is not remembered.
    EXPECT_FALSE(pack(4).texture);
    // Eviction drops the cache's entries, but the handles in held still occupy the four regions,
    // so no room appears.
    EXPECT_EQ(impl.glyphTextureCache.size(), 0u) << "the page's entries were evicted";
    // One region let go: the next image takes it, the held ones stay where they are.
    const BV::Rect<int> freed = held[1].texture->region;
    held.erase(held.begin() + 1);
    GlyphTexture fifth = pack(4);
    ASSERT_TRUE(fifth.texture);
    EXPECT_EQ(fifth.texture->region, freed);
    EXPECT_EQ(held[0].texture->region.x, 1);
    // A glyph that once did not fit is packed once room appears.
    held.clear();
    fifth = {};
    EXPECT_TRUE(pack(5).texture);
}

TEST(GlyphCache, ColourPagesGrowAndTheRequestLandsOnTheNewPage) {
    GlyphScene lens;
    auto colour = lens.file(BIG_COLOR);
    struct Step {
        int first, count;
        unsigned page;
    };
    std::vector<Infrastructure::LoadedGlyphTextureInfo> kept;
    // The character ranges do not overlap and kept holds the earlier results, so no glyph comes
    // from the cache and no region is freed; each later step has to move to a larger page.
    for (const Step& s : {Step{0, 4, 512}, Step{4, 10, 1024}, Step{14, 24, 2048}}) {
        kept.push_back(lens.loader().loadGlyphs(colourGlyphs(s.first, s.count), {colour.get()}, 0, 200, true,
                                                OutlineControls{}, false));
        const auto& info = kept.back();
        ASSERT_TRUE(info.colorAtlas);
        EXPECT_EQ(info.colorAtlas->getAtlasTexture()->getWidth(), s.page);
        ASSERT_EQ(info.glyphs.size(), static_cast<std::size_t>(s.count));
        for (const auto& id : info.glyphs) {
            const auto& main = info.glyphData.at(id).main;
            ASSERT_TRUE(main.texture) << s.page;
            EXPECT_TRUE(main.isColor);
            EXPECT_EQ(main.texture->packer.lock(), info.colorAtlas);
        }
    }
    EXPECT_EQ(lens.impl().colorPool.pageIndex, 2);
}

TEST(GlyphCache, EachDirtyPageIsUploadedOncePerRequest) {
    GlyphScene lens;
    auto dejavu = lens.file(DEJAVU);
    auto first = lens.loader().loadGlyphs("Hello world", {dejavu.get()}, 0, 48, true, OutlineControls{}, false);
    ASSERT_TRUE(first.greyAtlas);
    auto& texture = memory(first.greyAtlas->getAtlasTexture().get());
    // One upload covers all the new glyphs of the request, not one each.
    EXPECT_EQ(texture.fullUploads, 1);
    EXPECT_EQ(texture.regionUploads, 0);
    lens.loader().loadGlyphs("Hello", {dejavu.get()}, 0, 48, true, OutlineControls{}, false);
    EXPECT_EQ(texture.fullUploads, 1) << "cached glyphs change nothing";
    // Only the exclamation mark is new, which is enough to send the page again.
    lens.loader().loadGlyphs("Hello!", {dejavu.get()}, 0, 48, true, OutlineControls{}, false);
    EXPECT_EQ(texture.fullUploads, 2);
    EXPECT_FALSE(first.greyAtlas->isAtlasDirty());
}
