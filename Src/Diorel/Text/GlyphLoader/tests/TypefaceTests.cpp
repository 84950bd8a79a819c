/*
 * Checks how typefaces are loaded, chosen for a cluster of characters, and sized. The state behind
 * all of this is the loader's map of loaded typefaces, keyed by file name or system font name, and
 * many checks look at what a call leaves in it. A choice goes through the candidates in a fixed
 * order, tests each for the whole cluster, sizes the winner and drops newly loaded ones that fail.
 * Most tests therefore depend on the order of their calls and on a scene of their own.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/GlyphLoader/tests/GlyphTestSupport.h"
#include "platform/emoji/ColorFont.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;

namespace {
const std::string METRICS = GLYPH_FONTS + "/Metrics1000.ttf";
const std::string STRIKES = GLYPH_FONTS + "/Strikes.ttf";
const std::string FLAT = GLYPH_FONTS + "/Flat.ttf";

// Returns the message of the exception that the call throws, or an empty text if it returns
// normally.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}
}  // namespace

TEST(Typefaces, FontsOfOneFileNameShareTheFirstTypeface) {
    GlyphScene lens;
    // A different font is stored under DejaVu's file name, so the family name read below tells
    // whose bytes were used.
    const std::string elsewhere = lens.lens.folder.path() + "/DejaVuSans.ttf";
    std::filesystem::copy_file(METRICS, elsewhere);
    auto first = lens.file(DEJAVU);
    auto second = lens.file(elsewhere);
    FT_Face face = lens.loader().loadTypeface(first.get());
    ASSERT_TRUE(face);
    // Only the file name is the key, not its folder, so the second file is not opened as a
    // typeface of its own.
    EXPECT_EQ(lens.loader().loadTypeface(second.get()), face);
    EXPECT_EQ(lens.impl().loadedTypefaces.size(), 1u);
    EXPECT_STREQ(face->family_name, "DejaVu Sans");
    // The key "DejaVuSans" differs from "DejaVuSans.ttf", so the system font gets an entry beside
    // the file's.
    FT_Face system = lens.loader().loadTypeface(lens.system("DejaVuSans").get());
    EXPECT_EQ(system, lens.impl().loadedTypefaces.at("DejaVuSans").face) << "a system font is keyed by its name";
    // The host's own system fonts have names whose only "." leads.
    EXPECT_TRUE(lens.loader().loadTypeface(lens.system(".HelveticaNeueATV").get()));
}

TEST(Typefaces, BrokenFontFilesGiveNoTypeface) {
    GlyphScene lens;
    const std::vector<uint8_t> whole = BV::IO::File::openRead(DEJAVU).readAllBytes();
    // 100 bytes hold the 12-byte header and five and a half 16-byte table records, so the
    // directory itself is cut off.
    std::vector<uint8_t> truncated(whole.begin(), whole.begin() + 100);
    std::vector<uint8_t> headerOnly{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> nothing;
    // This form takes the bytes directly, without a lens font.
    for (auto* bytes : {&truncated, &headerOnly, &nothing})
        EXPECT_EQ(lens.impl().loadTypeface(*bytes), nullptr);
    const std::string cut = lens.lens.folder.path() + "/Cut.ttf";
    BV::IO::File::openWrite(cut).write(truncated.data(), truncated.size());
    // The capture starts after the direct loads, so it counts only what the loads of the cut file
    // write. Two loads of that file must give one message.
    BV::Testing::LogCapture log;
    EXPECT_EQ(lens.loader().loadTypeface(lens.file(cut).get()), nullptr);
    EXPECT_EQ(lens.loader().loadTypeface(lens.file(cut).get()), nullptr);
    // A lens font that cannot be used is named with FreeType's reason, once.
    ASSERT_EQ(log.count("Cannot use the font " + cut + ": "), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(log.count("(FreeType error "), 1u);
    EXPECT_EQ(log.count("unknown error"), 0u);
    EXPECT_EQ(lens.loader().loadTypeface(lens.file(lens.lens.folder.path() + "/Missing.ttf").get()), nullptr);
    EXPECT_EQ(lens.loader().loadTypeface(lens.system("NoSuchFontAnywhere").get()), nullptr);
    // A failed load must leave no entry, or a later lookup would find a typeface without a face.
    EXPECT_TRUE(lens.impl().loadedTypefaces.empty());
}

// Each step of the choice, in its order.
TEST(Typefaces, ChoiceTriesLoadedFontsThenThePreviousThenNewFontsThenUsedThenFallbacks) {
    GlyphScene lens;
    Impl& impl = lens.impl();
    auto metrics = lens.file(METRICS);
    auto dejavu = lens.file(DEJAVU);
    // Metrics1000 comes first in the request, so a choice of DejaVu shows that another rule
    // decided.
    const std::vector<Primitives::Font*> both{metrics.get(), dejavu.get()};
    Impl::UsedTypefaces used;
    // The size is fixed at 40 pixels, and the set of used typefaces is shared, so the steps below
    // can fill and clear it between calls.
    const auto choose = [&](std::u32string text, Impl::TypefaceRef previous,
                            const std::vector<Primitives::Font*>& fonts,
                            const std::vector<std::string>& fallbacks = {}) {
        return impl.selectTypeface(codePoints(text), 0, 0, 40, previous, fonts, used, fallbacks);
    };

    // A font not loaded before is loaded for the test; one that fails is not kept.
    Impl::TypefaceRef z = choose(U"Z", nullptr, both);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->first, "DejaVuSans.ttf");
    // Metrics1000 was asked first but has no "Z", so it was taken out of the map again.
    EXPECT_FALSE(impl.loadedTypefaces.count("Metrics1000.ttf"));
    EXPECT_EQ(z->second.pixelSize, 40u) << "a chosen typeface is sized";
    // Loaded fonts come first: DejaVu shows "A" before Metrics1000 is even loaded.
    EXPECT_EQ(choose(U"A", nullptr, both), z);
    EXPECT_FALSE(impl.loadedTypefaces.count("Metrics1000.ttf"));
    // Then the previous cluster's typeface, then fonts not loaded yet.
    Impl::TypefaceRef metricsFace = choose(U"f", nullptr, {metrics.get()});
    ASSERT_TRUE(metricsFace);
    EXPECT_EQ(metricsFace->first, "Metrics1000.ttf");
    EXPECT_EQ(choose(U"A", z, {metrics.get()}), metricsFace) << "a loaded request font wins over the previous";
    // Makes Metrics1000 a font still to load. The entry behind metricsFace is gone from the map,
    // so the steps after this compare with z only.
    impl.loadedTypefaces.erase("Metrics1000.ttf");
    EXPECT_EQ(choose(U"A", z, {metrics.get()}), z) << "the previous wins over a font still to load";
    // Typefaces already used in the request, then fallbacks by name.
    used.insert(z);
    // There are no fonts, no previous typeface and no fallbacks here, so only the used set can
    // supply the answer.
    EXPECT_EQ(choose(U"Z", nullptr, {}), z);
    // Cleared so that the next calls have to reach the fallbacks.
    used.clear();
    // "Missing" cannot be loaded and is passed over, and the search goes on with the next name.
    Impl::TypefaceRef fallback = choose(U"Z", nullptr, {}, {"Missing", "DejaVuSans.ttf"});
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->first, "DejaVuSans.ttf") << "a loaded typeface under the fallback's key";
    // Metrics1000 lacks the Hebrew letter. The system font is then loaded under its own name,
    // although the file's DejaVu is already in the map.
    EXPECT_EQ(choose(U"\u05e9", nullptr, {}, {"QuorMetrics1000-Regular", "DejaVuSans"})->first, "DejaVuSans");
    EXPECT_EQ(choose(U"\U0001F44D", nullptr, {}, {"DejaVuSans"}), nullptr) << "nobody shows it";
}

TEST(Typefaces, TheEmojiFallbackIsAColourFontThatIsNeverSized) {
    GlyphScene lens;
    auto dejavu = lens.file(DEJAVU);
    Impl::UsedTypefaces used;
    // U+FE0F asks for the emoji form. The size of 24 points at 251 dpi must leave no trace in the
    // chosen typeface.
    Impl::TypefaceRef emoji = lens.impl().selectTypeface(codePoints(U"\U0001F44D\uFE0F"), 24, 251, 0, nullptr,
                                                         {dejavu.get()}, used, {"AppleColorEmoji.ttf"});
    ASSERT_TRUE(emoji);
    // The entry keeps the fallback's name as it was given, with its extension.
    EXPECT_EQ(emoji->first, "AppleColorEmoji.ttf");
    EXPECT_TRUE(emoji->second.ctFont);
    EXPECT_FALSE(emoji->second.face);
    EXPECT_EQ(emoji->second.pointSize, 0u);
    // The colour font is made at 96 points whatever size is requested.
    EXPECT_DOUBLE_EQ(emoji->second.ctFont->pointSize(), 96.0);
}

// A typeface that fails a cluster is not kept: a fallback is built again for each later
// cluster, and a lens file and a system fallback of one file name are each tested as
// themselves rather than one standing in for the other.
TEST(Typefaces, TypefacesThatFailAClusterAreDestroyedAndBuiltAgain) {
    Impl::UsedTypefaces used;
    {
        GlyphScene lens;
        Impl& impl = lens.impl();
        const auto choose = [&](std::u32string text, const std::vector<Primitives::Font*>& fonts,
                                const std::vector<std::string>& fallbacks) {
            return impl.selectTypeface(codePoints(text), 0, 0, 40, nullptr, fonts, used, fallbacks);
        };
        // DejaVu Sans shows neither character. The map is empty after each try, so the second try
        // cannot rest on a typeface left by the first.
        for (const std::u32string cjk : {U"\u4f60", U"\u597d"}) {
            EXPECT_FALSE(choose(cjk, {}, {"DejaVuSans"}));
            EXPECT_TRUE(impl.loadedTypefaces.empty());
        }
        // The same fallback failed twice above and must still be built again and chosen for a
        // character it has.
        Impl::TypefaceRef latin = choose(U"a", {}, {"DejaVuSans"});
        ASSERT_TRUE(latin);
        EXPECT_EQ(latin->first, "DejaVuSans");
        EXPECT_EQ(latin->second.pixelSize, 40u);
    }

    // A fresh scene per case (one at a time): a lens's "DejaVuSans.ttf" that is Metrics1000,
    // beside the system's DejaVu Sans as a fallback. Only Metrics1000 lists "a" with U+FE0F;
    // only DejaVu Sans has "Z".
    struct Case {
        std::u32string cluster;
        bool fallbackTriedAlone;
        const char* family;
    };
    // In the first case the fallback fails and the lens's file must win; in the second the file
    // fails and the fallback must win. Both would be stored under "DejaVuSans.ttf", so a failed
    // one left in the map would be taken for the other.
    for (const Case& c : {Case{U"a\uFE0F", true, "Quor Metrics1000"}, Case{U"Z", false, "DejaVu Sans"}}) {
        GlyphScene fresh;
        const std::string named = fresh.lens.folder.path() + "/DejaVuSans.ttf";
        std::filesystem::copy_file(METRICS, named);
        auto font = fresh.file(named);
        const auto pick = [&](const std::vector<Primitives::Font*>& fonts) {
            return fresh.impl().selectTypeface(codePoints(c.cluster), 0, 0, 40, nullptr, fonts, used,
                                               {"DejaVuSans.ttf"});
        };
        if (c.fallbackTriedAlone) {
            // The fallback is tried and dropped first, which must not spoil the choice of the
            // lens's file under the same key.
            EXPECT_FALSE(pick({}));
        }
        Impl::TypefaceRef chosen = pick({font.get()});
        ASSERT_TRUE(chosen) << c.family << ": each is tested as itself, not the other tested again";
        // The key is the same for both fonts, so only the family name tells which one was chosen.
        EXPECT_STREQ(chosen->second.face->family_name, c.family);
        EXPECT_EQ(fresh.impl().loadedTypefaces.size(), 1u);
    }
}

TEST(Typefaces, ClustersNeedEveryCharacterAndListedVariants) {
    GlyphScene lens;
    Impl& impl = lens.impl();
    const auto& dejavu = *lens.impl().loadTypeface(lens.file(DEJAVU).get());
    const auto& metrics = *lens.impl().loadTypeface(lens.file(METRICS).get());
    // Made by hand with only a colour font, so it never enters the loader's map.
    Impl::LoadedTypeface emoji;
    emoji.ctFont = Impl::loadCTFont("AppleColorEmoji", 96);
    // With neither a face nor a colour font, not even a space is shown.
    Impl::LoadedTypeface none;
    struct Case {
        const Impl::LoadedTypeface* typeface;
        std::u32string cluster;
        bool shown;
    };
    // An accent has to be in the font as well as its letter. With U+FE0F an outline font must list
    // that very pair: DejaVu has "a" but not the variant. A selector without a letter, a cluster
    // of spaces and an empty cluster are all accepted by Metrics1000.
    const Case cases[] = {
        {&dejavu.second, U"e\u0301", true},
        {&metrics.second, U"e\u0301", false},
        {&metrics.second, U"a\uFE0F", true},
        {&metrics.second, U"A\uFE0F", false},
        {&metrics.second, U"\uFE0F", true},
        {&dejavu.second, U"a\uFE0F", false},
        {&metrics.second, U"  \u3000", true},
        {&metrics.second, U"", true},
        {&emoji, U"\U0001F44D\uFE0F", true},
        {&emoji, U"\U0001F468\u200D\U0001F469", true},
        {&emoji, U"a", false},
        {&none, U" ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(impl.hasChars(*c.typeface, codePoints(c.cluster)), c.shown)
            << std::string(c.cluster.begin(), c.cluster.end()).size();
}

TEST(Typefaces, SizesFollowTheTripleAndStrikes) {
    GlyphScene lens;
    Impl& impl = lens.impl();
    auto& metrics = lens.impl().loadTypeface(lens.file(METRICS).get())->second;
    // The zeros equal the size a new typeface already has, so no size is requested and the pixels
    // per em stay 0.
    impl.setSize(metrics, 0, 0, 0);
    ASSERT_TRUE(metrics.ftSize) << "a fresh triple only makes and activates the size object";
    EXPECT_EQ(metrics.face->size, metrics.ftSize);
    EXPECT_EQ(metrics.face->size->metrics.x_ppem, 0);
    struct Case {
        unsigned point, dpi, pixel;
        int ppem;
    };
    // Points become pixels by point * dpi / 72, so 24 points at 144 dpi give 48. Metrics1000 has
    // 40 pixels per em at 40 pixels, where DejaVu has 34.
    for (const Case& c : {Case{24, 72, 0, 24}, Case{24, 144, 0, 48}, Case{0, 0, 40, 40}}) {
        impl.setSize(metrics, c.point, c.dpi, c.pixel);
        EXPECT_EQ(metrics.face->size->metrics.y_ppem, c.ppem) << c.point << " " << c.dpi << " " << c.pixel;
    }
    // Strikes of 20 and 40 pixels per em: point sizes count 64 to the pixel, pixel sizes one.
    auto& strikes = lens.impl().loadTypeface(lens.file(STRIKES).get())->second;
    ASSERT_TRUE(FT_HAS_FIXED_SIZES(strikes.face));
    // 24 points at 72 dpi count as 24 * 64 = 1536, nearer to the small strike's 1280 than to 2560,
    // while 36 points count as 2304 and take the large one. The pixel sizes 128 and 40 are
    // compared as they are, and both lie below 1280.
    for (const Case& c : {Case{24, 72, 0, 20}, Case{36, 72, 0, 40}, Case{0, 0, 128, 20}, Case{0, 0, 40, 20}}) {
        impl.setSize(strikes, c.point, c.dpi, c.pixel);
        EXPECT_EQ(strikes.face->size->metrics.y_ppem, c.ppem) << c.point << " " << c.pixel;
    }
    auto& flat = lens.impl().loadTypeface(lens.file(FLAT).get())->second;
    // Equal ascender and descender leave a height of zero, and a pixel size is scaled by that
    // height.
    ASSERT_EQ(flat.face->ascender, flat.face->descender);
    EXPECT_EQ(errorOf([&] { impl.setSize(flat, 0, 0, 40); }), "Trying to set font to invalid size");
    EXPECT_EQ(errorOf([&] { impl.setSize(flat, 12, 0, 0); }), "") << "point sizes do not need the height";
}
