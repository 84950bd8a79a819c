/*
 * Checks the debug drawing helper, which turns simple shapes into vertices in two meshes, one of
 * lines and one of triangles. Drawing calls only append, so vertex counts grow until the meshes
 * are cleared. Most tests draw into a new helper, decode the raw vertex bytes of one builder and
 * check positions, colours, order and winding. The rest cover the reservation limits, clearing,
 * and the instance that a scene offers to its scripts.
 */
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/DebugRenderSystem.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Primitives/DynamicMesh.h"
#include "Src/Diorel/Primitives/MeshBuilder.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;

namespace {

// Mirrors the order of one vertex in the mesh: the position in three floats, then the colour in
// four.
struct DrawnVertex {
    glm::vec3 position;
    glm::vec4 color;
};

std::vector<DrawnVertex> verticesOf(const MeshBuilder& builder) {
    const auto& bytes = builder.getDynamicMesh()->vertices;
    // A vertex takes 28 bytes, 12 for the position and 16 for the colour. This must change
    // together with the vertex layout, or every decoded value is wrong.
    std::vector<DrawnVertex> out(bytes.size() / 28);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The fields are copied out byte by byte because the source is a plain byte buffer and not
        // an array of this struct.
        std::memcpy(&out[i].position, bytes.data() + i * 28, 12);
        std::memcpy(&out[i].color, bytes.data() + i * 28 + 12, 16);
    }
    return out;
}

bool near(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-5f) { return glm::length(a - b) <= tolerance; }

// Every triangle faces away from `center`: counter-clockwise seen from outside.
void expectOutwardFacing(const std::vector<DrawnVertex>& v, const glm::vec3& center) {
    // Guards the loop, which reads three vertices at a time. A failure here leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(v.size() % 3, 0u);
    for (std::size_t i = 0; i < v.size(); i += 3) {
        // The cross product of two edges follows the winding, and its dot product with the
        // direction from the centre to the triangle is positive when the face looks outward. A
        // triangle without area gives 0 and fails as well. The test suits convex shapes drawn
        // around the given centre.
        const glm::vec3 normal = glm::cross(v[i + 1].position - v[i].position, v[i + 2].position - v[i].position);
        const glm::vec3 centroid = (v[i].position + v[i + 1].position + v[i + 2].position) / 3.0f;
        EXPECT_GT(glm::dot(normal, centroid - center), 0.0f) << "triangle " << i / 3;
    }
}

const glm::vec4 RED{1.0f, 0.0f, 0.0f, 1.0f};

}  // namespace

TEST(DebugRender, StartsEmptyWithEverySwitchOff) {
    DebugRender debug;
    EXPECT_TRUE(debug.isEmpty());
    EXPECT_FALSE(debug.getAutoClear() || debug.getDepthTest() || debug.getDepthWrite() || debug.getBlendAvailable());
    EXPECT_TRUE(debug.isOfType("DebugRender"));
    EXPECT_TRUE(debug.isOfType("ScriptObject"));
    EXPECT_FALSE(debug.isOfType("Component"));
    // The mesh handed out for rendering is the line builder's own, so what is drawn later appears
    // in it without a copy.
    EXPECT_EQ(debug.getRenderMeshLinesTopology(), debug.linesBuilder().getMesh());
    EXPECT_EQ(debug.linesBuilder().getTopology(), Topology::Lines);
    EXPECT_EQ(debug.trianglesBuilder().getTopology(), Topology::Triangles);
    // The Vulkan back end has no vertex format for a normalised float colour.
    for (const MeshBuilder* builder : {&debug.linesBuilder(), &debug.trianglesBuilder()}) {
        // Attribute 0 is the position and attribute 1 the colour, with four components.
        const auto& layout = builder->getDynamicMesh()->layout;
        ASSERT_EQ(layout.getAttributeCount(), 2u);
        EXPECT_FALSE(layout.getAttribute(1).normalized);
        EXPECT_EQ(layout.getAttribute(1).componentCount, 4u);
    }
}

TEST(DebugRender, EachDrawingCallAppendsItsVertexCount) {
    const glm::vec3 o(0.0f);
    // Each row holds a name, a drawing call and the vertices expected in the line and triangle
    // meshes. A circle has 35 segments of 2 vertices, so 70, and a wire sphere is three circles,
    // so 210. A box has 12 edges, so 24, and a solid one 6 faces of 2 triangles, so 36. A sphere
    // of 8 sectors and 4 stacks has 8 triangles in each end stack and 16 in each of the two
    // between, 48 in all, so 144. With one stack nothing is left.
    const std::vector<std::tuple<const char*, std::function<void(DebugRender&)>, uint64_t, uint64_t>> cases{
        {"line", [&](DebugRender& d) { d.drawLine(o, glm::vec3(1.0f), RED); }, 2, 0},
        {"broken line of 0", [&](DebugRender& d) { d.drawBrokenLine({}, RED); }, 0, 0},
        {"broken line of 1", [&](DebugRender& d) { d.drawBrokenLine({o}, RED); }, 0, 0},
        {"circle", [&](DebugRender& d) { d.drawCircle(o, 1.0f, RED); }, 70, 0},
        {"sphere", [&](DebugRender& d) { d.drawSphere(o, 1.0f, RED); }, 210, 0},
        {"box", [&](DebugRender& d) { d.drawBox(o, 1.0f, 2.0f, 3.0f, RED); }, 24, 0},
        {"triangle", [&](DebugRender& d) { d.drawSolidTriangle(o, o, o, RED); }, 0, 3},
        {"solid box", [&](DebugRender& d) { d.drawSolidBox(o, 1.0f, 1.0f, 1.0f, RED); }, 0, 36},
        {"default sphere", [&](DebugRender& d) { d.drawSolidSphereDefault(o, 1.0f, RED); }, 0, 9936},
        {"8 x 4 sphere", [&](DebugRender& d) { d.drawSolidSphere(o, 1.0f, RED, 8, 4); }, 0, 144},
        {"1-stack sphere", [&](DebugRender& d) { d.drawSolidSphere(o, 1.0f, RED, 8, 1); }, 0, 0},
    };
    for (const auto& [name, draw, lines, triangles] : cases) {
        // A new helper for each row keeps the counts of one shape from adding to the next.
        DebugRender debug;
        draw(debug);
        EXPECT_EQ(debug.linesBuilder().getVerticesCount(), lines) << name;
        EXPECT_EQ(debug.trianglesBuilder().getVerticesCount(), triangles) << name;
        EXPECT_EQ(debug.isEmpty(), lines + triangles == 0) << name;
    }
}

TEST(DebugRender, LinesKeepTheirPointsAndTheCallersColour) {
    DebugRender debug;
    // Components above 1 and below 0 show that colours are stored as given, without clamping.
    const glm::vec4 unclamped(2.0f, -1.0f, 0.5f, 0.25f);
    debug.drawBrokenLine({glm::vec3(0, 0, 0), glm::vec3(1, 0, 0), glm::vec3(1, 1, 0)}, unclamped);
    const auto v = verticesOf(debug.linesBuilder());
    // Lines are stored as separate pairs, so 3 points give 2 segments and 4 vertices, with the
    // middle point stored twice.
    ASSERT_EQ(v.size(), 4u);
    EXPECT_TRUE(near(v[0].position, {0, 0, 0}) && near(v[1].position, {1, 0, 0}));
    EXPECT_TRUE(near(v[2].position, {1, 0, 0}) && near(v[3].position, {1, 1, 0}));
    for (const auto& vertex : v)
        EXPECT_EQ(vertex.color, unclamped);
}

TEST(DebugRender, CirclesCloseOnTheirPlane) {
    const glm::vec3 center(1.0f, 2.0f, 3.0f);
    // The first point lies one radius from the centre along the plane's first axis: with centre
    // (1, 2, 3) and radius 2, YZ starts at (1, 4, 3). The flat axis is the index of the coordinate
    // that must not change.
    struct Case {
        DebugRender::CirclePlane plane;
        glm::vec3 first;
        int flatAxis;
    };
    for (const Case& c :
         {Case{DebugRender::CirclePlane::XY, {3, 2, 3}, 2}, Case{DebugRender::CirclePlane::YZ, {1, 4, 3}, 0},
          Case{DebugRender::CirclePlane::XZ, {3, 2, 3}, 1}}) {
        DebugRender debug;
        debug.drawCircleOnPlane(center, 2.0f, RED, c.plane);
        const auto v = verticesOf(debug.linesBuilder());
        ASSERT_EQ(v.size(), 70u);
        EXPECT_TRUE(near(v.front().position, c.first));
        // The circle closes when the end of the last segment comes back to the starting point. A
        // tolerance is needed because the angle has gone through a full turn in floating point.
        EXPECT_TRUE(near(v.back().position, c.first, 1e-5f));
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
            EXPECT_NEAR(glm::length(v[i].position - center), 2.0f, 1e-5f);
            EXPECT_FLOAT_EQ(v[i].position[c.flatAxis], center[c.flatAxis]);
            // From the second segment on, each start must equal the previous end exactly, so there
            // are no gaps along the circle.
            if (i >= 2) {
                EXPECT_EQ(v[i].position, v[i - 1].position) << "segments chain";
            }
        }
    }
    DebugRender debug;
    // 3 names none of the planes. The call still appends its 70 vertices, but all of them fall on
    // the centre, so nothing visible is drawn.
    debug.drawCircleOnPlane(center, 2.0f, RED, static_cast<DebugRender::CirclePlane>(3));
    const auto v = verticesOf(debug.linesBuilder());
    ASSERT_EQ(v.size(), 70u);
    for (const auto& vertex : v)
        EXPECT_EQ(vertex.position, center);
}

TEST(DebugRender, WireBoxDrawsTheTwelveEdgesOnce) {
    DebugRender debug;
    const glm::vec3 center(1.0f, 1.0f, 1.0f);
    // The sizes are full extents, so the box reaches half of each to either side: x from 0 to 2, y
    // from -1 to 3 and z from -2 to 4.
    debug.drawBox(center, 2.0f, 4.0f, 6.0f, RED);
    const auto v = verticesOf(debug.linesBuilder());
    ASSERT_EQ(v.size(), 24u);
    EXPECT_TRUE(near(v[0].position, {0, 3, 4}) && near(v[1].position, {2, 3, 4}));
    EXPECT_TRUE(near(v[22].position, {0, -1, 4}) && near(v[23].position, {0, -1, -2}));
    std::set<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>> edges;
    for (std::size_t i = 0; i < v.size(); i += 2) {
        const glm::vec3 d = glm::abs(v[i + 1].position - v[i].position);
        // Counts the axes along which the two ends differ. 0 would mean an edge without length,
        // and 2 or 3 a diagonal.
        const int changed = (d.x > 0) + (d.y > 0) + (d.z > 0);
        EXPECT_EQ(changed, 1) << "edge " << i / 2 << " runs along one axis";
        auto a = std::make_tuple(v[i].position.x, v[i].position.y, v[i].position.z);
        auto b = std::make_tuple(v[i + 1].position.x, v[i + 1].position.y, v[i + 1].position.z);
        // The smaller end goes first, so an edge drawn in either direction gives the same entry.
        // Repeats collapse in the set, and 12 remaining entries from 12 segments mean that none
        // was drawn twice.
        edges.insert(a < b ? std::make_pair(a, b) : std::make_pair(b, a));
    }
    EXPECT_EQ(edges.size(), 12u);
}

TEST(DebugRender, SolidShapesFaceOutwards) {
    const glm::vec3 center(1.0f, -2.0f, 0.5f);
    {
        DebugRender debug;
        // Around this centre the box spans x from 0 to 2, y from -4 to 0 and z from -2.5 to 3.5.
        // The top is therefore at y = 0, and the first triangle starts at its near left corner.
        debug.drawSolidBox(center, 2.0f, 4.0f, 6.0f, RED);
        const auto v = verticesOf(debug.trianglesBuilder());
        ASSERT_EQ(v.size(), 36u);
        // Top first: (L,T,N)(L,T,F)(R,T,F).
        EXPECT_TRUE(near(v[0].position, {0, 0, -2.5f}) && near(v[1].position, {0, 0, 3.5f}) &&
                    near(v[2].position, {2, 0, 3.5f}));
        expectOutwardFacing(v, center);
    }
    {
        DebugRender debug;
        debug.drawSolidSphere(center, 3.0f, RED, 8, 4);
        const auto v = verticesOf(debug.trianglesBuilder());
        // Besides the winding, this catches triangles without area at the poles, where two corners
        // of a quad would coincide.
        expectOutwardFacing(v, center);
        for (const auto& vertex : v)
            EXPECT_NEAR(glm::length(vertex.position - center), 3.0f, 1e-4f);
        // The first stack holds one triangle per sector, from the +z pole.
        EXPECT_TRUE(near(v[0].position, center + glm::vec3(0, 0, 3), 1e-4f));
    }
}

TEST(DebugRender, ReservationsGrowUpToTheLimit) {
    DebugRender debug;
    debug.reserveVertices(100000);
    EXPECT_EQ(debug.getReservedVertexCount(), 100000u);
    // Just under the vertex limit the mesh's own byte limit (256 MiB) refuses it.
    try {
        // 16777215 vertices of 28 bytes come to about 448 MiB, so the mesh refuses although the
        // vertex count itself is allowed.
        debug.reserveVertices(16777215);
        // Reached only if the call did not throw. It records a failure and lets the rest of the
        // test run.
        ADD_FAILURE() << "no throw";
    } catch (const BV::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("can't reserve"), std::string::npos) << e.what();
    }
    // A refused reservation leaves the earlier one as it was.
    EXPECT_EQ(debug.getReservedVertexCount(), 100000u);
    try {
        // This number exceeds the byte limit too, so the message shows that the vertex limit is
        // checked first.
        debug.reserveVertices(16777216);
        ADD_FAILURE() << "no throw";
    } catch (const BV::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Maximum of 16777216 vertices allowed."), std::string::npos) << e.what();
    }
    EXPECT_THROW(debug.reserveVerticesForTopology(16777216, Topology::Points), BV::Exception);
    EXPECT_EQ(debug.getReservedVertexCount(), 100000u);
    debug.reserveVertices(10);
    EXPECT_EQ(debug.getReservedVertexCount(), 100000u) << "never shrinks";

    DebugRender other;
    // A new helper may already have room reserved, so the amounts below are taken relative to the
    // starting value.
    const uint64_t before = other.getReservedVertexCount();
    // Neither this call nor the next may change the line builder, whose reservation is the one
    // that getReservedVertexCount returns.
    other.reserveVerticesForTopology(before + 1000, Topology::Points);
    other.reserveVerticesForTopology(before + 1000, Topology::Triangles);
    EXPECT_EQ(other.getReservedVertexCount(), before) << "reports the line builder";
    EXPECT_GE(other.trianglesBuilder().getReservedVerticesCount(), before + 1000);
    other.reserveVerticesForTopology(before + 1000, Topology::Lines);
    EXPECT_EQ(other.getReservedVertexCount(), before + 1000);
}

TEST(DebugRender, ClearEmptiesBothMeshesAndUpdateSkipsEmptyOnes) {
    DebugRender debug;
    debug.updateRenderMesh();  // nothing drawn: nothing to validate
    debug.drawSolidTriangle(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), RED);
    EXPECT_FALSE(debug.isEmpty());
    EXPECT_TRUE(debug.isLinesTopologyMeshEmpty());
    // Only the triangle mesh has content at this point, so the update has to pass over the empty
    // line mesh and still handle the other.
    debug.updateRenderMesh();
    debug.drawLine(glm::vec3(0), glm::vec3(1), RED);
    debug.clear();
    EXPECT_TRUE(debug.isEmpty());
    // Clearing what is already empty is allowed and changes nothing.
    debug.clear();
    EXPECT_TRUE(debug.isEmpty());
}

TEST(DebugRender, ScriptsReachTheScenesRendererAndDrawIntoIt) {
    auto scene = Testing::makeScene(0);
    // The scene's instance starts with automatic clearing on, whereas a helper made directly
    // starts with it off.
    EXPECT_EQ(Testing::evalScript(*scene,
                                  "[debugRenderSystem.isAutoClear, debugRenderSystem.depthTest,"
                                  " debugRenderSystem.isBlendModeNormalAvailable].join()"),
              "true,false,false");
    // The script is wrapped in a function so that several statements run in one evaluation and
    // give a single result to compare.
    EXPECT_EQ(Testing::evalScript(*scene,
                                  "(function() { var d = debugRenderSystem; d.isBlendModeNormalAvailable = true;"
                                  "d.drawLine(new vec3(0,0,0), new vec3(1,0,0), new vec4(1,0,0,1));"
                                  "d.drawBrokenLine([new vec3(0,0,0), new vec3(1,0,0), new vec3(1,1,0)],"
                                  " new vec4(0,1,0,1));"
                                  "d.drawSolidSphere(new vec3(0,0,0), 1, new vec4(1,1,1,1));"
                                  "d.reserveVerticesForTopology(100, MeshTopology.Triangles); return 'ok'; })()"),
              "ok");
    const DebugRender& drawn = *scene->getSystem<Infrastructure::DebugRenderSystem>()->getDebugRender();
    // The single line adds 2 vertices and the broken line through three points adds 4. Reserving
    // room for triangles adds none, so the other mesh holds just the sphere.
    EXPECT_EQ(drawn.linesBuilder().getVerticesCount(), 6u);
    EXPECT_EQ(drawn.trianglesBuilder().getVerticesCount(), 9936u);
    EXPECT_TRUE(drawn.getBlendAvailable());
    EXPECT_EQ(Testing::evalScript(*scene, "debugRenderSystem.reserveVertices(16777216)"),
              "ERROR: Maximum of 16777216 vertices allowed.");
    // rfind with position 0 tests whether the answer starts with the text, so any error will do
    // and its wording stays open. Numbers where vectors are expected must be refused before a
    // vertex is added.
    EXPECT_EQ(Testing::evalScript(*scene, "debugRenderSystem.drawLine(1, 2, 3)").rfind("ERROR:", 0), 0u);
    EXPECT_EQ(drawn.linesBuilder().getVerticesCount(), 6u) << "a refused call draws nothing";
    EXPECT_EQ(Testing::evalScript(*scene, "debugRenderSystem.isOfType('DebugRender')"), "true");
}
