/*
 * Checks vertex layouts, the stored form of meshes, bone boxes, the providers that turn meshes
 * into render objects, and their replay tables. Stored meshes are tested from two sides: a mesh is
 * written and read back for comparison, and records are written by hand to hold values that
 * reading must refuse. The provider tests run against a back end whose buffers merely count
 * uploads and remember their size. In them a change to a mesh becomes visible after the next load,
 * which either makes a new render object or refills the present one, depending on how the buffers
 * are declared.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/HalfFloat.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using BV::Diorel::IReplayResource;
using BV::Diorel::NO_REPLAY_UID;
using BV::Diorel::ReplayReflect;
using BV::Diorel::ReplayResourceLoader;
using BV::Diorel::ReplayResourceRegistry;
using BV::Diorel::Resources::FileRenderObjectProvider;
using BV::Diorel::Resources::LoadHint;
using BV::Diorel::Resources::LoadStatus;
using BV::Diorel::Resources::MeshRenderObjectProvider;
using BV::Diorel::Serialization::BinaryDeserializer;
using BV::Diorel::Serialization::BinarySerializer;
using BV::Diorel::Testing::failureOf;
using Rendering::DrawUsage;

namespace {

// A mesh of `count` vertices with position, normal and 2-D texture coordinates.
std::shared_ptr<Mesh> makeMesh(uint32_t count, IndexType indexType = IndexType::UInt16) {
    auto mesh = std::make_shared<Mesh>();
    // Three floats of position, three of normal and two of texture coordinates make 32 bytes, the
    // stride and the eight floats used below.
    mesh->layout = VertexLayout{defaultPositionAttribute(), defaultNormalAttribute(), defaultTexture0Attribute()};
    mesh->indexType = indexType;
    mesh->resizeVertices(count);
    for (uint32_t v = 0; v < count; ++v) {
        float data[8] = {float(v), float(v) * 2, -float(v), 0, 0, 1, float(v) / count, 0.5f};
        std::memcpy(mesh->vertices.data() + v * 32, data, sizeof data);
    }
    // Indices are written for the 16-bit type alone; with another type the mesh has vertices and
    // an empty index buffer.
    if (indexType == IndexType::UInt16) {
        mesh->resizeIndices(count);
        for (uint32_t i = 0; i < count; ++i) {
            // The indices run backwards, 2, 1, 0 for three vertices, so an index buffer replaced
            // by plain counting would not compare equal.
            const uint16_t index = static_cast<uint16_t>(count - 1 - i);
            std::memcpy(mesh->indices.data() + i * 2, &index, 2);
        }
    }
    // The box is computed from the vertices, so this comes after they are filled in.
    mesh->updateAABBox();
    return mesh;
}

std::vector<char> written(Mesh& mesh) {
    return Testing::sceneBytes([&](BinarySerializer& w) { mesh.write(&w); });
}

Mesh readBack(const std::vector<char>& bytes, int32_t exporterVersion = 0) {
    BinaryDeserializer reader(bytes, nullptr);
    // The version has to be set before the mesh is built, because the constructor does the reading
    // and some checks depend on the version.
    reader.setExporterCoreVersion(exporterVersion);
    return Mesh(&reader);
}

// Hand-written mesh records for what the writer never produces.
std::vector<char> meshRecord(const std::function<void(BinarySerializer&)>& extra, uint32_t vertexCount = 3,
                             std::vector<uint16_t> indices = {0, 1, 2}) {
    // `extra` runs last within the same record, so a test can add bone, group, shape or sub-mesh
    // blocks to a mesh that is otherwise well formed. The index type written here goes with the
    // 2-byte indices below.
    return Testing::sceneBytes([&](BinarySerializer& w) {
        w.writeInt32("indexType", 1);
        w.writeInt32("topology", 0);
        w.begin("vertexlayout");
        VertexLayout{defaultPositionAttribute()}.write(&w);
        w.end();
        std::vector<float> positions(vertexCount * 3, 1.0f);
        w.writeBytes("vertices", positions.data(), static_cast<uint32_t>(positions.size() * 4));
        w.writeBytes("indices", indices.data(), static_cast<uint32_t>(indices.size() * 2));
        w.writeVec3f("bbmin", glm::vec3(0.0f));
        w.writeVec3f("bbmax", glm::vec3(1.0f));
        extra(w);
    });
}

// Stands in for a platform buffer: it drops the data, counts the call and keeps the last size. The
// counter belongs to the resolver, so the resolver must live as long as buffers are being updated.
struct CountingBuffer final : Rendering::INativeBuffer {
    explicit CountingBuffer(int* uploads) : uploads(uploads) {}
    void updateData(const void*, std::size_t, std::size_t size_, DrawUsage) override {
        ++*uploads;
        size = size_;
    }
    std::size_t getSize() const override { return size; }
    int* uploads;
    std::size_t size = 0;
};

// Makes render objects and buffers but no textures. The resolver interface is const, so the
// counter and the last render object are mutable.
class BufferResolver final : public Resolver {
public:
    BV::Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<BV::TextureBase>&,
                                                        BV::Graphics::INativeTexture::Format) const override {
        return nullptr;
    }
    BV::Graphics::INativeTexture* createPlatformTexture(const Rendering::TextureCreationDescriptor&) const override {
        return nullptr;
    }
    Rendering::RenderObject* createMeshRenderObject() const override {
        // The caller takes over the new object; `made` is a plain pointer kept for comparing
        // addresses.
        made = new Rendering::RenderObject();
        return made;
    }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType) const override {
        return new CountingBuffer(&uploads);
    }
    const Rendering::ResolverCaps& getCaps() const override { return caps.getCaps(); }
    mutable int uploads = 0;
    mutable Rendering::RenderObject* made = nullptr;  // the last render object it made
    Testing::FakeResolver caps;
};

// Members are built in the order they are declared: the resources need the resolver and the
// session needs the resources. They are destroyed the other way round, the session first.
struct MeshBackend {
    MeshBackend() : resolver(std::make_shared<BufferResolver>()), resources(resolver), session(resources) {}
    std::shared_ptr<BufferResolver> resolver;
    Infrastructure::SharedResources resources;
    Infrastructure::SharedResources::Session session;
};

}  // namespace

TEST(VertexLayout, PacksAttributesOnFourByteBoundaries) {
    struct Case {
        AttributeType type;
        uint32_t count;
        uint32_t size, padding;
    };
    // Sizes are rounded up to a multiple of four: three half floats are 6 bytes, stored as 8 with
    // 2 of padding, and one short is 2 bytes, stored as 4.
    for (const Case& c : {Case{AttributeType::UnsignedByte, 3, 4, 1}, Case{AttributeType::HalfFloat, 3, 8, 2},
                          Case{AttributeType::Float, 3, 12, 0}, Case{AttributeType::Short, 1, 4, 2}}) {
        Attribute a("a", c.type, c.count, false);
        EXPECT_EQ(a.calculateSize(), c.size);
        EXPECT_EQ(a.calculatePadding(), c.padding);
    }

    VertexLayout layout{defaultPositionAttribute(), defaultNormalAttribute(), defaultTexture0Attribute()};
    EXPECT_EQ(layout.getVertexSize(), 32u);
    EXPECT_EQ(layout.getAttribute(2).offset, 24u);
    EXPECT_EQ(layout.getAttributeIndex(PredefinedAttribute::Texture0), 2u);
    EXPECT_EQ(layout.getAttributeIndex(PredefinedAttribute::Color), NO_ATTRIBUTE);
    // Removing the 12-byte normal closes the gap: the texture coordinates move from offset 24 to
    // 12 and from place 2 to 1, and the stride falls from 32 to 20. The lookup by kind must
    // follow, and a second removal finds nothing.
    EXPECT_TRUE(layout.removeAttribute(PredefinedAttribute::Normal));
    EXPECT_FALSE(layout.removeAttribute(PredefinedAttribute::Normal));
    EXPECT_EQ(layout.getAttribute(1).offset, 12u);
    EXPECT_EQ(layout.getVertexSize(), 20u);
    EXPECT_EQ(layout.getAttributeIndex(PredefinedAttribute::Texture0), 1u);
    EXPECT_EQ(layout.getAttributeIndex(PredefinedAttribute::Normal), NO_ATTRIBUTE);
    EXPECT_THROW(layout.getAttribute(2), std::out_of_range);

    // Equality is field by field: these differ only in bits a packed key would merge.
    Attribute normalized("n", AttributeType::Float, 2, true), indexed("n", AttributeType::Float, 2, false);
    indexed.index = 1;
    EXPECT_FALSE(normalized == indexed);
    EXPECT_EQ(VertexLayout().hash(), 0u);
    // Ids start at 1 and go by content: a layout built afresh with equal attributes gets the id
    // given to the first one.
    Infrastructure::SharedResources resources;
    const VertexLayout full{defaultPositionAttribute(), defaultNormalAttribute(), defaultTexture0Attribute()};
    EXPECT_EQ(resources.getVertexLayoutID(full), 1);
    EXPECT_EQ(resources.getVertexLayoutID(layout), 2);
    EXPECT_EQ(resources.getVertexLayoutID(
                  VertexLayout{defaultPositionAttribute(), defaultNormalAttribute(), defaultTexture0Attribute()}),
              1);
    EXPECT_TRUE(VertexLayout() == VertexLayout());

    BV::Testing::LogCapture log;
    VertexLayout odd;
    // Five components are logged but not refused; the attribute still counts with its 5 * 4 = 20
    // bytes.
    odd.addAttribute("wide", AttributeType::Float, 5, false);
    EXPECT_EQ(odd.getAttributeCount(), 1u) << "logged and appended";
    EXPECT_EQ(odd.getVertexSize(), 20u);
}

TEST(VertexLayout, EachPredefinedNameTakesItsKindEntry) {
    struct Case {
        const BV::PooledString& semantic;
        PredefinedAttribute kind;
    };
    const Case cases[] = {{defaultPositionSemantic(), PredefinedAttribute::Position},
                          {defaultNormalSemantic(), PredefinedAttribute::Normal},
                          {defaultTangentSemantic(), PredefinedAttribute::Tangent},
                          {defaultColorSemantic(), PredefinedAttribute::Color},
                          {defaultTexture0Semantic(), PredefinedAttribute::Texture0},
                          {defaultTexture1Semantic(), PredefinedAttribute::Texture1},
                          {defaultTexture2Semantic(), PredefinedAttribute::Texture2},
                          {defaultTexture3Semantic(), PredefinedAttribute::Texture3},
                          {defaultBoneDataSemantic(), PredefinedAttribute::BoneData}};
    for (const Case& c : cases) {
        VertexLayout layout;
        // An unrelated attribute takes place 0, so a lookup that wrongly falls back to the first
        // place cannot pass.
        layout.addAttribute("other", AttributeType::Float, 1, false);
        const Attribute attribute(c.semantic, AttributeType::Float, 2, false);
        layout.addAttribute(attribute);
        EXPECT_EQ(layout.getAttributeIndex(c.kind), 1u) << c.semantic.str();
        // Lookup by kind gives a pointer and lookup by place a reference; both must lead to the
        // same stored attribute.
        EXPECT_EQ(layout.getAttribute(c.kind), &layout.getAttribute(1)) << c.semantic.str();
    }
    EXPECT_EQ(defaultTexture3Semantic().str(), "texture3");
    // The addresses are compared: the semantic is the one held inside the default attribute, not
    // an equal copy.
    EXPECT_EQ(&defaultTexture2Semantic(), &defaultTexture2Attribute().semantic);
}

TEST(VertexLayout, ReadingRefusesMisplacedAttributes) {
    // Writes the attributes just as given, index and offset included, so a record can contradict
    // itself.
    auto layoutRecord = [](std::vector<Attribute> attributes) {
        return Testing::sceneBytes([&](BinarySerializer& w) {
            w.begin("layout");
            w.writeUInt32("vertexSize", 24);
            w.begin("attributes");
            for (const Attribute& a : attributes) {
                w.begin();
                a.write(&w);
                w.end();
            }
            w.end();
            w.end();
        });
    };
    auto read = [](const std::vector<char>& bytes) {
        BinaryDeserializer reader(bytes, nullptr);
        reader.begin("layout");
        VertexLayout layout;
        layout.read(&reader);
        reader.end();
        return layout;
    };
    Attribute position = defaultPositionAttribute(), normal = defaultNormalAttribute();
    normal.index = 1;
    // The position ends at byte 12, so an offset of 16 would leave a hole.
    normal.offset = 16;
    EXPECT_EQ(failureOf([&] {
                  read(layoutRecord({position, normal}));
              }),
              "Caught an invalid offset for attribute[1]: name = normal, actual offset = 16, expected offset = 12. "
              "Full vertex layout: > #0 position 5x3 offset=0 fullsize=12 datasize=12 padding=0 > #1 normal 5x3 "
              "offset=16 fullsize=12 datasize=12 padding=0. Stride = 24.");
    normal.offset = 12;
    normal.index = 7;
    EXPECT_NE(failureOf([&] {
                  read(layoutRecord({position, normal}));
              }).find("invalid index 7"),
              std::string::npos)
        << "an index past the list is not written through";
    normal.index = 1;
    // A component count whose size wraps 32 bits (here to a size of 0) is refused.
    Attribute huge("huge", AttributeType::Byte, 0xFFFFFFFFu, false);
    // Index and offset fit the list, so the count is the one thing wrong: 4294967295 bytes rounded
    // up to a multiple of four are 2^32, which is 0 in 32 bits.
    huge.index = 2;
    huge.offset = 24;
    EXPECT_EQ(failureOf([&] {
                  read(layoutRecord({position, normal, huge}));
              }),
              "Vertex layout attribute 2 has an invalid component count 4294967295");
    // Each attribute alone is 2^31 bytes and fits 32 bits, and the second has the matching offset.
    // Their sum is 2^32 and would wrap to 0, so the total has to be checked as well as the single
    // sizes.
    Attribute half("half", AttributeType::Byte, 0x80000000u, false), other = half;
    half.index = 0;
    other.semantic = BV::PooledString("other");
    other.index = 1;
    other.offset = 0x80000000u;
    EXPECT_EQ(failureOf([&] { read(layoutRecord({half, other})); }), "Vertex layout is larger than a vertex can be");
    const VertexLayout layout = read(layoutRecord({position, normal}));
    EXPECT_EQ(layout.getVertexSize(), 24u) << "the stride follows the attributes";
    EXPECT_EQ(layout.getAttributeIndex(PredefinedAttribute::Normal), 1u);
}

TEST(Mesh, CountsElementsAndPrimitivesByTopology) {
    auto mesh = makeMesh(36);
    struct Case {
        Topology topology;
        uint32_t primitives;
    };
    // The mesh has 36 indices: 36 / 3 triangles, 36 / 2 lines, 36 points, 36 - 1 strip segments
    // and 36 - 2 strip triangles.
    for (const Case& c : {Case{Topology::Triangles, 12}, Case{Topology::Lines, 18}, Case{Topology::Points, 36},
                          Case{Topology::LineStrip, 35}, Case{Topology::TriangleStrip, 34}}) {
        mesh->topology = c.topology;
        EXPECT_EQ(mesh->getTotalPrimitiveCount(), c.primitives) << static_cast<int>(c.topology);
    }
    EXPECT_EQ(mesh->getTotalElementsCount(), 36u);

    Mesh empty;
    EXPECT_EQ(empty.getTotalPrimitiveCount(), 0u);
    // A strip has two triangles fewer than elements; with no elements an unsigned 0 - 2 would give
    // 4294967294.
    empty.topology = Topology::TriangleStrip;
    EXPECT_EQ(empty.getTotalPrimitiveCount(), 0u) << "no wrap below one strip triangle";
    EXPECT_EQ(empty.createPrimitivesIndexReader().size(), 0u);
    // A mesh starts without an index type, so the size of an index is unknown and the call throws.
    EXPECT_THROW(empty.resizeIndices(3), BV::Exception);

    auto wide = makeMesh(6, IndexType::UInt32);
    EXPECT_TRUE(wide->getIndices().empty());
    EXPECT_EQ(failureOf([&] { wide->getVerticesForAttribute(BV::PooledString("missing")); }), "Unknown attribute name");

    auto quad = Mesh::createFullscreenQuad();
    EXPECT_EQ(quad->getTotalVertexCount(), 4u);
    EXPECT_EQ(quad->getTotalPrimitiveCount(), 2u);
    const auto positions = quad->getVerticesForAttribute(defaultPositionSemantic());
    EXPECT_EQ(positions[2], -1.0f);
    EXPECT_EQ(positions[3], -1.0f);
    // Four vertices form the fan triangles 0, 1, 2 and 0, 2, 3.
    auto reader = quad->createPrimitivesIndexReader();
    ASSERT_EQ(reader.size(), 2u);
    EXPECT_EQ(reader[1][0].vertexIndex(), 0u) << "a fan shares its first vertex";
    EXPECT_EQ(reader[1][2].vertexIndex(), 3u);
    EXPECT_THROW(reader[2], std::out_of_range);
}

TEST(Mesh, RoundTripsThroughItsStoredForm) {
    auto mesh = makeMesh(5);
    mesh->bones.push_back({"root", glm::mat4(2.0f)});
    mesh->renderGroups.push_back({{0}, 0, 3});
    // Byte offset 2 skips the first index. The indices are 4, 3, 2, 1, 0, so the sub-mesh holds 3,
    // 2, 1 and with base 1 names vertices 4, 3 and 2, all within the five. Starting at byte 0 it
    // would name vertex 5.
    mesh->subMeshes.push_back({2, 3, 1});
    BlendShape shape;
    shape.name = "smile";
    shape.defaultWeight = 0.25f;
    shape.vertices.resize(5);
    shape.vertices[1].position = {0.5f, -0.25f, 1.0f};
    shape.vertices[1].normal = {0.0f, 0.6f, -1.0f};
    shape.vertices[3].position = {0.001f, 0.0f, -0.0015f};  // barely moves: left out
    shape.vertices[3].normal = {0.0f, 0.5f, 0.0f};
    shape.deltaMax = {0.5f, 0.0f, 1.0f};
    mesh->blendShapes.push_back(shape);

    const Mesh copy = readBack(written(*mesh));
    EXPECT_EQ(copy.vertices, mesh->vertices);
    EXPECT_EQ(copy.indices, mesh->indices);
    EXPECT_TRUE(copy.layout == mesh->layout);
    EXPECT_EQ(copy.aabbMax, mesh->aabbMax);
    EXPECT_EQ(copy.bones[0].invBindMatrix, glm::mat4(2.0f));
    EXPECT_EQ(copy.renderGroups[0].indexCount, 3u);
    EXPECT_EQ(copy.subMeshes[0].baseVertex, 1u);
    ASSERT_EQ(copy.blendShapes.size(), 1u);
    const BlendShape& back = copy.blendShapes[0];
    EXPECT_EQ(back.name, "smile");
    EXPECT_EQ(back.vertices.size(), 5u);
    // The components are short binary fractions, so they can be compared exactly even after
    // narrowing.
    EXPECT_EQ(back.vertices[1].position, shape.vertices[1].position);
    // Stored as the unit direction of normal + delta: (0, 0, 1) + (0, 0.6, -1) points along y.
    EXPECT_NEAR(back.vertices[1].normal.y, 1.0f, 0.01f);
    // Reading takes the base direction off again: (0, 1, 0) - (0, 0, 1) = (0, 1, -1). That is why
    // y comes back as 1 and not as the 0.6 put in.
    EXPECT_NEAR(back.vertices[1].normal.z, -1.0f, 0.01f);
    EXPECT_EQ(back.vertices[3].position, glm::vec3(0.0f)) << "an entry that barely moves is left out";
    EXPECT_EQ(back.vertices[3].normal, glm::vec3(0.0f)) << "with its normal delta";
    EXPECT_EQ(back.vertices[2].position, glm::vec3(0.0f));

    // Unpadded storage: 15-byte vertices become 16-byte ones with a zero after the colour.
    Mesh coloured;
    coloured.layout =
        VertexLayout{defaultPositionAttribute(), Attribute("color", AttributeType::UnsignedByte, 3, true)};
    coloured.resizeVertices(2);
    // Every byte is made non-zero first. Bytes 15 and 31 are the padding after the two colours;
    // they are not stored and come back as 0, so they must be 0 here for the comparison to hold.
    std::memset(coloured.vertices.data(), 0xAB, coloured.vertices.size());
    coloured.vertices[15] = coloured.vertices[31] = 0;
    const Mesh colouredBack = readBack(written(coloured));
    EXPECT_EQ(colouredBack.vertices, coloured.vertices);
}

TEST(Mesh, BoneBoxesFollowTheRemappedBonesOfEverySlot) {
    Mesh mesh;
    mesh.layout = VertexLayout{defaultPositionAttribute(), defaultBoneDataAttribute()};
    mesh.indexType = IndexType::UInt16;
    mesh.resizeVertices(1);
    // Three floats of position are followed by four of bone data. A bone value holds the slot in
    // its whole part, so 2.9 names slot 2 and the three zeros name slot 0.
    const float vertex[7] = {1.0f, 2.0f, 3.0f, 2.9f, 0.0f, 0.0f, 0.0f};
    std::memcpy(mesh.vertices.data(), vertex, sizeof vertex);
    mesh.resizeIndices(1);
    mesh.bones.resize(6);
    // This matrix has 2 on the whole diagonal, w included. The expected centre (2, 4, 6) is the
    // doubled position without a division by w.
    mesh.bones[5].invBindMatrix = glm::mat4(2.0f);
    // The table maps slots to bones: slot 0 is bone 1, slot 1 is bone 0 and slot 2 is bone 5. No
    // value of the vertex names slot 1, so bone 0 gets no point.
    mesh.renderGroups.push_back({{1, 0, 5}, 0, 1});
    mesh.updateAABBox();
    ASSERT_EQ(mesh.boneAabbs.size(), 6u);
    EXPECT_EQ(mesh.boneAabbs[5].center, glm::vec3(2.0f, 4.0f, 6.0f)) << "slot 2 (2.9 truncated)";
    EXPECT_EQ(mesh.boneAabbs[1].center, glm::vec3(1.0f, 2.0f, 3.0f)) << "slot 0";
    EXPECT_EQ(mesh.boneAabbs[1].halfSize, glm::vec3(0.0f));
    // A box that received no point keeps a negative half size, which tells it from the box of a
    // single point, whose half size is 0.
    EXPECT_LT(mesh.boneAabbs[0].halfSize.x, 0.0f) << "untouched bones stay inverted";

    // The group has three slots, so 7 is outside its table; it must be refused before the table is
    // read.
    const float outside[4] = {7.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(mesh.vertices.data() + 12, outside, sizeof outside);
    EXPECT_EQ(failureOf([&] { mesh.generateBoneAabbs(); }), "Mesh bone data names a slot outside its render group");
}

TEST(Mesh, BlendShapeHalfFloatsHaveNoSpecialValues) {
    using namespace HalfFloat;
    EXPECT_EQ(floatToBlendShape(1.0f), 0x3C00);
    // Exponent 31 gives 2^(31 - 15) = 65536 here, while the IEEE reading of the same bits, checked
    // below, is infinity. Values out of range therefore go to the largest number, 0x7FFF or 0xFFFF
    // with the sign.
    EXPECT_EQ(blendShapeToFloat(0x7C00), 65536.0f) << "exponent 31 is ordinary";
    EXPECT_EQ(floatToBlendShape(1e9f), 0x7FFF);
    EXPECT_EQ(floatToBlendShape(-1e9f), 0xFFFF);
    EXPECT_EQ(floatToBlendShape(1e-9f), 0);
    EXPECT_EQ(floatToBlendShape(std::ldexp(1.0f, -24)), 1) << "the smallest subnormal";
    // 1 + 2^-11 lies halfway between 0x3C00 and 0x3C01, and the even one is taken.
    EXPECT_EQ(floatToBlendShape(1.0f + std::ldexp(1.0f, -11)), 0x3C00) << "ties to even";
    EXPECT_EQ(blendShapeToFloat(floatToBlendShape(0.1f)), blendShapeToFloat(0x2E66));
    EXPECT_TRUE(std::isinf(ieeeToFloat(0x7C00)));
    EXPECT_EQ(floatToIeee(1.0f), 0x3C00);
}

TEST(Mesh, RefusesRecordsReachingOutsideTheMesh) {
    // A null message means that the record must read without failure.
    struct Case {
        const char* what;
        std::vector<char> bytes;
        int32_t version;
        const char* message;
    };
    auto blendShape = [](uint32_t vertexCount, std::vector<uint16_t> targets) {
        // The returned writers hold copies of their arguments, since they run later, inside
        // meshRecord, when the arguments are gone.
        return [=](BinarySerializer& w) {
            w.begin("blendshapes");
            w.begin();
            w.writeString("name", "s");
            w.writeFloat("defaultWeight", 0);
            w.writeUInt32("vertexCount", vertexCount);
            // A stored shape entry takes 12 bytes and its target vertex 2. All entries are zero,
            // as the tests here are about the targets and the count.
            std::vector<uint8_t> records(targets.size() * 12, 0);
            w.writeBytes("vertices", records.data(), static_cast<uint32_t>(records.size()));
            w.writeBytes("indices", targets.data(), static_cast<uint32_t>(targets.size() * 2));
            w.end();
            w.end();
        };
    };
    auto group = [](uint32_t offset, uint32_t count, bool withBone) {
        return [=](BinarySerializer& w) {
            w.begin("skinbones");
            w.begin();
            w.writeString("boneName", "b");
            w.end();
            w.end();
            w.begin("rgroups");
            w.begin();
            w.writeUInt32("indexOffset", offset);
            w.writeUInt32("indexCount", count);
            w.begin("bonesremaping");
            // Without the bone the list is still opened and closed, which stores an empty
            // remapping table.
            if (withBone) {
                w.begin();
                w.writeUInt32("boneIndex", 0);
                w.end();
            }
            w.end();
            w.end();
            w.end();
        };
    };
    // The offset is in bytes, and the base vertex is added to each index that the range covers.
    auto subMesh = [](uint32_t offset, uint32_t count, uint32_t baseVertex) {
        return [=](BinarySerializer& w) {
            w.begin("submeshes");
            w.begin();
            w.writeUInt32("indexOffset", offset);
            w.writeUInt32("indexCount", count);
            w.writeUInt32("baseVertex", baseVertex);
            w.end();
            w.end();
        };
    };
    auto none = [](BinarySerializer&) {};
    // Offset 2 with count 2 covers indices 1 and 2; base 1 makes them 2 and 3, and 3 is one too
    // many. Offset 4 covers index 2; with base 4294967295 the sum is 4294967297, which 32 bits
    // would cut to 1, a vertex that exists, so the sum has to be taken in 64 bits. Indices 0 and 1
    // with base 1 stay within the three vertices and are accepted.
    const std::vector<Case> cases = {
        {"index past the vertices", meshRecord(none, 3, {0, 1, 3}), 0, "Mesh index 3 is past its 3 vertices"},
        {"half an index", meshRecord(none, 3, {}), 0, nullptr},
        {"group past the indices", meshRecord(group(1, 3, true)), 0, "Mesh render group reaches past its index buffer"},
        {"empty bone table, new lens", meshRecord(group(0, 3, false)), 114,
         "Mesh contains empty bone remapping table. Re-export the lens."},
        {"shape target past its count", meshRecord(blendShape(2, {2})), 0,
         "Blend shape s names a vertex past its vertex count"},
        {"shape larger than the mesh", meshRecord(blendShape(4000000000u, {0})), 0,
         "Blend shape s has more vertices than its mesh"},
        {"sub-mesh past the indices", meshRecord(subMesh(2, 3, 0)), 0, "Mesh sub-mesh reaches past its index buffer"},
        {"sub-mesh base far past the vertices", meshRecord(subMesh(0, 3, 100000000)), 0,
         "Mesh sub-mesh 0 with base vertex 100000000 names vertex 100000000 past its 3 vertices"},
        {"sub-mesh base one too many", meshRecord(subMesh(2, 2, 1)), 0,
         "Mesh sub-mesh 0 with base vertex 1 names vertex 3 past its 3 vertices"},
        {"sub-mesh base plus index wraps 32 bits", meshRecord(subMesh(4, 1, 4294967295u)), 0,
         "Mesh sub-mesh 0 with base vertex 4294967295 names vertex 4294967297 past its 3 vertices"},
        {"sub-mesh base within the vertices", meshRecord(subMesh(0, 2, 1)), 0, nullptr},
    };
    for (const Case& c : cases) {
        if (!c.message) {
            EXPECT_EQ(failureOf([&] { readBack(c.bytes); }), "no failure") << c.what;
            continue;
        }
        EXPECT_EQ(failureOf([&] { readBack(c.bytes, c.version); }), c.message) << c.what;
    }
    // The same record is refused from version 114 on and accepted at 113, which fixes the limit
    // from both sides.
    EXPECT_EQ(failureOf([&] { readBack(meshRecord(group(0, 3, false)), 113); }), "no failure")
        << "older lenses may carry empty tables";
}

TEST(MeshRenderObjectProvider, UploadsOnceAndRefillsAfterChanges) {
    MeshBackend backend;
    MeshRenderObjectProvider empty(nullptr);
    EXPECT_EQ(empty.getLoadStatus(), LoadStatus::Loaded) << "the resource provider's status until loaded";
    empty.load(LoadHint::Blocking);
    EXPECT_EQ(empty.getLoadStatus(), LoadStatus::Idle) << "nothing to serve";
    EXPECT_EQ(empty.getRenderObject(), nullptr);
    EXPECT_EQ(failureOf([&] { empty.update(nullptr); }), "meshArg cannot be nullptr");

    // With a mesh in memory the status is Loaded at once, but the render object is missing until
    // load has uploaded the mesh.
    MeshRenderObjectProvider provider(nullptr, makeMesh(6));
    EXPECT_EQ(provider.getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(provider.getRenderObject(), nullptr);
    EXPECT_EQ(provider.getUnderlyingResources(), std::vector<BV::Common::Resources::IResource*>{nullptr})
        << "a mesh not yet uploaded holds no resource";
    provider.load(LoadHint::Blocking);
    auto first = provider.getRenderObject();
    ASSERT_TRUE(first);
    EXPECT_EQ(provider.getUnderlyingResources(), std::vector<BV::Common::Resources::IResource*>{
                                                     static_cast<BV::Common::Resources::IResource*>(first.get())});
    EXPECT_EQ(first.get(), backend.resolver->made) << "the back end makes the render object";
    EXPECT_EQ(backend.resolver->uploads, 2) << "vertices and indices";
    EXPECT_EQ(first->submeshes.at(0).count, 6u);
    provider.load(LoadHint::Blocking);
    EXPECT_EQ(backend.resolver->uploads, 2) << "no change, no upload";

    {
        BV::Testing::LogCapture log;
        // The buffers are still static, so update drops the render object instead of refilling it;
        // callers must load again before they use it.
        provider.update(makeMesh(3));
        EXPECT_EQ(provider.getRenderObject(), nullptr) << "static buffers are made again";
        EXPECT_EQ(log.lines().size(), 1u);
    }
    provider.setVertexBufferDrawUsage(DrawUsage::DynamicDraw);
    provider.load(LoadHint::Blocking);
    provider.update(makeMesh(4));
    EXPECT_EQ(provider.getRenderObject(), nullptr) << "one static buffer is enough to make it again";
    // Now both buffers are dynamic. The load that follows makes a new render object, because the
    // last update dropped the old one.
    provider.setIndexBufferDrawUsage(DrawUsage::DynamicDraw);
    provider.load(LoadHint::Blocking);
    auto dynamic = provider.getRenderObject();
    EXPECT_EQ(dynamic.get(), backend.resolver->made);
    provider.update(makeMesh(9));
    // The render object survives the update, but its contents and count change with this load.
    provider.load(LoadHint::Blocking);
    EXPECT_EQ(provider.getRenderObject(), dynamic) << "dynamic buffers are refilled in place";
    EXPECT_EQ(dynamic->submeshes.at(0).count, 9u);

    BlendShape a{"a", {}, 0.2f}, b{"b", {}, 0.0f}, again{"a", {}, 0.7f};
    // The provider hands out its own mesh, so an edit made through the pointer is seen by its
    // later calls. Where two shapes share a name the later weight wins: 0.7 replaces 0.2.
    provider.getOrLoadMesh()->blendShapes = {a, b, again};
    EXPECT_EQ(provider.getDefaultBlendShapeWeights(), (std::map<std::string, float>{{"a", 0.7f}, {"b", 0.0f}}));
    // Clearing drops the mesh too, so the next load has nothing to serve and ends Idle.
    provider.clear();
    provider.load(LoadHint::Blocking);
    EXPECT_EQ(provider.getLoadStatus(), LoadStatus::Idle);
}

TEST(FileRenderObjectProvider, LoadsItsMeshFromALensArchive) {
    MeshBackend backend;
    QuorTesting::TempFolder folder;
    auto mesh = makeMesh(4);
    // The archive is packed from the lens folder, so the file is known inside it as
    // meshes/box.mesh, the name that the providers use below.
    const auto bytes = written(*mesh);
    folder.write("lens/meshes/box.mesh", std::string(bytes.begin(), bytes.end()));
    folder.write("lens/meshes/bad.mesh", "not a mesh");
    ASSERT_TRUE(BV::FileUtils::compressPathToLns(folder.file("lens"), folder.file("lens.lns")));
    const std::string root = BV::ZFileSystem::adoptPath(folder.file("lens.lns"));
    auto accessor = BV::FileUtils::getPathAccessor(root);
    auto lens = Testing::makeLens(0, root);
    // The lens gets the address of the back end's resources, so the back end is declared first and
    // outlives both lens and scene.
    lens->sharedResources = &backend.resources;
    Scene scene(lens);

    FileRenderObjectProvider provider(&scene, BV::IO::FileInfo("meshes/box.mesh", "", 0));
    EXPECT_FALSE(provider.hasMesh()) << "read only when needed";
    provider.load(LoadHint::Blocking);
    ASSERT_TRUE(provider.getRenderObject());
    EXPECT_EQ(provider.getOrLoadMesh()->vertices, mesh->vertices);
    // The provider answers to its own type name, while getTypeName reports the name of the mesh
    // provider.
    EXPECT_TRUE(provider.isOfType("Provider.FileRenderObjectProvider"));
    EXPECT_EQ(provider.getTypeName(), "Provider.MeshRenderObjectProvider");

    // A file provider stores the reference to its file and not the mesh, so the record stays
    // without a mesh value and a copy loads the file again.
    auto record = Testing::sceneBytes([&](BinarySerializer& w) { provider.write(&w); });
    BinaryDeserializer reader(record, &scene);
    // The base directory must be set before reading, since the stored name is relative to it.
    reader.setBaseDirectoryPath(lens->lensRootPath);
    EXPECT_FALSE(reader.hasValue("mesh"));
    FileRenderObjectProvider copy(&scene);
    copy.read(&reader);
    EXPECT_EQ(copy.getFileInfo().name, "meshes/box.mesh");
    copy.load(LoadHint::Blocking);
    EXPECT_TRUE(copy.getRenderObject());

    FileRenderObjectProvider absolute(&scene);
    // An absolute location is accepted when set and refused when written.
    absolute.setFileInfo(BV::IO::FileInfo("/tmp/box.mesh", "", Serialization::FileLocation::ABSOLUTE));
    EXPECT_EQ(failureOf([&] { Testing::sceneBytes([&](BinarySerializer& w) { absolute.write(&w); }); }),
              "Cannot write a file with absolute base path");

    FileRenderObjectProvider missing(&scene, BV::IO::FileInfo("meshes/none.mesh", "", 0));
    // A failed load must not be remembered as finished: the second call has to fail again instead
    // of returning quietly.
    EXPECT_NE(failureOf([&] { missing.load(LoadHint::Blocking); }), "no failure");
    EXPECT_NE(failureOf([&] { missing.load(LoadHint::Blocking); }), "no failure") << "tried again";
    FileRenderObjectProvider bad(&scene, BV::IO::FileInfo("meshes/bad.mesh", "", 0));
    EXPECT_NE(failureOf([&] { bad.load(LoadHint::Blocking); }), "no failure");
    // This name climbs out of the lens root to the archive itself, and loading it has to fail.
    FileRenderObjectProvider escaping(&scene, BV::IO::FileInfo("../lens.lns", "", 0));
    EXPECT_NE(failureOf([&] { escaping.load(LoadHint::Blocking); }), "no failure");
}

TEST(MeshProviderReplay, TablesRecordOneEntryPerProviderAndReplayIntoFreshProviders) {
    ReplayReflect reflect;
    MeshRenderObjectProvider::ReplayTable::registerSchema(reflect);
    FileRenderObjectProvider::ReplayTable::registerSchema(reflect);
    ASSERT_EQ(reflect.schemas().size(), 3u);
    EXPECT_TRUE(reflect.find("Provider.MeshRenderObjectProvider.ReplayEntry"));
    EXPECT_FALSE(reflect.find("Provider.FileRenderObjectProvider.ReplayTable")->primitiveType);

    MeshRenderObjectProvider a(nullptr, makeMesh(3)), b(nullptr);
    const IReplayResource* recorded[] = {&a, &b, nullptr};
    ReplayResourceRegistry registry;
    // Ids count up from 0 in the order of first marking; marking a resource again returns its old
    // id.
    EXPECT_EQ(registry.mark(&a), 0);
    EXPECT_EQ(registry.mark(&b), 1);
    EXPECT_EQ(registry.mark(&a), 0) << "one id per resource";
    MeshRenderObjectProvider::ReplayTable meshes;
    // The null pointer gets an entry as well, so places in the table match places in the recorded
    // list.
    MeshRenderObjectProvider::recordResourcesToReplay(&meshes, recorded, registry);
    EXPECT_EQ(meshes.entries.size(), 3u);

    ReplayResourceLoader loader;
    std::vector<std::shared_ptr<MeshRenderObjectProvider>> replayed{
        std::make_shared<MeshRenderObjectProvider>(nullptr, makeMesh(4))};
    // The list grows to the number of entries. New places are filled with providers that hold an
    // empty mesh and dynamic buffers, which later updates can refill in place.
    MeshRenderObjectProvider::updateResourcesFromReplay(&meshes, replayed, loader);
    ASSERT_EQ(replayed.size(), 3u);
    EXPECT_EQ(replayed[0]->getOrLoadMesh()->getTotalVertexCount(), 4u) << "a provider in place is kept";
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(replayed[i]->getLoadStatus(), LoadStatus::Loaded);
        EXPECT_EQ(replayed[i]->getVertexBufferDrawUsage(), DrawUsage::DynamicDraw);
        EXPECT_EQ(replayed[i]->getOrLoadMesh()->getTotalVertexCount(), 0u);
    }
    replayed.push_back(nullptr);
    // This provider has neither scene nor mesh, and an existing provider is kept, so there is no
    // mesh to replay into.
    replayed[1] = std::make_shared<MeshRenderObjectProvider>(nullptr);
    EXPECT_EQ(failureOf([&] { MeshRenderObjectProvider::updateResourcesFromReplay(&meshes, replayed, loader); }),
              "mesh cannot be nullptr");

    FileRenderObjectProvider::ReplayTable files;
    // Mesh providers that are not file providers still get one entry each, and the null place has
    // no replay id.
    FileRenderObjectProvider::recordResourcesToReplay(&files, recorded, registry);
    ASSERT_EQ(files.entries.size(), 3u);
    EXPECT_EQ(files.entries[2].uid, NO_REPLAY_UID);
    // The id is set by hand, so that entry 1 has one and entry 2 does not; the checks at the end
    // depend on this difference.
    files.entries[1].uid = 0;
    auto named = std::make_shared<FileRenderObjectProvider>(nullptr, BV::IO::FileInfo("box.mesh", "", 0));
    auto unnamed = std::make_shared<FileRenderObjectProvider>(nullptr);
    // An unnamed provider can be reused, a named one cannot: the entry would otherwise share a
    // provider tied to a file. The list starts with two providers and is extended to the three
    // entries.
    std::vector<std::shared_ptr<FileRenderObjectProvider>> providers{unnamed, named};
    FileRenderObjectProvider::updateResourcesFromReplay(&files, providers, loader);
    ASSERT_EQ(providers.size(), 3u);
    EXPECT_EQ(providers[0], unnamed);
    EXPECT_NE(providers[1], named) << "a provider of a file is replaced";
    EXPECT_TRUE(providers[1]->getFileInfo().name.empty());
    EXPECT_TRUE(providers[1]->hasMesh()) << "an entry with a replay id gets an (empty) mesh";
    EXPECT_FALSE(providers[2]->hasMesh());
}
