// The landmarks mesh provider over landmark sets made here: where its vertices go, which
// texture coordinates they take, which triangles they form and what the scene form keeps.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"
#include "Src/Diorel/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

using namespace BV::Diorel;
using Resources::LandmarksRenderObjectProvider;
using Resources::TextureCoordsSource;

namespace {

// Four points in a 200 × 100 picture: normalised (-1, -1), (1, -1), (1, 1), (-1, 1).
Rendering::FlatLandmarks square(float shift = 0.0f) {
    Rendering::FlatLandmarks set;
    set.width = 200;
    set.height = 100;
    set.points = {{shift, 0}, {200, 0}, {200, 100}, {0, 100}};
    return set;
}

struct Vertex {
    glm::vec3 position, normal;
    glm::vec4 tangent;
    glm::vec2 uv0, uv1;
};

Vertex vertexOf(const Primitives::Mesh& mesh, std::size_t i) {
    Vertex v;
    static_assert(sizeof(Vertex) == 56);
    std::memcpy(&v, mesh.vertices.data() + i * 56, 56);
    return v;
}

std::vector<uint16_t> indicesOf(const Primitives::Mesh& mesh) { return mesh.getIndices(); }

std::vector<uint8_t> written(LandmarksRenderObjectProvider& provider) {
    Serialization::BinarySerializer writer;
    writer.begin("landmarks");
    provider.write(&writer);
    writer.end();
    std::vector<uint8_t> bytes;
    writer.close(bytes);
    return bytes;
}

void readInto(LandmarksRenderObjectProvider& provider, const std::vector<uint8_t>& bytes, Scene* scene) {
    Serialization::BinaryDeserializer reader(bytes, scene);
    reader.begin("landmarks");
    provider.read(&reader);
    reader.end();
}

TEST(LandmarksMeshProvider, VerticesFollowTheLandmarksWithStoredCoordinates) {
    auto scene = Testing::makeScene(25);
    LandmarksRenderObjectProvider provider(scene.get());
    provider.setTexCoords({0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f});
    provider.setMaskCoords({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});  // three vertices only
    provider.setActiveTriangleIndices({0, 1, 2, 0, 2, 3});
    const std::vector<Rendering::FlatLandmarks> sets{square()};
    provider.update(sets, 2.0f);
    const Primitives::Mesh& mesh = *provider.getServedMesh();
    // The shortest list decides: three vertices; the triangle naming vertex 3 is left out.
    ASSERT_EQ(mesh.getTotalVertexCount(), 3u);
    EXPECT_EQ(indicesOf(mesh), (std::vector<uint16_t>{0, 1, 2}));
    const Vertex v1 = vertexOf(mesh, 1);
    EXPECT_EQ(v1.position, glm::vec3(2.0f, 1.0f, 0.0f));  // x doubled, y mirrored
    EXPECT_EQ(v1.normal, glm::vec3(0, 0, 1));
    EXPECT_EQ(v1.tangent, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(v1.uv0, glm::vec2(1.0f, 1.0f));
    EXPECT_EQ(v1.uv1, glm::vec2(0.5f, 0.5f));
    EXPECT_EQ(provider.textureCoordsSource, TextureCoordsSource::Default);

    // Another face index than the sets hold: nothing changes.
    provider.setFaceIndex(3);
    provider.update(sets, 1.0f);
    EXPECT_EQ(vertexOf(*provider.getServedMesh(), 1).position, glm::vec3(2.0f, 1.0f, 0.0f));

    provider.setFaceIndex(0);
    provider.setMaskCoords({0.5f, 0.5f, 0.5f});
    EXPECT_THROW(provider.update(sets, 1.0f), BV::Exception);
}

TEST(LandmarksMeshProvider, EmptyListsTakeCoordinatesFromTheLandmarks) {
    auto scene = Testing::makeScene(25);
    LandmarksRenderObjectProvider provider(scene.get());
    provider.setOriginalFaceIndex(1);
    provider.setActiveTriangleIndices({0, 1, 2});
    // Set 1 moves its first point: the texture coordinates come from it, mapped to [0, 1].
    const std::vector<Rendering::FlatLandmarks> sets{square(), square(100.0f)};
    provider.update(sets, 1.0f);
    EXPECT_EQ(provider.textureCoordsSource, TextureCoordsSource::FromLandmarks);
    const std::vector<float>& uv = provider.getLandmarkTexCoords();
    ASSERT_EQ(uv.size(), 8u);
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    EXPECT_FLOAT_EQ(uv[2], 1.0f);
    EXPECT_EQ(vertexOf(*provider.getServedMesh(), 0).uv0, glm::vec2(0.5f, 1.0f));

    // Without an original set the placing set is used.
    LandmarksRenderObjectProvider own(scene.get());
    own.setOriginalFaceIndex(7);
    own.setActiveTriangleIndices({0, 1, 2});
    own.update(std::vector<Rendering::FlatLandmarks>{square()}, 1.0f);
    EXPECT_FLOAT_EQ(own.getLandmarkTexCoords()[0], 0.0f);
}

TEST(LandmarksMeshProvider, SceneFormKeepsLandmarkCoordinatesAsDefaults) {
    auto scene = Testing::makeScene(25);
    LandmarksRenderObjectProvider provider(scene.get());
    provider.setActiveTriangleIndices({0, 2, 1});
    provider.update(std::vector<Rendering::FlatLandmarks>{square()}, 1.0f);
    ASSERT_EQ(provider.textureCoordsSource, TextureCoordsSource::FromLandmarks);

    LandmarksRenderObjectProvider copy(scene.get());
    readInto(copy, written(provider), scene.get());
    EXPECT_EQ(copy.textureCoordsSource, TextureCoordsSource::Default);
    copy.update(std::vector<Rendering::FlatLandmarks>{square(100.0f)}, 1.0f);
    // The stored coordinates stay: the first vertex's are those of the first landmarks.
    EXPECT_EQ(copy.textureCoordsSource, TextureCoordsSource::Default);
    EXPECT_EQ(vertexOf(*copy.getServedMesh(), 0).uv0, glm::vec2(0.0f, 1.0f));
    EXPECT_EQ(indicesOf(*copy.getServedMesh()), (std::vector<uint16_t>{0, 2, 1}));

    // A record without coordinates or file names fails.
    Serialization::BinarySerializer writer;
    writer.begin("landmarks");
    writer.writeInt32("faceIndex", 0);
    writer.end();
    std::vector<uint8_t> bare;
    writer.close(bare);
    EXPECT_THROW(readInto(copy, bare, scene.get()), BV::Exception);
}

}  // namespace
