/*
 * Checks font assets: metrics, kerning, failure without a source, copying, binary round trips,
 * replay and lifetime. A GlyphScene supplies the scene and makes fonts from a file path or a
 * system font name. Metrics are scaled to 100 units per em while kerning stays in the font's own
 * units, so the two sets of numbers are on different scales. Faces belong to the scene's loader
 * and are shared by fonts on the same file, which is why copies and destruction order have tests
 * of their own.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Src/Diorel/Text/GlyphLoader/tests/GlyphTestSupport.h"
#include "Src/Diorel/Text/Primitives/OutlineGlyph.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "testing/base/CommaLocale.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;
using Primitives::Font;

namespace {
const std::string METRICS = GLYPH_FONTS + "/Metrics1000.ttf";
const std::string UNITS_2048 = GLYPH_FONTS + "/Units2048.ttf";

// Turns the outcome of a call into text, so a test can compare the exact message. A normal return
// gives "no failure", which no test here expects; a thrown object that is not a std::exception
// passes through.
std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// A bitmap font of one 100-pixel strike: FreeType gives it no units per em.
std::string writeBdf(const std::string& folder) {
    const std::string path = folder + "/Pixels.bdf";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to a loader.
    std::ofstream(path) << "STARTFONT 2.1\nFONT -test-pixels-medium-r-normal--100-100-72-72-c-100-iso10646-1\n"
                           "SIZE 100 72 72\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 3\nPIXEL_SIZE 100\n"
                           "FONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\n"
                           "SWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\n"
                           "ENDCHAR\nENDFONT\n";
    return path;
}
}  // namespace

TEST(FontAsset, MetricsAreHundredthsOfTheEm) {
    GlyphScene lens;
    auto font = lens.file(METRICS);
    EXPECT_EQ(font->getUnitsPerEm(), 1000);
    // Scaled by 100 / unitsPerEm: 800 font units of 1000 come out as 80, and a descender of -200
    // as -20.
    EXPECT_FLOAT_EQ(font->getAscender(), 80.0f);
    EXPECT_FLOAT_EQ(font->getDescender(), -20.0f);
    EXPECT_FLOAT_EQ(font->getDefaultLineSpace(), 120.0f);
    EXPECT_FLOAT_EQ(font->getUnderlinePosition(), -10.0f);
    EXPECT_FLOAT_EQ(font->getUnderlineThickness(), 5.0f);
    EXPECT_EQ(font->getPostscriptName(), "QuorMetrics1000-Regular");
    EXPECT_EQ(font->toString(),
              "Font unitsPerEm: 1000, ascender: 80.000000, descender: -20.000000, defaultLineSpace: 120.000000, "
              "underlinePosition: -10.000000, underlineThickness: 5.000000, familyName: Quor Metrics1000, "
              "styleName: Regular");
    {
        // A host in a decimal-comma locale still reads a decimal point.
        QuorTesting::CommaLocale comma;
        if (comma.active()) {
            EXPECT_NE(font->toString().find("ascender: 80.000000, descender: -20.000000"), std::string::npos)
                << font->toString();
        }
    }
    auto large = lens.file(UNITS_2048);
    // The ascender is 1901 units of 2048, and 1901 * 100 / 2048 = 92.822266 to six decimals.
    EXPECT_NE(large->toString().find("ascender: 92.822266"), std::string::npos);
    EXPECT_EQ(large->getPostscriptName(), "");
    // A bitmap font has no em: its metrics are 0, not infinities.
    auto pixels = lens.file(writeBdf(lens.lens.folder.path()));
    EXPECT_EQ(pixels->getUnitsPerEm(), 0);
    EXPECT_EQ(pixels->getAscender(), 0.0f);
    EXPECT_EQ(pixels->getBoundingBox().getXMax(), 0.0f);
}

TEST(FontAsset, KerningIsInFontUnits) {
    GlyphScene lens;
    auto font = lens.file(METRICS);
    const auto glyphs = font->getGlyphsForText("AVA");
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0]->getFont(), font);
    // A and V move 80 units closer, unscaled: on the scale of the metrics this would read -8.
    EXPECT_FLOAT_EQ(font->getKerningValue(glyphs[0], glyphs[1]), -80.0f);
    EXPECT_FLOAT_EQ(font->getKerningValue(glyphs[1], glyphs[2]), 0.0f);
    EXPECT_FLOAT_EQ(font->getKerningValue(glyphs[0], nullptr), 0.0f) << "scripts may pass null";
    auto plain = lens.file(UNITS_2048);
    const auto other = plain->getGlyphsForText("AA");
    EXPECT_FLOAT_EQ(plain->getKerningValue(other[0], other[1]), 0.0f);
    EXPECT_FLOAT_EQ(glyphs[0]->getAdvanceX(), 60.0f) << "600 units at 100 pixels per em";
}

TEST(FontAsset, AFontWithoutSourceFailsEveryQuery) {
    GlyphScene lens;
    Font font(&lens.scene(), BV::uid());
    const std::vector<std::function<void()>> queries{
        [&] { font.getAscender(); },         [&] { font.getUnitsPerEm(); },  [&] { font.getFamilyName(); },
        [&] { font.getGlyphsForText("a"); }, [&] { (void)font.toString(); }, [&] { font.getBoundingBox(); }};
    for (const auto& query : queries)
        EXPECT_EQ(failure(query), "Font failed to load");
    EXPECT_EQ(failure([&] { lens.system("NoSuchFontAnywhere")->getAscender(); }), "Font failed to load");
    EXPECT_FLOAT_EQ(lens.system("DejaVuSans")->getAscender(), 1901.0f * 100.0f / 2048.0f);
}

TEST(FontAsset, CopiesKeepTheSourceAndLoadOnTheirOwn) {
    GlyphScene lens;
    auto system = lens.system("DejaVuSans");
    // copy() returns a raw pointer that the caller owns, so it goes straight into a unique_ptr.
    // The static cast relies on a Font copying to a Font.
    std::unique_ptr<Font> systemCopy(static_cast<Font*>(system->copy(nullptr, nullptr)));
    EXPECT_TRUE(systemCopy->isSystemFont());
    EXPECT_EQ(systemCopy->getSystemFontName(), "DejaVuSans");
    EXPECT_NE(systemCopy->getUid().toString(), system->getUid().toString());
    auto file = lens.file(METRICS);
    // The original is loaded before it is copied, so an empty face in the copy shows that the
    // loaded state was not carried over.
    ASSERT_TRUE(file->load());
    std::unique_ptr<Font> fileCopy(static_cast<Font*>(file->copy(nullptr, nullptr)));
    EXPECT_EQ(fileCopy->getProvider(), file->getProvider());
    EXPECT_FALSE(fileCopy->getFace()) << "loads on first use";
    ASSERT_TRUE(fileCopy->load());
    EXPECT_EQ(fileCopy->getFace(), file->getFace()) << "one face, a size object each";
}

TEST(FontAsset, WritesAndReadsItsProvider) {
    GlyphScene lens;
    auto provider = std::make_shared<Resources::BinFileProvider>(
        &lens.scene(), BV::IO::FileInfo("Metrics1000.ttf", lens.lens.folder.path() + "/", 0));
    // The second pass writes a font with no provider. The reader must end up without one and still
    // find the name, so the absence has to be readable from the bytes.
    for (bool withProvider : {true, false}) {
        Font written(&lens.scene(), BV::uid());
        if (withProvider)
            written.setProvider(provider);
        written.setName("label");
        const auto bytes = sceneBytes([&](Serialization::BinarySerializer& w) { written.write(&w); });
        Serialization::BinaryDeserializer reader(bytes, &lens.scene());
        Font read(&lens.scene(), BV::uid());
        read.read(&reader);
        EXPECT_EQ(read.getName(), "label");
        EXPECT_EQ(static_cast<bool>(read.getProvider()), withProvider);
        if (withProvider) {
            EXPECT_EQ(read.getProvider()->getFileName(), "Metrics1000.ttf");
        }
    }
}

TEST(FontAsset, ReplayKeepsMatchingFontsAndRebuildsTheRest) {
    GlyphScene lens;
    auto system = lens.system("DejaVuSans");
    auto file = lens.file(METRICS);
    Font::ReplayTable table;
    BV::Diorel::ReplayResourceRegistry registry;
    const BV::Diorel::IReplayResource* resources[] = {system.get(), file.get()};
    // Recording gives one entry per resource in the order of the array, and the update below
    // matches entries to fonts by that position. A file font is recorded with an empty system
    // name.
    Font::recordResourcesToReplay(&table, resources, registry);
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].systemFontName, "DejaVuSans");
    EXPECT_EQ(table.entries[1].systemFontName, "");
    std::vector<std::shared_ptr<Font>> fonts{system, file};
    BV::Diorel::ReplayResourceLoader loader;
    Font::updateResourcesFromReplay(&table, fonts, loader, &lens.scene());
    // Compares pointers, not contents: a matching entry must leave the existing object in place
    // for others that hold it.
    EXPECT_EQ(fonts[0], system);
    EXPECT_EQ(fonts[1], file);
    // The new name makes entry 0 disagree with its font, which forces a new object; the extra
    // entry makes the vector grow from 2 to 3.
    table.entries[0].systemFontName = "FreeSerif";
    table.entries.push_back({"", "DejaVuSans"});
    Font::updateResourcesFromReplay(&table, fonts, loader, &lens.scene());
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_NE(fonts[0], system);
    EXPECT_EQ(fonts[0]->getSystemFontName(), "FreeSerif");
    EXPECT_EQ(fonts[2]->getSystemFontName(), "DejaVuSans");
    BV::Diorel::ReplayReflect reflect;
    Font::ReplayTable::registerSchema(reflect);
    ASSERT_EQ(reflect.schemas().size(), 2u);
    EXPECT_EQ(reflect.schemas()[0].name, "Asset.Font.ReplayTable");
    EXPECT_EQ(reflect.schemas()[1].name, "Asset.Font.ReplayEntry");
}

// Fonts hold size objects on the loader's faces; either may go first.
TEST(FontAsset, FontsAndTheirSceneEndInEitherOrder) {
    // Declared outside the inner block so that both are still alive after the scene and its loader
    // are destroyed.
    std::shared_ptr<Font> outliving;
    std::vector<std::shared_ptr<Primitives::OutlineGlyph>> glyphs;
    {
        GlyphScene lens;
        outliving = lens.file(METRICS);
        ASSERT_TRUE(outliving->load());
        glyphs = outliving->getGlyphsForText("AV");
        auto shortLived = lens.file(METRICS);
        ASSERT_TRUE(shortLived->load());
        // First order: a font goes while the scene lives. The other font on the same file must
        // stay usable, so releasing one font may not close a face that is still shared.
        shortLived.reset();
        EXPECT_FLOAT_EQ(outliving->getAscender(), 80.0f);
    }
    EXPECT_FALSE(outliving->load()) << "the face went with the scene";
    EXPECT_FLOAT_EQ(glyphs[0]->getAdvanceX(), 60.0f) << "glyphs keep their own outlines";
    // Second order: what remains is released with the loader already gone, so these destructors
    // must not reach into it.
    glyphs.clear();
    outliving.reset();
}
