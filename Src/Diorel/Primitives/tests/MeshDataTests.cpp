// Attribute accessors and layout editing, vertex-cache channels in the stored form, the
// triangle readers and the ray cast.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include <glm/ext/vector_float1.hpp>
#include <glm/geometric.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/ConcreteVertexAttributeAccessor.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using BV::Diorel::Serialization::BinaryDeserializer;
using BV::Diorel::Serialization::BinarySerializer;
using BV::Diorel::Testing::failureOf;

namespace {

// The offset counts bytes within the vertex, and the type of the value decides how many bytes are
// written. Nothing is checked: vertex * vertex size + offset + sizeof value must stay within the
// vertices.
template <typename T>
void put(Mesh& mesh, std::size_t vertex, uint32_t offset, const T& value) {
    std::memcpy(mesh.vertices.data() + vertex * mesh.layout.getVertexSize() + offset, &value, sizeof value);
}

// Reinterprets the stored bytes without converting them, so T has to be the stored type, such as
// int16_t for a Short. It has the same range rule as put.
template <typename T>
T at(const Mesh& mesh, std::size_t vertex, uint32_t offset) {
    T value;
    std::memcpy(&value, mesh.vertices.data() + vertex * mesh.layout.getVertexSize() + offset, sizeof value);
    return value;
}

Mesh oneAttributeMesh(AttributeType type, uint32_t components, bool normalized, std::size_t vertices = 1) {
    Mesh mesh;
    mesh.layout = VertexLayout{Attribute("a", type, components, normalized)};
    // Comes after the layout, as vertices is an array of bytes whose length follows from the
    // vertex size.
    mesh.resizeVertices(vertices);
    return mesh;
}

std::vector<char> written(Mesh& mesh) {
    return Testing::sceneBytes([&](BinarySerializer& w) { mesh.write(&w); });
}

Mesh readBack(const std::vector<char>& bytes) {
    // Reading a mesh needs no scene, hence the null.
    BinaryDeserializer reader(bytes, nullptr);
    return Mesh(&reader);
}

// Three vertices with position, unit normal and unit tangent (w = -1).
Mesh animatedMesh() {
    Mesh mesh;
    mesh.layout = VertexLayout{defaultPositionAttribute(), defaultNormalAttribute(), defaultTangentAttribute()};
    mesh.resizeVertices(3);
    for (std::size_t v = 0; v < 3; ++v) {
        // Three floats of position fill bytes 0 to 11, the normal 12 to 23 and the tangent 24 to
        // 39. Vertex v lies at (v, 1, -2), the positions that the older keyframes are measured
        // against below.
        put(mesh, v, 0, glm::vec3(float(v), 1.0f, -2.0f));
        put(mesh, v, 12, glm::vec3(0.0f, 0.0f, 1.0f));
        put(mesh, v, 24, glm::vec4(1.0f, 0.0f, 0.0f, -1.0f));
    }
    return mesh;
}

// Keyframes hold raw bytes, four to a float.
std::vector<uint8_t> bytesOf(const std::vector<float>& floats) {
    std::vector<uint8_t> bytes(floats.size() * 4);
    std::memcpy(bytes.data(), floats.data(), bytes.size());
    return bytes;
}

std::vector<float> floatsOf(const std::vector<uint8_t>& bytes) {
    // The division drops an incomplete float at the end: 10 bytes give two floats, and 8 bytes are
    // copied.
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

// Stamps keyframe i with time i, while the channel runs from 0 to 2 however many frames it has.
// The stride counts floats per vertex, not bytes: 3 for positions, 4 for tangents.
VertexCacheChannel channel(const char* semantic, int32_t stride, std::vector<std::vector<float>> frames) {
    VertexCacheChannel c;
    c.startTime = 0.0f;
    c.endTime = 2.0f;
    c.stride = stride;
    c.attributeSemantic = BV::PooledString(semantic);
    for (std::size_t i = 0; i < frames.size(); ++i)
        c.keyframes.push_back({float(i), bytesOf(frames[i])});
    return c;
}

}  // namespace

TEST(VertexAttributeAccessor, ConvertsEveryStoredTypeToFloats) {
    // Each case sends one value in through set() and checks both the raw component in the vertex
    // and the float that get() makes of it.
    struct Case {
        AttributeType type;
        bool normalized;
        float written;
        int32_t stored;  // the stored component, read back as an integer of its width
        float read;
    };
    // Normalized values are clamped, scaled and rounded: 0.5 * 127 = 63.5 is stored as 64 and read
    // as 64 / 127, and 2.0 becomes 127. NaN ends at the lower limit. Plain integers lose their
    // fraction and keep the low bits: 200.7 becomes 200, which is -56 in a signed byte, and 70000
    // becomes 4464. 1e20 gives 0. For half floats 65504 is the largest finite value, and 65520
    // already rounds to infinity.
    const Case cases[] = {
        {AttributeType::Byte, true, 0.5f, 64, 64.0f / 127.0f},
        {AttributeType::Byte, true, -0.5f, -64, -64.0f / 127.0f},
        {AttributeType::Byte, true, 2.0f, 127, 1.0f},
        {AttributeType::Byte, true, NAN, -127, -1.0f},
        {AttributeType::UnsignedByte, true, 0.5f, 128, 128.0f / 255.0f},
        {AttributeType::UnsignedByte, true, 1.0f, 255, 1.0f},
        {AttributeType::Byte, false, 200.7f, -56, -56.0f},
        {AttributeType::Byte, false, -1.9f, -1, -1.0f},
        {AttributeType::Short, true, -3.0f, -32767, -1.0f},
        {AttributeType::UnsignedShort, false, 70000.0f, 70000 - 65536, 70000.0f - 65536.0f},
        {AttributeType::Short, false, 1e20f, 0, 0.0f},
        {AttributeType::HalfFloat, false, 65520.0f, 0x7C00, INFINITY},
        {AttributeType::HalfFloat, false, 65504.0f, 0x7BFF, 65504.0f},
        {AttributeType::HalfFloat, false, 1.0f, 0x3C00, 1.0f},
        {AttributeType::Float, false, 0.25f, 0, 0.25f},
    };
    for (const Case& c : cases) {
        Mesh mesh = oneAttributeMesh(c.type, 1, c.normalized);
        auto values = mesh.createVertexAttributeAccessor<glm::vec1>(mesh.layout.getAttribute(0));
        ASSERT_TRUE(values);
        ASSERT_EQ(values->size(), 1u);
        values->set(0, glm::vec1(c.written));
        EXPECT_EQ(values->get(0).x, c.read) << int(c.type) << " " << c.written;
        switch (c.type) {
            case AttributeType::Byte: EXPECT_EQ(at<int8_t>(mesh, 0, 0), c.stored); break;
            case AttributeType::UnsignedByte: EXPECT_EQ(at<uint8_t>(mesh, 0, 0), c.stored); break;
            case AttributeType::Short: EXPECT_EQ(at<int16_t>(mesh, 0, 0), c.stored); break;
            // Both are compared as raw 16-bit patterns, which is why the half float cases list
            // their bits in hexadecimal.
            case AttributeType::UnsignedShort:
            case AttributeType::HalfFloat: EXPECT_EQ(at<uint16_t>(mesh, 0, 0), c.stored); break;
            // The stored column is not used for Float; the value returned by get() has been
            // compared above.
            case AttributeType::Float: break;
        }
    }
    Mesh bytes = oneAttributeMesh(AttributeType::Byte, 1, true);
    // set() stops at -127, so -128 has to be put in directly. -128 / 127 lies below -1 and must be
    // read as exactly -1.
    put(bytes, 0, 0, int8_t(-128));
    EXPECT_EQ(bytes.createVertexAttributeAccessor<glm::vec1>(bytes.layout.getAttribute(0))->get(0).x, -1.0f);

    Mesh plane = oneAttributeMesh(AttributeType::Float, 2, false, 4);
    EXPECT_EQ(plane.createVertexAttributeAccessor<glm::vec3>(plane.layout.getAttribute(0))->size(), 0u)
        << "another component count gives an empty view";
    EXPECT_EQ(plane.createVertexAttributeAccessor<glm::vec2>(plane.layout.getAttribute(0))->size(), 4u);
    // For a normalized float there is no accessor at all and the pointer is null. A wrong
    // component count gives a valid pointer to a view of size 0, so callers have two cases to
    // check.
    Attribute normalizedFloat("a", AttributeType::Float, 2, true);
    EXPECT_FALSE(plane.createVertexAttributeAccessor<glm::vec2>(normalizedFloat));
    Attribute outside("a", AttributeType::Float, 2, false);
    // Two floats at offset 4 end at byte 12, while the vertex has 8.
    outside.offset = 4;
    EXPECT_EQ(plane.createVertexAttributeAccessor<glm::vec2>(outside)->size(), 0u) << "reaches past the vertex";

    const Mesh& readOnly = plane;
    put(plane, 1, 0, glm::vec2(3.0f, 4.0f));
    auto view = readOnly.createVertexAttributeAccessor<glm::vec2>(plane.layout.getAttribute(0));
    EXPECT_EQ(view->get(1), glm::vec2(3.0f, 4.0f));
}

TEST(VertexAttributeAccessor, ViewsTheAttributeInPlaceWithItsTypesConverter) {
    // byte x2 normalised (slot 4), then short x3 (slot 8): a 12-byte vertex.
    Mesh mesh;
    mesh.layout =
        VertexLayout{Attribute("a", AttributeType::Byte, 2, true), Attribute("b", AttributeType::Short, 3, false)};
    mesh.resizeVertices(3);
    const Attribute& shorts = mesh.layout.getAttribute(1);

    using Writable = ConcreteVertexAttributeAccessor<glm::vec3, glm::vec<3, int16_t>, DefaultConverter>;
    auto accessor = mesh.createVertexAttributeAccessor<glm::vec3>(shorts);
    // The cast succeeds for one exact combination of value type, stored type and converter, so it
    // pins down which accessor the mesh chose.
    const auto* writable = dynamic_cast<const Writable*>(accessor.get());
    ASSERT_TRUE(writable) << "plain shorts are read by the default converter";
    // The pointer already includes the attribute's offset, so stepping by the stride alone goes
    // from one vertex's value to the next.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(writable->data), mesh.vertices.data() + 4);
    EXPECT_EQ(writable->count, 3u);
    EXPECT_EQ(writable->stride, 12u);
    accessor->set(2, glm::vec3(1.0f, -2.0f, 300.0f));
    // The third short lies at 4 + 2 * 2 = 8 within the vertex.
    EXPECT_EQ(at<int16_t>(mesh, 2, 8), 300);

    using ReadOnly = ConcreteVertexAttributeAccessor<glm::vec2, const glm::vec<2, int8_t>, SnormConverter>;
    const Mesh& constant = mesh;
    auto reader = constant.createVertexAttributeAccessor<glm::vec2>(mesh.layout.getAttribute(0));
    const auto* readOnly = dynamic_cast<const ReadOnly*>(reader.get());
    ASSERT_TRUE(readOnly) << "a const mesh gives a view over const stored components";
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(readOnly->data), mesh.vertices.data());
    put(mesh, 1, 0, std::array<int8_t, 2>{int8_t(127), int8_t(-127)});
    EXPECT_EQ(reader->get(1), glm::vec2(1.0f, -1.0f));
    // The cast removes const to reach set(), which must then leave the vertex as it is.
    const_cast<IVertexAttributeAccessor<glm::vec2>*>(reader.get())->set(1, glm::vec2(0.0f));
    EXPECT_EQ(at<int8_t>(mesh, 1, 0), 127) << "a read-only accessor writes nothing";

    auto narrower = mesh.createVertexAttributeAccessor<glm::vec2>(shorts);
    const auto* empty =
        dynamic_cast<const ConcreteVertexAttributeAccessor<glm::vec2, glm::vec<2, int16_t>, DefaultConverter>*>(
            narrower.get());
    // Asking for two components of a three-component attribute still gives an accessor of the
    // stored type, but one with no data, count or stride.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->count, 0u);
    EXPECT_EQ(empty->stride, 0u);
}

TEST(VertexAttributeAccessor, ConvertingPrecisionRewritesTheVerticesOrNothing) {
    // byte x2 normalised (slot 4), short x1 normalised (slot 4), float x1 (slot 4).
    Mesh mesh;
    mesh.layout =
        VertexLayout{Attribute("a", AttributeType::Byte, 2, true), Attribute("b", AttributeType::Short, 1, true),
                     Attribute("c", AttributeType::Float, 1, false)};
    mesh.resizeVertices(2);
    for (std::size_t v = 0; v < 2; ++v) {
        put(mesh, v, 0, std::array<int8_t, 2>{int8_t(127), int8_t(-127)});
        put(mesh, v, 4, int16_t(16384));
        put(mesh, v, 8, float(v) + 0.5f);
    }

    // The first vertex holds 0.5, which fits a normalized unsigned byte, and the second 1.5, which
    // does not. With the failure on the second vertex, a conversion that wrote as it went would
    // leave the first one changed.
    Mesh tooLarge = mesh;
    put(tooLarge, 1, 8, 1.5f);
    const auto before = tooLarge.vertices;
    EXPECT_EQ(failureOf([&] {
                  tooLarge.convertAttributePrecision(tooLarge.layout.getAttribute(2), AttributeType::UnsignedByte,
                                                     true);
              }),
              "Mesh convert vertex attribute format: value is out of range.");
    // The bytes and the attribute's type are both checked, because a change to just one of them
    // would make the mesh unreadable.
    EXPECT_EQ(tooLarge.vertices, before);
    EXPECT_EQ(tooLarge.layout.getAttribute(2).type, AttributeType::Float);
    // A half float counts as a float here, so asking for a normalized one is refused.
    EXPECT_EQ(
        failureOf([&] { mesh.convertAttributePrecision(mesh.layout.getAttribute(2), AttributeType::HalfFloat, true); }),
        "Float vertex attribute cannot be normalized.");

    Mesh relabelled = mesh;
    // The stored 16384 stays, but reads as 16384 instead of about 0.5.
    relabelled.convertAttributePrecision(relabelled.layout.getAttribute(1), AttributeType::Short, false);
    EXPECT_EQ(relabelled.vertices, mesh.vertices) << "same type: only the reading changes";
    EXPECT_FALSE(relabelled.layout.getAttribute(1).normalized);

    {
        // The capture lives in its own block, so it counts just the lines logged by this one
        // conversion.
        BV::Testing::LogCapture log;
        mesh.convertAttributePrecision(mesh.layout.getAttribute(0), AttributeType::Float, false);
        EXPECT_EQ(log.lines().size(), 1u) << "low to high precision is worth a warning";
    }
    // The byte pair grows from a slot of 4 bytes to two floats of 8, so the vertex goes from 12 to
    // 16 bytes and the attributes behind it move from 4 to 8 and from 8 to 12.
    ASSERT_EQ(mesh.layout.getVertexSize(), 16u);
    EXPECT_EQ(mesh.layout.getAttribute(1).offset, 8u) << "later attributes move";
    for (std::size_t v = 0; v < 2; ++v) {
        EXPECT_EQ(at<glm::vec2>(mesh, v, 0), glm::vec2(1.0f, -1.0f));
        EXPECT_EQ(at<int16_t>(mesh, v, 8), 16384) << "moved bytes kept";
        EXPECT_EQ(at<float>(mesh, v, 12), float(v) + 0.5f);
    }

    // Takes out the short with its slot of 4 bytes: 16 - 4 = 12 per vertex, 24 for two, and the
    // float moves from 12 to 8.
    mesh.removeAttribute(1);
    ASSERT_EQ(mesh.layout.getVertexSize(), 12u);
    EXPECT_EQ(mesh.vertices.size(), 24u);
    for (std::size_t v = 0; v < 2; ++v) {
        EXPECT_EQ(at<glm::vec2>(mesh, v, 0), glm::vec2(1.0f, -1.0f));
        EXPECT_EQ(at<float>(mesh, v, 8), float(v) + 0.5f);
    }
    mesh.removeAttribute(5);
    EXPECT_EQ(mesh.layout.getAttributeCount(), 2u) << "a position past the layout changes nothing";
}

TEST(MeshVertexCache, ChannelsRoundTripThroughTheStoredForm) {
    Mesh mesh = animatedMesh();
    const float n = 0.6f, m = 0.8f;  // (0, 0.6, 0.8) - (0, 0, 1): a unit normal as a delta
    // Keyframes hold differences from the mesh's own values. Adding (0, 0, -2) to the normal (0,
    // 0, 1) gives (0, 0, -1), and adding (-1, 1, 0, 0) to the tangent (1, 0, 0, -1) gives (0, 1,
    // 0, -1). The normal and tangent deltas are chosen so that each result keeps unit length.
    mesh.vertexCacheChannels = {
        channel("position", 3, {{0.5f, -0.25f, 1.0f, 0, 0, 0, 2.0f, 3.0f, -4.0f}, {1, 1, 1, 1, 1, 1, 1, 1, 1}}),
        channel("normal", 3, {{0, n, m - 1.0f, 0, 0, -2.0f, 0, -n, m - 1.0f}}),
        channel("tangent", 4, {{-1.0f, 1.0f, 0, 0, -1.0f, 0, -1.0f, 0, -1.0f, 0, 1.0f, 0}}),
        channel("color", 4, {{1, 2, 3, 4}}),
    };
    mesh.vertexCacheAabbKeyframes = {{0.5f, glm::vec3(-1.0f), glm::vec3(2.0f)}};

    Mesh copy = readBack(written(mesh));
    EXPECT_EQ(copy.vertexCacheVersion, 2u);
    ASSERT_EQ(copy.vertexCacheChannels.size(), 4u);
    ASSERT_EQ(copy.vertexCacheAabbKeyframes.size(), 1u);
    EXPECT_EQ(copy.vertexCacheAabbKeyframes[0].aabbMax, glm::vec3(2.0f));
    // Stops before the fourth channel, which comes back with its keyframe but without the data.
    for (std::size_t c = 0; c < 3; ++c) {
        const VertexCacheChannel& original = mesh.vertexCacheChannels[c];
        const VertexCacheChannel& back = copy.vertexCacheChannels[c];
        EXPECT_EQ(back.attributeSemantic, original.attributeSemantic);
        EXPECT_EQ(back.stride, original.stride);
        EXPECT_EQ(back.endTime, 2.0f);
        ASSERT_EQ(back.keyframes.size(), original.keyframes.size());
        for (std::size_t k = 0; k < back.keyframes.size(); ++k) {
            const auto want = floatsOf(original.keyframes[k].data), got = floatsOf(back.keyframes[k].data);
            ASSERT_EQ(got.size(), want.size()) << original.attributeSemantic.str();
            // Compared with a tolerance, as the stored form is smaller than the floats: a position
            // takes 6 bytes there instead of 12.
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], want[i], 1e-3f) << original.attributeSemantic.str() << " frame " << k << " #" << i;
        }
    }
    EXPECT_TRUE(copy.vertexCacheChannels[3].keyframes.at(0).data.empty())
        << "channels of other attributes store no keyframe data";

    // A step tween: the keyframe whose time was last reached.
    VertexCacheChannel& positions = copy.vertexCacheChannels[0];
    // The keyframes lie at 0 and 1. A time equal to a keyframe's already selects it, and times
    // past the last one stay on the last.
    EXPECT_EQ(positions.keyframeAt(0.5f), 0);
    EXPECT_EQ(positions.keyframeAt(1.0f), 1);
    EXPECT_EQ(positions.keyframeAt(7.0f), 1);
    EXPECT_EQ(copy.vertexCacheChannels[1].keyframeAt(3.0f), 0) << "one keyframe";
    VertexCacheChannel none = channel("position", 3, {});
    // Without keyframes the result is -1, so a caller must test it before using it as an index.
    EXPECT_EQ(none.keyframeAt(1.0f), -1);
}

TEST(MeshVertexCache, OlderAbsoluteKeyframesBecomeDeltasAndBadOnesAreRefused) {
    // Writes the mesh field by field, so that the version, the stride and the frame's size can be
    // combined in ways Mesh::write would not produce.
    auto record = [](uint32_t version, int32_t stride, std::vector<float> frame) {
        Mesh mesh = animatedMesh();
        return Testing::sceneBytes([&](BinarySerializer& w) {
            w.writeInt32("indexType", 0);
            w.writeInt32("topology", 0);
            w.begin("vertexlayout");
            mesh.layout.write(&w);
            w.end();
            w.writeBytes("vertices", mesh.vertices.data(), static_cast<uint32_t>(mesh.vertices.size()));
            w.writeBytes("indices", nullptr, 0);
            w.writeUInt32("vertexCacheVersion", version);
            w.begin("vertexCache");
            // An unnamed block is one element of the list around it: here a channel, further down
            // a keyframe.
            w.begin();
            w.writeFloat("startTime", 0);
            w.writeFloat("endTime", 1);
            w.writeInt32("stride", stride);
            w.writeString("attributeSemantic", "position");
            w.begin("keyframes");
            w.begin();
            w.writeFloat("time", 0);
            // The floats go out as raw bytes whatever the version is; the version number alone
            // tells the reader how to take them.
            w.writeBytes("attributes", frame.data(), static_cast<uint32_t>(frame.size() * 4));
            // The four calls close the keyframe, the list of keyframes, the channel and the list
            // of channels. The bounds that follow belong to the mesh itself.
            w.end();
            w.end();
            w.end();
            w.end();
            w.writeVec3f("bbmin", glm::vec3(0.0f));
            w.writeVec3f("bbmax", glm::vec3(1.0f));
        });
    };
    // The mesh's positions are (0, 1, -2), (1, 1, -2) and (2, 1, -2). The first vertex gives (0.5,
    // 1, -2) - (0, 1, -2) = (0.5, 0, 0), the second (0, 0, 1) and the third (0, 2, 0).
    const Mesh converted = readBack(record(1, 3, {0.5f, 1.0f, -2.0f, 1.0f, 1.0f, -1.0f, 2.0f, 3.0f, -2.0f}));
    EXPECT_EQ(converted.vertexCacheVersion, 2u);
    EXPECT_EQ(floatsOf(converted.vertexCacheChannels.at(0).keyframes.at(0).data),
              (std::vector<float>{0.5f, 0, 0, 0, 0, 1.0f, 0, 2.0f, 0}))
        << "minus the mesh's positions";
    EXPECT_EQ(
        failureOf([&] {
            // Six floats at stride 2 make three vertices, matching the mesh, so the stride is the
            // one thing wrong here.
            readBack(record(1, 2, {0, 0, 0, 0, 0, 0}));
        }),
        "[Diorel][Mesh convert vertex cache data to version 2] Unsupported vertex cache channel attribute format");
    // Twelve floats at stride 3 make four vertices; the count is checked for older versions too.
    EXPECT_EQ(failureOf([&] { readBack(record(0, 3, std::vector<float>(12, 0.0f))); }),
              "Mesh vertex cache keyframe holds 4 vertices, its mesh 3");
    // Version 2: 6 bytes per position; four of them on a mesh of three vertices.
    EXPECT_EQ(failureOf([&] { readBack(record(2, 3, std::vector<float>(6, 0.0f))); }),
              "Mesh vertex cache keyframe holds 4 vertices, its mesh 3");
}

TEST(MeshTriangles, ReadersYieldTheCornersOfEveryTopology) {
    // Collects the indices with the base vertex already added, so they are direct positions in the
    // vertices.
    auto corners = [](const Mesh& mesh) {
        std::vector<std::array<uint32_t, 3>> result;
        const auto triangles = mesh.createPrimitivesIndexReader();
        for (int32_t t = 0; t < static_cast<int32_t>(triangles.size()); ++t)
            result.push_back(
                {triangles[t][0].vertexIndex(), triangles[t][1].vertexIndex(), triangles[t][2].vertexIndex()});
        return result;
    };
    Mesh strip;
    strip.layout = VertexLayout{defaultPositionAttribute()};
    strip.resizeVertices(5);
    strip.topology = Topology::TriangleStrip;
    using Corners = std::vector<std::array<uint32_t, 3>>;
    // Five vertices give 5 - 2 = 3 triangles. In plain strip order the middle one would be 1, 2,
    // 3; its last two corners are swapped to keep the winding.
    EXPECT_EQ(corners(strip), (Corners{{0, 1, 2}, {1, 3, 2}, {2, 3, 4}})) << "every triangle keeps the winding";
    EXPECT_EQ(failureOf([&] { strip.createPrimitivesIndexReader()[0][3]; }), "index should be in range [0..2]");
    // Without indices a corner's number is computed from its place, so there is nowhere to write
    // another one.
    EXPECT_EQ(failureOf([&] { strip.createPrimitivesIndexReader()[0][0].writeVertexIndex(1); }),
              "Write index for non indexed mesh is not allowed");
    strip.topology = Topology::TriangleFan;
    // Every triangle of a fan starts at vertex 0, so five vertices again give three.
    EXPECT_EQ(corners(strip), (Corners{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
    strip.topology = Topology::Triangles;
    strip.resizeVertices(6);
    // Triangle 1, corner 3 is 1 * 3 + 3 = 6, one past the last vertex. A triangle list accepts
    // this corner, unlike the strip above.
    EXPECT_EQ(strip.createPrimitivesIndexReader()[1][3].vertexIndex(), 6u) << "computed, not read";

    Mesh indexed;
    indexed.layout = VertexLayout{defaultPositionAttribute()};
    // Enough vertices for the largest numbers used below, 105 and 150.
    indexed.resizeVertices(200);
    indexed.indexType = IndexType::UInt16;
    indexed.resizeIndices(6);
    const uint16_t stored[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(indexed.indices.data(), stored, sizeof stored);
    // A sub-mesh is a byte offset into the indices, an index count and a base vertex. Offset 6
    // with 16-bit indices is index 3, so the second one covers triangle 1 and turns 3, 4, 5 into
    // 103, 104, 105. The third covers both triangles with base 50 but comes later in the list.
    indexed.subMeshes = {{0, 3, 0}, {6, 3, 100}, {0, 6, 50}};
    EXPECT_EQ(corners(indexed), (Corners{{0, 1, 2}, {103, 104, 105}})) << "the first sub-mesh holding it decides";
    // The same corner as in the triangle list, but here index 6 would have to be read from six
    // stored ones.
    EXPECT_THROW(indexed.createPrimitivesIndexReader()[1][3], BV::Exception) << "would read past the indices";
    // The corner is index 1 * 3 + 1 = 4, and its sub-mesh has base 100, so 150 - 100 = 50 is
    // stored.
    indexed.createPrimitivesIndexReader()[1][1].writeVertexIndex(150);
    EXPECT_EQ(indexed.getIndices()[4], 50u) << "stored relative to the base vertex";
}

TEST(MeshTriangles, RayCastFindsTheNearestOrTheFirstHit) {
    // Two squares of two triangles each, the farther one (z = -1) first.
    Mesh mesh;
    mesh.layout = VertexLayout{defaultPositionAttribute()};
    const glm::vec3 corners[] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                 {-1, -1, 0},  {1, -1, 0},  {1, 1, 0},  {-1, 1, 0}};
    mesh.resizeVertices(8);
    std::memcpy(mesh.vertices.data(), corners, sizeof corners);
    mesh.indexType = IndexType::UInt16;
    // Triangles 0 and 1 form the far square, 2 and 3 the near one, so the first hit in index order
    // is not the nearest.
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    mesh.resizeIndices(12);
    std::memcpy(mesh.indices.data(), indices, sizeof indices);

    struct Case {
        glm::vec3 origin, direction;
        bool closest;
        bool hit;
        float distance;
        uint32_t triangle;
    };
    // From z = 5 the near square is 5 away and the far one 6, so the first two cases differ in
    // distance and triangle. (0.5, -0.5) falls in the first triangle of a square, (-0.5, 0.5) in
    // the second. The ray from z = -3 meets the far square from behind, which still counts. The
    // corner (1, 1) belongs to triangles 2 and 3, and the lower number is reported.
    const Case cases[] = {
        {{0.5f, -0.5f, 5}, {0, 0, -1}, true, true, 5.0f, 2},
        {{0.5f, -0.5f, 5}, {0, 0, -1}, false, true, 6.0f, 0},
        {{0.5f, -0.5f, 5}, {0, 0, -2}, true, true, 5.0f, 2},  // the distance, not the ray parameter
        {{-0.5f, 0.5f, -3}, {0, 0, 1}, true, true, 2.0f, 1},
        {{0.5f, -0.5f, 5}, {0, 0, 1}, true, false, FLT_MAX, 0},  // pointing away
        {{3.0f, 0.0f, 5}, {0, 0, -1}, true, false, FLT_MAX, 0},  // beside both
        {{-3.0f, 0.0f, 0}, {1, 0, 0}, true, false, FLT_MAX, 0},  // in the plane of the near square
        {{1.0f, 1.0f, 5}, {0, 0, -1}, true, true, 5.0f, 2},      // a corner counts
    };
    for (const Case& c : cases) {
        const Mesh::RayCastResult r = mesh.rayCast(c.origin, c.direction, c.closest);
        EXPECT_EQ(r.hit, c.hit) << c.origin.x << "," << c.origin.z << " closest " << c.closest;
        // A miss leaves the distance at FLT_MAX and the triangle at 0. As 0 is also a valid
        // triangle, callers have to look at hit first.
        EXPECT_FLOAT_EQ(r.distance, c.distance);
        EXPECT_EQ(r.triangleIndex, c.triangle);
        if (c.hit) {
            // With a direction of length 2 this still has to match, since the distance is measured
            // in space.
            EXPECT_NEAR(glm::length(r.point - c.origin), c.distance, 1e-5f);
        }
    }

    // One empty blend shape is enough for the mesh to be refused.
    mesh.blendShapes.resize(1);
    EXPECT_EQ(failureOf([&] {
                  mesh.rayCast({0, 0, 5}, {0, 0, -1}, true);
              }),
              "ray cast is not supportd for skin, blendshape, vertex cache meshes yet");
    // Cleared so that the next exception comes from the sub-mesh and not from the blend shape.
    mesh.blendShapes.clear();
    // Byte 12 is index 6, where the second square begins. Base 4 turns its vertices 4 to 7 into 8
    // to 11, and the mesh ends at 7.
    mesh.subMeshes = {{12, 6, 4}};  // shifts the second square past the vertices
    EXPECT_THROW(mesh.rayCast({0.5f, -0.5f, 5}, {0, 0, -1}, true), BV::Exception);
}

TEST(MeshTriangles, PointInTriangleWeighsTheCorners) {
    const glm::vec2 a(0, 0), b(1, 0), c(0, 1);
    // Starts at a value no weight takes here, so a call that writes can be told from one that does
    // not.
    glm::vec3 weights(7.0f);
    // The weights x, y and z belong to a, b and c in that order, so the point b itself has y = 1.
    // A corner counts as inside.
    EXPECT_TRUE(Mesh::isPointInside(b, a, b, c, weights));
    EXPECT_NEAR(weights.y, 1.0f, 1e-6f);
    EXPECT_TRUE(Mesh::isPointInside((a + b + c) / 3.0f, a, b, c, weights));
    EXPECT_NEAR(weights.x, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(weights.z, 1.0f / 3.0f, 1e-6f);
    // With c at the origin, a on x and b on y, u is p.x: -1e-8 lies within the tolerance.
    EXPECT_TRUE(Mesh::isPointInside({-1e-8f, 0.5f}, {1, 0}, {0, 1}, {0, 0}, weights));
    // The weight comes back with the tolerance added: -1e-8 + 1.19e-7 is slightly above zero.
    EXPECT_FLOAT_EQ(weights.x, -1e-8f + FLT_EPSILON);
    // Here the weight of a is 1 - 1 - 1 = -1, far beyond the tolerance.
    EXPECT_FALSE(Mesh::isPointInside({1.0f, 1.0f}, a, b, c, weights));
    // Set again because the calls above wrote to it; otherwise a write by the next call could go
    // unnoticed.
    weights = glm::vec3(7.0f);
    // The three corners lie on one line and enclose no area, so even a point on that line is not
    // inside.
    EXPECT_FALSE(Mesh::isPointInside({0.5f, 0.5f}, a, {1, 1}, {2, 2}, weights));
    EXPECT_EQ(weights, glm::vec3(7.0f)) << "a degenerate triangle writes nothing";
}
