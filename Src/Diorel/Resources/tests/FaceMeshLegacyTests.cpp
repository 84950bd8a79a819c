// The legacy face mesh provider: the square face's landmarks as a mesh, and blend shapes
// and bone weights carried over from an external mesh matched to the base face.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Resources/LegacyFaceMeshProvider.h"
#include "Src/Diorel/Resources/tests/FaceMeshTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::FaceMeshTesting;
using Resources::LegacyFaceMeshProvider;
using Resources::VertexMatchingMode;
using K = Primitives::PredefinedAttribute;

namespace {

// Two triangles sharing the edge 0-2. Joined in this order they give the indices 0, 1, 2, 0, 2, 3
// that the layout test expects.
const std::vector<Part> FACE_PARTS{{"Face", {0, 1, 2}}, {"LeftEyeCorner", {0, 2, 3}}};

struct ExternalVertex {
    glm::vec3 position;
    glm::vec2 uv;
    // Each component packs a bone slot in its integer part and the weight in its fraction: 1.3 is
    // slot 1 with weight 0.3. A weight therefore has to stay below 1, or it would read as the next
    // slot.
    glm::vec4 bones;
    float delta;  // of blend shape "a", along x
};

// Turns the short vertex list into an interleaved mesh with one blend shape. `remapping` is used
// only with bones, where it becomes the render group's table from slot to bone number.
std::shared_ptr<Primitives::Mesh> externalOf(const std::vector<ExternalVertex>& vertices, bool withBones,
                                             std::vector<uint32_t> remapping = {}) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultTexture0Attribute()};
    if (withBones)
        mesh->layout.addAttribute(Primitives::defaultBoneDataAttribute());
    mesh->layout.calculateVertexSize();
    mesh->resizeVertices(vertices.size());
    Primitives::BlendShape shape;
    shape.name = "a";
    shape.defaultWeight = 0.5f;
    std::vector<uint16_t> indices;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        uint8_t* vertex = mesh->vertices.data() + i * mesh->layout.getVertexSize();
        std::memcpy(vertex + mesh->layout.getAttribute(K::Position)->offset, &vertices[i].position.x, 12);
        std::memcpy(vertex + mesh->layout.getAttribute(K::Texture0)->offset, &vertices[i].uv.x, 8);
        if (withBones)
            std::memcpy(vertex + mesh->layout.getAttribute(K::BoneData)->offset, &vertices[i].bones.x, 16);
        // One delta per vertex, in vertex order, along x only, so that a single number tells which
        // external vertices contributed to a served one.
        shape.vertices.push_back({glm::vec3(vertices[i].delta, 0, 0), glm::vec3(0)});
        indices.push_back(static_cast<uint16_t>(i));
    }
    // Fills up the last triangle by repeating vertex 0: two vertices give 0, 1, 0 and a single one
    // gives 0, 0, 0.
    while (indices.size() % 3 != 0)
        indices.push_back(0);
    // With bones, a leading triangle outside every group: the groups count index positions,
    // which then differ from the vertex numbers.
    if (withBones)
        indices.insert(indices.begin(), {2, 2, 2});
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->resizeIndices(indices.size());
    std::memcpy(mesh->indices.data(), indices.data(), indices.size() * 2);
    mesh->blendShapes.push_back(shape);
    if (withBones) {
        // Sixteen bones, so that the highest number used in a remapping here, 14, names an
        // existing bone.
        for (int b = 0; b < 16; ++b)
            mesh->bones.push_back({"bone" + std::to_string(b), glm::mat4(1.0f)});
        // The group begins after the leading triangle at index position 3 and covers the rest:
        // three vertices make six indices, so it holds the last three.
        mesh->renderGroups.push_back({std::move(remapping), 3, static_cast<uint32_t>(indices.size() - 3)});
    }
    return mesh;
}

// One tracked face over a base face with the same four corners. Tests may attach an external mesh
// first, then call run() for each frame and look at served().
struct LegacyScene {
    LegacyScene() {
        frame.faces.push_back(faceOf(FACE_PARTS, false));
        frame.base = baseOf(2, 4, false);
        frame.base->vertices = SQUARE;
        // The coordinates number the corners in the same order as the positions, so position
        // matching and coordinate matching both lead to base vertex numbers 0 to 3.
        frame.base->uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    }
    void run() { provider->onTrackingDataUpdated(&frame); }
    void attach(std::shared_ptr<Primitives::Mesh> mesh) {
        external = std::move(mesh);
        auto source = std::make_shared<Resources::MeshRenderObjectProvider>(scene.get(), external);
        provider->setExternalMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), source));
    }
    // Dereferences without a null check, so call it only after a run that produced a mesh.
    const Primitives::Mesh& served() { return *provider->getOrLoadMesh(); }

    // Frames after the first refill the render object: a back end must be current.
    Testing::FakeBackend backend;
    // Members are built in declaration order and destroyed in reverse. The scene follows the back
    // end and precedes the provider, which is constructed from the raw scene pointer.
    std::unique_ptr<Scene> scene = Testing::makeScene(25);
    std::shared_ptr<LegacyFaceMeshProvider> provider = std::make_shared<LegacyFaceMeshProvider>(scene.get());
    FaceFrame frame;
    std::shared_ptr<Primitives::Mesh> external;
};

TEST(LegacyFaceMeshProvider, SettingsStatusAndTheFaceLayout) {
    LegacyScene s;
    EXPECT_EQ(s.provider->toString(),
              "LegacyFaceMeshProvider  faceIndex: 0, vertexMatchingMode: Position, vertexMatchingRadius: 0.005000");
    // 0.001 is under the smallest radius the provider keeps, so the value read back is 0.005.
    s.provider->setVertexMatchingRadius(0.001f);
    EXPECT_EQ(s.provider->getVertexMatchingRadius(), 0.005f);
    EXPECT_EQ(s.provider->getLoadStatus(), Resources::LoadStatus::Idle);

    BV::TrackingParameters parameters;
    s.provider->setFaceIndex(2);
    s.provider->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.faceParameters.requirementMask & 0x40u, 0x40u);
    EXPECT_EQ(parameters.faceParameters.faceMeshVersion, 2);
    // Face indices count from zero, so following face 2 needs at least three faces tracked.
    EXPECT_GE(parameters.faceParameters.numberOfFaces, 3u);
    // The frame holds one face, so index 2 finds nothing: the provider goes from Idle to Loading
    // and has no mesh yet.
    s.run();
    EXPECT_EQ(s.provider->getLoadStatus(), Resources::LoadStatus::Loading);
    EXPECT_FALSE(s.provider->hasMesh());

    s.provider->setFaceIndex(0);
    // The provider asked for face mesh version 2 above. A base mesh of another version is logged
    // and yields no mesh, although face 0 is present.
    s.frame.base->version = 3;
    {
        BV::Testing::LogCapture log;
        s.run();
        EXPECT_EQ(log.count("[LegacyFaceMeshProvider] Wrong face mesh version in tracking data."), 1u);
    }
    EXPECT_FALSE(s.provider->hasMesh());
    s.frame.base->version = 2;
    // The same frame with the version put back is enough to load; the earlier rejection leaves
    // nothing that blocks it.
    s.run();
    EXPECT_EQ(s.provider->getLoadStatus(), Resources::LoadStatus::Loaded);
    ASSERT_TRUE(s.provider->hasMesh());
    EXPECT_EQ(s.served().getTotalVertexCount(), 4u);
    EXPECT_EQ(s.served().getIndices(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(s.served().aabbMax, glm::vec3(1, 1, 0));
}

TEST(LegacyFaceMeshProvider, BlendShapesAreAveragedOverMatchesInsideTheRadius) {
    struct Case {
        VertexMatchingMode mode;
        std::vector<ExternalVertex> vertices;
    };
    // Near base vertex 0 by position (0.009 < 0.01), and one just outside (0.011); by
    // texture coordinates the same distances around base coordinate (1, 1) of vertex 2.
    const std::vector<Case> cases{
        {VertexMatchingMode::Position,
         {{{0.009f, 0, 0}, {5, 5}, {}, 1.0f}, {{0, 0.005f, 0}, {5, 5}, {}, 3.0f}, {{0.011f, 0, 0}, {5, 5}, {}, 9.0f}}},
        {VertexMatchingMode::UV0,
         {{{5, 5, 5}, {1.009f, 1}, {}, 1.0f}, {{5, 5, 5}, {1, 0.995f}, {}, 3.0f}, {{5, 5, 5}, {1, 1.011f}, {}, 9.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        LegacyScene s;
        s.provider->setVertexMatchingMode(c.mode);
        // Raised from the default 0.005, under which the vertex at distance 0.009 would be left
        // out.
        s.provider->setVertexMatchingRadius(0.01f);
        s.attach(externalOf(c.vertices, false));
        s.run();
        ASSERT_EQ(s.served().blendShapes.size(), 1u);
        const auto& shape = s.served().blendShapes[0];
        EXPECT_EQ(shape.name, "a");
        EXPECT_EQ(shape.defaultWeight, 0.5f);
        ASSERT_EQ(shape.vertices.size(), 4u);
        // The base corner the case was built around: vertex 0 at the origin by position, vertex 2
        // at (1, 1) by texture coordinates.
        const std::size_t matched = c.mode == VertexMatchingMode::Position ? 0 : 2;
        // Unmatched vertices still have an entry in the shape, with a zero delta, so the shape
        // stays as long as the vertex list.
        for (std::size_t v = 0; v < 4; ++v)
            EXPECT_FLOAT_EQ(shape.vertices[v].position.x, v == matched ? 2.0f : 0.0f) << v;
        // No bone data: the face layout stays.
        EXPECT_TRUE(s.provider->getFaceVertexMap().empty());
        EXPECT_EQ(s.served().getTotalVertexCount(), 4u);
    }
}

TEST(LegacyFaceMeshProvider, BoneWeightsKeepTheFourHeaviest) {
    LegacyScene s;
    s.provider->setVertexMatchingRadius(0.01f);
    // Both external vertices sit on base vertex 0: five distinct bones between them, the
    // heaviest above 0.99. The remapping names the bones by group slot.
    s.attach(externalOf({{{0, 0, 0}, {}, {0.995f, 1.3f, 2.2f, 3.1f}, 0},
                         {{0.001f, 0, 0}, {}, {4.4f, 0.0f, 0.0f, 0.0f}, 0},
                         {{7, 7, 7}, {}, {0, 0, 0, 0}, 0}},
                        true, {10, 11, 12, 13, 14}));
    // Matching gathers slots 0 to 3 from the first external vertex and slot 4 from the second,
    // which the remapping turns into bones 10 to 14. The third, at (7, 7, 7), is out of reach of
    // the whole face.
    s.run();
    const Primitives::Mesh& mesh = s.served();
    const auto& map = s.provider->getFaceVertexMap();
    ASSERT_FALSE(map.empty());
    // The map has one entry per served vertex, naming the face vertex that drives it. Served
    // vertices need not be in face order, so the checks below go through the map.
    EXPECT_EQ(map.size(), mesh.getTotalVertexCount());
    EXPECT_FALSE(mesh.renderGroups.empty());
    EXPECT_EQ(mesh.bones.size(), 16u);
    const auto* bones = mesh.layout.getAttribute(K::BoneData);
    ASSERT_TRUE(bones);
    std::size_t checked = 0;
    for (std::size_t k = 0; k < map.size(); ++k) {
        glm::vec4 data;
        std::memcpy(&data.x, mesh.vertices.data() + k * mesh.layout.getVertexSize() + bones->offset, 16);
        if (map[k] == 0) {
            // Bones 10 (0.995 → 0.99), 14 (0.4), 11 (0.3), 12 (0.2); bone 13 (0.1) goes. The
            // grouped vertices name their bones by the slots of their render group.
            ASSERT_EQ(mesh.renderGroups.size(), 1u);
            const auto& slots = mesh.renderGroups[0].boneRemapping;
            // Bone number plus weight, heaviest first: bone 10 at 0.99 is 10.99. The cap matters
            // because a fraction rounded up to 1 would turn into bone 11.
            const glm::vec4 expected(10.99f, 14.4f, 11.3f, 12.2f);
            for (int c = 0; c < 4; ++c) {
                // Undoes the packing: truncation gives the slot, the remainder is the weight. The
                // slot is compared only after lookup in the group's table, so the test does not
                // depend on how the provider numbers its slots.
                const float slot = std::trunc(data[c]);
                ASSERT_LT(static_cast<std::size_t>(slot), slots.size());
                const auto bone = static_cast<float>(slots[static_cast<std::size_t>(slot)]);
                EXPECT_NEAR(bone + (data[c] - slot), expected[c], 1e-4f) << c;
            }
            ++checked;
        } else if (map[k] == 1) {
            EXPECT_EQ(data, glm::vec4(0.0f));  // nothing matched
            ++checked;
        }
    }
    // Guards against a loop that passes without comparing anything, as it would if no served
    // vertex were driven by face vertex 0 or 1.
    EXPECT_GT(checked, 0u);

    // Later frames write the driving face vertex into the skinned vertices.
    s.frame.faces[0] = faceOf(FACE_PARTS, false);
    // With the skinned mesh already built, this frame has to write positions through the map at
    // the skinned stride, and not simply copy the four landmarks in order.
    s.run();
    for (std::size_t k = 0; k < map.size(); ++k) {
        glm::vec3 p;
        std::memcpy(&p.x,
                    s.served().vertices.data() + k * s.served().layout.getVertexSize() +
                        s.served().layout.getAttribute(K::Position)->offset,
                    12);
        EXPECT_EQ(p, SQUARE[map[k]]) << k;
    }
}

// The skinned vertices are laid out with the bone data: when the external mesh's bone data
// goes (its provider serves another mesh), the served mesh goes back to the face layout rather
// than writing the skinned vertices at the shorter stride.
TEST(LegacyFaceMeshProvider, LosingTheBoneDataReturnsTheMeshToTheFaceLayout) {
    LegacyScene s;
    s.provider->setVertexMatchingRadius(0.01f);
    // The first vertex sits on base vertex 0 and carries slot 0 with weight 0.5, which the
    // remapping turns into bone 3. That one match is enough to switch the served mesh to the
    // skinned layout.
    s.attach(externalOf({{{0, 0, 0}, {}, {0.5f, 0, 0, 0}, 0}, {{7, 7, 7}, {}, {0, 0, 0, 0}, 0}}, true, {3}));
    s.run();
    ASSERT_FALSE(s.provider->getFaceVertexMap().empty());
    ASSERT_TRUE(s.served().layout.containsAttribute(K::BoneData));
    // Reaches the provider behind the attached render mesh, so that its mesh can be swapped
    // without calling setExternalMesh again. The face provider has to notice the change by itself
    // on the next frame.
    auto* source =
        dynamic_cast<Resources::MeshRenderObjectProvider*>(s.provider->getExternalMesh()->getProvider().get());
    ASSERT_TRUE(source);
    // The replacement still matches base vertex 0 and lacks only the bone attribute, so the change
    // of layout cannot be put down to a lost match.
    source->update(externalOf({{{0, 0, 0}, {}, {}, 0}}, false));
    s.run();
    EXPECT_TRUE(s.provider->getFaceVertexMap().empty());
    const Primitives::Mesh& mesh = s.served();
    EXPECT_FALSE(mesh.layout.containsAttribute(K::BoneData));
    ASSERT_EQ(mesh.getTotalVertexCount(), 4u);
    // Offset and stride are both taken from the layout served now. With the vertex map empty
    // again, vertex v is simply landmark v.
    const uint32_t position = mesh.layout.getAttribute(K::Position)->offset;
    for (std::size_t v = 0; v < 4; ++v) {
        glm::vec3 p;
        std::memcpy(&p.x, mesh.vertices.data() + v * mesh.layout.getVertexSize() + position, 12);
        EXPECT_EQ(p, SQUARE[v]) << v;
    }
}

TEST(LegacyFaceMeshProvider, MatchingReadsTheBasePointsOfItsWidth) {
    LegacyScene s;
    const BV::BaseFaceMesh& base = *s.frame.base;
    // The point type picks the base data: three floats walk the positions, two floats the texture
    // coordinates. The matching mode therefore has to agree with the type passed to
    // doVertexMatching.
    EXPECT_EQ(LegacyFaceMeshProvider::createFaceMeshIterator<glm::vec3>(base), base.vertices.begin());
    EXPECT_EQ(LegacyFaceMeshProvider::createFaceMeshIterator<glm::vec2>(base), base.uvs.begin());

    // One external vertex on base vertex 1 by position and on base vertex 3 by coordinates.
    s.attach(externalOf({{{1, 0, 0}, {0, 1}, {}, 1.0f}}, false));
    // Matching is called directly on a freshly built mesh, without a tracking frame, so that the
    // raw match lists can be compared.
    auto mesh = s.provider->buildMesh();
    LegacyFaceMeshProvider::Matches matches;
    ASSERT_TRUE(s.provider->doVertexMatching<glm::vec3>(base, mesh, matches));
    // One list per base vertex, holding the numbers of the external vertices matched to it; here
    // external vertex 0 falls to base vertex 1.
    EXPECT_EQ(matches, (LegacyFaceMeshProvider::Matches{{}, {0}, {}, {}}));
    s.provider->setVertexMatchingMode(VertexMatchingMode::UV0);
    ASSERT_TRUE(s.provider->doVertexMatching<glm::vec2>(base, mesh, matches));
    // The same `matches` object is passed again, and the entry for base vertex 1 is gone: each
    // successful call replaces the earlier result instead of adding to it.
    EXPECT_EQ(matches, (LegacyFaceMeshProvider::Matches{{}, {}, {}, {0}}));
    {
        BV::Testing::LogCapture log;
        // The mode is still UV0 while the type asks for three floats. The mismatch is reported
        // through the log and a false result, unlike the unknown mode below, which raises a
        // failure.
        EXPECT_FALSE(s.provider->doVertexMatching<glm::vec3>(base, mesh, matches))
            << "coordinates are not read as three floats";
        EXPECT_EQ(log.count("imported external mesh doest not contain a valid attribute for matching mode 1."), 1u);
    }
    s.provider->setVertexMatchingMode(static_cast<VertexMatchingMode>(7));
    EXPECT_EQ(BV::Diorel::Testing::failureOf([&] { s.provider->doVertexMatching<glm::vec2>(base, mesh, matches); }),
              "Invalid matching mode.");
}

TEST(LegacyFaceMeshProvider, ItsOwnMeshIsRefused) {
    LegacyScene s;
    auto own = std::make_shared<Primitives::RenderMesh>(s.scene.get(), s.provider);
    // The refused mesh is backed by the very provider it is handed to, so accepting it would make
    // the provider its own source. The setter throws and the external mesh stays unset.
    EXPECT_THROW(s.provider->setExternalMesh(own), BV::Diorel::LensSideException);
    EXPECT_FALSE(s.provider->getExternalMesh());
}

}  // namespace
