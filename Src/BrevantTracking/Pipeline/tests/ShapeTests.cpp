/*
 * Exercises 2D and 3D shapes: how landmarks follow a transform, how copies stay independent and
 * what survives storage. A 2D shape maps its local landmarks by a similarity, while a 3D shape
 * gets its vertices from a small model and unit weights, then transforms and projects them.
 * Storage is checked both through the full formatter, by roundTrip, and on bare payload bytes that
 * are cut or altered. The last test covers the matrix and quaternion conversions apart from the
 * shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"

namespace {

using namespace BV;

// Goes through the formatter's serialize and deserialize, so the result comes back as an Object of
// the stored class and callers cast it. Writer and reader are separate formatters, so nothing
// remembered while writing can help the reading.
Object roundTrip(Object const& object) {
    IO::BinaryFormatter formatter;
    IO::MemoryStream stream;
    formatter.serialize(stream, object);
    IO::MemoryStream in(stream.data(), static_cast<int>(stream.size()));
    IO::BinaryFormatter reader;
    return reader.deserialize(in);
}

// For projections that went through rotation or division, where exact equality would fail on
// rounding.
void expectNear(Point<float> a, Point<float> b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
}

// Two vertices; weight 0 moves vertex 0 along x, weight 1 (identity) moves vertex 1 along z.
MeshModel twoVertexModel(int expressions = 1) {
    // Row-major with one row per vertex coordinate (row = 3 * vertex + axis) and one column per
    // weight, expressions first and identity last. With one expression there are two columns, so
    // vertex 1 z is row 5, column 1, index 11.
    std::vector<float> m(6 * static_cast<std::size_t>(expressions + 1), 0.0f);
    int cols = expressions + 1;
    m[0] = 1;                                                 // vertex 0 x <- weight 0
    m[static_cast<std::size_t>(5 * cols + expressions)] = 1;  // vertex 1 z <- identity weight
    m[static_cast<std::size_t>(3 * cols)] = 2;                // vertex 1 x <- 2 · weight 0
    MeshModelBuilder builder(3, 2, expressions, 1);
    builder.setOperator(Math::LinearOperator<float>(m.data(), 6, cols));
    return object_cast<MeshModel>(builder.build());
}

TEST(Shape2D, TransformsCopiesAndCoordinates) {
    Shape2D shape;
    std::vector<Point<float>> local{{1, 1}, {0, 2}};
    shape.setLocalLandmarks(local);
    EXPECT_EQ(shape.getLandmark2D(0), (Point<float>{1, 1}));
    // Scale 2, no rotation, then a move by (5, 7): (1, 1) becomes (7, 9).
    shape.transformBasis2D({2, 0, 5, 7});
    EXPECT_EQ(shape.getLandmark2D(0), (Point<float>{7, 9}));
    // Composition after the old transform: a rotation by 90° turns (7, 9) into (−9, 7).
    shape.transformBasis2D({0, 1, 0, 0});
    expectNear(shape.getLandmarkProjection(0), {-9, 7});

    // The copy and the original may be changed apart: writes through the copy's mutable accessors
    // must not reach shape, which is checked after both writes. Assigning {} gives the identity,
    // so the copy's landmark 0 then equals its local value.
    Shape2D copy = shape;
    copy.transform2D() = {};
    copy.localLandmarks()[0] = {4, 4};
    expectNear(shape.getLandmarkProjection(0), {-9, 7});
    EXPECT_EQ(copy.getLandmark2D(0), (Point<float>{4, 4}));

    // Two landmarks take four floats; the fifth is ignored and does not add a landmark.
    float five[5] = {1, 2, 3, 4, 5};
    copy.setLocalCoordinates(five);
    EXPECT_EQ(copy.getLocalCoordinates(), (std::vector<float>{1, 2, 3, 4}));
}

TEST(Shape2D, StoredForm) {
    Shape2D shape;
    shape.setLocalLandmarks(std::vector<Point<float>>{{1, 2}, {3, 4}});
    shape.transform2D() = {0.5f, 0.25f, 3, 4};
    Shape2D back = object_cast<Shape2D>(roundTrip(shape));
    ASSERT_FALSE(back.isNone());
    EXPECT_EQ(back.getTransform2D(), shape.getTransform2D());
    EXPECT_EQ(back.getLandmarks2D(), shape.getLandmarks2D());

    IO::MemoryStream out;
    IO::BinaryFormatter formatter;
    shape.onSerialized(out, formatter);
    std::string bytes(reinterpret_cast<char const*>(out.data()), out.size());
    // 44 bytes for two landmarks. The cut at 20 ends inside the middle twelve bytes, and the other
    // cut loses just the last byte.
    ASSERT_EQ(bytes.size(), 16u + 12 + 16);
    Shape2D read;
    std::string negative = bytes;
    // Bytes 24 to 27 close the middle twelve; all ones make −1 as a signed 32-bit number, which
    // the reader has to refuse.
    negative[24] = '\xFF', negative[25] = '\xFF', negative[26] = '\xFF', negative[27] = '\xFF';
    for (std::string const& bad : {bytes.substr(0, 20), bytes.substr(0, bytes.size() - 1), negative}) {
        IO::MemoryStream in(bad.data(), static_cast<int>(bad.size()));
        EXPECT_FALSE(read.onDeserialized(in, formatter));
    }
}

TEST(Shape2D, LandmarksTagsAreSharedStoredAndCleared) {
    Shape2D shape;
    shape.setLocalLandmarks(std::vector<Point<float>>{{0, 0}, {1, 0}});
    EXPECT_FALSE(ShapeBase::hasLandmarksTags(shape));
    EXPECT_TRUE(ShapeBase::getLandmarksTags(shape).empty());
    List<unsigned int> tags;
    tags.add(7);
    // The largest unsigned value shows that tags keep all 32 bits, in a copy as well as in
    // storage.
    tags.add(0xFFFFFFFFu);
    ShapeBase::setLandmarksTags(shape, tags);
    tags.add(9);  // the shape shares the list
    ASSERT_EQ(ShapeBase::getLandmarksTags(shape).size(), 3);
    // A detached copy keeps them; the stored form carries them.
    Shape2D copy = shape;
    // Asking for the mutable transform makes this copy differ from the original, and the tags have
    // to come along.
    copy.transform2D().tx = 4;
    EXPECT_EQ(ShapeBase::getLandmarksTags(copy).at(1), 0xFFFFFFFFu);
    Shape2D back = object_cast<Shape2D>(roundTrip(shape));
    ASSERT_FALSE(back.isNone());
    List<unsigned int> read = ShapeBase::getLandmarksTags(back);
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read.at(0), 7u);
    EXPECT_EQ(read.at(2), 9u);
    ShapeBase::clearLandmarksTags(shape);
    EXPECT_FALSE(ShapeBase::hasLandmarksTags(shape));

    // A byte count that is not whole values fails the list's read.
    unsigned char bytes[] = {5, 0, 0, 0, 1, 2, 3, 4, 5};
    // The first four bytes give a length of 5: one whole four-byte value and one byte left over.
    // All five bytes are present, so the refusal is not caused by a short stream.
    IO::MemoryStream stream(bytes, sizeof bytes);
    IO::BinaryFormatter formatter;
    List<unsigned int> broken;
    EXPECT_FALSE(broken.onDeserialized(stream, formatter));
}

TEST(Shape3D, ProjectionsOrthographicAndPerspective) {
    Shape3D shape;
    shape.setModel(twoVertexModel());
    shape.modelUnitWeights()[0] = 1;  // vertex 0 at (1, 0, 0), vertex 1 at (2, 0, w1)
    shape.modelUnitWeights()[1] = 3;
    shape.transform3D().at(1, 3) = 2;  // up by 2
    // With the default camera the projection drops z and flips y, because image y grows downwards:
    // height 2 becomes −2.
    expectNear(shape.getLandmarkProjection(0), {1, -2});

    shape.transform3D() = {};
    shape.transform3D().at(0, 3) = -1;
    shape.transform3D().at(1, 3) = 1;
    shape.transform3D().at(2, 3) = -10;
    shape.camera() = {500, 500, 320, 240};
    // With focal lengths and a centre set, the projection divides by the depth along −z: x = 320 +
    // 500 * 0 / 10 and y = 240 − 500 * 1 / 10 = 190.
    expectNear(shape.getLandmarkProjection(0), {320, 190});  // (0, 1, −10)
    std::vector<Point<float>> all = shape.getAllLandmarkProjections();
    ASSERT_EQ(all.size(), 2u);
    expectNear(all[1], shape.getLandmarkProjection(1));

    // The perspective rule moves projections by the similarity exactly (fx = fy).
    SimilarityTransform2D<float> t{1.2f, 0.5f, 7, -3};
    Point<float> before = shape.getLandmarkProjection(1);
    // Changing the basis of a copy must give the same point as applying t to the old projection,
    // and must leave the source shape where it was.
    Shape3D moved = shape;
    moved.transformBasis2D(t);
    expectNear(moved.getLandmarkProjection(1), t(before));
    expectNear(shape.getLandmarkProjection(1), before);

    // The same rule without a camera, where a different projection is in use; transformBasis2D has
    // to hold for both.
    Shape3D ortho;
    ortho.setModel(twoVertexModel());
    ortho.modelUnitWeights()[0] = 1;
    Point<float> p = ortho.getLandmarkProjection(1);
    ortho.transformBasis2D(t);
    expectNear(ortho.getLandmarkProjection(1), t(p));
}

TEST(Shape3D, WeightsFollowTheModel) {
    Shape3D shape;
    shape.setModel(twoVertexModel(10));
    // Ten expression weights and one identity weight share one list, and the two getters return
    // its parts.
    EXPECT_EQ(shape.getModelUnitWeights().size(), 11u);
    EXPECT_EQ(shape.getExpressionWeights().size(), 10u);
    EXPECT_EQ(shape.getIdentityWeights().size(), 1u);
    shape.modelUnitWeights()[0] = 4;
    // A new model resizes the list from 11 to 2 weights, and the weight at index 0 keeps its value
    // 4.
    shape.setModel(twoVertexModel(1));
    EXPECT_EQ(shape.getModelUnitWeights().size(), 2u);
    EXPECT_EQ(shape.getModelUnitWeights()[0], 4);
}

TEST(Shape3D, StoredFormKeepsScaledTransform) {
    Shape3D shape;
    shape.setModel(twoVertexModel());
    shape.modelUnitWeights()[1] = 0.5f;
    // Scale 2 with a rotation of 90° about z, then a translation.
    auto& m = shape.transform3D();
    m.m = {0, -2, 0, 1, 2, 0, 0, 2, 0, 0, 2, 3};
    std::array<float, 4> q = matrixToQuaternion(m);
    // The scale travels in the quaternion: its squared length is the scale, 2 here, not 1.
    // Normalising it would lose the scale on the way through storage.
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 2.0f, 1e-5f);
    shape.camera() = {5, 5, 1, 1};
    Shape3D back = object_cast<Shape3D>(roundTrip(shape));
    ASSERT_FALSE(back.isNone());
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(back.getTransform3D().m[i], m.m[i], 1e-5f) << i;
    // The camera set above does not come back; the stored form leaves it out and the read shape
    // has the default one.
    EXPECT_EQ(back.getCamera(), ShapeCamera{});
    EXPECT_EQ(back.getModelUnitWeights()[1], 0.5f);
}

TEST(SimilarityTransforms, QuaternionBranchesAndInverse) {
    // Rotations by 180° about each axis take the non-trace branches.
    std::vector<std::array<float, 12>> blocks = {
        {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0},
        {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0},
        {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0},
        {0.36f, 0.48f, -0.8f, 0, -0.8f, 0.6f, 0, 0, 0.48f, 0.64f, 0.6f, 0},
    };
    // For the 180° turns the trace is −1, so 1 + trace is zero and the usual formula would divide
    // by zero; the fourth block has trace 1.56. Matrices are compared, not quaternions, because q
    // and −q describe the same rotation.
    for (auto const& block : blocks) {
        SimilarityTransform3D<float> t;
        t.m = block;
        SimilarityTransform3D<float> back = quaternionToMatrix(matrixToQuaternion(t));
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_NEAR(back.m[i], block[i], 1e-5f);
    }
    SimilarityTransform3D<float> t;
    t.m = {0, -2, 0, 1, 2, 0, 0, 2, 0, 0, 2, 3};
    // t is applied first and its inverse second. The inverse has to scale by 1/2 as well as turn
    // back: the origin goes to (1, 2, 3) and must return to 0.
    SimilarityTransform3D<float> identity = invertSimilarity3D(t).compose(t);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(identity.m[i], SimilarityTransform3D<float>{}.m[i], 1e-6f);
}

}  // namespace
