/*
 * Meshes that change at run time are followed from their byte arrays to the buffers drawn on
 * screen. A DynamicMesh checks what is appended against its layout.
 * DynamicMeshRenderObjectProvider then either takes a copy that becomes a render object at the
 * next load, or writes straight into the buffers of the existing object. MeshBuilder offers the
 * same steps to scripts, and GridMeshBuilder and RenderMesh are read back the same way. The layout
 * has to be set before any vertex is appended, and a recording backend receives the buffer
 * contents wherever uploads are compared.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/DynamicMesh.h"
#include "Src/Diorel/Primitives/GridMeshBuilder.h"
#include "Src/Diorel/Primitives/MeshBuilder.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Resources/DynamicMeshRenderObjectProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using BV::Diorel::Resources::DynamicMeshRenderObjectProvider;
using BV::Diorel::Resources::LoadHint;
using BV::Diorel::Testing::failureOf;
using Rendering::DrawUsage;

using Testing::bufferOf;
using Testing::RecordingBackend;

namespace {

// Builds a layout of float attributes in the fixed order of names, so at most four counts fit. {3,
// 2} means a position followed by texture0, 20 bytes per vertex.
VertexLayout floats(std::initializer_list<uint32_t> counts) {
    VertexLayout layout;
    const char* names[] = {"position", "texture0", "normal", "color"};
    std::size_t i = 0;
    for (uint32_t count : counts)
        layout.addAttribute(BV::PooledString(names[i++]), AttributeType::Float, count, false);
    return layout;
}

// The mesh keeps its vertices as raw bytes. They are copied out, not cast, so alignment and
// aliasing rules are respected.
std::vector<float> vertexFloats(const DynamicMesh& mesh) {
    std::vector<float> out(mesh.vertices.size() / 4);
    std::memcpy(out.data(), mesh.vertices.data(), mesh.vertices.size());
    return out;
}

}  // namespace

TEST(DynamicMesh, AppendsCheckTheirCountsAgainstTheLayout) {
    DynamicMesh mesh;
    EXPECT_EQ(mesh.getVerticesCount(), 0u);
    EXPECT_EQ(mesh.getIndexType(), IndexType::None);
    EXPECT_EQ(mesh.getReservedVerticesSize(), 65536u);
    EXPECT_EQ(mesh.getReservedIndicesSize(), 65536u);
    EXPECT_TRUE(mesh.validate());
    // Without a layout a vertex has no size, so no number of floats can make up whole vertices.
    EXPECT_EQ(failureOf([&] { mesh.appendVerticesInterleaved({1, 2, 3}); }), "Wrong number of vertices") << "no layout";

    mesh.setLayout(floats({3}));
    mesh.appendVerticesInterleaved(std::vector<float>(9, 1.0f));
    EXPECT_EQ(mesh.getVerticesCount(), 3u);
    EXPECT_TRUE(mesh.validate());
    mesh.appendVerticesInterleaved({1, 1, 1});
    EXPECT_FALSE(mesh.validate()) << "4 unindexed vertices are no triangle list";
    // Seven floats are not a multiple of three. The refused call must add nothing, not even the
    // two whole vertices it contains, so the count stays at 4.
    EXPECT_EQ(failureOf([&] { mesh.appendVerticesInterleaved(std::vector<float>(7, 0.0f)); }),
              "Wrong number of vertices");
    EXPECT_EQ(mesh.getVerticesCount(), 4u);

    // A new layout discards the vertices stored under the old one, whose bytes would otherwise be
    // read with the wrong stride.
    mesh.setLayout(floats({3, 2}));
    // One list per attribute, woven together by vertex: 1, 2, 3 goes with 7, 8, and 4, 5, 6 with
    // 9, 10.
    mesh.appendVertices({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10}});
    EXPECT_EQ(vertexFloats(mesh), (std::vector<float>{1, 2, 3, 7, 8, 4, 5, 6, 9, 10}));
    // The lists must agree on the vertex count: six position floats make two vertices, but two
    // texture floats make one. The next call gives one list for two attributes and gets the other
    // message.
    EXPECT_EQ(failureOf([&] { mesh.appendVertices({{1, 2, 3, 4, 5, 6}, {7, 8}}); }), "Wrong number of vertices");
    EXPECT_EQ(failureOf([&] { mesh.appendVertices({{1, 2, 3}}); }), "Wrong number of components");
    EXPECT_EQ(failureOf([&] {
                  // Vertices are numbered from 0, so with two of them 2 is the first index
                  // refused. A set replaces a vertex and can't append one.
                  mesh.setVertexInterleaved(2, {0, 0, 0, 0, 0});
              }),
              "DynamicMesh: Can't set vertex, index = 2, size = 2 ");
    EXPECT_EQ(failureOf([&] { mesh.setVertexInterleaved(0, {0, 0, 0}); }), "Wrong number of vertices");
    EXPECT_EQ(failureOf([&] { mesh.setTopology(static_cast<Topology>(6)); }), "Wrong mesh topology");
    // Indices are stored in 16 bits here, so the wide type is refused even though other meshes use
    // it.
    EXPECT_EQ(failureOf([&] { mesh.setIndexType(IndexType::UInt32); }), "Wrong IndexType");
    EXPECT_NE(failureOf([&] { mesh.setReservedVerticesSize(uint64_t(1) << 40); }).find("can't reserve"),
              std::string::npos);
}

// With indices, each one must be below the vertex count, whatever the topology. Without them, the
// vertex count itself has to suit the topology: three vertices can't make a list of lines, but
// four can. An empty mesh is valid.
TEST(DynamicMesh, ValidateComparesIndicesWithTheVertexCount) {
    struct Case {
        IndexType type;
        Topology topology;
        uint32_t vertices;
        std::vector<uint16_t> indices;
        bool valid;
    };
    const Case cases[] = {
        {IndexType::UInt16, Topology::Triangles, 4, {0, 1, 3}, true},
        {IndexType::UInt16, Topology::Triangles, 4, {0, 1, 4}, false},
        {IndexType::UInt16, Topology::Points, 4, {0, 1, 4}, false},
        {IndexType::UInt16, Topology::Triangles, 4, {0, 1}, true},  // counts are not compared
        {IndexType::None, Topology::Lines, 3, {}, false},
        {IndexType::None, Topology::Lines, 4, {}, true},
        {IndexType::None, Topology::TriangleStrip, 4, {}, true},
        {IndexType::None, Topology::Triangles, 0, {}, true},
    };
    for (const Case& c : cases) {
        DynamicMesh mesh;
        // The layout comes first because the append checks its float count against it.
        mesh.setLayout(floats({3}));
        mesh.setIndexType(c.type);
        mesh.setTopology(c.topology);
        mesh.appendVerticesInterleaved(std::vector<float>(c.vertices * 3, 0.0f));
        mesh.appendIndices(c.indices);
        EXPECT_EQ(mesh.validate(), c.valid) << c.vertices << " vertices, " << c.indices.size() << " indices";
    }
}

TEST(DynamicMesh, EraseSetAndTheBox) {
    DynamicMesh mesh;
    mesh.setLayout(floats({3}));
    mesh.appendVerticesInterleaved({1, 1, 1, 2, 1, 1, 1, 2, 1});
    // The box of a new mesh starts as a point at the origin and appends only widen it, so it
    // includes (0, 0, 0) although no vertex is there.
    EXPECT_EQ(mesh.aabbMin, glm::vec3(0, 0, 0)) << "appends grow the box of a new mesh";
    EXPECT_EQ(mesh.aabbMax, glm::vec3(2, 2, 1));
    // The vertex is rewritten with the values it already had, so the change in the box comes from
    // the recomputation alone.
    mesh.setVertexInterleaved(0, {1, 1, 1});
    EXPECT_EQ(mesh.aabbMin, glm::vec3(1, 1, 1)) << "a set recomputes it";

    mesh.appendVerticesInterleaved({3, 3, 3, 4, 4, 4});
    // The range is half-open: 1 to 2 removes just the second vertex and leaves four of the five.
    mesh.eraseVertices(1, 2);
    EXPECT_EQ(vertexFloats(mesh), (std::vector<float>{1, 1, 1, 1, 2, 1, 3, 3, 3, 4, 4, 4}));
    // In turn: an empty range, an end past the four vertices, a reversed range, and numbers so
    // large that multiplying them by the 12-byte vertex size would wrap. The last shows why the
    // range must be checked before any byte offset is formed.
    for (const auto& range : {std::pair<uint64_t, uint64_t>{2, 2}, {0, 5}, {3, 1}, {UINT64_MAX / 4, UINT64_MAX}})
        EXPECT_EQ(failureOf([&] { mesh.eraseVertices(range.first, range.second); }),
                  "DynamicMesh Wrong parameters in eraseVertices")
            << range.first << ".." << range.second;
    mesh.eraseVertices(0, 4);
    EXPECT_EQ(mesh.getVerticesCount(), 0u);

    // getIndices answers for the index type in force, which is still None, while getIndicesCount
    // counts what is stored: four appended less two erased.
    mesh.appendIndices({0, 1, 2, 3});
    mesh.eraseIndices(0, 2);
    EXPECT_EQ(mesh.getIndices().size(), 0u) << "unindexed: the index type hides them";
    EXPECT_EQ(mesh.getIndicesCount(), 2u);
    EXPECT_EQ(failureOf([&] { mesh.eraseIndices(1, 3); }), "Wrong parameters in eraseIndices");

    mesh.setTopology(Topology::Lines);
    mesh.setIndexType(IndexType::UInt16);
    // Taken before the layout changes, to show that the change empties the mesh but keeps its
    // memory, topology and index type. A mesh that is refilled often then doesn't allocate afresh
    // each time.
    const std::size_t capacity = mesh.vertices.capacity();
    mesh.setLayout(floats({2}));
    EXPECT_EQ(mesh.getIndicesCount(), 0u);
    EXPECT_EQ(mesh.vertices.capacity(), capacity);
    EXPECT_EQ(mesh.getTopology(), Topology::Lines);
    EXPECT_EQ(mesh.getIndexType(), IndexType::UInt16);
}

TEST(DynamicMeshRenderObjectProvider, CopyRefreshesAtTheNextLoadAndCopyOffWritesTheBuffersNow) {
    // The backend stands in for the graphics device and keeps the bytes of each buffer, so it has
    // to be in place before any upload.
    RecordingBackend backend;
    auto mesh = std::make_shared<DynamicMesh>();
    DynamicMeshRenderObjectProvider provider(nullptr, mesh);
    EXPECT_EQ(provider.getVertexBufferDrawUsage(), DrawUsage::DynamicDraw);
    EXPECT_EQ(provider.getIndexBufferDrawUsage(), DrawUsage::DynamicDraw);
    // isOfType answers to more specific names than getTypeName returns. The name stored in the
    // scene file, read back further down, is the specific one.
    EXPECT_TRUE(provider.isOfType("Provider.DynamicMeshRenderObjectProvider"));
    EXPECT_TRUE(provider.isOfType("Provider.ProceduralMeshRenderObjectProvider"));
    EXPECT_EQ(provider.getTypeName(), "Provider.MeshRenderObjectProvider");

    mesh->setLayout(floats({3}));
    mesh->setIndexType(IndexType::UInt16);
    mesh->appendVerticesInterleaved({0, 0, 0, 1, 0, 0, 0, 1, 0});
    mesh->appendIndices({0, 1, 2});
    // With copy on, the call only hands the mesh over. No render object exists until load runs.
    provider.updateMesh(mesh, true);
    EXPECT_EQ(provider.getRenderObject(), nullptr) << "made at the next load";
    provider.load(LoadHint::Blocking);
    auto object = provider.getRenderObject();
    ASSERT_TRUE(object);
    EXPECT_EQ(bufferOf(object->vertexBuffer).bytes, mesh->vertices);

    // Copy off: written at once, into buffers grown to the reserved capacity.
    mesh->appendVerticesInterleaved({5, 5, 5});
    mesh->appendIndices({1, 2, 3});
    mesh->setTopology(Topology::Lines);
    // With copy off, the existing object is written in place, so anyone holding it sees the new
    // data without a load. The pointer must stay the same.
    provider.updateMesh(mesh, false);
    EXPECT_EQ(provider.getRenderObject(), object);
    const auto& vertexBytes = bufferOf(object->vertexBuffer).bytes;
    // The buffer is as large as the mesh's reserved capacity, not just its contents, so only the
    // first part of it is compared with the vertices.
    ASSERT_GE(vertexBytes.size(), mesh->vertices.capacity());
    EXPECT_TRUE(std::equal(mesh->vertices.begin(), mesh->vertices.end(), vertexBytes.begin()));
    EXPECT_EQ(object->submeshes.at(0).count, 6u) << "the draw covers the new indices";
    EXPECT_EQ(object->topology, Topology::Triangles) << "copy off keeps the topology";
    // The vertices now run from 0 to 5 on each axis, so centre and half size are both 2.5.
    EXPECT_EQ(object->getAabb().center, glm::vec3(2.5f)) << "the box takes the new vertex";
    EXPECT_EQ(object->getAabb().halfSize, glm::vec3(2.5f));
    // The count is noted after the first growth. Pushing the same mesh again must not add to it,
    // as the reservation exists to avoid a reallocation per update.
    const int grows = bufferOf(object->vertexBuffer).grows;
    provider.updateMesh(mesh, false);
    EXPECT_EQ(bufferOf(object->vertexBuffer).grows, grows) << "within the reservation the buffer is reused";
    // The stored indices remain in the mesh, but the type None hides them, so the draw falls back
    // to the four vertices.
    mesh->setIndexType(IndexType::None);
    provider.updateMesh(mesh, false);
    EXPECT_EQ(object->indexBuffer, nullptr) << "no index buffer without indices";
    EXPECT_EQ(object->indexElementSize, 0u);
    EXPECT_EQ(object->submeshes.at(0).count, 4u) << "the draw covers the vertices in order";

    // Serializable providers carry their mesh in the scene file.
    auto written = [&] { return Testing::sceneBytes([&](auto& w) { provider.write(&w); }); };
    Serialization::BinaryDeserializer plain(written(), nullptr);
    EXPECT_FALSE(plain.hasValue("mesh"));
    provider.setSerializable(true);
    Serialization::BinaryDeserializer withMesh(written(), nullptr);
    EXPECT_EQ(withMesh.readString("type"), "Provider.DynamicMeshRenderObjectProvider");
    DynamicMeshRenderObjectProvider read(nullptr);
    read.read(&withMesh);
    EXPECT_TRUE(read.getSerializable());
    EXPECT_EQ(read.getOrLoadMesh()->vertices, mesh->vertices);
    DynamicMeshRenderObjectProvider unread(nullptr);
    // The record has neither a mesh nor a flag. Reading it must leave the provider at its default,
    // not fail.
    Serialization::BinaryDeserializer again(Testing::sceneBytes([&](auto& w) { w.writeInt32("x", 1); }), nullptr);
    unread.read(&again);
    EXPECT_FALSE(unread.getSerializable());
}

// A sub-mesh whose base vertex takes its indices past the vertices would have the draw read
// past the vertex buffer: refused when the mesh is handed over, in both copy modes.
TEST(DynamicMeshRenderObjectProvider, UpdatesRefuseSubMeshesBasedPastTheVertices) {
    RecordingBackend backend;
    auto mesh = std::make_shared<DynamicMesh>();
    DynamicMeshRenderObjectProvider provider(nullptr, mesh);
    mesh->setLayout(floats({3}));
    mesh->setIndexType(IndexType::UInt16);
    mesh->appendVerticesInterleaved({0, 0, 0, 1, 0, 0, 0, 1, 0});
    mesh->appendIndices({0, 1, 2});
    provider.updateMesh(mesh, false);
    provider.load(LoadHint::Blocking);
    auto object = provider.getRenderObject();
    ASSERT_TRUE(object);
    // A copy, not a reference, so it still shows the state before the refused updates.
    const auto drawn = object->submeshes;

    const std::string refused = "Mesh sub-mesh 0 with base vertex 100000000 names vertex 100000000 past its 3 vertices";
    // The fields are the start in the index buffer, the number of indices and the base vertex
    // added to each index. Index 0 plus the base already gives vertex 100000000, the one the
    // message names.
    mesh->subMeshes.push_back({0, 3, 100000000});
    // A refused update must leave the render object as it was, in either mode, because the check
    // comes before anything is written.
    for (bool copy : {false, true}) {
        EXPECT_EQ(failureOf([&] { provider.updateMesh(mesh, copy); }), refused) << copy;
        EXPECT_EQ(provider.getRenderObject(), object) << copy;
        ASSERT_EQ(object->submeshes.size(), drawn.size());
        EXPECT_EQ(object->submeshes[0].baseVertex, 0u) << copy;
    }
    Rendering::RenderObject direct;
    // RenderObject makes the same check when it is called without a provider, before it creates a
    // buffer.
    EXPECT_EQ(failureOf([&] { direct.updateMesh(mesh.get(), Rendering::RenderObject::All, false); }), refused);
    EXPECT_EQ(direct.vertexBuffer, nullptr) << "nothing uploaded";

    // The start is in bytes, so 2 skips one 16-bit index.
    mesh->subMeshes = {{2, 2, 1}};  // indices 1 and 2 from vertex 1: the last is 3, one past
    EXPECT_EQ(failureOf([&] { provider.updateMesh(mesh, false); }),
              "Mesh sub-mesh 0 with base vertex 1 names vertex 3 past its 3 vertices");
    // Indices 0 and 1 from vertex 1 name vertices 1 and 2, both within the three.
    mesh->subMeshes = {{0, 2, 1}};
    EXPECT_EQ(failureOf([&] { provider.updateMesh(mesh, true); }), "no failure");
}

namespace {
// A scene of the lowest lens level, with native objects published as global functions.
struct BuilderScripts {
    BuilderScripts() : scene(Testing::makeScene(0)) {}
    template <typename F>
    void publish(const std::string& name, F&& function) {
        scene->getScriptManager()->getBinder().addNativeFunction(name, std::forward<F>(function),
                                                                 Infrastructure::VisibilityLevel::PUBLIC);
    }
    std::string eval(const std::string& source) { return Testing::evalScript(*scene, source); }
    std::unique_ptr<Scene> scene;
    // Runs statements and returns the value of `return`.
    std::string run(const std::string& body) { return eval("(function(){" + body + "})()"); }
};

// A prefix for script bodies that leaves a builder in b, with three floats, or 12 bytes, per
// vertex.
const std::string POSITIONS = "var b = new MeshBuilder([{name: 'position', components: 3}]);";
}  // namespace

TEST(MeshBuilder, ScriptsBuildAMeshAndGetItsRenderMesh) {
    RecordingBackend backend;
    BuilderScripts s;
    EXPECT_EQ(
        s.run(POSITIONS + "b.appendVerticesInterleaved([0,0,0, 1,0,0, 0,1,0]); b.appendIndices([0,1,2]);"
                          "b.indexType = MeshIndexType.UInt16; b.updateMesh();"
                          "return [b.getVerticesCount(), b.getIndicesCount(), b.isValid(), b.toString()].join('|');"),
        "3|3|true|MeshBuilder verticesCount: 3, indicesCount: 3, topology: Triangles, "
        "isMeshSerializationEnabled: false");
    // updateMesh comes before getMesh so that the bounds are read from a mesh already handed over.
    // The 9 is three vertices of three floats.
    EXPECT_EQ(s.run(POSITIONS + "b.appendVerticesInterleaved([0,0,0, 1,0,0, 0,1,0]); b.appendIndices([0,1,2]);"
                                "b.indexType = MeshIndexType.UInt16; b.updateMesh();"
                                "var m = b.getMesh(); return [m.aabbMax.x, m.topology,"
                                "m.getIndices().join(','), m.getVerticesForAttribute('position').length].join('|');"),
              "1|0|0,1,2|9");
    // Written in place, the bounds still follow the vertices (culling reads them too).
    EXPECT_EQ(s.run(POSITIONS +
                    "b.setParameters({copyMesh: false});"
                    "b.appendVerticesInterleaved([-1,0,2, 3,4,5]); b.updateMesh();"
                    "var m = b.getMesh(); return [m.aabbMin.x, m.aabbMin.z, m.aabbMax.y, m.aabbMax.z].join(',');"),
              "-1,0,4,5");
    // The attribute is marked normalized, but its floats come back unchanged. They are picked out
    // of the interleaved vertices again, without the positions between them.
    EXPECT_EQ(s.run("var b = new MeshBuilder([{name: 'position', components: 3},"
                    "{name: 'texture0', components: 2, normalized: true}]);"
                    "b.appendVertices([[1,2,3, 4,5,6], [7,8, 9,10]]); b.topology = MeshTopology.Points;"
                    "return b.getMesh().getVerticesForAttribute('texture0').join(',') + '|' + b.getVerticesCount();"),
              "7,8,9,10|2");
    // UInt32 is not offered to scripts, in line with the 16-bit indices a dynamic mesh stores.
    EXPECT_EQ(s.run("return Object.keys(MeshTopology).join(',') + '|' + Object.keys(MeshIndexType).join(',');"),
              "Lines,LineStrip,Points,Triangles,TriangleFan,TriangleStrip|None,UInt16");
    // Indices are kept modulo 2^16; negative ones become 0.
    EXPECT_EQ(s.run(POSITIONS + "b.appendIndices([70000, -1]); b.indexType = 1;"
                                "b.appendVerticesInterleaved([0,0,0]); return b.getMesh().getIndices().join(',');"),
              "4464,0");
    EXPECT_EQ(s.run(POSITIONS + "b.meshSerializationEnabled = true; return b.toString().split(': ').pop();"), "true");
}

TEST(MeshBuilder, ScriptsAreRefusedBadLayoutsIndicesAndSizes) {
    RecordingBackend backend;
    BuilderScripts s;
    struct Case {
        std::string body;
        std::string error;
    };
    // "Argument 0" in a message is the position in the call, while "Argument -1" marks a value
    // found inside an object or array. The typed-array cases separate two refusals: a used size
    // beyond the array's length, and an array of the wrong element type. The last two push the
    // same bad index with copy on and off and must fail alike.
    const Case cases[] = {
        {"new MeshBuilder([]);", "Layout couldn't be empty"},
        {"MeshBuilder([{name: 'position', components: 3}]);", "Constructor must be called with new T()."},
        {"new MeshBuilder(3);", "Argument 0: Value is not an array"},
        {"new MeshBuilder([{name: '', components: 3}]);", "DynamicMesh: can't set layout with empty name"},
        {"new MeshBuilder([{name: 'position', components: 0}]);", "DynamicMesh: can't set layout with zero components"},
        {"new MeshBuilder([{name: 'position', components: 4294967295}]);",
         "DynamicMesh: can't set layout with more than 4 components"},
        {"new MeshBuilder([{name: 'position'}]);", "[Diorel] There is no such property components"},
        {"new MeshBuilder([{name: 3, components: 3}]);", "Argument -1: Value is not a string"},
        {"new MeshBuilder([null]);", "DynamicMesh: wrong layout format"},
        {POSITIONS + "b.indexType = 2;", "Wrong IndexType."},
        {POSITIONS + "b.topology = 6;", "Wrong mesh topology"},
        {POSITIONS + "b.topology = 'x';", "Argument 0: Value is not a number (enum)"},
        {POSITIONS + "b.appendVerticesInterleavedFromTypedArray(new Float32Array(6), 9);",
         "usedSize = 9, buffer size = 6. Used size cannot be more than buffer size"},
        {POSITIONS + "b.appendVerticesInterleavedFromTypedArray(new Uint16Array(6), 6);",
         "Argument 0: Wrong TypedArray type, expected Float32Array"},
        {POSITIONS + "b.appendIndicesFromTypedArray(new Uint16Array(2), 3);",
         "usedSize = 3, buffer size = 2. Used size cannot be more than buffer size"},
        {POSITIONS + "b.setParameters({copyMesh: 1});", "Argument -1: Value is not a boolean"},
        {POSITIONS + "b.setParameters({reservedVerticesSize: 1e15});",
         "DynamicMesh: can't reserve 1000000000000000 bytes, the limit is 268435456"},
        {POSITIONS + "b.eraseVertices(0, 1);", "DynamicMesh Wrong parameters in eraseVertices"},
        {POSITIONS + "b.eraseIndices(-1, 1);", "Wrong parameters in eraseIndices"},
        {POSITIONS + "b.setVertexInterleaved(0, [1,2,3]);", "DynamicMesh: Can't set vertex, index = 0, size = 0 "},
        // An index past the vertices never reaches the GPU, whichever way the mesh is pushed.
        {POSITIONS + "b.appendVerticesInterleaved([0,0,0, 1,0,0, 0,1,0]); b.indexType = 1;"
                     "b.appendIndices([0,1,5]); b.updateMesh();",
         "MeshBuilder: Mesh is not valid."},
        {POSITIONS + "b.appendVerticesInterleaved([0,0,0, 1,0,0, 0,1,0]); b.indexType = 1;"
                     "b.appendIndices([0,1,5]); b.setParameters({copyMesh: false}); b.updateMesh();",
         "MeshBuilder: Mesh is not valid."},
    };
    // The script catches its own exception and returns the bare message. A body that doesn't throw
    // gives 'no error', which matches none of the cases.
    for (const Case& c : cases)
        EXPECT_EQ(s.run("try {" + c.body + "} catch (e) { return e.message; } return 'no error';"), c.error) << c.body;

    // Copy off pushes an unindexed mesh of any count; typed arrays append in place.
    EXPECT_EQ(s.run(POSITIONS + "b.setParameters({copyMesh: false});"
                                "b.appendVerticesInterleavedFromTypedArray(new Float32Array([1,2,3,4,5,6,7]), 6);"
                                "b.updateMesh(); return b.getVerticesCount();"),
              "2");
}

// The builder counts its reservations in vertices and indices, while the mesh beneath it counts
// vertex space in bytes. At 12 bytes per vertex, the initial 65536 bytes hold 5461 whole vertices
// and 120000 bytes hold 10000.
TEST(MeshBuilder, ReservationsNeverShrinkAndAreBounded) {
    MeshBuilder builder(floats({3}));
    EXPECT_EQ(builder.getReservedVerticesCount(), 65536u / 12);
    builder.getDynamicMesh()->setReservedVerticesSize(1200);
    EXPECT_EQ(builder.getDynamicMesh()->getReservedVerticesSize(), 65536u) << "already enough room";
    builder.getDynamicMesh()->setReservedVerticesSize(120000);
    EXPECT_EQ(builder.getReservedVerticesCount(), 10000u);
    builder.setReservedIndicesSize(100000);
    EXPECT_EQ(builder.getReservedIndicesCount(), 100000u);
    // The vertex count is multiplied by 12 to get bytes, so it has to be checked before the
    // multiplication. The reservation made earlier must survive the refusal.
    EXPECT_THROW(builder.setReservedVerticesSize(UINT64_MAX / 2), BV::Exception) << "the byte count would wrap";
    EXPECT_EQ(builder.getReservedVerticesCount(), 10000u);
}

TEST(RenderMesh, ScriptsReadAnEmptyOrAFilledMesh) {
    RecordingBackend backend;
    BuilderScripts s;
    auto empty = std::make_shared<RenderMesh>(s.scene.get(), BV::uid());
    auto filled = GridMeshBuilder().build(2, 2);
    // The published functions capture the pointers by reference, so both variables must stay in
    // scope for as long as scripts call them.
    s.publish("empty", [&] { return empty; });
    s.publish("filled", [&] { return filled; });
    // The box of a mesh without vertices is inside out, with its minimum at the largest float and
    // its maximum at the lowest. The first point added to such a box becomes both of its ends.
    EXPECT_EQ(s.eval("[empty().indexType, empty().topology, empty().aabbMin.x, empty().aabbMax.y,"
                     "empty().getIndices().length, empty().getVerticesForAttribute('position').length].join('|')"),
              "0|0|3.4028234663852886e+38|-3.4028234663852886e+38|0|0");
    EXPECT_EQ(s.eval("filled().getVerticesForAttribute('position').length + '|' + filled().aabbMin.x"), "12|-0.25");
    // The grid has positions and texture coordinates but no normals, and asking for a missing
    // attribute is an error, not an empty list.
    EXPECT_EQ(s.run("try { filled().getVerticesForAttribute('normal'); } catch (e) { return e.message; }"),
              "Unknown attribute name");
    EXPECT_EQ(s.run("try { empty().control = null; } catch (e) { return e.message; }"), "Can't set null provider");
    EXPECT_EQ(s.run("try { empty().topology = 1; } catch (e) { return e.message; }"), "Property is read-only");
    // Assigning the provider is enough to give the empty mesh the grid's bounds and its UInt16
    // index type, which scripts see as 1.
    EXPECT_EQ(s.run("empty().control = filled().control; return empty().aabbMax.x + '|' + empty().indexType;"),
              "0.25|1");
    std::unique_ptr<Asset> copy(empty->copy(nullptr, nullptr));
    EXPECT_EQ(static_cast<RenderMesh&>(*copy).getProvider(), filled->getProvider()) << "a copy shares the provider";
    EXPECT_EQ(filled->toString(),
              "RenderMesh, topology: Triangles, aabbMin: vec3(-0.250000, -0.250000, 0.000000), "
              "aabbMax: vec3(0.250000, 0.250000, 0.000000)");

    // The bounds are the render object's, which a provider may set apart from its mesh's.
    auto* provider = dynamic_cast<BV::Diorel::Resources::MeshRenderObjectProvider*>(filled->getProvider().get());
    ASSERT_TRUE(provider && provider->getRenderObject());
    BV::Aabb box;
    box.center = glm::vec3(1.0f, 2.0f, 3.0f);
    box.halfSize = glm::vec3(0.5f);
    // The box is set on the render object and the mesh is left alone, so the script's answer shows
    // which of the two is read: 2 - 0.5 = 1.5 and 3 + 0.5 = 3.5.
    provider->getRenderObject()->setAabb(box);
    EXPECT_EQ(s.eval("filled().aabbMin.y + '|' + filled().aabbMax.z"), "1.5|3.5");
}

// A render mesh without a provider (made over none, or over a "provider" object of another
// kind) saves no "provider", and reads such a record back as a render mesh without one.
TEST(RenderMesh, ARecordWithoutAProviderReadsBackWithoutOne) {
    RecordingBackend backend;
    BuilderScripts s;
    // The null pointer is given its full type so that the constructor taking a provider is the one
    // chosen.
    RenderMesh none(s.scene.get(), std::shared_ptr<Resources::RenderObjectProvider>());
    none.setName("bare");
    const auto bytes = Testing::sceneBytes([&](auto& w) { none.write(&w); });
    Serialization::BinaryDeserializer record(bytes, s.scene.get());
    EXPECT_FALSE(record.hasValue("provider"));
    // The record is read into a mesh that does have a provider, so finding none afterwards shows
    // that reading removed it. A fresh mesh would prove nothing.
    auto filled = GridMeshBuilder().build(2, 2);
    ASSERT_TRUE(filled->getProvider());
    EXPECT_NO_THROW(filled->read(&record));
    EXPECT_FALSE(filled->getProvider());
    EXPECT_EQ(filled->getName(), "bare");
}

// As with depth maps, 65536 vertices still fit 16-bit indices and 257 x 256 = 65792 don't. Unlike
// there, a grid without cells, such as 3 x 1, keeps the type UInt16 with no indices.
TEST(GridMeshBuilder, GridsOfATableOfSizes) {
    struct Case {
        int32_t width, height;
        IndexType type;
        std::size_t indices;
        std::string error;
    };
    const Case cases[] = {
        {1, 1, IndexType::UInt16, 0, ""},
        {2, 2, IndexType::UInt16, 6, ""},
        {3, 1, IndexType::UInt16, 0, ""},
        {256, 256, IndexType::UInt16, 6 * 255 * 255, ""},
        {257, 256, IndexType::UInt32, 6 * 256 * 255, ""},
        {0, 0, IndexType::None, 0, "Width must be greater than zero"},
        {4, -1, IndexType::None, 0, "Height must be greater than zero"},
        {INT32_MAX, INT32_MAX, IndexType::None, 0,
         "Grid of 2147483647 x 2147483647 vertices is too large (at most 4194304)"},
    };
    // One builder serves all the rows, so a refused size must not affect the builds after it.
    GridMeshBuilder builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        if (!c.error.empty()) {
            // INT32_MAX squared is about 4.6e18 and overflows 32 bits, so the size limit only
            // works if the product is formed in a wider type.
            EXPECT_EQ(failureOf([&] { builder.build(c.width, c.height); }), c.error);
            continue;
        }
        auto mesh = builder.build(c.width, c.height)->getOrLoadMesh();
        EXPECT_EQ(mesh->getTotalVertexCount(), std::size_t(c.width) * c.height);
        EXPECT_EQ(mesh->indexType, c.type);
        EXPECT_EQ(mesh->getTotalIndexCount(), c.indices);
        // The last index names the last vertex's lower-left neighbour: every index fits.
        const auto triangles = mesh->createPrimitivesIndexReader();
        for (uint64_t t = 0; t < triangles.size(); ++t)
            for (uint8_t k = 0; k < 3; ++k)
                ASSERT_LT(triangles[static_cast<int32_t>(t)][k].vertexIndex(), mesh->getTotalVertexCount());
    }
    // The grid covers a unit square centred on the origin, with vertices at cell centres, so two
    // per side lie at -0.25 and 0.25. The bottom row comes first here, unlike in depth meshes, and
    // the two triangles share the diagonal from 0 to 3.
    auto two = builder.build(2, 2)->getOrLoadMesh();
    EXPECT_EQ(two->getVerticesForAttribute(defaultPositionSemantic()),
              (std::vector<float>{-0.25f, -0.25f, 0, 0.25f, -0.25f, 0, -0.25f, 0.25f, 0, 0.25f, 0.25f, 0}));
    EXPECT_EQ(two->getIndices(), (std::vector<uint16_t>{0, 1, 3, 3, 2, 0}));
    EXPECT_EQ(builder.build(1, 1)->getOrLoadMesh()->getVerticesForAttribute(defaultTexture0Semantic()),
              (std::vector<float>{0.5f, 0.5f}));

    BuilderScripts s;
    // 3 * 2 vertices of three floats each make 18.
    EXPECT_EQ(s.eval("new GridMeshBuilder().build(3, 2).getVerticesForAttribute('position').length"), "18");
    EXPECT_EQ(s.eval("new GridMeshBuilder(1)"), "ERROR: Wrong argument number count, expected 0, got 1");
}
