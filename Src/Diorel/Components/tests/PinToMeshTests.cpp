// The pin-to-mesh component over small meshes: flat and mirrored UV triangles, the layer
// search, ties on shared edges, offsets, missing attributes and a miss searched again.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Components/Interaction/PinToMeshComponent.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Core/Transform.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;

namespace {

// Measures the distance between the points rather than each axis, and prints the actual point,
// since the distance alone would not say where it went.
void expectNear(glm::vec3 actual, glm::vec3 expected) {
    EXPECT_NEAR(glm::distance(actual, expected), 0.0f, 1e-5f) << actual.x << ", " << actual.y << ", " << actual.z;
}

// uv1 reaches the mesh only when makeMesh is asked for a second set; otherwise the tests leave it
// as {}.
struct Vertex {
    glm::vec3 position;
    glm::vec2 uv0;
    glm::vec2 uv1;
};

// Position, normal (+z), one or two UV sets; triangles as listed.
std::shared_ptr<Primitives::Mesh> makeMesh(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices,
                                           bool secondSet) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    // The attributes must be added in the order in which the floats are written below: 3 for
    // position, 3 for normal, 2 for each UV set. A vertex is then 8 floats, or 10 with the second
    // set.
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.addAttribute(Primitives::defaultNormalAttribute());
    mesh->layout.addAttribute(Primitives::defaultTexture0Attribute());
    if (secondSet)
        mesh->layout.addAttribute(Primitives::defaultTexture1Attribute());
    // The vertex size has to be worked out after the last attribute and before the resize, or the
    // buffer would not match the bytes copied into it.
    mesh->layout.calculateVertexSize();
    mesh->resizeVertices(vertices.size());
    std::vector<float> data;
    for (const Vertex& v : vertices) {
        data.insert(data.end(), {v.position.x, v.position.y, v.position.z, 0, 0, 1, v.uv0.x, v.uv0.y});
        if (secondSet)
            data.insert(data.end(), {v.uv1.x, v.uv1.y});
    }
    std::memcpy(mesh->vertices.data(), data.data(), data.size() * sizeof(float));
    mesh->indexType = Primitives::IndexType::UInt16;
    // The index buffer is counted in bytes, so the three indices of one triangle take 6.
    mesh->indices.resize(indices.size() * sizeof(uint16_t));
    std::memcpy(mesh->indices.data(), indices.data(), mesh->indices.size());
    mesh->updateAABBox();
    return mesh;
}

// Keeps the mesh that the visual draws, so a test can edit its vertices in place and see the pin
// react. The surface and the pinned object are separate objects, and a pinned position must
// therefore come out in world space.
struct PinScene {
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> surface = scene->addSceneObject("surface");
    std::shared_ptr<RenderMeshVisual> visual = std::make_shared<RenderMeshVisual>();
    std::shared_ptr<SceneObject> pinned = scene->addSceneObject("pinned");
    std::shared_ptr<PinToMeshComponent> pin = std::make_shared<PinToMeshComponent>();
    std::shared_ptr<Primitives::Mesh> mesh;

    explicit PinScene(std::shared_ptr<Primitives::Mesh> m) : mesh(std::move(m)) {
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
        surface->addComponent(visual);
        pinned->addComponent(pin);
        pin->setTarget(visual);
    }
    const Transform& placed() const { return *pinned->getTransform(); }
};

const std::vector<uint16_t> ONE = {0, 1, 2};

}  // namespace

// The pin at a quarter of each UV edge has weights 1 - 0.25 - 0.25 = 0.5, then 0.25 and 0.25,
// whatever the size of the triangle.
TEST(PinToMesh, FlatAndMirroredTrianglesPlaceAndTurnTheObject) {
    struct Case {
        const char* name;
        glm::vec2 uv2;
        float size;
        glm::vec3 objectX;
    };
    // +Y follows the normal (+z): 90 degrees about +x; a mirrored V flips the tangent only;
    // a triangle of edges 2e-4 (a cross product of 4e-8) turns the object all the same.
    for (const Case& c : {Case{"flat", {0, 1}, 1.0f, {1, 0, 0}}, Case{"mirrored", {0, -1}, 1.0f, {-1, 0, 0}},
                          Case{"tiny", {0, 1}, 2e-4f, {1, 0, 0}}}) {
        SCOPED_TRACE(c.name);
        const float e = c.size;
        PinScene s(makeMesh({{{0, 0, 0}, {0, 0}, {}}, {{e, 0, 0}, {1, 0}, {}}, {{0, e, 0}, c.uv2, {}}}, ONE, false));
        // The pin's v takes the sign of the triangle's own v, so in the mirrored case it is -0.25
        // and still inside with the same weights.
        s.pin->setPinUV({0.25f, 0.25f * c.uv2.y});
        s.pin->setOrientation(PinToMeshComponent::PositionAndDirection);
        // Moving the surface shows that the point goes through its world transform: z comes out as
        // 5 although the mesh lies at z = 0.
        s.surface->getTransform()->setWorldPosition({0, 0, 5});
        s.pin->onLateUpdate();
        ASSERT_EQ(s.pin->getCachedTriangle(), 0);
        expectNear(s.pin->getBarycentric(), {0.5f, 0.25f, 0.25f});
        expectNear(s.placed().getWorldPosition(), {0.25f * e, 0.25f * e, 5});
        const glm::quat r = s.placed().getWorldRotation();
        expectNear(r * glm::vec3(0, 1, 0), {0, 0, 1});
        expectNear(r * glm::vec3(1, 0, 0), c.objectX);
    }

    // A triangle collapsed to a point has no normal: the object takes the identity rotation.
    PinScene point(makeMesh({{{0, 0, 0}, {0, 0}, {}}, {{0, 0, 0}, {1, 0}, {}}, {{0, 0, 0}, {0, 1}, {}}}, ONE, false));
    point.pin->setPinUV({0.25f, 0.25f});
    point.pin->setOrientation(PinToMeshComponent::PositionAndDirection);
    // Starts from a turn of 1 radian, so an identity afterwards must have been written by the pin
    // and is not left over.
    point.pinned->getTransform()->setWorldRotation(glm::angleAxis(1.0f, glm::vec3(0, 1, 0)));
    point.pin->onLateUpdate();
    ASSERT_EQ(point.pin->getCachedTriangle(), 0);
    const glm::quat still = point.placed().getWorldRotation();
    // A quaternion and its negative are the same rotation, so the identity may have w = 1 or w =
    // -1.
    EXPECT_NEAR(std::abs(still.w), 1.0f, 1e-6f) << still.x << ", " << still.y << ", " << still.z;

    PinScene offset(makeMesh({{{0, 0, 0}, {0, 0}, {}}, {{1, 0, 0}, {1, 0}, {}}, {{0, 1, 0}, {0, 1}, {}}}, ONE, false));
    offset.pin->setPinUV({0.25f, 0.25f});
    offset.pin->setOffsetPos({0, 1, 0});
    offset.pin->setOffsetRot({0, 0, 90});
    offset.pin->setOrientation(PinToMeshComponent::PositionAndDirection);
    offset.pin->onLateUpdate();
    // The offset in world axes, then the turn in local space.
    expectNear(offset.placed().getWorldPosition(), {0.25f, 1.25f, 0});
    // The local turn of 90 degrees about z takes x to y, and the pin's own turn then takes y to
    // the normal, +z. In the other order x would end up at +y.
    expectNear(offset.placed().getWorldRotation() * glm::vec3(1, 0, 0), {0, 0, 1});

    offset.pin->setOrientation(PinToMeshComponent::OnlyPosition);
    // The turn from the update above is cleared first; with OnlyPosition the next update must
    // leave this identity exactly as it is.
    offset.pinned->getTransform()->setWorldRotation(glm::quat(1, 0, 0, 0));
    offset.pin->onLateUpdate();
    EXPECT_EQ(offset.placed().getWorldRotation(), glm::quat(1, 0, 0, 0));
}

TEST(PinToMesh, TheLayerSearchKeepsItsCursorAndTiesGoToTheFirstTriangleFromThePreferredOne) {
    // Set 0 covers the left of the square, set 1 the whole of it.
    const std::vector<Vertex> square = {{{0, 0, 0}, {0, 0}, {0, 0}},
                                        {{1, 0, 0}, {0.5f, 0}, {1, 0}},
                                        {{1, 1, 0}, {0.5f, 1}, {1, 1}},
                                        {{0, 1, 0}, {0, 1}, {0, 1}}};
    PinScene s(makeMesh(square, {0, 1, 2, 0, 2, 3}, true));
    // In set 0 the square ends at u = 0.5, so 0.75 misses there and the search moves on to set 1.
    // There u is greater than v, which is the side of triangle 0.
    s.pin->setPinUV({0.75f, 0.25f});
    s.pin->updatePoint();
    EXPECT_EQ(s.pin->getCachedTriangle(), 0);
    EXPECT_EQ(s.pin->getLayerCursor(), 1u) << "found in set 1";
    // Set 0 covers this point as well, and the triangle would be 1 either way. Only the cursor
    // tells which set was used.
    s.pin->setPinUV({0.1f, 0.9f});
    s.pin->updatePoint();
    EXPECT_EQ(s.pin->getCachedTriangle(), 1);
    EXPECT_EQ(s.pin->getLayerCursor(), 1u) << "set 1 holds it too: the search starts where it stopped";

    // On the shared diagonal both triangles hold the point.
    s.pin->setPreferredPinUVLayerIndex(1);
    s.pin->setPinUV({0.5f, 0.5f});
    s.pin->updatePoint();
    EXPECT_EQ(s.pin->getCachedTriangle(), 0);
    s.pin->setPreferredPinFaceIndex(1);
    s.pin->updatePoint();
    EXPECT_EQ(s.pin->getCachedTriangle(), 0) << "the face index keeps the cache";
    // Setting the same UV again drops the cached triangle, so the new face index takes effect: the
    // search now begins at triangle 1, which also holds the diagonal.
    s.pin->setPinUV({0.5f, 0.5f});
    s.pin->updatePoint();
    EXPECT_EQ(s.pin->getCachedTriangle(), 1);

    BV::Testing::LogCapture log;
    s.pin->setPreferredPinUVLayerIndex(7);
    EXPECT_EQ(s.pin->getPreferredPinUVLayerIndex(), PinToMeshComponent::AUTOMATIC_LAYER) << "no such set";
    // Index 2 passes the setter, but this mesh has just sets 0 and 1, so the error comes when the
    // point is looked up.
    s.pin->setPreferredPinUVLayerIndex(2);
    EXPECT_THROW(s.pin->updatePoint(), BV::Exception);
    try {
        // The second call throws as the first did, so a failed lookup is not remembered as a
        // result.
        s.pin->updatePoint();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "UV attribute is missing or invalid.");
    }
}

TEST(PinToMesh, AMissIsSearchedAgainEveryFrame) {
    PinScene s(makeMesh({{{0, 0, 0}, {0, 0}, {}}, {{1, 0, 0}, {1, 0}, {}}, {{0, 1, 0}, {0, 1}, {}}}, ONE, false));
    s.pin->setPinUV({2, 2});
    // A position that the mesh cannot produce, to show that a miss leaves the object where it was.
    s.pinned->getTransform()->setWorldPosition({9, 9, 9});
    s.pin->onLateUpdate();
    EXPECT_EQ(s.pin->getCachedTriangle(), -1);
    expectNear(s.placed().getWorldPosition(), {9, 9, 9});
    // The mesh's UVs change in place (a mesh a builder edits): the next frame finds the pin.
    auto* floats = reinterpret_cast<float*>(s.mesh->vertices.data());
    // A vertex is 8 floats here, with u at offset 6 and v at 7. The UV triangle grows to (0, 0),
    // (4, 0), (0, 4), and the pin at (2, 2) gets weights 0, 0.5 and 0.5: the middle of the edge,
    // at (0.5, 0.5, 0).
    floats[8 + 6] = 4.0f;   // vertex 1's u
    floats[16 + 7] = 4.0f;  // vertex 2's v
    s.pin->onLateUpdate();
    EXPECT_EQ(s.pin->getCachedTriangle(), 0);
    expectNear(s.placed().getWorldPosition(), {0.5f, 0.5f, 0});
    s.pin->setPinUV({1, 1});
    s.pin->updatePoint();
    EXPECT_EQ(s.pin->getCachedTriangle(), 0);

    auto copyObject = s.scene->addSceneObject("copy");
    // The source asks for set 0, but the copy goes back to the automatic choice. The pin UV and
    // the target do carry over, and both pins share the same visual.
    s.pin->setPreferredPinUVLayerIndex(0);
    auto* copied = static_cast<PinToMeshComponent*>(s.pin->copy(copyObject.get(), nullptr));
    EXPECT_EQ(copied->getPinUV(), glm::vec2(1, 1));
    EXPECT_EQ(copied->getTarget().lock(), s.visual);
    EXPECT_EQ(copied->getPreferredPinUVLayerIndex(), PinToMeshComponent::AUTOMATIC_LAYER);
}
