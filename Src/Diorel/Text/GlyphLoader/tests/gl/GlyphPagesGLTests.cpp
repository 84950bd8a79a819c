/*
 * Loads one mixed-script string through the glyph loader with real GL textures behind its pages,
 * then compares each glyph's region texel by texel with the page's CPU pixels. The CPU copy is the
 * reference, so a mismatch points at the upload or the region, not at the shape of a glyph.
 */
#include <gtest/gtest.h>

#include <set>

#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/PlatformSpecific/ObjectiveC/Localization/BVLocalizationDelegate.h"

using namespace BV::Diorel;

namespace {
class GlyphPagesGL : public BV::Testing::GLBackendTest {};
}  // namespace

// The glyph loader's pages on the GL back end: every glyph of a mixed-script text is read
// back from the page texture at its region, as the loader packed it.
TEST_F(GlyphPagesGL, PagesHoldEveryGlyphAtItsRegion) {
    if (IsSkipped())
        return;
    auto host = std::make_shared<BV::BVLocalizationDelegate>();
    BV::EffectDelegates delegates;
    delegates.localization = host;
    Testing::StoreLens lens(delegates);
    lens.open();
    auto font = std::make_shared<Primitives::Font>(lens.scene.get(), BV::uid());
    font->setProvider(std::make_shared<Resources::BinFileProvider>(
        lens.scene.get(), BV::IO::FileInfo("DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/", 2)));
    auto* loader = Infrastructure::GlyphLoader::of(*lens.scene);
    ASSERT_TRUE(loader);
    const std::string text = "Hello \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x91\x8d";
    const auto info = loader->loadGlyphs(text, {font.get()}, 0, 48, true, {}, false);
    ASSERT_TRUE(info.greyAtlas && info.colorAtlas);
    std::set<std::string> seen;
    for (const auto& id : info.glyphs) {
        const auto& main = info.glyphData.at(id).main;
        // A glyph without an image, such as the space, has nothing to compare and must stay out of
        // the count at the end.
        if (!main.texture)
            continue;
        const auto& page = main.isColor ? *info.colorAtlas : *info.greyAtlas;
        const auto* texture = dynamic_cast<Rendering::GLTexture*>(page.getAtlasTexture().get());
        ASSERT_TRUE(texture);
        const auto& r = main.texture->region;
        const auto gpu = readTextureRGBA(texture->getTextureID(), r.x, r.y, r.width, r.height);
        // The readback has four bytes per texel, but a grey page stores one, so only the first
        // channel is compared there.
        const unsigned texel = main.isColor ? 4 : 1;
        const std::size_t pageWidth = page.getAtlasTexture()->getWidth();
        bool drawn = false;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                for (unsigned c = 0; c < texel; ++c) {
                    // The CPU index spans the whole page, the GPU index only the region. On a grey
                    // page 512 wide with the region at (10, 20), texel (1, 0) is CPU byte 20 * 512
                    // + 11 = 10251 and GPU byte 4.
                    const uint8_t cpu = page.getCpuPixels()[((r.y + y) * pageWidth + r.x + x) * texel + c];
                    ASSERT_EQ(gpu[(static_cast<std::size_t>(y) * r.width + x) * 4 + c], cpu)
                        << info.glyphData.at(id).chars << " at " << x << "," << y;
                    // Two blank regions would compare equal, so at least one nonzero byte is
                    // required.
                    drawn = drawn || cpu != 0;
                }
        EXPECT_TRUE(drawn) << info.glyphData.at(id).chars;
        seen.insert(info.glyphData.at(id).chars);
    }
    // The set folds the repeated l into one entry, which leaves 11.
    EXPECT_EQ(seen.size(), 5u + 4u + 2u + 1u - 1u) << "H e l o, four Hebrew letters, two Han characters, the emoji";
}
