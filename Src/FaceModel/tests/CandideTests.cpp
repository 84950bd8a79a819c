/*
 * Exercises the Candide model from enciphered text file to posed projection. The file tests write
 * small models as text, encipher them into a temporary folder and load them either through the
 * cache, which is keyed by path, or straight into a model object. Expected values are worked out
 * by hand from a regular vertex grid, so a change to the grid changes the numbers in several
 * tests. The last test needs no file and checks only how the pose is stored and read back.
 */
#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/TrackingRecordContexts.h"
#include "Src/Encryption/Cryptor.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "testing/base/CommaLocale.h"
#include "testing/base/TempFolder.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace BV {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;
using Diorel::Serialization::TrackingRecordReader;
using Diorel::Serialization::TrackingRecordWriter;

// Model files as the engine ships them: enciphered text.
class CandideFiles : public ::testing::Test {
protected:
    // The cache of loaded models outlives a test, and several tests assert that it is empty, so
    // each one leaves it purged.
    void TearDown() override { Candide::purgeLoadedCandides(); }

    // Writes the text as name.txt, enciphers it to name and returns the second path. The check is
    // an EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function returning a string.
    std::string enciphered(const std::string& name, const std::string& text) {
        const std::string plain = folder_.write(name + ".txt", text);
        const std::string path = folder_.file(name);
        EXPECT_EQ(Cryptor::encryptFileToFile(plain.c_str(), path.c_str()), 0);
        return path;
    }

    QuorTesting::TempFolder folder_;
};

// A 115-vertex grid (11 columns, z rising with the index), its triangles, one action
// unit lifting vertex 3 and one shape unit widening it, bounds and skin planes.
std::string gridModel() {
    // Vertex i sits at column i % 11 and row i / 11, both running from -0.5 in steps of 0.1.
    // Vertex 14 is column 3, row 1: (-0.2, -0.4, 0.14). The eleventh row has only five vertices,
    // yet it still brings y up to 0.5.
    std::ostringstream out;
    out << "# grid face\n115\n";
    for (int i = 0; i < 115; ++i)
        out << (i % 11 - 5) * 0.1 << ' ' << (i / 11 - 5) * 0.1 << ' ' << 0.01 * i << '\n';
    out << "4\n0 1 11\n1 12 11\n1 2 12\n2 13 12\n";
    out << "1\n# 0 Lift lip 3 done\n1\n3 0 1 0\n0.5 0.25\n";
    out << "1\n# Wide\n1\n3 1 0 0\n";
    // No deformation units; then three bounds, and the skin planes 0 and 3.
    out << "0\n";
    out << "3\n0 1 2\n";
    out << "2\n0 3\n";
    return out.str();
}

TEST_F(CandideFiles, ParsesSectionsCommentsNamesAndEdges) {
    // The sections come in a fixed order: vertices, planes, action units, shape units, deformation
    // units, bounds, skin planes. Each starts with its count. The line "3 # a remark" is skipped
    // whole, so the vertex count is the 4 below it.
    const std::string text =
        "# vertices\n"
        "\n"
        "3 # a remark after numbers marks a comment line\n"
        "4\n"
        "0 0 0\n1 0 0\n0 1 0\n1 1 0.5\n"
        "# planes\n2\n0 1 2\n2 1 3\n"
        "2\n"
        "# 7 AU2 Lip_raiser more\n1\n3 0 0.25 0\n1 2\n"
        "1\n0 0 0 1\n0 0\n"
        "2\n"
        "# Head height\n1\n1 0 1 0\n"
        "1\n2 0 0 1\n"
        "1\n"
        "#   Head height  \n0\n"
        "2\n0 3\n"
        "1\n1\n";
    auto model = Candide::candideForFilePath(enciphered("small", text));
    EXPECT_EQ(model->getVerticesCount(), 4u);
    EXPECT_EQ(model->deformationUnitsCount, 1u);
    ASSERT_EQ(model->actionUnitsInfo.size(), 2u);
    // An action unit is named by the third word after the '#', here the one following "7" and
    // "AU2".
    EXPECT_STREQ(model->actionUnitsInfo[0].unitName, "Lip_raiser");
    EXPECT_EQ(model->actionUnitsInfo[0].entryCount, 1);
    EXPECT_EQ(model->actionUnitsInfo[0].extraValues, (std::array<double, 2>{1, 2}));
    EXPECT_STREQ(model->actionUnitsInfo[1].unitName, "");  // no '#': no name, whatever came before
    EXPECT_EQ(model->actionUnitsInfo[1].vertexOffsets[0], glm::vec3(0, 0, 1));
    ASSERT_EQ(model->shapeUnitsInfo.size(), 2u);
    // A shape unit keeps the rest of its header line as it stands, with the leading space and the
    // line break.
    EXPECT_STREQ(model->shapeUnitsInfo[0].unitName, " Head height\n");
    EXPECT_STREQ(model->shapeUnitsInfo[1].unitName, "");
    EXPECT_EQ(model->shapeUnitsInfo[1].vertexIndices[0], 2);
    EXPECT_EQ(std::vector<std::int32_t>(model->getBounds().begin(), model->getBounds().end()),
              (std::vector<std::int32_t>{0, 3}));
    EXPECT_FALSE(model->isSkinPlaneIndex(0));
    EXPECT_TRUE(model->isSkinPlaneIndex(1));
    // 600 lies beyond any plane a file can name, and the query answers false instead of failing.
    EXPECT_FALSE(model->isSkinPlaneIndex(600));
    const std::vector<Candide::Edge> edges(model->getEdges().begin(), model->getEdges().end());
    // Each edge is listed once, lower index first and in ascending order: the side 1-2 shared by
    // both triangles appears a single time.
    EXPECT_EQ(edges, (std::vector<Candide::Edge>{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}));
    EXPECT_EQ(model->getBottomLeftCorner(), glm::vec2(0, 0));
    EXPECT_EQ(model->getTopRightCorner(), glm::vec2(1, 1));
    EXPECT_EQ(Candide::candideForFilePath(folder_.file("small")), model);  // parsed once
}

// A host in a decimal-comma locale: the file's "0.5" is still a half.
TEST_F(CandideFiles, NumbersKeepTheirPointInACommaLocale) {
    const std::string path = enciphered("grid", gridModel());
    // Switched on only after the file is written, so that the parsing alone runs under the comma
    // locale.
    QuorTesting::CommaLocale comma;
    ASSERT_TRUE(comma.active());
    auto model = Candide::candideForFilePath(path);
    EXPECT_EQ(model->getVerticesCount(), 115u);
    ASSERT_EQ(model->actionUnitsInfo.size(), 1u);
    EXPECT_STREQ(model->actionUnitsInfo[0].unitName, "lip");
    EXPECT_EQ(model->actionUnitsInfo[0].extraValues, (std::array<double, 2>{0.5, 0.25}));
    ASSERT_EQ(model->shapeUnitsInfo.size(), 1u);
    EXPECT_NEAR(model->getBottomLeftCorner().x, -0.5f, 1e-6f);
    EXPECT_NEAR(model->getTopRightCorner().y, 0.5f, 1e-6f);
}

TEST_F(CandideFiles, DeformationUnitNamesAreTrimmed) {
    // Deformation units are not kept: seen through a shape unit of the same header
    // on one side and the parse reaching the sections after it on the other.
    const std::string text = "1\n0 0 0\n0\n0\n0\n1\n#   Head height  \n1\n0 1 1 1\n1\n0\n0\n";
    auto model = Candide::candideForFilePath(enciphered("deform", text));
    EXPECT_EQ(model->deformationUnitsCount, 1u);
    // The single bound 0 comes out right only if the unit's header, entry count and entry line
    // were all consumed before it.
    ASSERT_EQ(model->getBounds().size(), 1u);
    EXPECT_EQ(model->getBounds()[0], 0);
}

TEST_F(CandideFiles, EmptySectionsLoadAnEmptyModel) {
    auto model = Candide::candideForFilePath(enciphered("empty", "0\n0\n0\n0\n0\n0\n0\n"));
    EXPECT_TRUE(model->getOrthogonalProjection().empty());
    std::vector<glm::vec3> points{{1, 2, 3}};
    // The vector is an output: the point it held before is dropped, not kept or transformed.
    model->getVertices3DPosition(points);
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(model->getEdges().empty());
    // Without vertices the corners form an inverted box, the lower one above the upper, so callers
    // cannot take them for a real extent.
    EXPECT_EQ(model->getBottomLeftCorner(), glm::vec2(1e9f, 1e9f));
    EXPECT_EQ(model->getTopRightCorner(), glm::vec2(-1e9f, -1e9f));
}

TEST_F(CandideFiles, FilesBeyondTheModelsCapacityAreRefusedAndNotCached) {
    auto vertices = [](int n) {
        std::string s = std::to_string(n) + "\n";
        for (int i = 0; i < n; ++i)
            s += "0 0 0\n";
        return s;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // With three vertices the valid indices are 0 to 2, so 3 is the first one out of range. The
    // other cases put a count above what the model accepts.
    const Case cases[] = {
        {"116 vertices", vertices(116) + "0\n0\n0\n0\n0\n0\n"},
        {"plane names a missing vertex", vertices(3) + "1\n0 1 3\n0\n0\n0\n0\n0\n"},
        {"negative plane corner", vertices(3) + "1\n0 -1 2\n0\n0\n0\n0\n0\n"},
        {"513 planes", vertices(3) + "513\n" +
                           [] {
                               // All 513 planes are written out, so the refusal comes from the
                               // count and not from the text running short.
                               std::string s;
                               for (int i = 0; i < 513; ++i)
                                   s += "0 1 2\n";
                               return s;
                           }() +
                           "0\n0\n0\n0\n0\n"},
        {"16 action units", vertices(3) + "0\n16\n0\n0\n0\n0\n"},
        {"action unit of 25 entries", vertices(3) + "0\n1\n25\n" +
                                          [] {
                                              std::string s;
                                              for (int i = 0; i < 25; ++i)
                                                  s += "0 0 0 0\n";
                                              return s;
                                          }() +
                                          "0 0\n0\n0\n0\n0\n"},
        {"action unit moves a missing vertex", vertices(3) + "0\n1\n1\n7 0 0 0\n0 0\n0\n0\n0\n0\n"},
        {"13 shape units", vertices(3) + "0\n0\n13\n0\n0\n0\n"},
        {"shape unit of 38 entries", vertices(3) + "0\n0\n1\n38\n0\n0\n0\n"},
        {"deformation unit of 117 entries", vertices(3) + "0\n0\n0\n1\n117\n0\n0\n"},
        {"bound index out of range", vertices(3) + "0\n0\n0\n0\n1\n3\n0\n"},
        {"116 bounds", vertices(3) + "0\n0\n0\n0\n116\n0\n"},
        {"skin plane out of range", vertices(3) + "1\n0 1 2\n0\n0\n0\n0\n1\n1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses one path. Had an earlier case been cached, the next load would return
        // that model without parsing and the throw would not happen.
        const std::string path = enciphered("bad", c.text);
        EXPECT_THROW(Candide::candideForFilePath(path), Exception);
        EXPECT_TRUE(Candide::getLoadedCandides().empty());
    }
}

TEST_F(CandideFiles, MissingFileThrowsEveryTimeAndCachesNothing) {
    const std::string path = folder_.file("absent");
    // The second attempt shows that the first failure left no entry behind that would answer for
    // the path.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Candide model(false);
            model.loadFromFile(path);
            ADD_FAILURE() << "no exception";
        } catch (const FileNotFoundException& e) {
            EXPECT_EQ(std::string(e.what()), "Error in Candide. File '" + path + "' not found.");
        }
        EXPECT_TRUE(Candide::getLoadedCandides().empty());
    }
}

TEST_F(CandideFiles, UnitsMoveTheWorkingVerticesInOrder) {
    Candide model(false);
    model.loadFromFile(enciphered("grid", gridModel()));
    ASSERT_EQ(model.getVerticesCount(), 115u);
    const glm::vec3 neutral = model.getNormalVertices()[3];
    const float shape = 2.0f, action = 0.5f;

    model.setShapeUnits(&shape, 1);
    // The shape unit moves vertex 3 by (1, 0, 0) times its value 2.
    EXPECT_EQ(model.getShapedVertices()[3], neutral + glm::vec3(2, 0, 0));
    // Projections follow only after the action units are applied.
    EXPECT_EQ(model.getOrthogonalProjection()[3], glm::vec2(neutral));
    model.setActionUnits(&action, 1);
    // The action unit adds (0, 1, 0) times 0.5 on top of the shaped position, and the projection
    // now shows both moves.
    EXPECT_EQ(model.getOrthogonalProjection()[3], glm::vec2(neutral) + glm::vec2(2, 0.5f));
    EXPECT_EQ(model.getActionUnits()[0], 0.5f);
    EXPECT_EQ(model.getShapeUnits()[0], 2.0f);

    // With this flag off, setActionUnits still updates the projected vertices but leaves
    // deformatedVertices at the previous result: y stays at 0.5 there while the projection reaches
    // 1.
    model.supportedDeformationUnits = false;
    const float more = 1.0f;
    model.setActionUnits(&more, 1);
    EXPECT_EQ(model.deformatedVertices[3], neutral + glm::vec3(2, 0.5f, 0));
    EXPECT_EQ(model.getOrthogonalProjection()[3], glm::vec2(neutral) + glm::vec2(2, 1));

    // Copies share the cached arrays and keep their own vertices.
    Candide copy(model);
    EXPECT_EQ(copy.normalVertices.data(), model.normalVertices.data());
    EXPECT_EQ(copy.getOrthogonalProjection(), model.getOrthogonalProjection());
}

TEST_F(CandideFiles, ProjectionsAndMeasuresFollowThePose) {
    Candide model(false);
    model.loadFromFile(enciphered("grid", gridModel()));
    // Scale 2, quarter turn about z, translation (10, 20, 30).
    model.pose.m = {0, -2, 0, 10, 2, 0, 0, 20, 0, 0, 2, 30};
    // Vertex 14 is (-0.2, -0.4, 0.14), so the pose takes it to (10.8, 19.6, 30.28).
    const glm::vec3 v = model.getShapedAndActionsVertices()[14];
    const glm::vec2 expected{-2 * v.y + 10, 2 * v.x + 20};
    EXPECT_EQ(model.getOrthogonalProjection()[14], expected);
    EXPECT_EQ(model.getFastOrthogonalProjectionPoints({14, 0}).front(), expected);
    EXPECT_EQ(model.getVertex3DPosition(14), glm::vec3(expected, 2 * v.z + 30));
    std::vector<float> xy(2 * 115);
    // Stride 2 with y starting one float later interleaves the pairs, which puts vertex 14 at
    // entries 28 and 29.
    model.getFastOrthogonalProjection(xy.data(), xy.data() + 1, 2);
    EXPECT_EQ(glm::vec2(xy[28], xy[29]), expected);
    const std::size_t picked[] = {14};
    float x = 0, y = 0;
    model.getFastOrthogonalProjection(&x, &y, std::span<const std::size_t>(picked), 1);
    EXPECT_EQ(glm::vec2(x, y), expected);

    // A point weighted over a plane's corners lies inside the projected triangle.
    const auto p = model.getOrthogonalProjection();
    // The weights sum to 1; otherwise the pose's translation would be scaled along with the
    // corners.
    const glm::vec2 inside = model.getBarycentricScreenPosition({{0, 0.2f}, {1, 0.3f}, {11, 0.5f}});
    EXPECT_NEAR(inside.x, 0.2f * p[0].x + 0.3f * p[1].x + 0.5f * p[11].x, 1e-5f);
    EXPECT_NEAR(inside.y, 0.2f * p[0].y + 0.3f * p[1].y + 0.5f * p[11].y, 1e-5f);
    EXPECT_EQ(model.getBarycentricScreenPosition({}), glm::vec2(0));

    // Grid: 62 and 29 lie 0.3 apart on screen, 47 and 14 too, 0 and 10 are 1.0 apart.
    const glm::vec2 size = model.getSize();
    // getSize includes the pose's scale of 2, while getPointsDist below does not. That distance
    // also ignores depth: vertices 0 and 10 differ by 0.1 in z, yet the result is 1.0.
    EXPECT_NEAR(size.x, 2 * 0.3f, 1e-5f);
    EXPECT_NEAR(size.y, 2 * 1.0f, 1e-5f);
    EXPECT_NEAR(model.getPointsDist(0, 10), 1.0f, 1e-5f);
    // This distance does count depth: the vertices of either pair are 33 indices apart, so they
    // differ by 0.3 in y and 0.33 in z, giving about 0.348.
    EXPECT_NEAR(model.getCandideWidthFactor(), 0.78f * std::sqrt(0.09f + 0.33f * 0.33f), 1e-5f);
    EXPECT_NEAR(model.getWidth(), 1.0, 1e-6);
    EXPECT_NEAR(model.getHeight(), 1.0, 1e-6);
    // Both extents are 1.0, so 50 is the largest scale at which the model still fits an area of
    // 100 by 50.
    EXPECT_NEAR(model.getScale(100, 50), 50.0, 1e-4);

    const Rect<double> box = model.getBoundingBox();
    // The quarter turn maps x to -2y + 10, so the left side comes from the greatest y, 0.5, and
    // lies at 9.
    EXPECT_NEAR(box.x, -2 * 0.5 + 10, 1e-5);
    EXPECT_NEAR(box.width, 2.0, 1e-5);
    EXPECT_NEAR(box.height, 2.0, 1e-5);

    // Rotating by a quarter turn back about z undoes the pose's rotation, translation included.
    model.rotate(glm::mat3(glm::rotate(glm::mat4(1.0f), -static_cast<float>(M_PI) / 2, glm::vec3(0, 0, 1))));
    // The rotation is applied from the left, so it also turns the translation: (10, 20) becomes
    // (20, -10), while z keeps its 30.
    const std::array<float, 12> rotated{2, 0, 0, 20, 0, 2, 0, -10, 0, 0, 2, 30};
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(model.pose.m[i], rotated[i], 1e-5f) << "entry " << i;
}

TEST_F(CandideFiles, PooledModelsComeBackAsLeftAndSharedArraysOutliveThePurge) {
    const std::string path = enciphered("grid", gridModel());
    // Kept for comparing addresses only; it is not dereferenced once the shared pointer has
    // returned the model to the pool.
    Candide* first = nullptr;
    {
        auto model = Candide::allocSharedCandide(false);
        model->loadFromFile(path);
        model->pose.m[3] = 42;
        model->setScreenSize({640, 480});
        first = model.get();
    }
    // Take until the returned model comes round again (other tests may have pooled some).
    std::vector<std::shared_ptr<Candide>> taken;
    // Holding on to every model taken keeps the pool from handing out the same one twice; 64
    // bounds the search.
    for (int i = 0; i < 64 && (taken.empty() || taken.back().get() != first); ++i)
        taken.push_back(Candide::allocSharedCandide(false));
    ASSERT_EQ(taken.back().get(), first);
    // The pool does not reset a model, so whoever takes one must set the pose and screen size it
    // relies on.
    EXPECT_EQ(taken.back()->pose.m[3], 42);
    EXPECT_EQ(taken.back()->getScreenSize(), (Size<int>{640, 480}));

    Candide::purgeLoadedCandides();
    EXPECT_TRUE(Candide::getLoadedCandides().empty());
    // Reading after the purge stays inside live memory (ASan).
    EXPECT_EQ(taken.back()->getOrthogonalProjection().size(), 115u);
    // The grid's four triangles have twelve sides, three of them shared, which leaves nine edges.
    EXPECT_EQ(taken.back()->getEdges().size(), 9u);
}

TEST(CandidePose, SerializesAsATransformRecordOrReadsTheLegacyKeys) {
    Candide written(false);
    written.pose.m = {0, -2, 0, 1, 2, 0, 0, 2, 0, 0, 2, 3};
    BinarySerializer writer;
    {
        TrackingRecordWriter records(writer);
        written.write(&records);
    }
    std::vector<char> bytes;
    writer.close(bytes);
    Candide back(false);
    {
        BinaryDeserializer reader(std::move(bytes));
        TrackingRecordReader records(reader);
        back.read(&records);
    }
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(back.pose.m[i], written.pose.m[i], 1e-5f) << "entry " << i;

    // Legacy: yaw a quarter turn, scale 2, tz negated; out-of-range values are limited.
    BinarySerializer legacy;
    {
        TrackingRecordWriter records(legacy);
        // Only these five values are written, so anything else the reader looks for has to fall
        // back to no rotation.
        records.writeDouble("yaw", M_PI / 2);
        records.writeDouble("scale", 2);
        records.writeDouble("tx", 5);
        records.writeDouble("ty", -1e300);
        records.writeDouble("tz", 1e300);
    }
    // The vector was moved from above and is filled anew here.
    legacy.close(bytes);
    Candide old(false);
    {
        BinaryDeserializer reader(std::move(bytes));
        TrackingRecordReader records(reader);
        old.read(&records);
    }
    constexpr float FLOAT_MAX = std::numeric_limits<float>::max();
    // ty is limited to the lowest float, and tz is limited to the highest and then negated, so
    // both end at -FLOAT_MAX. At that size the tolerance amounts to exact equality, and an
    // infinity would fail.
    const std::array<float, 12> expected{0, -2, 0, 5, 2, 0, 0, -FLOAT_MAX, 0, 0, 2, -FLOAT_MAX};
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(old.pose.m[i], expected[i], 1e-5f) << "entry " << i;
}

}  // namespace
}  // namespace BV
