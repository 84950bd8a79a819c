// The GPU side of a mesh over a recording back end: what an upload creates, keeps and
// releases, the boxes visibility tests use, the skinning palette, vertex-cache playback
// and blend-shape stacks.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Frustum.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Rendering/BlendShapeStack.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Rendering/SkinningBounds.h"
#include "Src/Diorel/Rendering/internal/VertexCacheProcessor.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Rendering;
using BV::Aabb;
using Primitives::Mesh;

namespace {

// Runs the mesh upload, bounds, skinning and blend-shape code on buffers that live in ordinary
// memory, so tests can read back the bytes written. Backend installs a resolver that hands out
// these buffers, and it must exist before code that creates buffers runs. The mesh helpers build
// small CPU meshes, updateMesh turns them into a RenderObject, and later calls refresh its boxes
// or vertices. HandlerFixture puts the same objects behind flat visuals to test culling.
struct RecordingBuffer final : INativeBuffer {
    // The counter belongs to the resolver and is shared by all its buffers, so the resolver has to
    // outlive any update.
    explicit RecordingBuffer(int* uploads) : uploads(uploads) {}
    void updateData(const void* data, std::size_t offset, std::size_t size, DrawUsage usage) override {
        // Null data reserves space without copying, so it doesn't count as an upload.
        if (data)
            ++*uploads;
        lastUsage = usage;
        // The buffer grows but never shrinks: writing 8 bytes at offset 4 leaves a 16-byte buffer
        // at 16.
        bytes.resize(std::max(bytes.size(), offset + size));
        if (data)
            std::memcpy(bytes.data() + offset, data, size);
    }
    std::size_t getSize() const override { return bytes.size(); }
    std::vector<std::uint8_t> bytes;
    DrawUsage lastUsage = DrawUsage::StaticDraw;
    int* uploads;
};

// Supplies just buffers and render objects; both texture functions return null, so these tests
// can't cover code that needs a texture.
class BufferResolver final : public Resolver {
public:
    BufferResolver() : caps_("/desktop/glsl120/", {"/diorel/"}, "glsl", false, false, true, 4, true, true, 16384) {}
    BV::Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<BV::TextureBase>&,
                                                        BV::Graphics::INativeTexture::Format) const override {
        return nullptr;
    }
    BV::Graphics::INativeTexture* createPlatformTexture(const TextureCreationDescriptor&) const override {
        return nullptr;
    }
    RenderObject* createMeshRenderObject() const override { return new RenderObject(); }
    INativeBuffer* createPlatformBuffer(NativeBufferType) const override {
        ++created;
        return new RecordingBuffer(&uploads);
    }
    const ResolverCaps& getCaps() const override { return caps_; }
    // Mutable because the create functions are const but still have to count.
    mutable int created = 0;
    mutable int uploads = 0;

private:
    ResolverCaps caps_;
};

// Each member is built from the one before it, so their order matters, and destruction runs
// backwards from the session. Tests declare a Backend first, which lets it outlive the objects
// that hold its buffers.
struct Backend {
    std::shared_ptr<BufferResolver> resolver = std::make_shared<BufferResolver>();
    Infrastructure::SharedResources resources{resolver};
    Infrastructure::SharedResources::Session session{resources};
};

// A mesh of `vertices` positions and the given indices (none: unindexed).
Mesh meshOf(std::vector<glm::vec3> positions, std::vector<std::uint16_t> indices = {}) {
    Mesh mesh;
    // The layout comes before the resize because the byte size of a vertex follows from it.
    mesh.layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
    mesh.resizeVertices(positions.size());
    if (!positions.empty())
        std::memcpy(mesh.vertices.data(), positions.data(), positions.size() * sizeof(glm::vec3));
    if (!indices.empty()) {
        mesh.indexType = Primitives::IndexType::UInt16;
        mesh.indices.resize(indices.size() * 2);
        std::memcpy(mesh.indices.data(), indices.data(), mesh.indices.size());
    }
    // The box is fixed and not computed from the positions. Later expectations build on this -1 to
    // 1 range, even for the flat triangle.
    mesh.aabbMin = glm::vec3(-1.0f);
    mesh.aabbMax = glm::vec3(1.0f);
    return mesh;
}

Mesh triangle() { return meshOf({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {0, 1, 2}); }

// A box stores its centre and half size. With a negative half size, which marks an empty box, the
// lower corner lies above the upper one.
glm::vec3 lo(const Aabb& box) { return box.center - box.halfSize; }
glm::vec3 hi(const Aabb& box) { return box.center + box.halfSize; }

}  // namespace

TEST(RenderObject, UploadsCreateKeepAndReleaseBuffers) {
    Backend backend;
    RenderObject object;
    EXPECT_EQ(object.memoryUsage(), 0u);
    ASSERT_EQ(object.submeshes.size(), 1u);

    // No primitives: a vertex buffer, one empty submesh, nothing uploaded.
    Mesh empty = meshOf({});
    object.updateMesh(&empty, RenderObject::All, false);
    EXPECT_NE(object.vertexBuffer, nullptr);
    EXPECT_EQ(backend.resolver->uploads, 0);
    ASSERT_EQ(object.submeshes.size(), 1u);
    EXPECT_EQ(object.submeshes[0].count, 0u);

    // 16-bit, then 32-bit indices, then none: the index buffer goes.
    Mesh mesh = triangle();
    object.updateMesh(&mesh, RenderObject::All, false);
    EXPECT_EQ(object.indexElementSize, 2u);
    ASSERT_NE(object.indexBuffer, nullptr);
    ASSERT_EQ(object.submeshes.size(), 1u) << "a mesh without submeshes draws all its elements";
    EXPECT_EQ(object.submeshes[0].count, 3u);
    // Three positions of 12 bytes and three 16-bit indices give 36 + 6 = 42 bytes.
    EXPECT_EQ(object.memoryUsage(), 3 * sizeof(glm::vec3) + 6);
    mesh.indexType = Primitives::IndexType::UInt32;
    // Twelve bytes hold three 32-bit indices, so the element count stays the same while the
    // element size doubles.
    mesh.indices.resize(12, 0);
    object.updateMesh(&mesh, RenderObject::All, false);
    EXPECT_EQ(object.indexElementSize, 4u);
    mesh.indexType = Primitives::IndexType::None;
    mesh.indices.clear();
    object.updateMesh(&mesh, RenderObject::All, false);
    EXPECT_EQ(object.indexElementSize, 0u);
    EXPECT_EQ(object.indexBuffer, nullptr);

    // A value outside the handled index types has to throw rather than be drawn with a wrong
    // element size.
    mesh.indexType = static_cast<Primitives::IndexType>(3);
    EXPECT_THROW(object.updateMesh(&mesh, RenderObject::VerticesAndIndices, false), BV::Exception);
    object.updateMesh(nullptr, RenderObject::All, false);  // logs only

    // Blend shapes get a buffer and a CPU copy each.
    Mesh shaped = triangle();
    shaped.blendShapes.resize(2);
    shaped.blendShapes[0].name = "smile";
    shaped.blendShapes[0].vertices.resize(3);
    shaped.blendShapes[1].name = "blink";
    shaped.blendShapes[1].vertices.resize(3);
    object.updateMesh(&shaped, RenderObject::All, false);
    ASSERT_EQ(object.getBlendShapeBuffers().size(), 2u);
    EXPECT_EQ(object.getBlendShapeBuffers().at("smile").data.size(), 3 * sizeof(Primitives::BlendShape::Vertex));
    // The stack's buffer has room for one shape, not for the sum of both, so its size follows the
    // vertex count and not the number of shapes.
    EXPECT_EQ(object.getBlendShapeStack(true)->getBufferSize(), 3 * sizeof(Primitives::BlendShape::Vertex));
}

TEST(RenderObject, SubmeshesKeepTheirDrawingState) {
    Backend backend;
    RenderObject object;
    Mesh mesh = triangle();
    Primitives::SubMesh sub;
    sub.indexOffset = 0;
    sub.indexCount = 3;
    sub.cullingEnabled = true;
    sub.bounds = Aabb{glm::vec3(1, 2, 3), glm::vec3(0.5f)};
    sub.transform = glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6));
    // The mesh brings its own list, so no submesh covering everything is made. The first entry has
    // default values to show what an unset submesh turns into.
    mesh.subMeshes = {Primitives::SubMesh{}, sub};
    object.updateMesh(&mesh, RenderObject::All, false);
    ASSERT_EQ(object.submeshes.size(), 2u);
    EXPECT_FALSE(object.submeshes[0].cullingEnabled);
    EXPECT_EQ(object.submeshes[0].localTransform, glm::mat4(1.0f));
    EXPECT_TRUE(object.submeshes[1].cullingEnabled);
    // The box is stored as given: its centre stays at (1, 2, 3) although the submesh transform
    // moves by (4, 5, 6).
    EXPECT_EQ(object.submeshes[1].bounds, sub.bounds);
    EXPECT_EQ(object.submeshes[1].localTransform, sub.transform);
}

TEST(RenderObject, ElementRangeOfOneSubmeshOnly) {
    RenderObject object;
    object.setElementCount(12);
    EXPECT_EQ(object.getElementCount(), 12u);
    // With two submeshes there is no single range to read or set, so these shortcuts throw instead
    // of picking one.
    object.setSubmeshes(std::vector<Submesh>(2));
    EXPECT_THROW(object.setElementCount(1), BV::Exception);
    EXPECT_THROW(object.getElementOffset(), BV::Exception);
}

TEST(RenderObject, CullBoxGrowsBySkinAndBlendShapePadding) {
    Backend backend;
    RenderObject object;
    Mesh mesh = triangle();
    object.updateMesh(&mesh, RenderObject::All, false);
    EXPECT_EQ(object.getCullAabb(), object.getAabb());

    // A mesh without bone boxes clears the skinned box.
    object.updateSkinAabb(mesh, glm::mat4(1.0f), {glm::mat4(1.0f)});
    EXPECT_FALSE(object.hasSkinAabb());

    // Bone 0 has a box moved to x = 10, bone 1 an empty one that adds nothing.
    mesh.boneAabbs = {{glm::vec3(0.0f), glm::vec3(1.0f)}, {glm::vec3(-50.0f), glm::vec3(-1.0f, 1.0f, 1.0f)}};
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));
    object.updateSkinAabb(mesh, glm::mat4(1.0f), {moved, glm::mat4(1.0f)});
    ASSERT_TRUE(object.hasSkinAabb());
    // The cull box joins the mesh's own box, -1 to 1, with bone 0's moved box, 9 to 11 in x, and
    // so spans -1 to 11.
    EXPECT_EQ(lo(object.getCullAabb()), glm::vec3(-1.0f));
    EXPECT_EQ(hi(object.getCullAabb()), glm::vec3(11.0f, 1.0f, 1.0f));

    // The minimum is added to the lower corner and the maximum to the upper one: y goes from -1 to
    // -3, and z from 1 to 4.
    object.setBlendShapePadding(glm::vec3(0, -2, 0), glm::vec3(0, 0, 3));
    EXPECT_EQ(lo(object.getCullAabb()), glm::vec3(-1.0f, -3.0f, -1.0f));
    EXPECT_EQ(hi(object.getCullAabb()), glm::vec3(11.0f, 1.0f, 4.0f));

    // Bone boxes but no bone matrices: valid, and empty.
    object.updateSkinAabb(mesh, glm::mat4(1.0f), {});
    EXPECT_TRUE(object.hasSkinAabb());
    // The most negative half size adds nothing when joined with another box, so the flag can be
    // set without any bone to bound.
    EXPECT_EQ(object.getSkinAabb().halfSize, glm::vec3(-FLT_MAX));
}

TEST(RenderObject, SkinningPaletteRowsAndMergedGroups) {
    Backend backend;
    // Four vertices with a bone-data attribute; two groups with palettes (3, 5) and (5, 7).
    Mesh mesh;
    mesh.layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultBoneDataAttribute()};
    mesh.resizeVertices(4);
    const std::uint32_t stride = mesh.layout.getVertexSize();
    const auto* boneData = mesh.layout.getAttribute(Primitives::PredefinedAttribute::BoneData);
    // The whole part of each value is a slot in the group's palette and the fraction is carried
    // along: 1.25 means slot 1 with 0.25. A plain 0 is an unused entry.
    const auto setBones = [&](int vertex, glm::vec4 value) {
        std::memcpy(mesh.vertices.data() + vertex * stride + boneData->offset, &value, sizeof value);
    };
    const auto bonesOf = [&](const std::vector<std::uint8_t>& bytes, int vertex) {
        glm::vec4 value;
        std::memcpy(&value, bytes.data() + vertex * stride + boneData->offset, sizeof value);
        return value;
    };
    setBones(0, {0.75f, 1.25f, 0, 0});
    setBones(1, {1.25f, 0, 0, 0});
    setBones(2, {1.25f, 0.5f, 9.5f, 0});  // slot 9 is past the palette: kept
    setBones(3, {0.5f, 0, 0, 0});
    mesh.indexType = Primitives::IndexType::UInt16;
    // Vertex 2 appears twice in the second group but may be moved only once; a second pass would
    // turn its 0.5 into 2.5 instead of 1.5.
    const std::vector<std::uint16_t> indices = {0, 1, 0, 2, 3, 2, 40};  // 40 is past the vertices
    mesh.indices.resize(indices.size() * 2);
    std::memcpy(mesh.indices.data(), indices.data(), mesh.indices.size());
    // Each group lists its palette, its first index and its index count, so the groups take
    // indices 0 to 2 and 3 to 6.
    mesh.renderGroups = {{{3, 5}, 0, 3}, {{5, 7}, 3, 4}};
    mesh.bones.resize(8);
    mesh.bones[5].invBindMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, 0));
    mesh.aabbMax = glm::vec3(1.0f);

    RenderObject object;
    object.updateMesh(&mesh, RenderObject::All, false);

    // Group 0's palette: bone 3, then bone 5 moved by its world matrix and its offset.
    std::vector<glm::mat4> world(8, glm::mat4(1.0f));
    world[5] = glm::translate(glm::mat4(1.0f), glm::vec3(2, 0, 0));
    // Each palette slot takes three rows, so slot 1 starts at row 3. The -7 marks rows that
    // nothing has written.
    std::vector<glm::vec4> rows(6, glm::vec4(-7.0f));
    std::vector<glm::mat3> normals;
    object.generateShaderBoneMatrices(world, 0, rows, normals);
    ASSERT_EQ(rows.size(), 6u);
    // The last component of each row is the translation: 2 comes from the world matrix in x, and
    // the next row's 1 from the inverse bind matrix in y. The normal matrix leaves both out.
    EXPECT_EQ(rows[3], glm::vec4(1, 0, 0, 2));
    EXPECT_EQ(rows[4], glm::vec4(0, 1, 0, 1));
    EXPECT_EQ(normals[1], glm::mat3(1.0f));
    // A palette naming a bone the mesh does not have leaves its rows alone.
    std::vector<glm::mat4> tooFew(4, glm::mat4(1.0f));
    rows.assign(6, glm::vec4(-7.0f));
    object.generateShaderBoneMatrices(tooFew, 0, rows, normals);
    EXPECT_EQ(rows[3], glm::vec4(-7.0f));
    EXPECT_EQ(rows[0], glm::vec4(1, 0, 0, 0));

    object.mergeSkinRenderingGroups(mesh);
    ASSERT_EQ(object.getRenderingGroups().size(), 1u);
    // Bone 5 is in both palettes but appears once in the merged one. That moves the second group's
    // slots 0 and 1 to 1 and 2, and the two index counts add up to 7.
    EXPECT_EQ(object.getRenderingGroups()[0].bones, (std::vector<std::uint32_t>{3, 5, 7}));
    EXPECT_EQ(object.getRenderingGroups()[0].indexCount, 7u);
    const auto& uploaded = static_cast<RecordingBuffer&>(*object.vertexBuffer).bytes;
    EXPECT_EQ(bonesOf(uploaded, 0), glm::vec4(0.75f, 1.25f, 0, 0)) << "group 0 keeps its slots";
    // Slot 1 named bone 7, now in slot 2, so 1.25 becomes 2.25, and 0.5 becomes 1.5. Slot 9 and
    // the unused 0 stay as they were.
    EXPECT_EQ(bonesOf(uploaded, 2), glm::vec4(2.25f, 1.5f, 9.5f, 0)) << "group 1 slots move into the merged palette";
    EXPECT_EQ(bonesOf(uploaded, 3), glm::vec4(1.5f, 0, 0, 0));
    EXPECT_EQ(static_cast<RecordingBuffer&>(*object.vertexBuffer).lastUsage, DrawUsage::Unnamed);
}

namespace {
// Two vertices animated by a channel whose keys move x by +2 (at 0) and +4 (at 1).
Mesh animatedMesh(int components) {
    Mesh mesh;
    // Three components make a position channel; four make a tangent channel, which has a w and no
    // link to the box.
    const auto& attribute =
        components == 3 ? Primitives::defaultPositionAttribute() : Primitives::defaultTangentAttribute();
    mesh.layout = Primitives::VertexLayout{attribute};
    mesh.topology = Primitives::Topology::Points;
    mesh.resizeVertices(2);
    // Every base value is 1, so an x offset of 2 or 4 at full weight gives 3 or 5.
    std::vector<float> base(2 * components, 1.0f);
    std::memcpy(mesh.vertices.data(), base.data(), base.size() * sizeof(float));
    mesh.aabbMin = glm::vec3(0.0f);
    mesh.aabbMax = glm::vec3(2.0f);
    Primitives::VertexCacheChannel channel;
    channel.endTime = 1.0f;
    channel.stride = components;
    channel.attributeSemantic = attribute.semantic;
    for (float x : {2.0f, 4.0f}) {
        std::vector<float> delta(2 * components, 0.0f);
        delta[0] = delta[components] = x;
        // The w values become 20 and 40, far from the x offsets, so a test can tell which key a w
        // came from.
        if (components == 4)
            delta[3] = delta[7] = x * 10.0f;  // w
        Primitives::VertexCacheKeyframe key;
        key.time = x == 2.0f ? 0.0f : 1.0f;
        key.data.resize(delta.size() * sizeof(float));
        std::memcpy(key.data.data(), delta.data(), key.data.size());
        channel.keyframes.push_back(key);
    }
    mesh.vertexCacheChannels.push_back(channel);
    // The box keys reach 4 and 6 while the static box ends at 2, so the tests can tell the three
    // apart.
    mesh.vertexCacheAabbKeyframes = {{0.0f, glm::vec3(0.0f), glm::vec3(4.0f)},
                                     {1.0f, glm::vec3(0.0f), glm::vec3(6.0f)}};
    return mesh;
}

// The index counts floats, not bytes. Copying avoids reading a float through a byte pointer.
float firstFloat(const std::vector<std::uint8_t>& bytes, std::size_t index = 0) {
    float value;
    std::memcpy(&value, bytes.data() + index * sizeof(float), sizeof value);
    return value;
}
}  // namespace

TEST(VertexCacheProcessor, InterpolatesClampedKeysAndBlendsByWeight) {
    const Mesh mesh = animatedMesh(3);
    VertexCacheProcessor processor(mesh);
    EXPECT_EQ(hi(processor.getAabb()), glm::vec3(4.0f)) << "first key at weight 1";
    struct Case {
        float time, weight, x, boxMax;
    };
    // The offset is interpolated between the keys, scaled by the weight and added to the base: 1 +
    // 0.5 * 4 = 3 in the last case. The box goes from static to keyed by the same weight, 2 + 0.5
    // * (6 - 2) = 4. Times 7 and -3 are held at the last and first key.
    for (const Case& c : {Case{0.5f, 1.0f, 4.0f, 5.0f}, Case{7.0f, 1.0f, 5.0f, 6.0f}, Case{-3.0f, 1.0f, 3.0f, 4.0f},
                          Case{0.5f, 0.0f, 1.0f, 2.0f}, Case{1.0f, 0.5f, 3.0f, 4.0f}}) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " weight " << c.weight);
        processor.update(mesh, c.time, c.weight);
        EXPECT_FLOAT_EQ(firstFloat(processor.getVertices()), c.x);
        EXPECT_FLOAT_EQ(firstFloat(processor.getVertices(), 3), c.x) << "second vertex";
        EXPECT_FLOAT_EQ(firstFloat(processor.getVertices(), 1), 1.0f) << "y has no offset";
        processor.updateAabb(mesh, c.time, c.weight);
        EXPECT_FLOAT_EQ(hi(processor.getAabb()).x, c.boxMax);
    }

    // Equal key times take the later key.
    Mesh same = animatedMesh(3);
    // Both keys now lie at time 0, where interpolating would divide by a zero span. The later
    // key's offset gives 1 + 4 = 5.
    same.vertexCacheChannels[0].keyframes[1].time = 0.0f;
    VertexCacheProcessor sameTimes(same);
    sameTimes.update(same, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(firstFloat(sameTimes.getVertices()), 5.0f);

    // The key lookup needs two key frames, for the vertices and for the box.
    Mesh oneKey = animatedMesh(3);
    oneKey.vertexCacheChannels[0].keyframes.resize(1);
    // The processor was built from a different mesh, so update reads the keys of the mesh it is
    // given on each call.
    EXPECT_EQ(BV_THROWN_MESSAGE(processor.update(oneKey, 0.5f, 1.0f)), "Track should have at least 2 keys");
    // The constructor already looks up keys, so a channel that is too short fails here and not at
    // the first frame.
    EXPECT_EQ(BV_THROWN_MESSAGE(VertexCacheProcessor{oneKey}), "Track should have at least 2 keys");
}

TEST(VertexCacheProcessor, FourComponentsKeepTheEarlierKeysWAndShortKeysStaySafe) {
    Mesh mesh = animatedMesh(4);
    VertexCacheProcessor processor(mesh);
    processor.update(mesh, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(firstFloat(processor.getVertices()), 1.0f + 3.0f * 0.25f);
    // The w is neither interpolated, which would give 30, nor scaled by the weight; it replaces
    // the base value of 1.
    EXPECT_FLOAT_EQ(firstFloat(processor.getVertices(), 3), 20.0f) << "w of key 0, not blended";
    // The box keys reaching 4 are ignored, since without a position channel the vertices don't
    // move.
    EXPECT_EQ(hi(processor.getAabb()), glm::vec3(2.0f)) << "no position channel: the static box";

    // A later key holding fewer values than the first: only the values both hold move.
    mesh.vertexCacheChannels[0].keyframes[1].data.resize(4 * sizeof(float));
    VertexCacheProcessor shortKey(mesh);
    shortKey.update(mesh, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(firstFloat(shortKey.getVertices()), 5.0f);
    EXPECT_FLOAT_EQ(firstFloat(shortKey.getVertices(), 4), 1.0f) << "second vertex untouched";

    // Strides of 3 and 4 work above; a stride of 2 is refused with an exception.
    mesh.vertexCacheChannels[0].stride = 2;
    EXPECT_THROW(shortKey.update(mesh, 0.0f, 1.0f), BV::Exception);
}

TEST(RenderObject, VertexCacheBoxAndUploads) {
    Backend backend;
    Mesh mesh = animatedMesh(3);
    RenderObject object;
    object.updateMesh(&mesh, RenderObject::All, false);
    ASSERT_NE(object.getVertexCacheProcessor(), nullptr);
    // A box set from outside has no effect while the mesh has a vertex cache, so callers can't
    // move such an object's bounds this way.
    object.setAabb(Aabb{glm::vec3(100.0f), glm::vec3(1.0f)});
    EXPECT_EQ(hi(object.getAabb()), glm::vec3(4.0f)) << "the processor's box wins";
    // The box and the vertices are refreshed by separate calls. This one changes just the box, and
    // the vertex bytes follow with updateVertexCache below.
    object.updateVertexCacheAabb(&mesh, 1.0f, 1.0f);
    EXPECT_EQ(hi(object.getAabb()), glm::vec3(6.0f));
    object.updateVertexCache(&mesh, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(firstFloat(static_cast<RecordingBuffer&>(*object.vertexBuffer).bytes), 5.0f);
    EXPECT_EQ(static_cast<RecordingBuffer&>(*object.vertexBuffer).lastUsage, DrawUsage::DynamicDraw);
}

TEST(BlendShapeStack, UploadsOnlyAChangedSet) {
    Backend backend;
    BlendShapeStack stack(16);
    const std::vector<std::uint8_t> data(16, 1);
    stack.setBlendShape("smile", 0.5f);
    stack.updateData(data.data());
    EXPECT_EQ(backend.resolver->uploads, 1);
    stack.setBlendShape("smile", 0.5f);
    EXPECT_FALSE(stack.isDirty()) << "an equal weight changes nothing";
    stack.updateData(data.data());
    EXPECT_EQ(backend.resolver->uploads, 1);
    // NaN compares unequal to the stored 0.5, so the stack becomes dirty.
    stack.setBlendShape("smile", NAN);
    EXPECT_TRUE(stack.isDirty());
    // Removing a name that isn't there is allowed and leaves the stack dirty.
    stack.unsetBlendShape("absent");
    // The list names the shapes to keep, so smile stays and its change still waits for the next
    // updateData.
    stack.removeUnusedShapes({"smile"});
    stack.updateData(data.data());
    EXPECT_EQ(backend.resolver->uploads, 2);
    stack.setBlendShape("blink", 1.0f);
    // An empty list keeps nothing. With no shapes left the pending change is dropped, so the next
    // updateData leaves the upload count at 2.
    stack.removeUnusedShapes({});
    EXPECT_TRUE(stack.getWeights().empty());
    EXPECT_FALSE(stack.isDirty()) << "an emptied stack uploads nothing";
    stack.updateData(data.data());
    EXPECT_EQ(backend.resolver->uploads, 2);
    EXPECT_EQ(stack.getVertexBuffer()->getSize(), 16u);
    // Both uploads went into the same buffer, which also outlives the emptied set.
    EXPECT_EQ(backend.resolver->created, 1);
}

namespace {
// A flat content of visuals drawing one triangle mesh, each with its own provider.
struct HandlerFixture {
    explicit HandlerFixture(std::size_t visuals) {
        mesh->blendShapes.resize(1);
        mesh->blendShapes[0].name = "grow";
        mesh->blendShapes[0].deltaMin = glm::vec3(-1, 0, 0);
        mesh->blendShapes[0].deltaMax = glm::vec3(2, 0, 0);
        // The two visual lists run in parallel, and an id is an index into both, so they need the
        // same size.
        content.getSrc().visuals.resize(visuals);
        content.getTmp().visuals.resize(visuals);
        for (std::size_t i = 0; i < visuals; ++i) {
            // All visuals share the mesh, but each has its own provider and so its own render
            // object. Bounds set on one don't reach another.
            providers.push_back(std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, mesh));
            content.getSrc().visuals[i].renderObjectProvider = providers.back().get();
            content.getSrc().visuals[i].mesh = mesh.get();
            content.getTmp().visuals[i].renderObjectProvider = providers.back().get();
        }
    }
    std::vector<std::uint16_t> visible(const BV::Frustum& frustum) {
        // The output is sized for the case that every visual passes, because the handler writes
        // through a bare pointer and can't grow it.
        std::vector<FlatVisualId> ids, out(content.getSrc().visuals.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            ids.emplace_back(static_cast<std::uint16_t>(i));
        FlatVisualId* end = out.data();
        // Each call returns the position after its last accepted id, and passing that on to the
        // next call packs the results without gaps.
        for (FlatVisualId id : ids)  // one id per call, as the renderer does
            end = MeshVisualHandler::checkVisibilities(content, std::span<const FlatVisualId>(&id, 1), frustum,
                                                       glm::vec3(0.0f), end);
        std::vector<std::uint16_t> result;
        for (FlatVisualId* at = out.data(); at != end; ++at)
            result.push_back(at->value);
        return result;
    }
    // Declared first so that it is ready before the providers are made and is destroyed after
    // them.
    Backend backend;
    std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>(triangle());
    std::vector<std::shared_ptr<Resources::MeshRenderObjectProvider>> providers;
    FlatContent content;
};
}  // namespace

TEST(MeshVisualHandler, CullsByTheRenderObjectsBoxAndItsMargin) {
    HandlerFixture f(5);
    BV::Frustum frustum;
    frustum.loadFromViewProjection(glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -10.0f, 10.0f));
    auto& visuals = f.content.getSrc().visuals;
    for (auto& visual : visuals)
        visual.flags = FlatVisualSrc::FrustumCull;
    // 0 inside; 1 off to the right; 2 as far off with a margin that reaches back in;
    // 3 off but not culled; 4 without a provider.
    const glm::mat4 off = glm::translate(glm::mat4(1.0f), glm::vec3(2.4f, 0, 0));
    for (int i : {1, 2, 3})
        f.content.getTmp().visuals[i].modelMatrix = off;
    // The margin widens the box by 0.5, so its near side reaches 0.9, inside the view.
    visuals[2].frustumCullPad = 0.5f;
    visuals[3].flags = 0;
    // Culling is off for this visual too, so it is dropped for having no provider and not for its
    // position.
    f.content.getTmp().visuals[4].renderObjectProvider = nullptr;
    visuals[4].flags = 0;
    EXPECT_EQ(f.visible(frustum), (std::vector<std::uint16_t>{0, 2, 3}));
    // The render object is loaded only when its box is needed, so a visual that isn't culled is
    // accepted without loading it.
    EXPECT_EQ(f.providers[3]->getRenderObject(), nullptr) << "no culling, no load";
}

TEST(MeshVisualHandler, RefreshesBoundsAndDropsStaleOnes) {
    HandlerFixture f(2);
    for (auto& provider : f.providers)
        provider->acquire();
    RenderObject& stale = *f.providers[0]->getRenderObject();
    // The mesh is shared, so both visuals now have bone boxes. The first one isn't flagged as
    // skinned and still has to lose its skinned box.
    f.mesh->boneAabbs = {{glm::vec3(0.0f), glm::vec3(1.0f)}};
    stale.updateSkinAabb(*f.mesh, glm::mat4(1.0f), {glm::mat4(1.0f)});
    // Together with the skinned box above, this stands for bounds left from an earlier state. The
    // first visual has neither flag, so the update must clear both.
    stale.setBlendShapePadding(glm::vec3(-5.0f), glm::vec3(5.0f));

    auto& blended = f.content.getSrc().visuals[1];
    blended.flags = FlatVisualSrc::BlendShapesEnabled | FlatVisualSrc::Skinned;
    // Half of the reach from -1 to 2 gives the padding of -0.5 to 1 expected below.
    blended.blendShapes["grow"] = {0.5f, 0.0f};
    blended.boneMatrices = {glm::translate(glm::mat4(1.0f), glm::vec3(0, 7, 0))};
    const FlatVisualId ids[] = {FlatVisualId(0), FlatVisualId(1)};
    MeshVisualHandler::updateVisibilities(f.content, ids);

    EXPECT_FALSE(stale.hasSkinAabb());
    EXPECT_EQ(stale.getBlendShapePaddingMax(), glm::vec3(0.0f));
    EXPECT_EQ(stale.getCullAabb(), stale.getAabb());
    const RenderObject& moved = *f.providers[1]->getRenderObject();
    EXPECT_EQ(moved.getBlendShapePaddingMin(), glm::vec3(-0.5f, 0, 0));
    EXPECT_EQ(moved.getBlendShapePaddingMax(), glm::vec3(1.0f, 0, 0));
    // In x the mesh's own side at 1 grows by the padding of 1. In y the bone's box, centred at 7,
    // ends at 8.
    EXPECT_EQ(hi(moved.getCullAabb()), glm::vec3(2.0f, 8.0f, 1.0f));
}

TEST(SkinningBounds, BlendShapePaddingIsTheLargestSingleReach) {
    Mesh mesh;
    mesh.blendShapes.resize(3);
    for (int i = 0; i < 2; ++i) {
        mesh.blendShapes[i].name = "shape" + std::to_string(i);
        mesh.blendShapes[i].deltaMin = glm::vec3(-1, 0, 0);
        mesh.blendShapes[i].deltaMax = glm::vec3(2, 0, 0);
    }
    // This shape gets no state, so its reach of 100 must not appear in any result.
    mesh.blendShapes[2].name = "unset";
    mesh.blendShapes[2].deltaMax = glm::vec3(100.0f);
    struct Case {
        float w0, w1, minX, maxX;
    };
    // A negative weight swaps the sides: -1 turns the reach of -1 to 2 into -2 to 1. Two shapes at
    // full weight still give -1 to 2, since their reaches are compared and not added.
    for (const Case& c : {Case{0.5f, 0.0f, -0.5f, 1.0f}, Case{-1.0f, 0.0f, -2.0f, 1.0f}, Case{1.0f, 1.0f, -1.0f, 2.0f},
                          Case{0.0f, 0.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.w0 << ", " << c.w1);
        std::unordered_map<std::string, FlatBlendShapeState> states{{"shape0", {c.w0, 0}}, {"shape1", {c.w1, 0}}};
        // Starting from 9 shows that the results are overwritten, also when no shape has a weight.
        glm::vec3 minReach(9.0f), maxReach(9.0f);
        getBlendShapeAabbPadding(mesh, states, minReach, maxReach);
        EXPECT_EQ(minReach, glm::vec3(c.minX, 0, 0));
        EXPECT_EQ(maxReach, glm::vec3(c.maxX, 0, 0));
    }

    std::vector<FlatBlendShapeStateEntry> entries{{"a", {0, 3.0f}}, {"b", {0, FLT_MAX}}, {"c", {0, 0.5f}}};
    // Sorts by the second number, smallest first, so FLT_MAX ends up last.
    sortFlatBlendShapeStatesByElapsed(entries);
    EXPECT_EQ(entries[0].name, "c");
    EXPECT_EQ(entries[2].name, "b");
}

TEST(SkinningBounds, SkinBoxAndBonePositions) {
    Mesh mesh;
    // Both boxes start at a value that no bone gives, so the failing call can be seen to change
    // neither.
    Aabb positions{glm::vec3(3.0f), glm::vec3(3.0f)}, skinned = positions;
    EXPECT_FALSE(getSkinAabb(mesh, glm::mat4(1.0f), {glm::mat4(1.0f)}, positions, skinned));
    EXPECT_EQ(positions.center, glm::vec3(3.0f)) << "left as it was";
    // Bone 1's box is empty but its position counts; bone 2 has no box at all.
    mesh.boneAabbs = {{glm::vec3(0.0f), glm::vec3(1.0f)}, {glm::vec3(0.0f), glm::vec3(-1.0f)}};
    const std::vector<glm::mat4> bones = {glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)),
                                          glm::translate(glm::mat4(1.0f), glm::vec3(0, 9, 0)),
                                          glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -4))};
    ASSERT_TRUE(getSkinAabb(mesh, glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)), bones, positions, skinned));
    // Bone positions stay in the space of the bone matrices: the shift by 10 in x is missing, and
    // all three bones count, even those without a usable box.
    EXPECT_EQ(lo(positions), glm::vec3(0, 0, -4));
    EXPECT_EQ(hi(positions), glm::vec3(1, 9, 0));
    // The skinned box does include the model matrix: bone 0's centre lands at 1 + 10 = 11 and
    // reaches 1 to each side. The other two bones add nothing.
    EXPECT_EQ(lo(skinned), glm::vec3(10, -1, -1));
    EXPECT_EQ(hi(skinned), glm::vec3(12, 1, 1));
}
