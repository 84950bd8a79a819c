/*
 * Checks a regressor that hangs skull vertices on nearby face vertices and moves them when the
 * face's identity changes. Small hand-made models and skulls keep each distance, weight and index
 * computable by hand. The regressor binds to the first model it meets, either through
 * initializeModel() or inside process(), and then appends the skull's landmarks and topology after
 * the face's. The remaining tests cover configurations refused at processing time and the two
 * payload versions.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/RegressorsExtra/tests/ExtraFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Skull/SkullRegressor.h"
#include "Src/BrevantTracking/RegressorsExtra/internal/SkullInspection.h"

namespace BV {
namespace {

// Four range vertices v0 (0, 0, 0), v1 (2, 0, 0), v2 (0, 2, 0), v3 (0, 0, 2) and one
// duplicate of v1. Unit 0 (expression) lifts v0 by 1 in y; unit 1 (identity) adds each
// vertex's own x, so identity 1 makes the face twice as wide. `depth` is v3's z.
MeshModel faceModel(float shiftX = 0, float depth = 2) {
    Math::AffineTransformBuilder op(2, 12);
    float const neutral[12] = {0 + shiftX, 0, 0, 2 + shiftX, 0, 0, 0 + shiftX, 2, 0, 0 + shiftX, 0, depth};
    for (int i = 0; i < 12; ++i)
        op.translate()[static_cast<std::size_t>(i)] = neutral[i];
    // Rows of the linear part are coordinates (3 · vertex + axis) and columns are units, so row 1
    // is the y of v0.
    op.linearPart().at(1, 0) = 1;
    // Each vertex's own x is the slope of unit 1: with no shift, v1 goes from 2 to 2 + 1·2 = 4,
    // while the vertices at x = 0 stay.
    for (int k = 0; k < 4; ++k)
        op.linearPart().at(3 * k, 1) = neutral[3 * k];
    MeshTopologyBuilder topology;
    // The duplicate of v1 becomes index 4, after the four range vertices. This is why a face below
    // can use 4 and why there are five texture coordinates.
    topology.duplicatedVertices() = {1};
    topology.meshFaces() = {0, 1, 2, 0, 2, 4};
    topology.uvs() = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}};
    topology.partNames() = {String("face")};
    topology.partFacesSeparators() = {0, 6};
    MeshModelBuilder builder(3, 4, 1, 1);
    builder.setOperator(object_cast<Math::AffineTransform>(op.build()));
    builder.setTopology(object_cast<MeshTopology>(topology.build()));
    return object_cast<MeshModel>(builder.build());
}

// S0 is 1 from v0, 1.4 from v1 and over 2 from the others; S1 sits on v3.
glm::vec3 const S0{0.76f, 0, -0.6499231f};
glm::vec3 const S1{0, 0, 2};

// The triangle is written in combined numbering: 0 is a face vertex, and 5 and 6 are the two skull
// vertices that follow the face's five. A lastIndex of 7 points past the end.
MeshTopology skullTopology(int lastIndex = 6) {
    MeshTopologyBuilder topology;
    topology.meshFaces() = {5, lastIndex, 0};
    topology.uvs() = {{2, 2}, {3, 3}};
    topology.partNames() = {String("skull")};
    topology.partFacesSeparators() = {0, 3};
    return object_cast<MeshTopology>(topology.build());
}

// The first transform halves a coordinate; the second halves it and moves it right by 0.5.
std::vector<SimilarityTransform2D<float>> const UV_TRANSFORMS{{0.5f, 0, 0, 0}, {0.5f, 0, 0.5f, 0}};

SkullRegressor skull(glm::vec3 gains = {0.5f, 0.5f, 0.5f}) {
    std::vector<glm::vec3> vertices{S0, S1};
    return SkullRegressor(vertices, skullTopology(), UV_TRANSFORMS, 0, 4, gains);
}

Shape3D faceWith(MeshModel const& model, float identity, float expression = 0) {
    Shape3D face;
    face.setModel(model);
    face.modelUnitWeights()[0] = expression;
    face.modelUnitWeights()[1] = identity;
    // The x translation is non-zero so that a test can tell local landmarks, which leave it out,
    // from the transform, which must carry it through.
    face.transform3D().at(0, 3) = 5;
    return face;
}

// Exceptions from process() pass straight through, and the refusal tests depend on that.
RawShape3D run(SkullRegressor const& r, ShapeBase const& face) {
    List<ShapeBase> shapes;
    shapes.add(face);
    ShapeRegressionContext context;
    NnInterpolation noPicture;
    List<ShapeBase> out = r.process(noPicture, shapes, context);
    EXPECT_EQ(out.size(), 1);
    return object_cast<RawShape3D>(out[0]);
}

void expectNear(glm::vec3 got, glm::vec3 want, char const* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

// The host's base-face-mesh stage in its least form: the neutral face's vertices, then
// the skull's, over the combined topology.
struct BaseFaceMesh {
    std::vector<glm::vec3> vertices;
    MeshTopology topology{None{}};
};
BaseFaceMesh baseFaceMesh(SkullRegressor const& r, MeshModel const& model) {
    // Initialising must come first: until then getSkullTopology() returns the skull's own topology
    // without the face's part.
    r.initializeModel(model);
    BaseFaceMesh mesh;
    Shape3D neutral;
    neutral.setModel(model);
    mesh.vertices = neutral.getLocalLandmarks3D();
    std::span<glm::vec3 const> skullVertices = r.getSkullVertices();
    // The order matters because the combined faces index this list: five face vertices take 0 to
    // 4, so S0 lands at 5 and S1 at 6.
    mesh.vertices.insert(mesh.vertices.end(), skullVertices.begin(), skullVertices.end());
    mesh.topology = r.getSkullTopology();
    return mesh;
}

TEST(SkullRegressor, BindsToNearVerticesAndToACoincidingOne) {
    // Vertices strictly nearer than 1.5 times the closest distance are bound. For S0 the closest
    // is 1, so v1 at 1.4 is kept and those beyond 2 are dropped.
    SkullRegressor r = skull();
    r.initializeModel(faceModel());
    EXPECT_EQ(
        std::vector<int>(SkullInspection::bindingVertices(r, 0).begin(), SkullInspection::bindingVertices(r, 0).end()),
        (std::vector<int>{0, 1}));
    // Weights fall off as e^−d and are normalised to sum to 1: 0.368 and 0.247 become about 0.599
    // and 0.401.
    float e1 = std::exp(-1.0f), e14 = std::exp(-1.4f);
    EXPECT_NEAR(SkullInspection::bindingWeights(r, 0)[0], e1 / (e1 + e14), 1e-4);
    EXPECT_NEAR(SkullInspection::bindingWeights(r, 0)[1], e14 / (e1 + e14), 1e-4);
    // Distance 0 keeps nothing strictly nearer than 1.5 × 0; the coinciding vertex binds.
    EXPECT_EQ(
        std::vector<int>(SkullInspection::bindingVertices(r, 1).begin(), SkullInspection::bindingVertices(r, 1).end()),
        (std::vector<int>{3}));
    EXPECT_FLOAT_EQ(SkullInspection::bindingWeights(r, 1)[0], 1.0f);
}

TEST(SkullRegressor, FollowsTheIdentityAndStretchesPerAxis) {
    MeshModel model = faceModel();
    SkullRegressor r = skull();
    // Neutral identity: the skull rests where it was made, whatever the expression.
    RawShape3D rest = run(r, faceWith(model, 0, 1));
    ASSERT_EQ(rest.getLandmarkCount(), 5 + 2);
    expectNear(rest.getLocalLandmarks3D()[0], {0, 1, 0}, "the face keeps its expression");
    expectNear(rest.getLocalLandmarks3D()[5], S0, "S0 at rest");
    expectNear(rest.getLocalLandmarks3D()[6], S1, "S1 at rest");
    EXPECT_EQ(rest.getTransform3D().at(0, 3), 5.0f);

    // Twice as wide: s_x = 1 + tanh(0.5), y and z unchanged.
    RawShape3D wide = run(r, faceWith(model, 1));
    // The face's width grows from 2 to 4, a relative growth of 1; times the gain 0.5 this goes
    // through tanh, which limits how far the skull can stretch.
    float sx = 1 + std::tanh(0.5f);
    EXPECT_NEAR(sx, 1.462f, 1e-3);
    float e1 = std::exp(-1.0f), e14 = std::exp(-1.4f);
    float w0 = e1 / (e1 + e14), w1 = e14 / (e1 + e14);
    // Each bound vertex carries S0's rest offset, stretched by sx, from its own new position. v0
    // proposes 0 + 1.462 · 0.76 ≈ 1.111 and v1 proposes 4 − 1.462 · 1.24 ≈ 2.187; the weighted
    // mean is about 1.543.
    float x = w0 * (0 + sx * S0.x) + w1 * (4 + sx * (S0.x - 2));
    expectNear(wide.getLocalLandmarks3D()[5], {x, 0, S0.z}, "S0 stretched");
    expectNear(wide.getLocalLandmarks3D()[6], {0, 0, 2}, "S1 follows v3, which identity leaves");

    // A face flat in z has no depth to compare with: that axis keeps its scale.
    RawShape3D flat = run(skull(), faceWith(faceModel(0, 0), 1));
    ASSERT_EQ(flat.getLandmarkCount(), 5 + 2);
    // Dividing a zero depth by a zero depth would give NaN, which would then spread into the
    // skull's coordinates.
    for (glm::vec3 v : flat.getLocalLandmarks3D())
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

TEST(SkullRegressor, CombinedTopologyAndOneModelForLife) {
    SkullRegressor r = skull();
    EXPECT_EQ(r.getSkullTopology().getPartNames().size(), 1u) << "the skull's own before initialization";
    MeshModel model = faceModel();
    BaseFaceMesh mesh = baseFaceMesh(r, model);
    MeshTopology const& combined = mesh.topology;
    ASSERT_FALSE(combined.isNone());
    ASSERT_EQ(mesh.vertices.size(), 7u);
    std::span<int const> faces = combined.getMeshFaces(-1);
    // The face's triangles come first and the skull's follow unchanged, since they are already in
    // combined numbering.
    EXPECT_EQ(std::vector<int>(faces.begin(), faces.end()), (std::vector<int>{0, 1, 2, 0, 2, 4, 5, 6, 0}));
    for (int index : faces)
        EXPECT_LT(static_cast<std::size_t>(index), mesh.vertices.size());
    std::span<int const> separators = combined.getPartFacesSeparators();
    // The skull's end separator 3 is moved past the face's six indices, giving 9.
    EXPECT_EQ(std::vector<int>(separators.begin(), separators.end()), (std::vector<int>{0, 6, 9}));
    ASSERT_EQ(combined.getPartNames().size(), 2u);
    EXPECT_EQ(combined.getPartNames()[1], String("skull"));
    std::span<Point<float> const> uvs = combined.getUVs();
    ASSERT_EQ(uvs.size(), 7u);
    EXPECT_EQ(uvs[3].x, 0.5f) << "below the split: transform 0";
    // The source coordinate is 0.5, so the second transform gives 0.5 · 0.5 + 0.5 = 0.75.
    EXPECT_EQ(uvs[4].x, 0.75f) << "the duplicate's coordinate: transform 1";
    EXPECT_EQ(uvs[5].x, 2.0f) << "the skull's own stay";

    r.initializeModel(faceModel(10));  // a second model changes nothing
    // Against the shifted model the nearest vertex would be about 9.26 away and all four would
    // fall within 1.5 times that, so a count of 2 shows that the first binding was kept.
    EXPECT_EQ(SkullInspection::bindingVertices(r, 0).size(), 2u);
    expectNear(run(r, faceWith(model, 0)).getLocalLandmarks3D()[5], S0, "bound to the first model");
}

TEST(SkullRegressor, ModelsAndShapesItCannotFitAreRefused) {
    MeshModel model = faceModel();
    std::vector<glm::vec3> vertices{S0, S1};
    struct Case {
        char const* why;
        SkullRegressor regressor;
    };
    Case const cases[] = {
        {"one texture transform",
         SkullRegressor(vertices, skullTopology(), std::span(UV_TRANSFORMS).first(1), 0, 4, {1, 1, 1})},
        {"range past the model", SkullRegressor(vertices, skullTopology(), UV_TRANSFORMS, 2, 3, {1, 1, 1})},
        {"negative range", SkullRegressor(vertices, skullTopology(), UV_TRANSFORMS, -1, 2, {1, 1, 1})},
        {"skull face past the vertices", SkullRegressor(vertices, skullTopology(7), UV_TRANSFORMS, 0, 4, {1, 1, 1})},
    };
    for (Case const& c : cases) {
        // Initialising with an unusable configuration does not throw and still counts as done; the
        // refusal comes when a face is processed.
        c.regressor.initializeModel(model);
        EXPECT_TRUE(SkullInspection::isModelInitialized(c.regressor)) << c.why;
        EXPECT_THROW(run(c.regressor, faceWith(model, 0)), std::invalid_argument) << c.why;
    }
    SkullRegressor r = skull();
    EXPECT_THROW(run(r, Testing::shapeOf({{0, 0}})), std::invalid_argument) << "a 2D shape";
    EXPECT_THROW(run(r, Shape3D()), std::invalid_argument) << "no model";
    List<ShapeBase> empty;
    ShapeRegressionContext context;
    // An empty list of shapes is an error too, not an empty result.
    EXPECT_THROW(r.process(NnInterpolation(), empty, context), std::invalid_argument);
}

TEST(SkullRegressor, PayloadVersionsAndRefusedPayloads) {
    SkullRegressor r = skull({1, 2, 3});
    SkullRegressor back = object_cast<SkullRegressor>(Testing::roundTrip(r));
    ASSERT_FALSE(back.isNone());
    ASSERT_EQ(back.getSkullVertices().size(), 2u);
    expectNear(back.getSkullVertices()[0], S0, "vertex");
    EXPECT_EQ(SkullInspection::gains(back), glm::vec3(1, 2, 3));
    EXPECT_EQ(SkullInspection::uvTransforms(back)[1], UV_TRANSFORMS[1]);
    EXPECT_EQ(SkullInspection::vertexCount(back), 4);
    EXPECT_EQ(back.getSkullTopology().getMeshFaces(-1).size(), 3u);

    std::string bytes = Testing::payloadOf(r);
    // Builds a version-0 payload from the current one: the version byte becomes 0 and the last 12
    // bytes, the three float gains, are dropped.
    std::string v0 = std::string(1, '\0') + bytes.substr(1, bytes.size() - 1 - 12);
    SkullRegressor old;
    Object into = old;
    ASSERT_TRUE(Testing::readPayload(v0, into));
    EXPECT_EQ(SkullInspection::gains(old), glm::vec3(1.0f, 0.5f, 0.7f));
    // Starting from gains 1, 2, 3 makes it visible that the failed read has replaced them.
    SkullRegressor cutOld = skull({1, 2, 3});
    Object cutInto = cutOld;
    EXPECT_FALSE(Testing::readPayload(v0.substr(0, 10), cutInto));
    EXPECT_EQ(SkullInspection::gains(cutOld), glm::vec3(1.0f, 0.5f, 0.7f))
        << "a short version-0 read still takes the old gains";
    SkullRegressor negative(std::vector<glm::vec3>{S0}, skullTopology(), UV_TRANSFORMS, -3, 4, {1, 1, 1});
    SkullRegressor negativeBack = object_cast<SkullRegressor>(Testing::roundTrip(negative));
    EXPECT_EQ(SkullInspection::firstVertex(negativeBack), -3) << "signed fields widen with their sign";

    SkullRegressor emptyRead;
    Object emptyInto = emptyRead;
    EXPECT_FALSE(Testing::readPayload("", emptyInto));
    EXPECT_EQ(SkullInspection::gains(emptyRead), glm::vec3(1.0f, 0.5f, 0.7f)) << "a missing version sets the old gains";
    // Lists longer than a face model's are read whole.
    std::vector<SimilarityTransform2D<float>> manyTransforms(1025, UV_TRANSFORMS[0]);
    SkullRegressor many(std::vector<glm::vec3>{S0}, skullTopology(), manyTransforms, 0, 4, {1, 1, 1});
    SkullRegressor manyBack = object_cast<SkullRegressor>(Testing::roundTrip(many));
    ASSERT_FALSE(manyBack.isNone());
    EXPECT_EQ(SkullInspection::uvTransforms(manyBack).size(), 1025u);

    // 0x5555555555555556 vertices hold 3 * count floats, which wraps to 2 in 64 bits.
    std::string wrapping("\x01\xd6\xaa\xd5\xaa\xd5\xaa\xd5\xaa\x55", 10);
    // These eight bytes are the two floats the wrapped product asks for, so a length check made
    // after the multiplication would accept the payload.
    wrapping += std::string(8, '\0');
    struct Refused {
        char const* why;
        std::string bytes;
    };
    // Ten bytes hold the version, the count and only 8 of the first vertex's 12 bytes. In the last
    // entry ff ff 03 is a count of 65535 with nothing after it.
    Refused const refused[] = {
        {"a vertex count whose coordinates wrap", wrapping},
        {"cut in the vertices", bytes.substr(0, 10)},
        {"no gains", bytes.substr(0, bytes.size() - 12)},
        {"two of three gains", bytes.substr(0, bytes.size() - 4)},
        {"a vertex count past the bytes", std::string("\x01\xff\xff\x03", 4)},
    };
    for (Refused const& c : refused) {
        SkullRegressor target;
        Object object = target;
        EXPECT_FALSE(Testing::readPayload(c.bytes, object)) << c.why;
    }
}

}  // namespace
}  // namespace BV
