// The text provider's settings, change detection, description, scene-file form, outline
// widths, measured width and margins.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Text/Components/tests/TextTestSupport.h"
#include "Src/Diorel/Text/Resources/TextProvider.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

namespace BV::Diorel::Resources {
namespace {

using Testing::GlyphScene;
using TextInfo = TextProvider::TextInfo;

// Sizes are held to 6..800 and outline sizes to 0..1, with NaN stored as 0. The legacy setters and
// getters are a second view of the stored shadow fields, converted on the way in and on the way
// out, so a change of size also changes what the legacy offset reads.
TEST(TextProvider, SettersClampAndLegacyFormsConvert) {
    GlyphScene s;
    TextProvider provider(&s.scene());
    for (auto [given, kept] : {std::pair{3u, 6u}, {1000u, 800u}, {48u, 48u}}) {
        provider.setSize(given);
        EXPECT_EQ(provider.getSize(), kept) << given;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto [given, kept] : {std::pair{1.5f, 1.0f}, {-2.0f, 0.0f}, {nan, 0.0f}, {0.3f, 0.3f}}) {
        provider.setOutlineSize(given);
        EXPECT_EQ(provider.getOutlineSize(), kept) << given;
    }
    provider.setSize(48);
    // The stored offset is the legacy one divided by a quarter of the size. At size 48 the divisor
    // is 12, so (6, -12) is kept as (0.5, -1).
    provider.setDropshadowOffsetLegacy({6.0f, -12.0f});
    EXPECT_EQ(provider.getDropshadowOffset(), glm::vec2(0.5f, -1.0f));
    EXPECT_EQ(provider.getDropshadowOffsetLegacy(), glm::vec2(6.0f, -12.0f));
    // The stored (0.5, -1) does not move with the size. Read back at 24 the factor is 6, which
    // gives (3, -6), so a legacy offset remembered from before a size change no longer matches.
    provider.setSize(24);
    EXPECT_EQ(provider.getDropshadowOffsetLegacy(), glm::vec2(3.0f, -6.0f));
    // The legacy colour is a grey level and an alpha: the first number fills red, green and blue,
    // the second becomes the alpha.
    provider.setDropshadowColorLegacy({0.5f, 0.8f});
    EXPECT_EQ(provider.getDropshadowColor(), glm::vec4(0.5f, 0.5f, 0.5f, 0.8f));
    EXPECT_EQ(provider.getDropshadowColorLegacy(), glm::vec2(0.5f, 0.8f));
    // Passing false does not change what the getter answers.
    provider.setRequirePowerOfTwo(false);
    EXPECT_TRUE(provider.getRequirePowerOfTwo());

    // setInfo does not clamp; a legacy offset at size 0 stores no NaN that would make the
    // record differ from itself every frame.
    TextInfo info;
    info.size = 3;
    provider.setInfo(info);
    EXPECT_EQ(provider.getSize(), 3u);
    info.size = 0;
    provider.setInfo(info);
    // A quarter of size 0 is 0, so there is nothing to divide by and the offset is kept as zero.
    provider.setDropshadowOffsetLegacy({1.0f, 1.0f});
    EXPECT_EQ(provider.getDropshadowOffset(), glm::vec2(0.0f));
    // NaN compares unequal even to itself, so a single NaN field would be enough to turn this
    // false.
    EXPECT_TRUE(TextProvider::sameTextInfo(provider.getInfo(), provider.getInfo()));
}

// A difference in colour of 5e-7 counts as no change and one of 2e-6 as a change, so the tolerance
// lies between the two. Fonts are compared as objects: a second font made from the same name is a
// change even though its text would look alike.
TEST(TextProvider, ChangeDetectionUsesToleranceAndFontIdentity) {
    GlyphScene s;
    TextInfo a;
    a.text = "Hi";
    a.font = s.system("DejaVu Sans");
    struct Case {
        const char* change;
        std::function<void(TextInfo&)> apply;
        bool same;
    };
    // Text colour starts at 1, where the floats just below are about 6e-8 apart. Both 5e-7 and
    // 2e-6 therefore survive the subtraction, and the first row tests the tolerance, not rounding.
    // The NaN row guards the direction of the comparison: every ordering test against NaN is
    // false, so a check for "difference above tolerance" would report the records as the same.
    const Case cases[] = {
        {"colour by 5e-7", [](TextInfo& i) { i.textColor.g -= 5e-7f; }, true},
        {"colour by 2e-6", [](TextInfo& i) { i.textColor.g -= 2e-6f; }, false},
        {"outline size by 2e-6", [](TextInfo& i) { i.outlineSize += 2e-6f; }, false},
        {"a new font of the same name", [&](TextInfo& i) { i.font = s.system("DejaVu Sans"); }, false},
        {"a flag", [](TextInfo& i) { i.set(TextInfo::UseOutline, true); }, false},
        {"NaN offset", [](TextInfo& i) { i.dropshadowOffset.x = std::nanf(""); }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so one change cannot hide or cause the result of the
        // next.
        TextInfo b = a;
        c.apply(b);
        EXPECT_EQ(TextProvider::sameTextInfo(a, b), c.same) << c.change;
    }
}

TEST(TextProvider, DescribesItselfAndReadsWithFileDefaults) {
    GlyphScene s;
    TextProvider provider(&s.scene());
    provider.setText("Hi");
    // The whole string is compared, so a new field, a reordering or another number format breaks
    // this check. The shadow and outline colours of a new provider have alpha 0, unlike the ones a
    // record without those keys yields below.
    EXPECT_EQ(provider.toString(),
              "TextProvider  text: Hi, fontAssetName: no font asset, size: 48, textColor: vec4(1.000000, 1.000000, "
              "1.000000, 1.000000), useDropShadow: false, shadowOffset: vec2(0.000000, 0.000000), shadowColor: "
              "vec4(0.000000, 0.000000, 0.000000, 0.000000), useOutline: false, outlineSize: 0.250000, outLineColor: "
              "vec4(0.000000, 0.000000, 0.000000, 0.000000), requirePowerOfTwo: true");

    // A record missing keys reads an opaque black shadow and outline and a quarter offset;
    // values are clamped.
    auto read = std::dynamic_pointer_cast<TextProvider>(
        Testing::readProviderRecord(&s.scene(), [](Serialization::BinarySerializer& w) {
            w.writeString(Serialization::Key("type"), TextProvider::typeNameString);
            w.begin(Serialization::Key("textInfo"));
            w.writeString(Serialization::Key("text"), "read");
            // Below the lower bound of 6: reading clamps as setSize does, while setInfo would keep
            // the 2.
            w.writeUInt32(Serialization::Key("size"), 2);
            // The components are clamped separately: 3 is cut to 1, and -0.5 is in range and
            // stays.
            w.writeVec2f(Serialization::Key("shadowPercentageOffset"), glm::vec2(3.0f, -0.5f));
            w.end();
        }));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getText(), "read");
    EXPECT_EQ(read->getSize(), 6u);
    EXPECT_EQ(read->getDropshadowOffset(), glm::vec2(1.0f, -0.5f));
    EXPECT_EQ(read->getDropshadowColor(), glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(read->getOutlineColor(), glm::vec4(0, 0, 0, 1));
    EXPECT_FLOAT_EQ(read->getOutlineSize(), 0.25f);

    // A system font is written as no reference and read back as none.
    provider.setFont("DejaVu Sans");
    EXPECT_EQ(provider.getFont(), "DejaVu Sans");
    provider.setUseOutline(true);
    provider.setOutlineColor(glm::vec4(0.5f));
    auto again = std::dynamic_pointer_cast<TextProvider>(Testing::roundTrip(&s.scene(), provider));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getFontAsset(), nullptr);
    EXPECT_TRUE(again->getUseOutline());
    EXPECT_EQ(again->getOutlineColor(), glm::vec4(0.5f));
    EXPECT_EQ(again->getText(), "Hi");
}

// Absent colours fall back to defaults, as the test above shows, but an absent text ends the read
// with an exception that names the key.
TEST(TextProvider, ATextRecordWithoutItsTextFailsTheRead) {
    GlyphScene s;
    // The starting value makes a read that throws nothing fail the comparison at the end with a
    // readable message.
    std::string failure = "no failure";
    try {
        Testing::readProviderRecord(&s.scene(), [](Serialization::BinarySerializer& w) {
            w.writeString(Serialization::Key("type"), TextProvider::typeNameString);
            w.begin(Serialization::Key("textInfo"));
            w.writeUInt32(Serialization::Key("size"), 20);
            w.end();
        });
    } catch (const Exception& e) {
        failure = e.what();
    }
    EXPECT_EQ(failure, "Cannot find field: text");
}

// The name is worked out from the font's present state when asked for: empty without a font, the
// system name for a system font, otherwise the full path of the file its provider holds.
TEST(TextProvider, FontNameIsTheSystemNameOrTheLoadedFilesPath) {
    GlyphScene s;
    TextProvider provider(&s.scene());
    EXPECT_EQ(provider.getFont(), "") << "no font";
    provider.setFont("DejaVu Sans");
    ASSERT_TRUE(provider.getFontAsset());
    EXPECT_TRUE(provider.getFontAsset()->isSystemFont());
    EXPECT_EQ(provider.getFont(), "DejaVu Sans");

    // This font gets its name from a file provider. Attaching the provider does not load it, so
    // the name stays empty until load has run.
    auto font = std::make_shared<Primitives::Font>(&s.scene(), BV::uid());
    auto file = std::make_shared<BinFileProvider>(&s.scene(), IO::FileInfo("Fonts/Lens.ttf", "/lens/root/"));
    font->setProvider(file);
    provider.setFontAsset(font);
    EXPECT_EQ(provider.getFont(), "") << "a provider that holds no file yet";
    // The load has to be blocking, because the file is looked at on the very next line.
    file->load(LoadHint::Blocking);
    ASSERT_TRUE(file->getFile());
    EXPECT_EQ(provider.getFont(), IO::FileInfo("Fonts/Lens.ttf", "/lens/root/").getFullPath());
    EXPECT_NE(provider.getFont(), "Fonts/Lens.ttf") << "the openable path, not the name below the root";
}

// Three static helpers that need no scene: the outline's width in pixels, the width of a laid-out
// line, and the pixel format picked for a record.
TEST(TextProvider, OutlineWidthsAndMeasuredWidth) {
    // The samples fit two pieces that meet at 0.05: 60 times the size up to there, then 3 + 47 *
    // (size - 0.05)^2. For 0.5 that is 3 + 47 * 0.2025 = 12.5175. The pairs on both sides of the
    // joint catch a change to either piece.
    const std::pair<float, float> widths[] = {{0.0f, 0.0f},   {0.025f, 1.5f},   {0.05f, 3.0f},
                                              {0.25f, 4.88f}, {0.5f, 12.5175f}, {1.0f, 45.4175f}};
    for (auto [size, pixels] : widths)
        EXPECT_NEAR(TextProvider::outlinePixelWidth(size), pixels, 1e-4f) << size;

    Infrastructure::LoadedGlyphTextureInfo info;
    const Infrastructure::GlyphId a{1, nullptr}, b{2, nullptr};
    // glyphs and positions run in parallel, one position with its advance for each glyph, while
    // glyphData is looked up by id. Whoever adds a glyph must add a position too.
    info.glyphs = {a, b};
    info.glyphData[a].main.size = {20, 30};
    info.glyphData[a].main.offset = {2.0f, 0.0f};
    info.glyphData[b].main.size = {10, 30};
    info.glyphData[b].main.offset = {3.0f, 0.0f};
    info.positions = {{{0.0f, 0.0f}, 24}, {{0.0f, 0.0f}, 12}};
    // The width reaches to the rightmost ink, not to the end of the advances. Glyph a ends at 0 +
    // 2 + 20 = 22 and moves the pen to 24; b ends at 24 + 3 + 10 = 37, one pixel past the summed
    // advances of 36.
    EXPECT_EQ(TextProvider::getMeasuredWidth(info), 37);
    info.glyphs.push_back({9, nullptr});  // no record: measured as an empty glyph
    info.positions.push_back({{0.0f, 0.0f}, 0});
    // The extra glyph ends at the pen, 36, which is left of the 37 already reached, so the result
    // must be the largest right edge and not that of the last glyph.
    EXPECT_EQ(TextProvider::getMeasuredWidth(info), 37);

    // One record with default settings and one with both effects at a large size must get the same
    // format.
    TextProvider::TextInfo plain, effects;
    effects.set(TextProvider::TextInfo::UseDropshadow, true);
    effects.set(TextProvider::TextInfo::UseOutline, true);
    effects.size = 200;
    for (const auto* record : {&plain, &effects})
        EXPECT_EQ(static_cast<int>(TextProvider::chooseColorspace(*record)), 3) << "four 8-bit channels";
}

// setMargin takes the text's size by reference and turns it into the texture's size, stores the
// margin of one side in the provider, and returns the factor by which the text was scaled to fit.
TEST(TextProvider, MarginsForShadowsPowersOfTwoAndTheSideCaps) {
    GlyphScene s;
    TextProvider provider(&s.scene());
    Testing::SilentRenderer renderer;
    const Infrastructure::LoadedGlyphTextureInfo none;
    struct Case {
        const char* name;
        uint32_t size;
        glm::vec2 offset;
        bool mipmaps;
        glm::vec2 text;
        glm::vec2 texture;
        glm::vec2 margins;
        float cap;
    };
    // Margins are added on both sides: 100 + 2 * 11 = 122. An offset to the upper left gives the
    // same margins as one to the lower right. Without mipmaps the sides grow to powers of two and
    // the text is centred: 300 goes to 512, leaving (512 - 300) / 2 = 106. A side of 8192 is
    // halved to 4096 and the other side shrinks with it, 50 to 25.
    const Case cases[] = {
        {"shadow at 48", 48, {0.25f, 0.25f}, true, {100, 50}, {122, 72}, {11, 11}, 1.0f},
        {"shadow up-left at 48", 48, {-0.25f, -0.25f}, true, {100, 50}, {122, 72}, {11, 11}, 1.0f},
        {"shadow at 800", 800, {0.25f, 0.25f}, true, {100, 50}, {212, 162}, {56, 56}, 1.0f},
        {"no mipmaps", 48, {0.0f, 0.0f}, false, {300, 70}, {512, 128}, {106, 29}, 1.0f},
        {"8192 wide", 48, {0.0f, 0.0f}, true, {8192, 50}, {4096, 25}, {0, 0}, 0.5f},
        {"8192 tall", 48, {0.0f, 0.0f}, true, {100, 8192}, {50, 4096}, {0, 0}, 0.5f},
    };
    // The cases share one provider, so the zero margins of the 8192 rows also show that the 106
    // and 29 stored by the row before them are replaced.
    for (const Case& c : cases) {
        TextInfo info;
        info.size = c.size;
        info.dropshadowOffset = c.offset;
        // The shadow is switched on just for rows with an offset, which keeps the remaining rows
        // free of shadow margins.
        info.set(TextInfo::UseDropshadow, c.offset != glm::vec2(0.0f));
        renderer.mipmaps = c.mipmaps;
        glm::vec2 size = c.text;
        EXPECT_FLOAT_EQ(provider.setMargin(renderer, size, info, none, Graphics::INativeTexture::Format::RGBA8), c.cap)
            << c.name;
        EXPECT_EQ(size, c.texture) << c.name;
        EXPECT_EQ(provider.getMarginSize(), c.margins) << c.name;
    }
}

TEST(TextProvider, DefaultFontComesOnceAndEmptyTextsShowTheDefaultTexture) {
    // With this argument the scene can supply a default font: measuring fills one in here, but not
    // in the test below that builds its scene without it.
    Testing::GlyphScene s(true);
    TextProvider provider(&s.scene());
    provider.setText("Hi");
    // Taken before any render, so this is the default texture that the empty text is compared with
    // later.
    auto* blank = provider.acquireInternal();
    // measureSize writes the font it falls back to into the record it receives, hence the copy
    // instead of the provider's own settings.
    TextInfo measured = provider.getInfo();
    const glm::vec2 size = provider.measureSize(measured);
    EXPECT_GT(size.x, 10.0f);
    EXPECT_GT(size.y, 10.0f);
    ASSERT_TRUE(measured.font);
    EXPECT_EQ(provider.getFontAsset(), nullptr) << "measuring fills only the record it was given";
    provider.setText("");
    Testing::SilentRenderer renderer;
    provider.render(renderer);
    EXPECT_EQ(provider.acquireInternal(), blank);
    EXPECT_EQ(renderer.targetsBegun, 0);
    // A second frame with the same empty text must not open a target either.
    provider.render(renderer);
    EXPECT_EQ(renderer.targetsBegun, 0);
}

// The default texture is the lens's own even while another set is current on the thread;
// a lens without shared resources refuses the provider instead of leaving it textureless.
TEST(TextProvider, TheDefaultTextureComesFromTheLensContext) {
    GlyphScene s;
    Infrastructure::SharedResources lensSet(s.textures.resolver);
    // Installed before the provider is built, because the constructor already needs the set: with
    // a null pointer it throws, as the second half shows.
    s.scene().getLensContext()->sharedResources = &lensSet;
    TextProvider provider(&s.scene());
    const auto* transparent =
        lensSet.getPredefinedNativeTexture(Infrastructure::PredefinedTexture::TransparentWhite).get();
    ASSERT_TRUE(transparent);
    EXPECT_EQ(provider.acquireInternal(), transparent);

    s.scene().getLensContext()->sharedResources = nullptr;
    std::string failure = "no failure";
    try {
        TextProvider without(&s.scene());
    } catch (const Exception& e) {
        failure = e.what();
    }
    EXPECT_EQ(failure, "sharedResources cannot be nullptr");
    // lensSet is destroyed before the scene, being declared after it, so the context must stop
    // pointing at it before the test ends.
    s.scene().getLensContext()->sharedResources = &s.textures.resources;
}

// Without the host's localization delegate the scene has no default font: the text is
// loaded without one instead of failing every frame's rendering.
TEST(TextProvider, WithoutALocalizationDelegateTheTextLoadsWithoutAFont) {
    Testing::GlyphScene s;
    TextProvider provider(&s.scene());
    provider.setText("Hi");
    TextInfo measured = provider.getInfo();
    EXPECT_NO_THROW(provider.measureSize(measured));
    EXPECT_FALSE(measured.font);
    Testing::SilentRenderer renderer;
    EXPECT_NO_THROW(provider.render(renderer));
    EXPECT_EQ(provider.getFontAsset(), nullptr);
    // The count is read after the first frame, so the check holds whether or not that frame opened
    // a target; what matters is that the second adds none.
    const int begun = renderer.targetsBegun;
    provider.render(renderer);
    EXPECT_EQ(renderer.targetsBegun, begun) << "the text was taken as rendered";
}

// Each pass's define and colour go onto the frame's copy of the assembler's pass; the
// assembler's own material keeps neither.
TEST(TextProvider, GlyphPassesSetTheFramesCopyOfTheAssemblersPass) {
    Testing::GlyphScene s(true);
    TextProvider provider(&s.scene());
    provider.setText("Hi");
    provider.setUseOutline(true);
    provider.setOutlineColor(glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    provider.setTextColor(glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    Testing::SilentRenderer renderer;
    provider.render(renderer);
    ASSERT_EQ(renderer.draws.size(), 2u);
    // The outline is drawn first and the text over it, so the colours are listed in drawing order.
    const glm::vec4 colors[] = {provider.getOutlineColor(), provider.getTextColor()};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(renderer.draws[i].defines, std::set<std::string>{"RGBA"}) << i;
        EXPECT_EQ(renderer.draws[i].baseColor, colors[i]) << i;
    }
    // The flat pass belongs to the frame, and its pass member leads to the assembler's own, which
    // must have neither the define nor the colour after both draws.
    const Rendering::FlatPass& frameCopy = renderer.content.getPass(renderer.draws[0].pass);
    ASSERT_TRUE(frameCopy.pass);
    EXPECT_FALSE(frameCopy.pass->getDefines().contains(PooledString("RGBA")));
    EXPECT_FALSE(frameCopy.pass->getParameters().contains(PooledString("baseColor")));
}

// A back end that makes every texture but render targets.
class NoTargetResolver final : public Resolver {
public:
    Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<TextureBase>& texture,
                                                    Graphics::INativeTexture::Format format) const override {
        return memory_.createPlatformTexture(texture, format);
    }
    Graphics::INativeTexture* createPlatformTexture(
        const Rendering::TextureCreationDescriptor& descriptor) const override {
        // Refusing by the hint leaves ordinary textures working, so a failure in the test below
        // comes from the text's render target alone.
        if (descriptor.hints & Rendering::TextureCreationHints::RenderTarget)
            return nullptr;
        return memory_.createPlatformTexture(descriptor);
    }
    std::shared_ptr<Rendering::INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>& source) const override {
        return memory_.createPlatformShaderLibrary(source);
    }
    Rendering::RenderObject* createMeshRenderObject() const override { return memory_.createMeshRenderObject(); }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType type) const override {
        return memory_.createPlatformBuffer(type);
    }
    const Rendering::ResolverCaps& getCaps() const override { return memory_.getCaps(); }

private:
    Testing::MemoryResolver memory_;
};

// A text texture the back end cannot make is refused before any target opens on it, and the
// text is not taken as rendered: the provider keeps its texture and tries again.
TEST(TextProvider, ATextTextureThatCannotBeMadeIsRefusedAndTriedAgain) {
    Testing::GlyphScene s(true);
    TextProvider provider(&s.scene());
    provider.setText("Hi");
    Testing::SilentRenderer renderer;
    {
        // Another back end for a while; the scene's comes back below.
        Infrastructure::SharedResources::clearCurrent();
        Infrastructure::SharedResources resources(std::make_shared<NoTargetResolver>());
        Infrastructure::SharedResources::Session session(resources);
        const auto* before = provider.acquireInternal();
        // The second attempt is the real check. Had the first failure recorded the text as
        // rendered, the next render would return without throwing and reach ADD_FAILURE.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                provider.render(renderer);
                ADD_FAILURE() << "rendered without a texture";
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "Text texture could not be made");
            }
            EXPECT_EQ(renderer.targetsBegun, 0);
            EXPECT_EQ(provider.acquireInternal(), before);
        }
    }
    // Done after the block, when the temporary session and its resources are gone, so the scene is
    // torn down with its own set current.
    Infrastructure::SharedResources::makeCurrent(s.textures.resources);
}

TEST(TextProvider, ReplayKeepsTextAndSettingsButNotTheFont) {
    GlyphScene s;
    TextProvider provider(&s.scene());
    provider.setText("replayed");
    provider.setSize(30);
    provider.setUseOutline(true);
    provider.setTextColor(glm::vec4(0.25f));
    provider.setFontAsset(s.system("DejaVu Sans"));
    EXPECT_EQ(provider.getReplayResourceKind(), 21);
    TextProvider::ReplayTable table;
    // The null entry stands for a resource that is absent; it still takes a slot, so positions in
    // the table match positions in the list.
    const IReplayResource* resources[] = {&provider, nullptr};
    ReplayResourceRegistry registry;
    TextProvider::recordResourcesToReplay(&table, resources, registry);
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].font, -1);
    std::vector<std::shared_ptr<TextProvider>> providers;
    // The list starts empty and is filled to the table's length. Slot 0 gets the recorded settings
    // without a font, matching the -1 in its entry, and slot 1 gets a provider with an empty text.
    TextProvider::updateResourcesFromReplay(&table, providers, &s.scene());
    ASSERT_EQ(providers.size(), 2u);
    EXPECT_EQ(providers[0]->getText(), "replayed");
    EXPECT_EQ(providers[0]->getSize(), 30u);
    EXPECT_TRUE(providers[0]->getUseOutline());
    EXPECT_EQ(providers[0]->getTextColor(), glm::vec4(0.25f));
    EXPECT_EQ(providers[0]->getFontAsset(), nullptr);
    EXPECT_EQ(providers[1]->getText(), "");
}

}  // namespace
}  // namespace BV::Diorel::Resources
