// The world mesh provider over world-tracking frames made here, drawn into a recording back
// end: two meshes merged with their sub-meshes, transforms, boxes, normals and classes;
// frames it skips; what it asks of tracking; its scene form and script class.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/WorldRenderObjectProvider.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/SLAMTrackingData.h"

using namespace BV::Diorel;
using Resources::MeshClassificationFormat;
using Resources::WorldRenderObjectProvider;

namespace {

// Carries world-tracking data only: no faces and no expressions. The data pointer is handed out
// even when available is false, so the flag alone marks a frame as unusable.
class WorldFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    bool isSlamDataAvailable() const override { return available; }
    const BV::NativeWorldTrackingData* getNativeWorldTrackingData() const override { return &world; }
    BV::NativeWorldTrackingData world;
    bool available = true;
};

// A mesh of `vertices` points at (i, k, 0), normals (0, 0, k), every triangle of class k.
std::shared_ptr<BV::WorldTrackingMesh> worldMesh(int k, std::size_t vertices, std::vector<uint32_t> indices) {
    auto mesh = std::make_shared<BV::WorldTrackingMesh>();
    for (std::size_t i = 0; i < vertices; ++i) {
        mesh->vertices.emplace_back(static_cast<float>(i), static_cast<float>(k), 0.0f);
        mesh->normals.emplace_back(0.0f, 0.0f, static_cast<float>(k));
    }
    // One class per triangle, so 12 indices give 4 classes. This has to come before the move
    // below, which takes the contents of indices that the count is derived from.
    mesh->faceClasses.assign(indices.size() / 3, static_cast<BV::WorldTrackingMesh::FaceClassification>(k));
    mesh->indices = std::move(indices);
    mesh->position = glm::vec3(10.0f * static_cast<float>(k), 0.0f, 0.0f);
    mesh->rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    mesh->scale = glm::vec3(2.0f);
    mesh->boxMin = glm::vec3(0.0f);
    // The box is in the mesh's own space, before position, rotation and scale: k = 3 with 6
    // vertices gives (0, 0, 0) to (5, 3, 0). There must be at least one vertex, as vertices - 1 is
    // unsigned and would wrap at zero.
    mesh->boxMax = glm::vec3(static_cast<float>(vertices - 1), static_cast<float>(k), 0.0f);
    return mesh;
}

// Reinterprets the vertex buffer as whole vertices. The result covers the buffer's full capacity,
// so it can be longer than the number of vertices in the last frame.
std::vector<WorldRenderObjectProvider::Vertex> uploaded(const Rendering::RenderObject& object) {
    const auto& bytes = Testing::bufferOf(object.vertexBuffer).bytes;
    std::vector<WorldRenderObjectProvider::Vertex> out(bytes.size() / sizeof(WorldRenderObjectProvider::Vertex));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(WorldRenderObjectProvider::Vertex));
    return out;
}

TEST(WorldMeshProvider, MergesMeshesIntoSubMeshesWithTransformsBoxesAndClasses) {
    Testing::RecordingBackend backend;
    auto scene = Testing::makeScene(25);
    // Each pass builds a new provider and sets the flag before feeding the frame, so nothing
    // uploaded in the first pass can satisfy the checks of the second.
    for (bool normals : {false, true}) {
        SCOPED_TRACE(normals);
        WorldRenderObjectProvider provider(scene.get(), false);
        provider.setUseNormals(normals);
        WorldFrame frame;
        // Totals expected below: 4 + 6 = 10 vertices and 2 + 4 = 6 triangles. The different sizes
        // make a mix-up of the two meshes' offsets show.
        frame.world.meshes = {worldMesh(1, 4, {0, 1, 2, 1, 2, 3}),
                              worldMesh(3, 6, {0, 1, 2, 2, 3, 4, 3, 4, 5, 0, 4, 5})};
        frame.world.meshes[0]->faceClasses.resize(1);  // the second triangle has no class
        provider.onTrackingDataUpdated(&frame);
        EXPECT_EQ(provider.getVertsCount(), 10);
        EXPECT_EQ(provider.getFaceCount(), 6);
        const auto& object = *provider.getRenderObject();
        ASSERT_EQ(object.submeshes.size(), 2u);
        const Rendering::Submesh& a = object.submeshes[0];
        const Rendering::Submesh& b = object.submeshes[1];
        EXPECT_EQ(std::tie(a.start, a.count, a.baseVertex), std::make_tuple(0u, 6u, 0u));
        // The three values use different units. start is a byte offset, 6 indices of the first
        // mesh times 4 bytes = 24; count is in indices; baseVertex is in vertices, the 4 of the
        // first mesh.
        EXPECT_EQ(std::tie(b.start, b.count, b.baseVertex), std::make_tuple(24u, 12u, 4u));
        EXPECT_TRUE(b.cullingEnabled);
        // Sub-mesh bounds stay in mesh space: the box (0, 0, 0) to (5, 3, 0) has centre and half
        // size (2.5, 1.5, 0). The transform is kept beside them and not applied.
        EXPECT_EQ(b.bounds.center, glm::vec3(2.5f, 1.5f, 0.0f));
        EXPECT_EQ(b.bounds.halfSize, glm::vec3(2.5f, 1.5f, 0.0f));
        // T(30, 0, 0) · R(90° about z) · S(2): (1, 0, 0) goes to (30, 2, 0).
        const glm::vec4 moved = b.localTransform * glm::vec4(1, 0, 0, 1);
        // Compared with a tolerance because the quaternion rotation goes through rounded sines and
        // cosines.
        EXPECT_NEAR(moved.x, 30.0f, 1e-5f);
        EXPECT_NEAR(moved.y, 2.0f, 1e-5f);
        // The provider's own records hold the same.
        ASSERT_EQ(provider.getSubMeshes().size(), 2u);
        const Primitives::SubMesh& record = provider.getSubMeshes()[1];
        EXPECT_EQ(std::tie(record.indexOffset, record.indexCount, record.baseVertex), std::make_tuple(24u, 12u, 4u));
        EXPECT_TRUE(record.cullingEnabled);
        EXPECT_EQ(record.bounds, b.bounds);
        EXPECT_EQ(record.transform, b.localTransform);
        // Overall box: mesh 1 spans x 8..10, y 0..6; mesh 3 x 24..30, y 0..10.
        const BV::Aabb box = object.getAabb();
        // Unlike the sub-mesh bounds, this box has the transforms applied. Mesh 1 reaches (3, 1)
        // locally and (6, 2) after scaling; the quarter turn sends (x, y) to (-y, x), giving x
        // -2..0 and y 0..6, and the move by 10 gives x 8..10.
        EXPECT_NEAR(box.center.x - box.halfSize.x, 8.0f, 1e-4f);
        EXPECT_NEAR(box.center.x + box.halfSize.x, 30.0f, 1e-4f);
        EXPECT_NEAR(box.center.y + box.halfSize.y, 10.0f, 1e-4f);

        const auto vertices = uploaded(object);
        // At least, not exactly, 10: the buffer has spare room after the merged vertices.
        ASSERT_GE(vertices.size(), 10u);
        // Vertex 5 is the second one of mesh 3, after the 4 of mesh 1. Its position is still the
        // local (1, 3, 0), as the transform travels with the sub-mesh.
        EXPECT_EQ(vertices[5].position, glm::vec3(1, 3, 0));
        // With normals off the field stays in the vertex layout but holds zeros.
        EXPECT_EQ(vertices[5].normal, normals ? glm::vec3(0, 0, 3) : glm::vec3(0.0f));
        // Classes: the first triangle of mesh 1 (vertices 0-2); vertex 3 is only in the
        // unclassified triangle; every vertex of mesh 3.
        const uint8_t expected[10] = {1, 1, 1, 0, 3, 3, 3, 3, 3, 3};
        for (std::size_t i = 0; i < 10; ++i) {
            // The class number sits in the first colour byte and 0 stands for no class. The other
            // three bytes are summed as ints, so a zero sum means that each of them is zero.
            EXPECT_EQ(vertices[i].colour[0], expected[i]) << i;
            EXPECT_EQ(vertices[i].colour[1] + vertices[i].colour[2] + vertices[i].colour[3], 0) << i;
        }
        // Indices stay counted from each mesh's own first vertex.
        std::vector<uint32_t> indices(18);
        std::memcpy(indices.data(), Testing::bufferOf(object.indexBuffer).bytes.data(), 18 * 4);
        // Entry 6 is the first index of mesh 3. It reads 0 and not 4, because baseVertex adds the
        // offset when drawing; adding it here as well would count it twice.
        EXPECT_EQ(indices[6], 0u);
        EXPECT_EQ(indices[17], 5u);
    }
}

TEST(WorldMeshProvider, FramesWithoutWorldDataLeaveTheRenderObject) {
    Testing::RecordingBackend backend;
    auto scene = Testing::makeScene(25);
    WorldRenderObjectProvider provider(scene.get(), false);
    WorldFrame frame;
    // A usable frame comes first, so that the skipped ones have a state they could wrongly
    // replace: one sub-mesh with 3 vertices.
    frame.world.meshes = {worldMesh(2, 3, {0, 1, 2})};
    provider.onTrackingDataUpdated(&frame);
    ASSERT_EQ(provider.getRenderObject()->submeshes.size(), 1u);

    WorldFrame unavailable;
    unavailable.available = false;
    // Two meshes of 4 vertices would show up as 2 sub-meshes and 8 vertices if the provider
    // ignored the availability flag.
    unavailable.world.meshes = {worldMesh(1, 4, {0, 1, 2}), worldMesh(1, 4, {0, 1, 2})};
    // Available but without meshes: such a frame also keeps the previous geometry instead of
    // clearing it.
    WorldFrame empty;
    for (const WorldFrame* skipped : {&unavailable, &empty}) {
        provider.onTrackingDataUpdated(skipped);
        EXPECT_EQ(provider.getRenderObject()->submeshes.size(), 1u);
        EXPECT_EQ(provider.getVertsCount(), 3);
    }
    // A null frame has to be accepted too, and the buffers are checked after it.
    provider.onTrackingDataUpdated(nullptr);
    // The buffers started at 10,000 vertices and 30,000 indices and kept that size.
    EXPECT_EQ(Testing::bufferOf(provider.getRenderObject()->vertexBuffer).bytes.size(), 280000u);
    EXPECT_EQ(Testing::bufferOf(provider.getRenderObject()->indexBuffer).bytes.size(), 120000u);
    // Frames change the render object only; the served mesh stays as made, and is handed out
    // only while the provider is loaded.
    const auto served = provider.loadMesh();
    ASSERT_TRUE(served);
    // This size is in bytes, the same 10,000 vertices of 28 bytes as in the render object's
    // buffer.
    EXPECT_EQ(served->vertices.size(), 280000u);
    EXPECT_TRUE(served->subMeshes.empty());
    provider.clear();
    EXPECT_EQ(provider.loadMesh(), nullptr);
}

TEST(WorldMeshProvider, TrackingRequestsAddToOtherUsers) {
    auto scene = Testing::makeScene(25);
    WorldRenderObjectProvider provider(scene.get(), true);
    EXPECT_EQ(provider.getTrackingRequirement(), 0x200u);
    // The before and after values describe the shared parameters, the first two fields what this
    // provider asks for.
    struct Case {
        bool meshes;
        MeshClassificationFormat format;
        bool askedBefore;
        bool meshesAfter, classesAfter;
    };
    // The provider may switch requests on but not off. Row 1 turns both on by itself, row 2 asks
    // for nothing and must leave another user's requests standing, and row 3 shows that nothing is
    // turned on without a request.
    for (const Case& c : {Case{true, MeshClassificationFormat::PerVertexFast, false, true, true},
                          Case{false, MeshClassificationFormat::None, true, true, true},
                          Case{false, MeshClassificationFormat::None, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.meshes << c.askedBefore);
        BV::TrackingParameters parameters;
        parameters.slamParameters.worldMeshes = c.askedBefore;
        parameters.slamParameters.meshClassification = c.askedBefore;
        // The provider is shared by the cases, so both settings are written each time; otherwise
        // the requests of the first case would carry over. The parameters are new in each case.
        provider.setEnableMeshesTracking(c.meshes);
        provider.setMeshClassificationFormat(c.format);
        provider.updateTrackingParameters(parameters);
        EXPECT_EQ(parameters.slamParameters.worldMeshes, c.meshesAfter);
        EXPECT_EQ(parameters.slamParameters.meshClassification, c.classesAfter);
    }
    EXPECT_EQ(scene->getSystem<Infrastructure::TrackingSystem>()->requestedTrackerType,
              BV::SLAMTracker::TrackerType::GlobalOnly);
}

TEST(WorldMeshProvider, SceneFormTextAndScriptClass) {
    auto scene = Testing::makeScene(25);
    WorldRenderObjectProvider provider(scene.get(), false);
    provider.setUseNormals(true);
    provider.setMeshClassificationFormat(MeshClassificationFormat::PerVertexFast);
    const std::string text = provider.toString();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("WorldRenderObjectProvider { ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 3), "1 }") << text;

    Serialization::BinarySerializer writer;
    writer.begin("world");
    provider.write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    reader.begin("world");
    // The record carries its type name beside the fields. It is checked here, before read()
    // restores the settings into a second provider.
    EXPECT_EQ(reader.readString("type"), WorldRenderObjectProvider::typeNameString);
    WorldRenderObjectProvider back(scene.get(), false);
    back.read(&reader);
    reader.end();
    EXPECT_TRUE(back.getUseNormals());
    EXPECT_EQ(back.getMeshClassificationFormat(), MeshClassificationFormat::PerVertexFast);

    Testing::ScriptScene s(25);
    auto scripted = std::make_shared<WorldRenderObjectProvider>(s.scene.get(), false);
    // The lambda holds the shared pointer, so each world() call returns the same provider and what
    // one script sets is still there for the next.
    s.publish("world", [scripted] { return scripted; });
    // The enum reaches the script as a number, so PerVertexFast joins as 1. vertexCount is 0
    // because this provider has been given no frame.
    EXPECT_EQ(
        s.eval("(function(){ var w = world(); w.useNormals = true; w.meshClassificationFormat = "
               "MeshClassificationFormat.PerVertexFast; w.enableWorldMeshesTracking = false; return "
               "[w.useNormals, w.meshClassificationFormat, w.enableWorldMeshesTracking, w.vertexCount].join(); })()"),
        "true,1,false,0");
    // Script failures come back as text from eval. Setters do not convert: a string is refused for
    // the enum, and the number 1 is refused for a boolean.
    EXPECT_EQ(s.eval("world().faceCount = 3"), "ERROR: Property is read-only");
    EXPECT_EQ(s.eval("world().meshClassificationFormat = 'fast'"), "ERROR: Argument 0: Value is not a number (enum)");
    EXPECT_EQ(s.eval("world().useNormals = 1"), "ERROR: Argument 0: Value is not a boolean");
}

}  // namespace
