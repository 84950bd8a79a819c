/*
 * Checks the mesh the stage builds, how long it stays attached and how it is written, using a
 * small model and skull made in memory. faceModel() and skullOfFive() supply inputs with easily
 * recognised coordinates, and initialized() runs the stage once and returns its current mesh. The
 * tests then compare vertices, texture coordinates and indices by position, and mesh pointers by
 * identity.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Skull/SkullRegressor.h"
#include "Src/Tracking/FaceTracking/BaseFaceMeshStage/BaseFaceMeshStage.h"

namespace BV {
namespace {

// Three vertices whose mean shape is (1, 2, 3), (4, 5, 6), (7, 8, 9); the expression units
// move vertex 0, so a non-zero evaluation would show.
MeshModel faceModel(std::vector<String> names = {String("a"), String("b")}, bool withUvs = true) {
    int const units = static_cast<int>(names.size());
    // Nine coordinates for three vertices. The translation is what remains at zero weights, so it
    // is the mean shape: entries 3 to 5 hold 4, 5, 6, which is vertex 1.
    Math::AffineTransformBuilder op(units, 9);
    for (int i = 0; i < 9; ++i)
        op.translate()[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    // Row 0 is the x of vertex 0, and each unit adds its weight there. Two units at weight 1 would
    // turn the expected 1 into 3.
    for (int u = 0; u < units; ++u)
        op.linearPart().at(0, u) = 1;
    MeshTopologyBuilder topology;
    topology.meshFaces() = {0, 1, 2};
    // Left out, the topology has 0 texture coordinates for 3 vertices, which initialize() refuses.
    if (withUvs)
        topology.uvs() = {{0, 0}, {1, 0}, {0, 1}};
    topology.partNames() = {String("face")};
    topology.partFacesSeparators() = {0, 3};
    MeshModelBuilder builder(3, 3, units, 0);
    builder.setOperator(object_cast<Math::AffineTransform>(op.build()));
    builder.setTopology(object_cast<MeshTopology>(topology.build()));
    builder.setExpressionNames(std::move(names));
    return object_cast<MeshModel>(builder.build());
}

// A skull of five vertices to sit behind the three of faceModel(). Its triangles therefore use
// indices 3 to 7, already counted in the combined mesh, while its five texture coordinates are its
// own and land at 3 to 7 once combined.
SkullRegressor skullOfFive() {
    std::vector<glm::vec3> const vertices{{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {1, 1, -1}, {2, 2, -2}};
    MeshTopologyBuilder topology;
    topology.meshFaces() = {3, 4, 5, 5, 6, 7};
    topology.uvs() = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
    topology.partNames() = {String("skull")};
    topology.partFacesSeparators() = {0, 6};
    std::vector<SimilarityTransform2D<float>> const uvTransforms{{0.5f, 0, 0, 0}, {0.5f, 0, 0.5f, 0}};
    return SkullRegressor(vertices, object_cast<MeshTopology>(topology.build()), uvTransforms, 0, 3, glm::vec3(0.5f));
}

// EXPECT_TRUE records a failure but goes on, so callers check the returned pointer themselves
// before using it. Every successful call makes a new mesh, even with unchanged properties.
std::shared_ptr<BaseFaceMesh> initialized(BaseFaceMeshStage& stage) {
    PipelineContext context;
    EXPECT_TRUE(stage.initialize(context));
    return stage.getCurrentMesh();
}

TEST(BaseFaceMeshStage, ModelAloneGivesTheMeanShapeItsUvsAndExpressionIndices) {
    BaseFaceMeshStage stage;
    stage.setShapeModel(faceModel());
    std::shared_ptr<BaseFaceMesh> mesh = initialized(stage);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->vertices.size(), 3u);
    EXPECT_EQ(mesh->vertices[0], glm::vec3(1, 2, 3));
    EXPECT_EQ(mesh->vertices[2], glm::vec3(7, 8, 9));
    EXPECT_EQ(mesh->uvs, (std::vector<glm::vec2>{{0, 0}, {1, 0}, {0, 1}}));
    // Without a skull there is no second set of texture coordinates at all, rather than a copy of
    // the face's.
    EXPECT_TRUE(mesh->skullUvs.empty());
    // The stage does not set a version, so this is the mesh's initial value.
    EXPECT_EQ(mesh->version, 0);
    EXPECT_EQ(mesh->expressionIndices.at("a"), 0);
    EXPECT_EQ(mesh->expressionIndices.at("b"), 1);
    EXPECT_EQ(mesh->topology.getUVs().size(), 3u) << "the model's own topology";
}

TEST(BaseFaceMeshStage, SkullVerticesFollowTheFaceWithTheirOwnUvs) {
    BaseFaceMeshStage stage;
    stage.setShapeModel(faceModel());
    SkullRegressor skull = skullOfFive();
    // The regressor itself is passed instead of a path, so resolve() takes it by the direct cast.
    stage.setSkullRegressorPath(skull);
    std::shared_ptr<BaseFaceMesh> mesh = initialized(stage);
    ASSERT_TRUE(mesh);
    // Three face vertices and five of the skull: the skull's first is at index 3 and its last at
    // 7.
    ASSERT_EQ(mesh->vertices.size(), 8u);
    EXPECT_EQ(mesh->vertices[2], glm::vec3(7, 8, 9));
    EXPECT_EQ(mesh->vertices[3], glm::vec3(0, 0, -1));
    EXPECT_EQ(mesh->vertices[7], glm::vec3(2, 2, -2));
    // The face's own set does not grow with the skull; only skullUvs spans all eight vertices.
    EXPECT_EQ(mesh->uvs.size(), 3u);
    ASSERT_EQ(mesh->skullUvs.size(), 8u);
    EXPECT_EQ(mesh->skullUvs[3], glm::vec2(2, 2));
    EXPECT_EQ(mesh->skullUvs[7], glm::vec2(6, 6));
    EXPECT_EQ(mesh->topology.getUVs().size(), 8u) << "the skull's combined topology";
}

// Three names give two map entries, because the index 2 of the second "a" overwrites the 0 of the
// first.
TEST(BaseFaceMeshStage, ARepeatedExpressionNameKeepsItsLastIndex) {
    BaseFaceMeshStage stage;
    stage.setShapeModel(faceModel({String("a"), String("b"), String("a")}));
    std::shared_ptr<BaseFaceMesh> mesh = initialized(stage);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->expressionIndices.size(), 2u);
    EXPECT_EQ(mesh->expressionIndices.at("a"), 2);
    EXPECT_EQ(mesh->expressionIndices.at("b"), 1);
}

// Follows one stage through its life: no mesh yet, two good initialisations, then failing ones.
// Pointer comparisons show which mesh each frame holds.
TEST(BaseFaceMeshStage, FramesKeepTheMeshOfTheirTimeAndFailuresKeepTheCurrentOne) {
    BaseFaceMeshStage stage;
    Frame before;
    // Having no mesh is no error for execute(): it returns true and attaches null.
    EXPECT_TRUE(stage.execute(before));
    EXPECT_EQ(BaseFaceMeshStage::getBaseMesh(before), nullptr) << "nothing before the first initialisation";
    EXPECT_EQ(BaseFaceMeshStage::getBaseMesh(Frame()), nullptr) << "a frame the stage never saw";

    stage.setShapeModel(faceModel());
    std::shared_ptr<BaseFaceMesh> first = initialized(stage);
    Frame early;
    stage.execute(early);
    // The same model again still gives a distinct mesh, and the frame handled in between must hold
    // on to the first.
    std::shared_ptr<BaseFaceMesh> second = initialized(stage);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(BaseFaceMeshStage::getBaseMesh(early), first);

    // A path that names no model, then a model short of texture coordinates.
    PipelineContext context;
    // Fails at the first check, as the path resolves to no model; the next attempt gets further
    // and fails on the texture coordinates.
    stage.setShapeModel(String("/no/such/model.bin"));
    EXPECT_FALSE(stage.initialize(context));
    stage.setShapeModel(faceModel({String("a")}, false));
    EXPECT_FALSE(stage.initialize(context));
    Frame later;
    // Both attempts failed, so the stage still hands out the second mesh.
    stage.execute(later);
    EXPECT_EQ(BaseFaceMeshStage::getBaseMesh(later), second);
    // Here loadBaseMesh() fails as well and returns the mesh that was already current, not null.
    EXPECT_EQ(stage.loadBaseMesh(String("/no/such/model.bin"), String()), second);
}

// A skull path that leads nowhere is treated like none: initialize() succeeds, and neither
// vertices nor skullUvs hold anything of a skull.
TEST(BaseFaceMeshStage, AnUnusableSkullGivesTheFaceAlone) {
    BaseFaceMeshStage stage;
    stage.setShapeModel(faceModel());
    stage.setSkullRegressorPath(String("/no/such/skull.bin"));
    std::shared_ptr<BaseFaceMesh> mesh = initialized(stage);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices.size(), 3u);
    EXPECT_TRUE(mesh->skullUvs.empty());
}

// The mesh has no text form: the XML format writes it as an empty attribute, which reads
// back as no mesh, the rest of the frame unchanged.
TEST(BaseFaceMeshStage, AFramesMeshWritesAsAnEmptyXmlAttribute) {
    BaseFaceMeshStage stage;
    stage.setShapeModel(faceModel());
    ASSERT_TRUE(initialized(stage));
    Frame frame;
    stage.execute(frame);
    // Makes sure a mesh is attached, or the empty attribute below would prove nothing.
    ASSERT_TRUE(BaseFaceMeshStage::getBaseMesh(frame));
    IO::XmlSerializer serializer;
    IO::MemoryStream written;
    serializer.serialize(written, frame);
    // Built with an explicit length, so the stream's bytes need no terminating zero.
    std::string const text(reinterpret_cast<char const*>(written.data()), written.size());
    // The leading space pins the start of the attribute name, so a longer name ending the same way
    // does not match.
    EXPECT_NE(text.find(" BaseFaceMeshStage.BaseMesh=\"\""), std::string::npos) << text;
    IO::MemoryStream read(text.data(), static_cast<int>(text.size()));
    Object back = serializer.deserialize(read);
    ASSERT_TRUE(isInstance<Frame>(back)) << text;
    EXPECT_EQ(BaseFaceMeshStage::getBaseMesh(back), nullptr);
    // One frame has a mesh and the other none, yet the hashes must agree: the attached mesh does
    // not count towards the data hash.
    EXPECT_EQ(ObjectHelper::computeDataHash(back).view(), ObjectHelper::computeDataHash(frame).view()) << text;
}

}  // namespace

// Descriptions and tools find the stage's three properties by name, the attached mesh too.
TEST(BaseFaceMeshStage, ItsPropertiesAreListedByName) {
    // The attached property comes from its own lookup and is converted to a Property, so that all
    // three pass through the same checks.
    const Type stage = Type::of<BaseFaceMeshStage>();
    for (const Property& property : {stage.getProperty("ShapeModel"), stage.getProperty("SkullRegressorPath"),
                                     Property(stage.getAttachedProperty("BaseMesh"))}) {
        // Stops the test on a name that was not found, before its flags are read.
        ASSERT_FALSE(property.isNull());
        // An exact comparison: properties declared ORDINARY must report these two flags and no
        // others.
        EXPECT_EQ(property.getFlags(), PropertyFlags::LISTED | PropertyFlags::SERIALIZED) << property.getName();
    }
}

}  // namespace BV
