/*
 * Runs script source against a scene and compares the results as text, covering
 * glyphLoader.getGlyphsAndPositions and the methods of fonts and glyphs. ScriptLens makes its font
 * reachable from scripts as testFont(), so the font and that function are set up before the first
 * eval. A rejected call comes back as text starting with ERROR, which lets the tests compare
 * failures in the same way as values.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Text/GlyphLoader/tests/GlyphTestSupport.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;

namespace {
struct ScriptLens {
    ScriptLens() {
        font = lens.file(DEJAVU);
        // The function captures this, so a ScriptLens has to stay where it was built for as long
        // as scripts may call testFont().
        lens.scene().getScriptManager()->getBinder().addNativeFunction(
            "testFont", [this] { return font; }, Infrastructure::VisibilityLevel::PUBLIC);
    }
    std::string eval(const std::string& source) { return lens.lens.eval(source); }
    // Declared before font, so it is built first and destroyed last, after the font member has let
    // go.
    GlyphScene lens;
    std::shared_ptr<Primitives::Font> font;
};
}  // namespace

TEST(GlyphScripts, ArgumentsAreChecked) {
    ScriptLens s;
    struct Case {
        const char* call;
        const char* message;
    };
    // The messages number arguments from 0, so a wrong second argument is reported as Argument 1.
    const Case cases[] = {
        {"glyphLoader.getGlyphsAndPositions('a')", "ERROR: Wrong argument number count, expected 2, got 1"},
        {"glyphLoader.getGlyphsAndPositions(1, [])", "ERROR: Argument 0: Value is not a string"},
        {"glyphLoader.getGlyphsAndPositions('a', 5)", "ERROR: Argument 1: Value is not an array"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.eval(c.call), c.message) << c.call;
}

TEST(GlyphScripts, GlyphsPositionsIndicesAndCarets) {
    ScriptLens s;
    EXPECT_EQ(s.eval("(function(){ var r = glyphLoader.getGlyphsAndPositions('aa', [5, testFont()]);"
                     "var g = r.getGlyphs(), p = r.getPositions();"
                     "return [g.length, g[0].getCharacters(), g[1].getCharacters(), g[0].getIndex() == g[1].getIndex(),"
                     "p.length, p[1].getAdvance() > 0, r.getStringIndices().join('/'),"
                     "r.getCaretSubpositions().length, g[0].getFont().getFamilyName()].join(' '); })()"),
              "2 a a true 2 true 0/1 2 DejaVu Sans")
        << "a number in the fonts is no font";
    // An empty text is valid input: four empty lists come back, without even a caret position.
    EXPECT_EQ(s.eval("(function(){ var r = glyphLoader.getGlyphsAndPositions('', [testFont()]);"
                     "return [r.getGlyphs().length, r.getPositions().length, r.getStringIndices().length,"
                     "r.getCaretSubpositions().length].join(' '); })()"),
              "0 0 0 0");
    EXPECT_EQ(s.eval("glyphLoader.getGlyphsAndPositions('b', [testFont()]).getPositions()[0].getOffset().x"), "0");
    EXPECT_EQ(s.eval("glyphLoader.getGlyphsAndPositions('a', [testFont()]).getGlyphs()[0].isOfType('OutlineGlyph')"),
              "true");
    EXPECT_EQ(s.eval("glyphLoader.isOfType('GlyphLoader')"), "true");
}

TEST(GlyphScripts, GlyphObjectsAreMadeAtTheDistanceFieldSize) {
    ScriptLens s;
    s.eval("glyphLoader.getGlyphsAndPositions('a', [testFont()])");
    // Typefaces are keyed by file name here, and at() throws if the eval above did not load this
    // one.
    const auto& typeface = s.lens.impl().loadedTypefaces.at("DejaVuSans.ttf");
    EXPECT_EQ(typeface.pixelSize, 128u);
    EXPECT_EQ(typeface.pointSize, 0u);
}

TEST(GlyphScripts, FontsAnswerScripts) {
    ScriptLens s;
    EXPECT_EQ(s.eval("testFont().getUnitsPerEm()"), "2048");
    EXPECT_EQ(s.eval("testFont().getFamilyName() + '/' + testFont().getStyleName()"), "DejaVu Sans/Book");
    EXPECT_EQ(s.eval("testFont().getGlyphsForText('ab').length"), "2");
    // A value of 0 also passes, so the check accepts a font that has no kerning for the pair.
    EXPECT_EQ(s.eval("(function(){ var g = testFont().getGlyphsForText('AV');"
                     "return testFont().getKerningValue(g[0], g[1]) <= 0; })()"),
              "true");
    // Anything but a glyph counts as no glyph, which has no kerning.
    for (const char* other : {"null", "undefined", "3", "testFont()", "new BoundingBox(0, 0, 1, 1)"}) {
        const std::string g = "testFont().getGlyphsForText('AV')[0]";
        // Each value goes on both sides of a real glyph, since either argument may be the wrong
        // one.
        EXPECT_EQ(s.eval("testFont().getKerningValue(" + g + ", " + other + ")"), "0") << other;
        EXPECT_EQ(s.eval("testFont().getKerningValue(" + std::string(other) + ", " + g + ")"), "0") << other;
    }
    EXPECT_EQ(s.eval("testFont().getAscender(1)"), "ERROR: Wrong argument number count, expected 0, got 1");
    EXPECT_EQ(s.eval("testFont().isOfType('Asset.Font')"), "true");
}
