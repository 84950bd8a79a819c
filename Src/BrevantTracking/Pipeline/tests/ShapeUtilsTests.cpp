/*
 * Tests the geometry helpers for shapes and meshes: starting a shape from a face rectangle,
 * fitting it to points, averaging, mirroring, and computing normals, tangents and eyelid
 * corrections. The inputs are small enough that expected values follow by hand, and several tests
 * also check that a refused call leaves its data unchanged. A fit turns image points into a
 * similarity plus local landmarks, and this pair is what the later steps read. The last test runs
 * that path as a repeated frame and counts heap allocations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "Src/BrevantTracking/Processing/MeshUtils.h"
#include "Src/BrevantTracking/Processing/Shape2DScaleCorrectionFitter.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

using namespace BV;

// Image landmarks are the local ones mapped by t; with the default t both are the same.
Shape2D shapeWith(std::vector<Point<float>> const& local, SimilarityTransform2D<float> t = {}) {
    Shape2D shape;
    shape.setLocalLandmarks(local);
    shape.transform2D() = t;
    return shape;
}

TEST(ShapeUtils, InitialShapeFromFaceRect) {
    struct Case {
        Rectangle<double> rect;
        SimilarityTransform2D<float> expected;
    };
    // The translation is the rectangle's centre: x = 10 + 100 / 2 = 60 and y = 20 + 60 / 2 = 50.
    // For the rectangle that is not square the scale 42.5 lies between half the height, 30, and
    // half the width, 50.
    for (Case const& c : {Case{{0, 0, 100, 100}, {50, 0, 50, 50}}, Case{{10, 20, 100, 60}, {42.5f, 0, 60, 50}}}) {
        SimilarityTransform2D<float> t = ShapeUtils::buildInitialShapeFromFaceRect(c.rect).getTransform2D();
        EXPECT_NEAR(t.a, c.expected.a, 1e-4f);
        EXPECT_NEAR(t.b, c.expected.b, 1e-4f);
        EXPECT_NEAR(t.tx, c.expected.tx, 1e-4f);
        EXPECT_NEAR(t.ty, c.expected.ty, 1e-4f);
    }
}

// The fitter family: ShapeFitter <- Shape2DFitterBase<Shape2DFitter> <- Shape2DFitter.
static_assert(std::is_base_of_v<Shape2DFitterBase<Shape2DFitter>, Shape2DFitter>);
static_assert(std::is_base_of_v<ShapeFitter, Shape2DFitterBase<Shape2DFitter>>);
// The scale correcting fitter has to remain usable wherever a Shape2DFitter is expected; this is
// checked at compile time.
static_assert(std::is_base_of_v<Shape2DFitter, Shape2DScaleCorrectionFitter>);

TEST(ShapeUtils, FitRecoversSimilarityAndSkipsNaN) {
    std::vector<Point<float>> local{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    SimilarityTransform2D<float> truth{1.5f, -0.5f, 3, 4};
    std::vector<Point<float>> targets;
    for (Point<float> p : local)
        targets.push_back(truth(p));
    // A NaN target marks a landmark without a position. It has to be left out of the sums, since a
    // single NaN would spread into the whole transform.
    targets.push_back({std::numeric_limits<float>::quiet_NaN(), 0});
    std::vector<Point<float>> withExtra = local;
    withExtra.push_back({9, 9});
    Shape2D shape = shapeWith(withExtra);
    ASSERT_TRUE(ShapeUtils::fitAndSetProjections(shape, targets));
    EXPECT_NEAR(shape.getTransform2D().a, 1.5f, 1e-5f);
    EXPECT_NEAR(shape.getTransform2D().ty, 4, 1e-5f);
    // After the fit the local landmarks are the targets taken back through the new transform:
    // target 3 returns to x = 1, and the NaN target replaces the old (9, 9) by NaN.
    EXPECT_NEAR(shape.getLocalLandmarks()[3].x, 1, 1e-5f);
    EXPECT_TRUE(std::isnan(shape.getLocalLandmarks()[4].x));

    // Fewer targets than landmarks: refused, nothing changed.
    Shape2D untouched = shapeWith(local);
    // Two targets cannot cover four landmarks.
    EXPECT_FALSE(ShapeUtils::fitAndSetProjections(untouched, std::span(targets).first(2)));
    EXPECT_EQ(untouched.getTransform2D(), SimilarityTransform2D<float>{});
}

TEST(ShapeUtils, MediansAndDispersion) {
    List<Shape2D> none;
    EXPECT_TRUE(ShapeUtils::calculateMeanUsingFitter(none).isNone());
    EXPECT_EQ(ShapeUtils::dispersion(none), 0.0f);

    // The same right triangle moved along x, so the shapes differ by position alone and landmark 0
    // shows the result directly.
    auto list = [](std::vector<float> xs) {
        List<Shape2D> shapes;
        for (float x : xs)
            shapes.add(shapeWith({{x, 0}, {x + 10, 0}, {x, 10}}));
        return shapes;
    };
    struct Case {
        std::vector<float> xs;
        float median;
    };
    // Despite the function's name, the expected value is the median: 1, 5, 2 gives 2, where the
    // average would be about 2.67. An even count takes the middle of the two central values, (2 +
    // 4) / 2 = 3.
    for (Case const& c : {Case{{1, 5, 2}, 2}, Case{{1, 5, 2, 4}, 3}}) {
        Shape2D mean = ShapeUtils::calculateMeanUsingFitter(list(c.xs));
        ASSERT_FALSE(mean.isNone());
        EXPECT_NEAR(mean.getLandmark2D(0).x, c.median, 1e-4f);
    }
    EXPECT_EQ(ShapeUtils::dispersion(list({2, 2})), 0.0f);
    // Two shapes 2 apart along x: each landmark lies 1 from the mean.
    EXPECT_NEAR(ShapeUtils::dispersion(list({0, 2})), 1.0f, 1e-5f);
    // The sums and N·Q − S² are kept in 32 bits: three equal shapes whose coordinates
    // do not square exactly keep the rounding of those sums.
    float x = 200.9f, q = 0, s = 0;
    for (int i = 0; i < 3; ++i) {
        s += x;
        q += x * x;
    }
    float v = std::max(0.0f, 3.0f * q - s * s);
    // Confirms that this x really leaves a positive remainder, as otherwise the next check would
    // have nothing to find. Keeping the sums in double inside dispersion would change its result.
    ASSERT_GT(v, 0.0f);
    EXPECT_GT(ShapeUtils::dispersion(list({x, x, x})), 0.0f);
}

TEST(ShapeUtils, RefitRollAndReflection) {
    Shape2D shape = shapeWith({{0, 0}, {1, 0}, {0, 1}});
    std::vector<Point<float>> points{{2, 2}, {4, 2}, {2, 4}};
    SimilarityTransform2D<float> t{};
    // The points are both input and output: the fit finds scale 2 and translation (2, 2), then
    // rewrites the points in the shape's local frame, so (4, 2) becomes (1, 0).
    ShapeUtils::refit2D(shape, points, t);
    EXPECT_NEAR(t.a, 2, 1e-5f);
    EXPECT_NEAR(points[1].x, 1, 1e-5f);

    // Roll 3.0 and a fitted angle of −3.0: the shorter way, about +0.283.
    float phi = -3.0f;
    Shape2D unit = shapeWith({{1, 0}, {0, 1}, {-1, 0}});
    std::vector<Point<float>> rotated;
    for (Point<float> p : unit.getLocalLandmarks())
        rotated.push_back({std::cos(phi) * p.x - std::sin(phi) * p.y, std::sin(phi) * p.x + std::cos(phi) * p.y});
    std::vector<int> all{0, 1, 2};
    // The plain difference is −6; adding a full turn gives 0.2831853. The result 3.283 is above pi
    // and is not wrapped back, so the angle stays continuous with the previous roll.
    EXPECT_NEAR(ShapeUtils::estimateRollAngle(unit, rotated.data(), all, 3.0f, 0.0f), 3.0f + 0.2831853f, 1e-4f);
    EXPECT_NEAR(ShapeUtils::estimateRollAngle(unit, rotated.data(), all, 3.0f, 0.5f),
                3.0f + 0.2831853f * std::cos(0.5f) * std::cos(0.5f), 1e-4f);
    // 1.6 is beyond a quarter turn and the roll is returned unchanged. The squared cosine alone
    // would still add about 0.00024, so the exact comparison shows a separate cut-off. An empty
    // index list also returns the given roll.
    EXPECT_EQ(ShapeUtils::estimateRollAngle(unit, rotated.data(), all, 3.0f, 1.6f), 3.0f);
    EXPECT_EQ(ShapeUtils::estimateRollAngle(unit, rotated.data(), {}, 3.0f, 0.0f), 3.0f);

    Shape2D face = shapeWith({{-1, 0}, {1, 0.5f}, {0, 2}}, {1, 0.2f, 10, 5});
    std::vector<Point<float>> before = face.getLandmarks2D();
    // Entry i names the landmark that takes place i after mirroring: 0 and 1 swap, and 2 maps to
    // itself.
    int mirror[3] = {1, 0, 2};
    ASSERT_TRUE(ShapeUtils::reflect2D(face, 20, mirror));
    // Image landmarks mirror about x = 20 with left and right exchanged.
    EXPECT_NEAR(face.getLandmark2D(0).x, 40 - before[1].x, 1e-4f);
    EXPECT_NEAR(face.getLandmark2D(0).y, before[1].y, 1e-4f);
    // Mirroring twice about the same line restores the landmarks exactly, not just within a
    // tolerance.
    ASSERT_TRUE(ShapeUtils::reflect2D(face, 20, mirror));
    EXPECT_EQ(face.getLandmarks2D(), before);
    // The table needs one entry for each of the three landmarks, with values from 0 to 2. Both bad
    // tables are refused before anything is moved.
    int shortTable[2] = {1, 0};
    int outOfRange[3] = {1, 0, 3};
    EXPECT_FALSE(ShapeUtils::reflect2D(face, 20, shortTable));
    EXPECT_FALSE(ShapeUtils::reflect2D(face, 20, outOfRange));
    EXPECT_EQ(face.getLandmarks2D(), before);
}

TEST(ShapeUtils, DuplicatedVertices) {
    std::vector<glm::vec3> v{{0, 0, 0}, {1, 0, 0}, {0.0005f, 0, 0}};
    // Without texture coordinates, position alone decides: vertices 0 and 2 are 0.0005 apart and
    // count as one. The pair lists the lower index first.
    EXPECT_EQ(ShapeUtils::findDuplicatedVertices(v, {}), (std::vector<std::pair<int, int>>{{0, 2}}));
    std::vector<Point<float>> uvs{{0, 0}, {1, 0}, {0.002f, 0}};
    // The positions still match, but texture coordinates 0.002 apart keep the vertices separate.
    EXPECT_TRUE(ShapeUtils::findDuplicatedVertices(v, uvs).empty());
}

TEST(MeshUtils, NormalsTangentsAndEyelids) {
    std::vector<glm::vec3> positions{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}};
    std::vector<int> faces{0, 1, 2, 0, 2, 3};
    std::vector<glm::vec3> normals(5, glm::vec3(0));
    // Vertex 4 repeats the position of vertex 1 but no face uses it, so its normal can come just
    // from this seam pair. Without the pair it would stay zero.
    std::pair<int, int> seam[1] = {{1, 4}};
    std::vector<glm::vec3> allPositions = positions;
    ASSERT_TRUE(MeshUtils::computeNormals(normals, faces, allPositions, seam));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(normals[i], glm::vec3(0, 0, 1)) << i;
    EXPECT_EQ(normals[4], normals[1]);

    std::vector<Point<float>> uvs{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 0}};
    // Four tangents against five normals and texture coordinates: the longer lists are accepted.
    // The texture axes run along x and y without mirroring, which gives a handedness w of +1.
    std::vector<glm::vec4> tangents(4, glm::vec4(0));
    ASSERT_TRUE(MeshUtils::computeTangents(tangents, faces, std::span(positions).first(4), normals, uvs));
    for (glm::vec4 const& t : tangents) {
        EXPECT_NEAR(std::fabs(t.x), 1, 1e-6f);
        EXPECT_EQ(t.w, 1.0f);
    }

    // Index 7 is outside the five vertices; the call is refused and the normals keep their zeros.
    std::vector<int> badFaces{0, 1, 7};
    std::vector<glm::vec3> untouched(5, glm::vec3(0));
    EXPECT_FALSE(MeshUtils::computeNormals(untouched, badFaces, allPositions, {}));
    EXPECT_EQ(untouched[0], glm::vec3(0));

    std::vector<glm::vec3> eye{{1, 0, 0}, {0, 2, 0}};
    std::vector<int> both{0, 1};
    // Vertex 0 lies at distance 1 from the centre and is pushed out along its own direction to
    // radius 2. Vertex 1 is already at 2 and stays.
    ASSERT_TRUE(MeshUtils::adjustEyelid(eye, both, glm::vec3(0), 2));
    EXPECT_EQ(eye[0], glm::vec3(2, 0, 0));
    EXPECT_EQ(eye[1], glm::vec3(0, 2, 0));

    // Only the eye patch parts move, around centres given in camera space.
    MeshTopologyBuilder topology;
    topology.meshFaces() = {0, 1, 2, 3, 4, 5};
    topology.partNames() = {String("Skin"), String("LeftEyePatch")};
    // Separators count face indices, not triangles: part p covers the indices from entry p up to
    // entry p + 1, so the eye patch owns vertices 3 to 5.
    topology.partFacesSeparators() = {0, 3, 6};
    RawShape3D shape;
    // All six vertices start at the same place, so a different result can come just from the part
    // they belong to.
    shape.setLocalLandmarks3D(std::vector<glm::vec3>(6, glm::vec3(1, 0, 0)));
    shape.topology() = object_cast<MeshTopology>(topology.build());
    // Moves the shape by 10, so the camera-space centre (10, 0, 0) is the local origin. Vertex 4
    // at distance 1 then goes to radius 3. Used without conversion, the centre would lie 9 away
    // from it.
    shape.transform3D().at(0, 3) = 10;
    ASSERT_TRUE(MeshUtils::adjustEyelids(shape, glm::vec3(10, 0, 0), glm::vec3(0), 3));
    EXPECT_EQ(shape.getLocalLandmarks3D()[0], glm::vec3(1, 0, 0));
    EXPECT_EQ(shape.getLocalLandmarks3D()[4], glm::vec3(3, 0, 0));
}

// A followed face's frame: a copy of the mean shape refitted to the new points, a 3D
// shape under the model and its mesh, each replacing the last frame's. Once warm the
// copies' landmark lists, the unit weights and the mesh vertices come back recycled.
TEST(ShapeUtils, AFollowedFacesShapesAllocateNothingOnceWarm) {
    constexpr int LANDMARKS = 468;
    std::vector<Point<float>> local, points;
    for (int i = 0; i < LANDMARKS; ++i) {
        local.push_back({std::cos(0.1f * i), std::sin(0.13f * i)});
        points.push_back({100 + 20 * local.back().x, 80 + 20 * local.back().y});
    }
    const Shape2D mean = shapeWith(local);
    const MeshModel model = object_cast<MeshModel>(MeshModelBuilder(3, LANDMARKS, 2, 1).build());
    Shape2D face;
    RawShape3D mesh;
    // Every call moves the points a little further, so each fit has new input. The lambda returns
    // nothing because ASSERT_TRUE needs that; a failure there ends the frame, not the whole test.
    auto frame = [&](float shift) {
        for (Point<float>& p : points)
            p.x += shift;
        // Restarts from the mean shape and drops the previous frame's copy. The fit then writes to
        // face, and the mean must not change with it.
        face = mean;
        ASSERT_TRUE(ShapeUtils::fitAndSetProjections(face, points));
        Shape3D shape;
        shape.setModel(model);
        shape.modelUnitWeights()[0] = shift;
        // mesh lives outside the lambda, so assigning it releases the last frame's vertices for
        // reuse.
        mesh = ShapeUtils::computeMesh(shape);
    };
    for (int i = 0; i < 3; ++i)
        frame(0.5f);
    // Counting starts after the warm-up frames; constructed any earlier, the counter would include
    // the first allocations of the recycled buffers.
    QuorTesting::AllocationCounter allocations;
    for (int i = 0; i < 10; ++i)
        frame(0.25f);
    EXPECT_EQ(allocations.allocations(), 0u);
    EXPECT_NEAR(face.getLandmark2D(0).x, points[0].x, 1e-3f) << "the copy is refitted, the mean shape kept";
    EXPECT_EQ(mean.getLocalLandmarks()[0], local[0]);
    EXPECT_EQ(mesh.getLandmarkCount(), LANDMARKS);
}

}  // namespace
