// The external face mesh: a lens quad bound to the square face's triangles by a vertex
// map, deformed with the face through the "ExternalFaceMesh" blend shape.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/MeshVertexMap.h"
#include "Src/Diorel/Resources/FaceRenderObjectProvider.h"
#include "Src/Diorel/Resources/tests/FaceMeshTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::FaceMeshTesting;
using K = Primitives::PredefinedAttribute;

namespace {

// The tracked face is the base face moved by (0, 0, 1).
constexpr glm::vec3 LIFT{0, 0, 1};
// The lens quad: the square moved by (0.1, 0, 0), two triangles.
constexpr glm::vec3 OFFSET{0.1f, 0, 0};

// Builds the quad in memory: four interleaved vertices, two triangles over 16-bit indices and one
// blend shape "a". With bones, the layout gains the bone attribute and the mesh one bone, "root",
// but the loop does not write bone data into the vertices.
std::shared_ptr<Primitives::Mesh> quad(bool withBones) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultNormalAttribute(),
                                 Primitives::defaultTexture0Attribute()};
    if (withBones)
        mesh->layout.addAttribute(Primitives::defaultBoneDataAttribute());
    // The stride depends on the full attribute list, so this comes after the optional bone
    // attribute and before the stride is read for the vertex writes below.
    mesh->layout.calculateVertexSize();
    mesh->resizeVertices(4);
    const uint32_t stride = mesh->layout.getVertexSize();
    for (std::size_t i = 0; i < 4; ++i) {
        uint8_t* vertex = mesh->vertices.data() + i * stride;
        const glm::vec3 p = SQUARE[i] + OFFSET;
        // Deliberately different from the face's own normal (0, 0, 1), so that the tests can tell
        // which of the two a served normal came from.
        const glm::vec3 n(0, 1, 0);
        const glm::vec2 uv(SQUARE[i].x, SQUARE[i].y);
        // Offsets are taken from the layout, so the writes hold with or without bones; 12 bytes
        // are three floats and 8 bytes two.
        std::memcpy(vertex + mesh->layout.getAttribute(K::Position)->offset, &p.x, 12);
        std::memcpy(vertex + mesh->layout.getAttribute(K::Normal)->offset, &n.x, 12);
        std::memcpy(vertex + mesh->layout.getAttribute(K::Texture0)->offset, &uv.x, 8);
    }
    mesh->indexType = Primitives::IndexType::UInt16;
    const std::vector<uint16_t> indices{0, 1, 2, 0, 2, 3};
    mesh->resizeIndices(indices.size());
    std::memcpy(mesh->indices.data(), indices.data(), indices.size() * 2);
    Primitives::BlendShape shape;
    shape.name = "a";
    shape.defaultWeight = 0.5f;
    shape.vertices.resize(4);
    mesh->blendShapes.push_back(shape);
    if (withBones)
        mesh->bones.push_back({"root", glm::mat4(1.0f)});
    return mesh;
}

// Vertex i bound to face vertex i alone, in `group`; vertex 3 unbound when asked.
std::unique_ptr<Primitives::MeshVertexMap> mapOf(std::size_t entries, uint32_t lastGroup, bool unboundLast) {
    // The weights (1, 0, 0) make the first corner decide the position alone. The other corners are
    // still valid landmarks, wrapped modulo 4: entry 3 gets {3, 0, 1}.
    auto map = std::make_unique<Primitives::MeshVertexMap>();
    for (std::size_t i = 0; i < entries; ++i) {
        Primitives::VertexMapEntry entry;
        const auto k = static_cast<uint16_t>(i % 4);
        entry.vertexIndex = {k, static_cast<uint16_t>((k + 1) % 4), static_cast<uint16_t>((k + 2) % 4)};
        entry.weights = {1, 0, 0};
        // Only entry 3 takes `lastGroup`. In the quad's triangles (0, 1, 2) and (0, 2, 3) that
        // vertex belongs to the second alone, so the group affects one triangle.
        entry.partIndex = i == 3 ? lastGroup : 0;
        map->entries.push_back(entry);
    }
    if (unboundLast && entries > 3)
        map->entries[3].vertexIndex[0] = Resources::FaceMeshConstants::NO_CORNER;
    return map;
}

// A face scene whose provider already has the quad as external mesh. A test still has to set a
// vertex map before calling run().
struct ExternalScene : FaceScene {
    explicit ExternalScene(bool withBones = false) {
        // Emptied first so that the base face ends up with exactly the four points pushed below,
        // each one LIFT under its tracked counterpart.
        frame.base->vertices.clear();
        for (const glm::vec3& p : SQUARE)
            frame.base->vertices.push_back(p - LIFT);
        external = quad(withBones);
        // The source receives the same shared mesh that `external` keeps, so a test can alter the
        // quad through `external` after construction and before the first run.
        auto source = std::make_shared<Resources::MeshRenderObjectProvider>(scene.get(), external);
        provider->setExternalMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), source));
    }
    std::shared_ptr<Primitives::Mesh> external;
};

TEST(ExternalFaceMesh, QuadFollowsTheFaceThroughItsBlendShape) {
    ExternalScene s;
    s.provider->setVertexMap(mapOf(4, 0, false));
    s.run();
    const Primitives::Mesh& mesh = *s.provider->getMesh();
    ASSERT_EQ(mesh.getTotalVertexCount(), 4u);
    EXPECT_EQ(mesh.layout.getVertexSize(), 48u);
    // The provider's own shape comes first and the quad's shapes follow it, which is why the
    // checks below read index 0 for the deformation.
    ASSERT_EQ(mesh.blendShapes.size(), 2u);
    EXPECT_EQ(mesh.blendShapes[0].name, "ExternalFaceMesh");
    EXPECT_EQ(mesh.blendShapes[1].name, "a");
    EXPECT_EQ(s.indices(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Weight 0: on the tracked face; weight 1: the quad moved by the face's lift.
        const glm::vec3 rest(attributeOf(mesh, i, K::Position));
        EXPECT_EQ(rest, SQUARE[i]);
        // With the rest position on the face at SQUARE[i], the expected delta is OFFSET + LIFT =
        // (0.1, 0, 1) for each vertex. The normal's delta is likewise (0, 1, 0) - (0, 0, 1) = (0,
        // 1, -1).
        const glm::vec3 delta = mesh.blendShapes[0].vertices[i].position;
        EXPECT_NEAR(glm::length(rest + delta - (SQUARE[i] + OFFSET + LIFT)), 0.0f, 1e-5f);
        // The base face's normal at rest, the quad's own at weight 1.
        const glm::vec3 normal(attributeOf(mesh, i, K::Normal));
        EXPECT_NEAR(glm::length(normal - glm::vec3(0, 0, 1)), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::length(normal + mesh.blendShapes[0].vertices[i].normal - glm::vec3(0, 1, 0)), 0.0f, 1e-5f);
        EXPECT_EQ(glm::vec2(attributeOf(mesh, i, K::Texture0)), glm::vec2(SQUARE[i]));
    }
    // The provider's shape defaults to full weight, so the quad is shown at its lifted place
    // unless a caller lowers the weight; "a" keeps the 0.5 set in quad().
    EXPECT_EQ(s.provider->getDefaultBlendShapeWeights(),
              (std::map<std::string, float>{{"ExternalFaceMesh", 1.0f}, {"a", 0.5f}}));

    // Scale 0: weight 1 gives the quad's own positions.
    s.provider->setExternalScale(0.0f);
    s.run();
    const glm::vec3 rest(attributeOf(*s.provider->getMesh(), 2, K::Position));
    EXPECT_NEAR(glm::length(rest + s.provider->getMesh()->blendShapes[0].vertices[2].position - SQUARE[2] - OFFSET),
                0.0f, 1e-5f);
}

TEST(ExternalFaceMesh, UnboundVerticesGroupsAndBones) {
    ExternalScene s(true);
    // Vertex 3 unbound and in the eye group (off by default): the second triangle goes.
    s.provider->setVertexMap(mapOf(4, 1, true));
    s.run();
    const Primitives::Mesh& mesh = *s.provider->getMesh();
    // The 48 bytes of the boneless layout plus 16 for the bone data.
    EXPECT_EQ(mesh.layout.getVertexSize(), 64u);
    EXPECT_EQ(mesh.bones.size(), 1u);
    EXPECT_EQ(s.indices(), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(glm::vec3(attributeOf(mesh, 3, K::Position)), glm::vec3(0.0f));
    // An unbound vertex has no landmark to rest on or to take a lift from: it rests at the origin,
    // and its delta is its whole position in the quad, without LIFT.
    EXPECT_NEAR(glm::length(mesh.blendShapes[0].vertices[3].position - (SQUARE[3] + OFFSET)), 0.0f, 1e-5f);
}

TEST(ExternalFaceMesh, MapsThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        std::size_t entries;
        std::vector<uint16_t> indices;
    };
    // In the first case each index is inside the three entries, yet the mesh has four vertices, so
    // the map must cover the vertex count. In the second the counts agree and index 9 is what does
    // not fit.
    const std::vector<Case> cases{
        {"a map shorter than the mesh", 3, {0, 1, 2}},
        {"a triangle past the map", 4, {0, 1, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExternalScene s;
        s.external->resizeIndices(c.indices.size());
        std::memcpy(s.external->indices.data(), c.indices.data(), c.indices.size() * 2);
        s.provider->setVertexMap(mapOf(c.entries, 0, false));
        BV::Testing::LogCapture log;
        s.run();
        // The second frame meets the same misfit, and the count of one below shows that the
        // message is not repeated per frame.
        s.run();
        EXPECT_EQ(log.count("The vertex map does not fit the external face mesh"), 1u);
        // The face's own mesh is served.
        EXPECT_TRUE(s.provider->getMesh()->blendShapes.empty());
        // Six indices, not the three written into the quad above, show that the triangles come
        // from the face.
        EXPECT_EQ(s.indices(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    }

    // Corners past the tracked landmarks count as unbound.
    ExternalScene s;
    auto map = mapOf(4, 0, false);
    // The face has landmarks 0 to 3, so the first corner, 40, lies outside them. Such an entry
    // must not be used to read the landmarks.
    map->entries[1].vertexIndex = {40, 41, 42};
    s.provider->setVertexMap(std::move(map));
    s.run();
    EXPECT_EQ(glm::vec3(attributeOf(*s.provider->getMesh(), 1, K::Position)), glm::vec3(0.0f));
}

TEST(ExternalFaceMesh, FillingWithoutItsBlendShapeIsAnAssertion) {
    ExternalScene s;
    s.provider->setVertexMap(mapOf(4, 0, false));
    // Left without blend shapes, whereas a run would have prepared them. The fill is called
    // directly to reach that state, and it logs the assertion and returns instead of throwing.
    Primitives::Mesh served;
    std::vector<glm::vec3> rest(4);
    std::vector<glm::vec2> uvs(4);
    BV::Testing::LogCapture log;
    s.provider->fillExternalVertexBuffer(s.frame.base->vertices, s.frame.base->vertices, rest, uvs, served);
    EXPECT_EQ(log.count("Assertion failed - "), 1u);
}

TEST(ExternalFaceMesh, ItsOwnMeshIsRefused) {
    FaceScene s;
    auto own = std::make_shared<Primitives::RenderMesh>(s.scene.get(), s.provider);
    // A try block instead of EXPECT_THROW, because the text of the exception is checked too;
    // ADD_FAILURE covers the case where nothing is thrown.
    try {
        s.provider->setExternalMesh(own);
        ADD_FAILURE() << "the provider took its own mesh";
    } catch (const BV::Diorel::LensSideException& e) {
        EXPECT_NE(std::string(e.what()).find("It's not allowed to set the external mesh of faceMeshProvider"),
                  std::string::npos);
    }
    // The refusal leaves the provider as it was, with no external mesh.
    EXPECT_FALSE(s.provider->getExternalMesh());
}

}  // namespace
