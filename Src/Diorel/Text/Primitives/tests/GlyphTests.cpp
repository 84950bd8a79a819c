/*
 * Tests bounding boxes, bitmap glyphs and outline glyphs, both from C++ and through scripts run in
 * a real scene. Outline glyphs come from the small test fonts read unscaled, so expected
 * coordinates are font units divided by 64. Bitmap glyphs are built over a region with no atlas
 * behind it, which is enough for their boxes and text. Script cases are tables of a function body
 * and its expected text, where a thrown error shows up as text starting with ERROR.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/Primitives/BitmapGlyph.h"
#include "Src/Diorel/Text/Primitives/ExtrudedMeshBuilder.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphTestFonts.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using BV::Diorel::Testing::SHAPES_OTF;
using BV::Diorel::Testing::SHAPES_TTF;
using BV::Diorel::Testing::TestFace;
using Region = Infrastructure::TexturePacker::PackedTextureRef;

namespace {

// A scene with a way to publish native functions to its scripts and to run a script body. The body
// is wrapped in a function called at once, so a case can use return and its variables do not leak
// into the next case.
struct Scripts {
    Scripts() : scene(Testing::makeScene(0)) {}
    template <typename F>
    void publish(const std::string& name, F&& function) {
        scene->getScriptManager()->getBinder().addNativeFunction(name, std::forward<F>(function),
                                                                 Infrastructure::VisibilityLevel::PUBLIC);
    }
    std::string run(const std::string& body) { return Testing::evalScript(*scene, "(function(){" + body + "})()"); }
    std::unique_ptr<Scene> scene;
};

// Both weak pointers are empty, so nothing can be read through the region. It sits at 3, 4 in the
// atlas, unlike the glyph offsets used below, so a glyph box that took the atlas position by
// mistake would show.
std::shared_ptr<Region> region(int32_t w, int32_t h, bool rotated) {
    return std::make_shared<Region>(std::weak_ptr<Infrastructure::TexturePacker>(),
                                    std::weak_ptr<BV::Graphics::INativeTexture>(), BV::Rect<int>{3, 4, w, h}, rotated);
}

// Turns a call into the message it failed with, so a test can compare the exact text. A call that
// succeeds gives "no failure", which then fails the comparison readably.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// %g drops trailing zeros, so whole coordinates read as plain integers in the expected texts.
std::string box(const BoundingBox& b) {
    return BV::string_format("%g %g %g %g", static_cast<double>(b.xMin), static_cast<double>(b.yMin),
                             static_cast<double>(b.xMax), static_cast<double>(b.yMax));
}

}  // namespace

TEST(BoundingBox, ScriptsMakeBoxesAndAreRefusedWrongArguments) {
    Scripts s;
    struct Case {
        const char* body;
        const char* result;
    };
    // The size is max minus min with no sorting, so swapped corners give -10,-5. Infinity and NaN
    // are stored as 0 both in the constructor and in a setter, while a value that is not a number
    // at all is refused with an error.
    const Case cases[] = {
        {"var b = new BoundingBox(0, 0, 10, 5); var v = b.getSize(); return v.x + ',' + v.y;", "10,5"},
        {"var b = new BoundingBox(10, 5, 0, 0); var v = b.getSize(); return v.x + ',' + v.y;", "-10,-5"},
        {"var b = new BoundingBox(1, 2, 3, 4); b.yMax = 9; return [b.xMin, b.yMin, b.xMax, b.yMax].join(',');",
         "1,2,3,9"},
        {"var b = new BoundingBox(1, 2, 3, 4); b.xMin = Infinity; return b.xMin;", "0"},
        {"return new BoundingBox(NaN, 2, 3, 4).xMin;", "0"},
        {"new BoundingBox(1, 2, 3);", "ERROR: Wrong argument number count, expected 4, got 3"},
        {"BoundingBox(1, 2, 3, 4);", "ERROR: Constructor must be called with new T()."},
        {"new BoundingBox(1, 2, 3, 4).xMin = 'a';", "ERROR: Argument 0: Value is not a number"},
        {"new BoundingBox('a', 2, 3, 4);", "ERROR: Argument 0: Value is not a number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.run(c.body), c.result) << c.body;
}

TEST(BitmapGlyph, ItsBoxIsTheRegionAtItsOffsetScaledToAnAscent) {
    BitmapGlyph glyph(nullptr, "x", 7, region(10, 20, false), {1.0f, -4.0f}, 20, 5);
    // The 10 x 20 region at offset (1, -4) ends at 1 + 10 = 11 and -4 + 20 = 16.
    EXPECT_EQ(box(glyph.getBoundingBox()), "1 -4 11 16");
    // The factor is 40 / 20 = 2 and applies to offset and size alike. The glyph's own ascent stays
    // 20, so only the box changes.
    glyph.matchAscent(40);
    EXPECT_EQ(box(glyph.getBoundingBox()), "2 -8 22 32");
    EXPECT_EQ(glyph.getAscent(), 20);

    // With an ascent of 0 there is no ratio to scale by, so the box must keep its size.
    BitmapGlyph flat(nullptr, "x", 7, region(10, 20, false), {1.0f, -4.0f}, 0, 0);
    flat.matchAscent(40);
    EXPECT_EQ(box(flat.getBoundingBox()), "1 -4 11 16");
    EXPECT_EQ(box(BitmapGlyph(nullptr, "x", 7, nullptr, {1.0f, -4.0f}, 20, 5).getBoundingBox()), "0 0 0 0");

    EXPECT_EQ(glyph.getFont(), nullptr);
    EXPECT_EQ(glyph.getMeshBuilder(), nullptr);
    EXPECT_EQ(glyph.readPixels(), nullptr);  // no atlas behind the region
    EXPECT_TRUE(glyph.isOfType("BitmapGlyph"));
    EXPECT_TRUE(glyph.isOfType("Glyph"));
    EXPECT_FALSE(glyph.isOfType("OutlineGlyph"));
    EXPECT_EQ(glyph.toString(), "BitmapGlyph characters: x, index: 7.000000, advancedX: 0.000000, advancedY: 0.000000");
}

TEST(BitmapGlyph, EveryTextureIsANewOneOverTheRegion) {
    // The glyph gets a plain pointer to the scene, so the scene is declared first and outlives it.
    auto scene = Testing::makeScene(0);
    BitmapGlyph glyph(scene.get(), "x", 7, region(10, 20, false), {0.0f, 0.0f}, 20, 5);
    const auto first = glyph.createTexture();
    const auto second = glyph.createTexture();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // The providers differ too, so the two textures do not merely wrap one shared provider.
    EXPECT_NE(first->getProvider(), second->getProvider());
}

TEST(OutlineGlyph, PathTextFollowsFreetypesSegments) {
    TestFace truetype(SHAPES_TTF);
    TestFace cff(SHAPES_OTF);
    EXPECT_EQ(truetype.glyph('a')->getOutlinePath(), "M 1 0 L 1 10 L 10 10 L 10 0 L 1 0 ");
    // 6401 / 64 is 100.015625 and is written as 100.016, with six significant digits; 7000 / 64 =
    // 109.375 fits as it is.
    EXPECT_EQ(truetype.glyph('x')->getOutlinePath(),
              "M 100.016 -1 L 100.016 10 L 109.375 10 L 109.375 -1 L 100.016 -1 ");

    const std::string o = truetype.glyph('o')->getOutlinePath();
    EXPECT_EQ(std::count(o.begin(), o.end(), 'M'), 2);
    // TrueType curves are quadratic and CFF curves cubic, so each font must give its own segment
    // letter and never the other's.
    EXPECT_NE(o.find("Q "), std::string::npos);
    EXPECT_EQ(o.find("C "), std::string::npos);
    const std::string c = cff.glyph('C')->getOutlinePath();
    EXPECT_EQ(c.rfind("M 9.375 15.625 C ", 0), 0u) << c;
    EXPECT_EQ(c.find("Q "), std::string::npos);

    const auto space = truetype.glyph(' ');
    EXPECT_EQ(space->getOutlinePath(), "");
    // Asked twice on purpose: an empty path is a valid result, and the second call must give the
    // same.
    EXPECT_EQ(space->getOutlinePath(), "");
    EXPECT_TRUE(space->getOutlineShapes(1.0).empty());
}

TEST(OutlineGlyph, ItKeepsTheSlotsBoxAdvanceAndDescribesItself) {
    TestFace truetype(SHAPES_TTF);
    // The text differs from the character loaded, which shows that the description takes its
    // characters from the text passed in and its outline from the slot.
    const auto square = truetype.glyph(U'a', "A");
    EXPECT_EQ(box(square->getBoundingBox()), "1 0 10 10");
    EXPECT_EQ(square->getAdvanceX(), 18.75f);
    EXPECT_EQ(square->getFont(), nullptr);
    EXPECT_EQ(square->toString(),
              "OutlineGlyph characters: A, index: " + BV::string_format("%f", static_cast<double>(square->getIndex())) +
                  ", advancedX: 18.750000, advancedY: 0.000000, outlinePath: M 1 0 L 1 10 L 10 "
                  "10 L 10 0 L 1 0 ");
    EXPECT_TRUE(square->isOfType("OutlineGlyph"));
    EXPECT_FALSE(square->isOfType("BitmapGlyph"));

    auto font = std::make_shared<Font>(nullptr);
    square->setFont(font);
    EXPECT_EQ(square->getFont(), font);

    const auto o = truetype.glyph('o')->getOutlineShapes(1.0);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].holes.size(), 1u);
    // The seam is the top of the middle line.
    EXPECT_NEAR(o[0].boundary.edges[0].firstVertex.x, 600.0 / 64.0, 1e-9);
    // The right side comes from a new glyph, so this compares the contents of the shapes and not
    // one stored object.
    EXPECT_EQ(o, truetype.glyph('o')->getOutlineShapes(1.0));
    // Finer precision, more edges; the precision is not raised to the builders' 0.001, so 0
    // splits each curve to the depth limit and a straight cubic fails.
    EXPECT_GT(truetype.glyph('o')->getOutlineShapes(0.01)[0].boundary.edges.size(), o[0].boundary.edges.size());
    EXPECT_GT(truetype.glyph('o')->getOutlineShapes(0.0)[0].boundary.edges.size(),
              truetype.glyph('o')->getOutlineShapes(0.001)[0].boundary.edges.size());
    TestFace opentype(SHAPES_OTF);
    EXPECT_NO_THROW(opentype.glyph('l')->getOutlineShapes(1.0));
    EXPECT_EQ(failureOf([&] { opentype.glyph('l')->getOutlineShapes(0.0); }), "badness 10000");
}

TEST(OutlineGlyph, ItRefusesBitmapSlotsAndBuildersOutsideSharedOwnership) {
    // Only the format is set and the rest of the slot is zero, so the refusal must come from the
    // format alone.
    FT_GlyphSlotRec bitmap{};
    bitmap.format = FT_GLYPH_FORMAT_BITMAP;
    EXPECT_EQ(failureOf([&] { OutlineGlyph("x", 1, &bitmap); }), "Outline glyph being created with non-outline glyph");
    TestFace truetype(SHAPES_TTF);
    // The builder needs a shared pointer to its glyph, and an object on the stack has none to
    // give, hence bad_weak_ptr. The same glyph made through make_shared works.
    OutlineGlyph unshared("a", 1, truetype.load(U'a'));
    EXPECT_THROW(unshared.getMeshBuilder(), std::bad_weak_ptr);
    EXPECT_NE(truetype.glyph('a')->getMeshBuilder(), nullptr);
}

TEST(OutlineGlyph, ScriptsReadGlyphsAndTheirOutlines) {
    TestFace truetype(SHAPES_TTF);  // glyph copies need their library until they go
    Scripts s;
    const auto o = truetype.glyph('o');
    s.publish("glyphO", [o]() { return o; });
    struct Case {
        const char* body;
        const char* result;
    };
    // join writes a missing font as nothing, hence the two bars in a row. The box is 100, 0, 1100
    // and 1000 font units over 64, and the seam's x is 600 / 64 = 9.375. Neighbouring edges share
    // a normal index where they meet. Asking for the shapes twice gives separate script objects,
    // so === is false.
    const Case cases[] = {
        {"var g = glyphO(); return [g.getCharacters(), g.getAdvanceX(), g.getFont(), g.getTypeName(),"
         "g.isOfType('Glyph'), g.isOfType('BitmapGlyph')].join('|');",
         "o|18.75||ScriptObject.ScriptObject|true|false"},
        {"var b = glyphO().getBoundingBox(); return [b.xMin, b.yMin, b.xMax, b.yMax].join(',');",
         "1.5625,0,17.1875,15.625"},
        {"var shapes = glyphO().getOutlineShapes(1); var s = shapes[0]; var e = s.getBoundary().getEdges();"
         "return [shapes.length, s.getHoles().length, e[0].getFirstVertexU(), e[0].getFirstVertex().x,"
         "e.length == s.getBoundary().getNormals().length, s.getBoundary().getLength() > 0,"
         "typeof e[1].getFirstNormalIndex(), e[1].getFirstNormalIndex() == e[0].getSecondNormalIndex()].join('|');",
         "1|1|0|9.375|true|true|number|true"},
        {"var g = glyphO(); var a = g.getOutlineShapes(1)[0], b = g.getOutlineShapes(1)[0]; return a === b;", "false"},
        {"return glyphO().getOutlinePath().split('M').length - 1;", "2"},
        {"return glyphO().getMeshBuilder().toString().split(' ')[0];", "GlyphMeshBuilder"},
        {"return glyphO().getOutlineShapes();", "ERROR: Wrong argument number count, expected 1, got 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.run(c.body), c.result) << c.body;
}
