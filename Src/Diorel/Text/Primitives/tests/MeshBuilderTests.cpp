/*
 * Tests the builders that turn an extruded mesh into a render mesh: their parameters as scripts
 * see them, the errors for a wrong glyph, and the vertex data they fill in. A plain
 * ExtrudedMeshBuilder has no outline and is given a mesh through buildRenderMeshFromOBJMesh, while
 * a GlyphMeshBuilder extrudes its glyph on each buildMesh. Both write into one dynamic mesh that
 * the builder keeps, so tests hold a reference to it and watch its counts across rebuilds.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Text/Primitives/Extrude.h"
#include "Src/Diorel/Text/Primitives/GlyphMeshBuilder.h"
#include "Src/Diorel/Primitives/DynamicMesh.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphTestFonts.h"
#include "testing/base/CommaLocale.h"
#include "testing/engine/LogCapture.h"
#include "Src/Common/Log.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using BV::Diorel::Testing::SHAPES_TTF;
using BV::Diorel::Testing::TestFace;

namespace {

// Runs script bodies in a scene of its own. Errors come back as text starting with ERROR instead
// of leaving run() as exceptions, so good and bad cases fit in one table.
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

// The description after the type name, shared by both builder types, hence the leading space. The
// side texture mode and the bounding box are not part of it, so comparing descriptions says
// nothing about those two.
const std::string DEFAULTS =
    " curveSegmentPrecision: 1.000000, extrudeDepth: 10.000000, frontFaceTextureOffset: vec2(0.000000, 0.000000), "
    "backFaceTextureOffset: vec2(0.000000, 0.000000), textureStartAngle: 0.000000, innerSideTextureOffset: "
    "0.000000, outerSideTextureOffset: 0.000000, isFlipFrontFaceTextureHorizontally: false, "
    "isFlipFrontFaceTextureVertically: false, isFlipBackFaceTextureHorizontally: false, "
    "isFlipBackFaceTextureVertically: false, faceTextureSize: 0.500000, isTileOuterTexture: true, "
    "isTileInnerTexture: true, outerRepeats: 8, innerRepeats: 4, holeMode: Full, meshSerializationEnabled: false";

// An extruded mesh whose faces use `count` distinct positions.
OBJMesh distinctCorners(std::size_t count) {
    // All corners share one texture coordinate, normal and tangent, so corners differ by position
    // alone and the render vertex count equals the number of positions used. That holds for
    // multiples of three; with other counts the last one or two positions belong to no face.
    OBJMesh mesh;
    mesh.textureCoordinates.push_back({0, 0});
    mesh.normals.push_back({0, 0, 1});
    mesh.tangents.push_back({1, 0, 0, 1});
    for (std::size_t i = 0; i < count; ++i)
        mesh.positions.push_back({static_cast<double>(i), 0, 0});
    // Written as i + 2 < count because count - 2 would wrap for counts below 2.
    for (std::size_t i = 0; i + 2 < count; i += 3) {
        const auto p = static_cast<int32_t>(i);
        mesh.faces.push_back({{{p, 0, 0}, {p + 1, 0, 0}, {p + 2, 0, 0}}});
    }
    return mesh;
}

}  // namespace

// A host in a decimal-comma locale: the texts scripts read still write a decimal point.
TEST(ExtrudedMeshBuilder, DescribesItselfWithADecimalPointInACommaLocale) {
    TestFace face(SHAPES_TTF);
    // Declared after the face, so the font is opened before the locale changes and only the text
    // writing runs under it.
    QuorTesting::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    EXPECT_EQ(ExtrudedMeshBuilder().toString(), "ExtrudedMeshBuilder" + DEFAULTS);
    const std::string glyph = face.glyph('o')->toString();
    // The path starts at the glyph's rightmost point, 1100 / 64 = 17.1875. A comma locale would
    // break this number as well as the index and advance before it, so one search covers all
    // three.
    EXPECT_NE(glyph.find(", index: 3.000000, advancedX: 18.750000, advancedY: 0.000000, outlinePath: M 17.1875 "),
              std::string::npos)
        << glyph;
}

TEST(ExtrudedMeshBuilder, DescribesItsParametersAndClampsWhatScriptsSet) {
    TestFace face(SHAPES_TTF);
    Scripts s;
    const auto glyph = face.glyph('o');
    s.publish("glyph", [glyph]() { return glyph; });
    EXPECT_EQ(ExtrudedMeshBuilder().toString(), "ExtrudedMeshBuilder" + DEFAULTS);
    EXPECT_EQ(s.run("return glyph().getMeshBuilder().toString();"), "GlyphMeshBuilder" + DEFAULTS);
    struct Case {
        const char* body;
        const char* result;
    };
    // A negative depth keeps its magnitude, so -5 becomes 5. The precision is held to at least
    // 0.001, also for NaN, and reads back as 0.0010000000474974513 because it passes through a
    // float. An unknown hole mode is kept as 7 and only its description says so. The box starts as
    // the glyph's own and can be replaced.
    const Case cases[] = {
        {"b.extrudeDepth = -5; return b.extrudeDepth;", "5"},
        {"b.curveSegmentPrecision = 0; return b.curveSegmentPrecision;", "0.0010000000474974513"},
        {"b.curveSegmentPrecision = -1; return b.curveSegmentPrecision;", "0.0010000000474974513"},
        {"b.curveSegmentPrecision = NaN; return b.curveSegmentPrecision;", "0.0010000000474974513"},
        {"b.curveSegmentPrecision = 0.5; return b.curveSegmentPrecision;", "0.5"},
        {"b.holeMode = 7; return b.holeMode + ' ' + b.toString().split('holeMode: ')[1];",
         "7 Undefined HoleMode, meshSerializationEnabled: false"},
        {"b.holeMode = HoleMode.NoHoles; b.sideTextureMode = SideTextureMode.SideWrappedTexture;"
         "return [b.holeMode, b.sideTextureMode, HoleMode.HolesOnly].join(',');",
         "2,1,1"},
        {"b.meshSerializationEnabled = true; return b.meshSerializationEnabled;", "true"},
        {"b.frontFaceTextureOffset = new vec2(1, 2); b.outerRepeats = 3; b.flipBackFaceTextureVertically = true;"
         "return [b.frontFaceTextureOffset.y, b.outerRepeats, b.flipBackFaceTextureVertically].join(',');",
         "2,3,true"},
        {"var box = b.boundingBox; return [box.xMin, box.yMin, box.xMax, box.yMax].join(',');",
         "1.5625,0,17.1875,15.625"},
        {"b.boundingBox = new BoundingBox(0, 0, 4, 2); return b.boundingBox.xMax;", "4"},
        {"return [b.isOfType('ExtrudedMeshBuilder'), b.isOfType('GlyphMeshBuilder'), b.getTypeName()].join(',');",
         "true,true,ScriptObject.ScriptObject"},
        {"return GlyphMeshBuilder.createMeshBuilder(glyph()).toString() == b.toString();", "true"},
        {"GlyphMeshBuilder.createMeshBuilder(null);", "ERROR: Missing valid outline glyph"},
        {"GlyphMeshBuilder.createMeshBuilder(b);", "ERROR: Missing valid outline glyph"},
        {"GlyphMeshBuilder.createMeshBuilder();", "ERROR: Wrong argument number count, expected 1, got 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.run(std::string("var b = glyph().getMeshBuilder();") + c.body), c.result) << c.body;
}

// Whatever a script passes in place of an outline glyph reaches the builder as no glyph,
// so the caller gets the builder's own error, logged, and not a binding type error.
TEST(GlyphMeshBuilder, ScriptsPassingAnythingButAnOutlineGlyphGetTheBuildersError) {
    TestFace face(SHAPES_TTF);
    Scripts s;
    const auto glyph = face.glyph('o');
    s.publish("glyph", [glyph]() { return glyph; });
    for (const char* value :
         {"undefined", "null", "7", "'o'", "{}", "glyph().getMeshBuilder()", "new BoundingBox(0, 0, 1, 1)"}) {
        // Capturing anew for each value keeps the count below per call; one capture around the
        // loop would add up the errors of earlier values.
        BV::Testing::LogCapture log;
        EXPECT_EQ(s.run(std::string("GlyphMeshBuilder.createMeshBuilder(") + value + ");"),
                  "ERROR: Missing valid outline glyph")
            << value;
        std::size_t errors = 0;
        // Adds 1 for each matching line. Exactly one is required, so an error logged twice on its
        // way to the script fails as well.
        for (const auto& line : log.entries())
            errors +=
                line.type == BV::LogType::ERROR && line.text.find("Missing valid outline glyph") != std::string::npos;
        EXPECT_EQ(errors, 1u) << value;
    }
    // The same function still accepts a real glyph and takes over its box.
    EXPECT_EQ(s.run("return GlyphMeshBuilder.createMeshBuilder(glyph()).boundingBox.xMax;"), "17.1875");
}

// Corners with the same position, texture coordinate and normal are merged. Each of the 4 walls
// keeps 4 vertices and each of the 2 caps 4, so 16 + 8 = 24, while 12 triangles need 36 indices. A
// vertex is 48 bytes: 3 + 2 + 3 + 4 = 12 floats for position, texture coordinate, normal and
// tangent.
TEST(ExtrudedMeshBuilder, TheWorkedSquareBecomesTwentyFourRenderVertices) {
    ExtrudedMeshBuilder builder;
    EXPECT_EQ(builder.buildMesh(), builder.buildMesh());
    EXPECT_EQ(builder.getDynamicMesh()->getVerticesCount(), 0u);
    const auto mesh = builder.buildRenderMeshFromOBJMesh(extrude({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {}));
    // The render mesh is the same object before and after filling. Calling buildMesh here must
    // also leave the 24 vertices alone, as the counts are read after it.
    EXPECT_EQ(mesh, builder.buildMesh());
    const auto& dynamic = *builder.getDynamicMesh();
    EXPECT_EQ(dynamic.getVerticesCount(), 24u);
    EXPECT_EQ(dynamic.getIndicesCount(), 36u);
    EXPECT_EQ(dynamic.layout.getVertexSize(), 48u);
    EXPECT_TRUE(dynamic.validate());
    EXPECT_EQ(mesh->getOrLoadIndices().size(), 36u);
}

TEST(GlyphMeshBuilder, RebuildingReplacesTheMeshAndTooManyVerticesAreRefused) {
    TestFace face(SHAPES_TTF);
    const auto builder = face.glyph('o')->getMeshBuilder();
    builder->buildMesh();
    // This reference is used until the end of the test, so it also relies on rebuilds refilling
    // the same dynamic mesh instead of replacing the object.
    const auto& dynamic = *builder->getDynamicMesh();
    const uint64_t vertices = dynamic.getVerticesCount(), indices = dynamic.getIndicesCount();
    ASSERT_GT(vertices, 0u);
    // Building again must start from empty lists; appending would double both counts.
    builder->buildMesh();
    EXPECT_EQ(dynamic.getVerticesCount(), vertices);
    EXPECT_EQ(dynamic.getIndicesCount(), indices);
    EXPECT_TRUE(dynamic.validate());
    // The default depth of 10 is centred on z = 0, so the front lies at 5.
    EXPECT_NEAR(dynamic.aabbMax.z, 5.0f, 1e-6f);

    // 65,535 is 3 x 21,845, so every position is used. The next count that fills whole triangles
    // is 65,538, which is the one refused below.
    EXPECT_NO_THROW(builder->buildRenderMeshFromOBJMesh(distinctCorners(65535)));
    EXPECT_EQ(dynamic.getVerticesCount(), 65535u);
    // Puts the glyph's own mesh back, so that after the refusal the count can show that the
    // earlier mesh was kept and not the large one or a half-filled one.
    builder->buildMesh();
    try {
        builder->buildRenderMeshFromOBJMesh(distinctCorners(65538));
        FAIL() << "65,538 vertices accepted";
    } catch (const BV::Exception& error) {
        EXPECT_STREQ(error.what(), "ExtrudedMeshBuilder: Extruded mesh is not valid.");
    }
    EXPECT_EQ(dynamic.getVerticesCount(), vertices);
    OBJMesh broken = distinctCorners(3);
    // The indices pick face 0, corner 1 and its normal. The mesh has a single normal, so 9 is out
    // of range and must be refused before the kept mesh is touched.
    broken.faces[0][1][2] = 9;  // a normal that does not exist
    EXPECT_THROW(builder->buildRenderMeshFromOBJMesh(broken), BV::Exception);
    EXPECT_EQ(dynamic.getVerticesCount(), vertices);
}

TEST(GlyphMeshBuilder, SideWrappingAGlyphGivesFiniteCoordinates) {
    TestFace face(SHAPES_TTF);
    // getMeshBuilder returns a pointer to the base type, and the cast also proves which builder a
    // glyph hands out.
    const auto builder = std::dynamic_pointer_cast<GlyphMeshBuilder>(face.glyph('o')->getMeshBuilder());
    ASSERT_NE(builder, nullptr);
    builder->setSideTextureMode(ExtrudeParameters::SideTextureMode::SideWrappedTexture);
    builder->buildMesh();
    // This second build runs with the same parameters, so the coordinates checked are those of a
    // rebuilt mesh.
    const std::vector<float> uv = builder->buildMesh()->getOrLoadVerticesForAttribute("texture0");
    ASSERT_FALSE(uv.empty());
    for (float value : uv)
        ASSERT_TRUE(std::isfinite(value));
    // Side wrapping uses the picture's size, and here it is zero, so a plain division by it would
    // have given infinity or NaN above.
    EXPECT_EQ(builder->getParameters().textureSize, glm::dvec2(0.0)) << "a glyph has no texture size";
    EXPECT_THROW(GlyphMeshBuilder(nullptr), BV::Exception);
}
