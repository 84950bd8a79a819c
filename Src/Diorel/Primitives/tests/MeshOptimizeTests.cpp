/*
 * Checks mesh welding, index narrowing and the per-vertex triangle map on small meshes built in
 * memory. The mesh tests run in one pattern: build a mesh, record what it draws as a set of byte
 * keys, rewrite the mesh in place, then compare the new keys with the old ones. The keys are made
 * from vertex contents and not from vertex numbers, so they stay equal when numbering, index width
 * or sub-meshes change. The vertex map tests either build a map from texture coordinates or write
 * records block by block, so that blocks of unequal length can be read back too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <random>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/MeshVertexMap.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using BV::Diorel::Testing::failureOf;

namespace {

// A mesh of positions only; `x` gives the x of each vertex (y and z are 0).
Mesh positions(const std::vector<float>& x, IndexType type, const std::vector<uint32_t>& indices) {
    Mesh mesh;
    // The position is the sole attribute, so a vertex takes 12 bytes; the copy below relies on
    // that stride.
    mesh.layout = VertexLayout{defaultPositionAttribute()};
    mesh.resizeVertices(x.size());
    for (std::size_t v = 0; v < x.size(); ++v)
        std::memcpy(mesh.vertices.data() + v * 12, &x[v], 4);
    // The type is set before the indices are sized, because resizeIndices takes a count: six
    // indices need 12 bytes at 16 bits and 24 at 32 bits.
    mesh.indexType = type;
    if (type == IndexType::None)
        return mesh;
    mesh.resizeIndices(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (type == IndexType::UInt16) {
            // The cast keeps the low 16 bits, so 70000 would become 4464; tests with larger vertex
            // numbers pass UInt32.
            const auto value = static_cast<uint16_t>(indices[i]);
            std::memcpy(mesh.indices.data() + i * 2, &value, 2);
        } else {
            std::memcpy(mesh.indices.data() + i * 4, &indices[i], 4);
        }
    }
    return mesh;
}

// Goes through the mesh's own reader instead of the index bytes, so the numbers come back
// absolute: the index width is hidden and the base vertex of a sub-mesh is already added.
std::vector<uint32_t> indicesOf(const Mesh& mesh) {
    std::vector<uint32_t> out;
    const auto triangles = mesh.createPrimitivesIndexReader();
    for (uint64_t t = 0; t < triangles.size(); ++t)
        for (uint8_t k = 0; k < 3; ++k)
            out.push_back(triangles[static_cast<int32_t>(t)][k].vertexIndex());
    return out;
}

// What is drawn: every triangle as the bytes of its three corners in order, with their
// blend-shape and vertex-cache rows.
std::multiset<std::string> drawnTriangles(const Mesh& mesh) {
    // A multiset ignores the order of triangles but counts repeats, so a lost or doubled triangle
    // shows. Within a key the corner order counts, so a rotated or flipped triangle is a different
    // one.
    std::multiset<std::string> triangles;
    const uint32_t size = mesh.layout.getVertexSize();
    const std::vector<uint32_t> corners = indicesOf(mesh);
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        std::string key;
        for (std::size_t k = 0; k < 3; ++k) {
            const uint32_t v = corners[t + k];
            EXPECT_LT(v, mesh.getTotalVertexCount());
            key.append(reinterpret_cast<const char*>(mesh.vertices.data() + std::size_t(v) * size), size);
            // The checked access throws if a rewrite added vertices without adding their
            // blend-shape rows.
            for (const BlendShape& shape : mesh.blendShapes)
                key.append(reinterpret_cast<const char*>(&shape.vertices.at(v)), sizeof(BlendShape::Vertex));
            // The channel stride counts floats, hence the factor 4: a stride of 3 puts the row of
            // vertex 2 at byte 24.
            for (const VertexCacheChannel& channel : mesh.vertexCacheChannels)
                for (const VertexCacheKeyframe& keyframe : channel.keyframes)
                    key.append(reinterpret_cast<const char*>(keyframe.data.data() + v * channel.stride * 4),
                               channel.stride * 4);
        }
        triangles.insert(key);
    }
    return triangles;
}

// Gives the mesh one row for each vertex it has at the time of the call, so the vertices must be
// in place first.
void addBlendShape(Mesh& mesh, const std::function<float(std::size_t)>& delta) {
    BlendShape shape;
    shape.name = "smile";
    shape.vertices.resize(mesh.getTotalVertexCount());
    for (std::size_t v = 0; v < shape.vertices.size(); ++v)
        shape.vertices[v].position = glm::vec3(delta(v), 0, 0);
    mesh.blendShapes.push_back(shape);
}

void addVertexCache(Mesh& mesh) {
    VertexCacheChannel channel;
    channel.stride = 3;
    channel.attributeSemantic = defaultPositionSemantic();
    VertexCacheKeyframe keyframe;
    keyframe.data.resize(mesh.getTotalVertexCount() * 12);
    for (std::size_t v = 0; v < mesh.getTotalVertexCount(); ++v) {
        // The first modulo gives a vertex and its copy 70000 places later the same row, so that
        // they can still weld. Without it vertex 70000 would get 70000 % 97 = 63 while vertex 0
        // has 0.
        const float value = static_cast<float>(v % 70000 % 97);
        // The value goes to the second float of the row, 4 bytes into its 12.
        std::memcpy(keyframe.data.data() + v * 12 + 4, &value, 4);
    }
    channel.keyframes.push_back(keyframe);
    mesh.vertexCacheChannels.push_back(channel);
}

}  // namespace

TEST(MeshOptimize, MergesEqualVerticesInFirstUseOrder) {
    // Vertex 3 repeats vertex 2 and vertex 4 repeats vertex 1. New numbers are given at first use,
    // so old 5 becomes 3, and `origins` names the old vertex behind each new one: its fourth entry
    // is 5.
    Mesh mesh = positions({0, 1, 2, 2, 1, 5}, IndexType::UInt16, {0, 1, 2, 3, 4, 5});
    std::vector<uint32_t> origins;
    mesh.optimize(&origins);
    EXPECT_EQ(mesh.getTotalVertexCount(), 4u);
    EXPECT_EQ(indicesOf(mesh), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(origins, (std::vector<uint32_t>{0, 1, 2, 5}));

    // A blend-shape row tells two equal vertices apart; an unused vertex goes.
    Mesh shaped = positions({0, 1, 1, 7}, IndexType::UInt16, {0, 1, 2});
    addBlendShape(shaped, [](std::size_t v) { return v == 2 ? 0.5f : 0.0f; });
    // Passing null is allowed where the origins are not wanted.
    shaped.optimize(nullptr);
    EXPECT_EQ(shaped.getTotalVertexCount(), 3u);
    EXPECT_EQ(shaped.blendShapes[0].vertices.size(), 3u);
    EXPECT_EQ(shaped.blendShapes[0].vertices[2].position.x, 0.5f);

    // Unindexed meshes and other primitives than triangle lists are left as they are.
    Mesh points = positions({0, 0, 1}, IndexType::UInt16, {0, 1, 2});
    points.topology = Topology::Points;
    points.optimize(nullptr);
    EXPECT_EQ(points.getTotalVertexCount(), 3u);
    Mesh unindexed = positions({0, 0, 0}, IndexType::None, {});
    unindexed.optimize(nullptr);
    EXPECT_EQ(unindexed.getTotalVertexCount(), 3u);

    // Sub-meshes that count from a base vertex: the new numbers count from 0 for the whole
    // mesh, so they are stored absolute, in one list without sub-meshes.
    Mesh based = positions({0, 1, 2, 0, 3, 4}, IndexType::UInt16, {0, 1, 2, 0, 1, 2});
    // A sub-mesh is index offset in bytes, index count, base vertex. The second starts at byte 6,
    // the fourth 16-bit index, and its 0, 1, 2 plus base 3 name vertices 3, 4 and 5. Vertex 3
    // equals vertex 0, which leaves five.
    based.subMeshes = {{0, 3, 0}, {6, 3, 3}};
    const auto basedBefore = drawnTriangles(based);
    based.optimize(nullptr);
    EXPECT_EQ(based.getTotalVertexCount(), 5u);
    EXPECT_TRUE(based.subMeshes.empty());
    EXPECT_EQ(based.indexType, IndexType::UInt16);
    EXPECT_TRUE(drawnTriangles(based) == basedBefore);

    // Index 3 is one past the last of three vertices. The bad index has to be found before the
    // vertices are rewritten, so that a failed call leaves them as they were.
    Mesh broken = positions({0, 1, 2}, IndexType::UInt16, {0, 1, 3});
    const auto before = broken.vertices;
    EXPECT_NE(failureOf([&] { broken.optimize(nullptr); }).find("past the 3 vertices"), std::string::npos);
    EXPECT_EQ(broken.vertices, before);
}

TEST(MeshOptimize, KeepsTheDrawnTrianglesThroughWeldingAndNarrowing) {
    // 70,000 distinct vertices, each stored twice: triangles first use every one of them
    // (from either copy), then random ones join vertices across the 16-bit blocks.
    constexpr uint32_t DISTINCT = 70000;
    std::vector<float> x;
    for (uint32_t v = 0; v < 2 * DISTINCT; ++v)
        x.push_back(static_cast<float>(v % DISTINCT));
    // A fixed seed makes the picks repeat from run to run.
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> pick(0, 2 * DISTINCT - 1);
    // Steps of three cover vertices 0 to 69998, since 70000 is not a multiple of 3. Vertex 69999
    // is used only if a random pick hits one of its copies, which is why the welded count below
    // may be 69999 or 70000.
    std::vector<uint32_t> indices;
    for (uint32_t v = 0; v + 2 < DISTINCT; v += 3)
        for (uint32_t k = 0; k < 3; ++k)
            indices.push_back(v + k + (pick(random) % 2) * DISTINCT);
    for (int t = 0; t < 5000 * 3; ++t)
        indices.push_back(pick(random));
    Mesh mesh = positions(x, IndexType::UInt32, indices);
    addBlendShape(mesh, [](std::size_t v) { return static_cast<float>(v % DISTINCT % 5); });
    addVertexCache(mesh);
    // The keys must be taken here, as optimize rewrites the mesh in place.
    const auto before = drawnTriangles(mesh);

    std::vector<uint32_t> origins;
    mesh.optimize(&origins);
    // `origins` covers the welded vertices. Copies added afterwards for triangles that span two
    // blocks raise the vertex count of the mesh but not the size of this list.
    EXPECT_GE(origins.size(), DISTINCT - 1) << "the two copies weld";
    EXPECT_LE(origins.size(), DISTINCT);
    EXPECT_EQ(mesh.indexType, IndexType::UInt16);
    // A block holds 65535 vertices, so about 4465 of the 70000 fall in the second one, and the at
    // most 15000 corners of the random triangles leave room there for copies. The assertion stops
    // the test before element 1 is read.
    ASSERT_EQ(mesh.subMeshes.size(), 2u);
    EXPECT_EQ(mesh.subMeshes[1].baseVertex, 65535u);
    EXPECT_EQ(mesh.blendShapes[0].vertices.size(), mesh.getTotalVertexCount()) << "copies keep their rows";
    EXPECT_EQ(mesh.vertexCacheChannels[0].keyframes[0].data.size(), mesh.getTotalVertexCount() * 12);
    EXPECT_TRUE(drawnTriangles(mesh) == before);
}

TEST(MeshOptimize, NarrowingInPlaceOrBySplitting) {
    auto count = [](uint32_t n) { return std::vector<float>(n, 0.0f); };
    // 65535 vertices are numbered 0 to 65534 and fit one block, so the indices are narrowed in
    // place and no sub-mesh is needed.
    Mesh small = positions(count(65535), IndexType::UInt32, {0, 65534, 3});
    EXPECT_TRUE(small.convertU32tToU16tIndex());
    EXPECT_EQ(small.indexType, IndexType::UInt16);
    EXPECT_TRUE(small.subMeshes.empty());
    EXPECT_EQ(indicesOf(small), (std::vector<uint32_t>{0, 65534, 3}));
    EXPECT_TRUE(small.convertU32tToU16tIndex()) << "16-bit meshes stay";

    // One vertex more forces a split. Vertex 65535 is the first of the second block and is stored
    // as 65535 - 65535 = 0. Its triangle lies wholly in that block, so nothing is copied.
    Mesh split = positions(count(65536), IndexType::UInt32, {0, 1, 2, 65535, 65535, 65535});
    split.convertU32tToU16tIndex();
    ASSERT_EQ(split.subMeshes.size(), 2u);
    EXPECT_EQ(split.subMeshes[1].baseVertex, 65535u);
    EXPECT_EQ(split.getIndices(), (std::vector<uint16_t>{0, 1, 2, 0, 0, 0}));
    EXPECT_EQ(split.getTotalVertexCount(), 65536u) << "no triangle spans the blocks";

    // Exactly two full blocks: the copies of a spanning triangle need a chunk of their own,
    // and each chunk must find them at its base vertex.
    std::vector<float> x(2 * 65535);
    // Each vertex gets its own x, so a corner that ends up at a wrong vertex changes the key.
    for (std::size_t v = 0; v < x.size(); ++v)
        x[v] = static_cast<float>(v);
    // The blocks are 0 to 65534 and 65535 to 131069. The first triangle has corners in both and is
    // copied to 131070 and up; the second lies inside the second block.
    Mesh full = positions(x, IndexType::UInt32, {1, 65535, 131069, 70000, 70001, 70002});
    addBlendShape(full, [](std::size_t v) { return static_cast<float>(v); });
    const auto before = drawnTriangles(full);
    full.convertU32tToU16tIndex();
    EXPECT_TRUE(drawnTriangles(full) == before);
    EXPECT_EQ(full.subMeshes.back().baseVertex, 2u * 65535);

    // One vertex short of two blocks: no room for three copies in the last block, so the
    // copies start a chunk whose base lies past a filler vertex.
    Mesh almost = positions(std::vector<float>(x.begin(), x.end() - 1), IndexType::UInt32, {0, 65535, 131068});
    const auto almostBefore = drawnTriangles(almost);
    almost.convertU32tToU16tIndex();
    EXPECT_TRUE(drawnTriangles(almost) == almostBefore);
    EXPECT_EQ(almost.getTotalVertexCount(), 131070u + 3);

    // Stored numbers count from their sub-mesh's base vertex.
    Mesh based = positions(x, IndexType::UInt32, {0, 1, 2, 0, 1, 2});
    // Byte 12 is the fourth 32-bit index. With base 70000 its triangle names 70000 to 70002, in
    // the second block, although the stored numbers are 0 to 2.
    based.subMeshes = {{0, 3, 0}, {12, 3, 70000}};
    const auto basedBefore = drawnTriangles(based);
    based.convertU32tToU16tIndex();
    EXPECT_TRUE(drawnTriangles(based) == basedBefore);

    Mesh noIndices = positions(count(3), IndexType::UInt32, {});
    EXPECT_EQ(failureOf([&] { noIndices.convertU32tToU16tIndex(); }),
              "Mesh convertU32tToU16tIndex : Mesh without index.");
    // This mesh lacks both vertices and indices, and the message shows that the vertices are
    // checked first.
    Mesh nothing = positions({}, IndexType::UInt32, {});
    EXPECT_EQ(failureOf([&] { nothing.convertU32tToU16tIndex(); }),
              "Mesh convertU32tToU16tIndex : Mesh without vertex.");
    // Cut to 16 bits, 70000 would turn into 4464. The call must fail instead and leave the index
    // type as it was.
    Mesh past = positions(count(3), IndexType::UInt32, {0, 1, 70000});
    EXPECT_NE(failureOf([&] { past.convertU32tToU16tIndex(); }), "no failure");
    EXPECT_EQ(past.indexType, IndexType::UInt32);
}

// ---- vertex maps ----

namespace {
// Writes each block with a length of its own, so a test can make blocks that disagree: two
// triangles with one weight pair, for example.
std::vector<char> mapRecord(std::vector<uint16_t> corners, std::vector<uint16_t> weights, std::vector<uint8_t> parts,
                            uint32_t version = 0) {
    return Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.writeUInt32("version", version);
        w.writeBytes("vertexIndex", corners.data(), static_cast<uint32_t>(corners.size() * 2));
        w.writeBytes("weights", weights.data(), static_cast<uint32_t>(weights.size() * 2));
        w.writeBytes("partIndex", parts.data(), static_cast<uint32_t>(parts.size()));
    });
}

MeshVertexMap readMap(const std::vector<char>& bytes) {
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    MeshVertexMap map;
    map.read(&reader);
    return map;
}
}  // namespace

TEST(MeshVertexMap, MapsEveryVertexToTheLastPartHoldingIt) {
    // Vertices with 2-D texture coordinates: (0.2, 0.2), (0.9, 0.9) and (5, 5).
    Mesh mesh;
    // Position takes 12 bytes and the texture coordinates 8, so the stride is 20 and the
    // coordinates start at byte 12.
    mesh.layout = VertexLayout{defaultPositionAttribute(), defaultTexture0Attribute()};
    mesh.resizeVertices(3);
    const float uv[3][2] = {{0.2f, 0.2f}, {0.9f, 0.9f}, {5, 5}};
    for (int v = 0; v < 3; ++v)
        std::memcpy(mesh.vertices.data() + v * 20 + 12, uv[v], 8);
    // The points are the corners of the unit square. Part 0 is the half at the origin, part 1 the
    // other half plus a triangle whose corner 9 names none of the four points, and part 2 repeats
    // part 0. Vertex 0 lies in parts 0 and 2.
    const std::vector<glm::vec2> points{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const std::vector<std::vector<uint16_t>> parts{{0, 1, 2}, {1, 3, 2, 9, 9, 9}, {0, 1, 2}};
    MeshVertexMap map;
    map.createVertexMap(mesh, points, parts, PredefinedAttribute::Texture0);
    ASSERT_EQ(map.entries.size(), 3u);
    EXPECT_EQ(map.entries[0].partIndex, 2u) << "the later part wins";
    EXPECT_EQ(map.entries[1].partIndex, 1u);
    EXPECT_EQ(map.entries[1].vertexIndex, (std::array<uint16_t, 3>{1, 3, 2}));
    EXPECT_EQ(map.entries[2].vertexIndex, (std::array<uint16_t, 3>{0, 0, 0})) << "outside every triangle";
    EXPECT_EQ(map.entries[2].weights, (std::array<float, 3>{0, 0, 1}));
    // The corners 0, 1 and 2 have x values 0, 1 and 0, so the weighted sum has to give back the
    // vertex's own 0.2.
    const auto& w = map.entries[0].weights;
    EXPECT_NEAR(w[0] * 0 + w[1] * 1 + w[2] * 0, 0.2f, 1e-4f);
    // The first number must match the count of entries, the second must exceed each corner number.
    EXPECT_NO_THROW(map.checkFits(3, points.size()));
    EXPECT_THROW(map.checkFits(4, points.size()), BV::Exception);
    EXPECT_THROW(map.checkFits(3, 3), BV::Exception) << "corner 3 is past three points";

    // The mesh has no second texture coordinates; the map stays empty and no failure is raised.
    MeshVertexMap untouched;
    untouched.createVertexMap(mesh, points, parts, PredefinedAttribute::Texture1);
    EXPECT_TRUE(untouched.entries.empty());
}

TEST(MeshVertexMap, StoredFormQuantizesWeightsAndReadsWithinItsBlocks) {
    MeshVertexMap map;
    map.entries.push_back({{1, 2, 3}, {0.25f, 0.5f, 0.25f}, 258});
    const auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) { map.write(&w); });
    Serialization::BinaryDeserializer raw(bytes, nullptr);
    const auto weights = raw.readBytes("weights");
    // Two 16-bit weights are stored per entry, hence 4 bytes; the third is left out because the
    // three add up to 1.
    ASSERT_TRUE(weights && weights->length == 4);
    uint16_t stored[2];
    std::memcpy(stored, weights->data, 4);
    // 0.25 * 65535 = 16383.75 is rounded to 16384, and 0.5 * 65535 = 32767.5 to 32768.
    EXPECT_EQ(stored[0], 16384);
    EXPECT_EQ(stored[1], 32768);
    const MeshVertexMap back = readMap(bytes);
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].vertexIndex, (std::array<uint16_t, 3>{1, 2, 3}));
    // 16384 / 65535 gives 0.2500038. The third weight is what the other two leave, 1 - 0.2500038 -
    // 0.5000076 = 0.2499886, so it carries the rounding of both.
    EXPECT_NEAR(back.entries[0].weights[0], 0.2500038f, 1e-7f);
    EXPECT_NEAR(back.entries[0].weights[2], 0.2499886f, 1e-6f);
    // 258 is 0x102, and its low byte is 2.
    EXPECT_EQ(back.entries[0].partIndex, 2u) << "one byte of the part";

    {
        BV::Testing::LogCapture log;
        EXPECT_EQ(readMap(mapRecord({1, 2, 3}, {0, 0}, {0}, 1)).entries.size(), 1u);
        EXPECT_EQ(log.lines().size(), 1u) << "another version is noted and read";
    }
    {
        // Two triangles, one weight pair and no part bytes: nothing is read past the blocks.
        BV::Testing::LogCapture log;
        const MeshVertexMap short_ = readMap(mapRecord({1, 2, 3, 4, 5, 6}, {65535, 0}, {}));
        ASSERT_EQ(short_.entries.size(), 2u);
        // 65535 stands for a full weight of 1. The second entry has no stored pair, so its first
        // two weights are 0 and the rest, 1, goes to the third.
        EXPECT_EQ(short_.entries[0].weights[0], 1.0f);
        EXPECT_EQ(short_.entries[1].weights, (std::array<float, 3>{0, 0, 1}));
        EXPECT_EQ(short_.entries[1].partIndex, 0u);
        EXPECT_EQ(log.lines().size(), 2u);
    }
    // Three bytes do not divide into 16-bit weights. The record has no version either, yet the
    // failure named is the one about the weights.
    const auto withOddWeights = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        const uint8_t three[3] = {1, 2, 3};
        const uint16_t corners[3] = {0, 1, 2};
        w.writeBytes("vertexIndex", corners, 6);
        w.writeBytes("weights", three, 3);
        w.writeBytes("partIndex", three, 1);
    });
    EXPECT_EQ(failureOf([&] { readMap(withOddWeights); }), "Header 'weights' has invalid size");
    const auto missing = Testing::sceneBytes([&](Serialization::BinarySerializer& w) { w.writeUInt32("version", 0); });
    EXPECT_EQ(failureOf([&] { readMap(missing); }), "Header 'vertexIndex' is not found during deserialization");
}
