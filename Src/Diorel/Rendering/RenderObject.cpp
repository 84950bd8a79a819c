/*
 * Turns a CPU mesh into GPU buffers and keeps the data drawn with them in step. updateMesh has to
 * run first: it makes the buffers and, as its masks ask, fills the blend-shape, bone and group
 * lists that later calls read. Animation then takes one of two ways: skinning, through bone boxes
 * and shader matrices, or the vertex cache, where a processor produces whole vertex arrays that
 * replace the buffer's content. Both ways supply boxes that getCullAabb joins into the one used
 * for visibility.
 */
#include "Src/Diorel/Rendering/RenderObject.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Rendering/BlendShapeStack.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Rendering/internal/VertexCacheProcessor.h"

namespace BV::Diorel::Rendering {

namespace {
constexpr const char* NULL_MESH = "Caught nullptr mesh.";

// The resolver is looked up on each call, so the shared resources that own the target device must
// be current when a buffer is made.
std::shared_ptr<INativeBuffer> makeBuffer(NativeBufferType type) {
    Resolver* resolver = &Infrastructure::SharedResources::currentResolver();
    return std::shared_ptr<INativeBuffer>(resolver->createPlatformBuffer(type));
}

// A null buffer is skipped silently; mergeSkinRenderingGroups relies on this when it runs before
// any buffer exists.
void upload(const std::shared_ptr<INativeBuffer>& buffer, const void* data, std::size_t offset, std::size_t size,
            DrawUsage usage) {
    if (buffer)
        buffer->updateData(data, offset, size, usage);
}

// Corners to centre and half size: lo 2 and hi 6 give centre 4 and half size 2. Swapped corners
// are not reordered and give a negative half size, which updateSkinAabb depends on.
Aabb boxOf(const glm::vec3& lo, const glm::vec3& hi) {
    const glm::vec3 center = (lo + hi) * 0.5f;
    return {center, hi - center};
}

// Setters go through here so that an empty list gains a default submesh to write into, while the
// getters answer 0 for an empty list and leave it empty.
Submesh& onlySubmesh(std::vector<Submesh>& submeshes, const char* message) {
    if (submeshes.size() > 1)
        throw Exception(message);
    if (submeshes.empty())
        submeshes.emplace_back();
    return submeshes.front();
}
}  // namespace

// Starts with one default submesh, so the element range can be set before any mesh is uploaded.
RenderObject::RenderObject() : submeshes(1) {}

RenderObject::~RenderObject() = default;

unsigned RenderObject::memoryUsage() const {
    std::size_t total = (vertexBuffer ? vertexBuffer->getSize() : 0) + (indexBuffer ? indexBuffer->getSize() : 0);
    // Each blend shape counts twice, once for its GPU buffer and once for the CPU copy kept beside
    // it.
    for (const auto& [name, shape] : blendShapeBuffers)
        total += (shape.buffer ? shape.buffer->getSize() : 0) + shape.data.size();
    if (vertexCacheProcessor)
        total += vertexCacheProcessor->getVertices().size();
    return static_cast<unsigned>(total);
}

void RenderObject::updateMesh(const Primitives::Mesh* mesh, RenderObjectUpdateMasks masks, bool dynamic) {
    if (!mesh) {
        mAssert(false, NULL_MESH);
        return;
    }
    // The draw adds each sub-mesh's base vertex to the attribute pointers.
    mesh->checkSubMeshes();
    // The layout ID is looked up from the layout just copied, so the two change together under
    // this mask.
    if (masks & Layout) {
        layout = mesh->layout;
        topology = mesh->topology;
        vertexLayoutId =
            static_cast<std::uint32_t>(Infrastructure::SharedResources::current().getVertexLayoutID(layout));
    }
    if (!vertexBuffer)
        vertexBuffer = makeBuffer(NativeBufferType::Vertex);
    // With nothing to draw, one submesh with a zero range remains and the vertex buffer exists but
    // receives no data. The return comes before the other masks, so blend shapes, bones, groups
    // and the box keep their previous values.
    if (mesh->getTotalPrimitiveCount() == 0) {
        submeshes.resize(1);
        submeshes.front().start = submeshes.front().count = submeshes.front().baseVertex = 0;
        return;
    }
    // A mesh with vertex-cache channels gets a fresh processor on each update, and its vertices
    // are uploaded as dynamic because updateVertexCache rewrites them.
    const bool animated = !mesh->vertexCacheChannels.empty();
    if (animated)
        vertexCacheProcessor = std::make_shared<VertexCacheProcessor>(*mesh);
    if (masks & VerticesAndIndices) {
        const DrawUsage usage = animated || dynamic ? DrawUsage::DynamicDraw : vertexUsage;
        DrawUsage usageOfIndices = indexUsage;
        if (dynamic) {
            mAssert(usage == DrawUsage::DynamicDraw, "");
            // The whole capacity, so that a growing mesh fits without a new GPU store.
            upload(vertexBuffer, nullptr, 0, mesh->vertices.capacity(), usage);
            usageOfIndices = DrawUsage::DynamicDraw;
        }
        upload(vertexBuffer, mesh->vertices.data(), 0, mesh->vertices.size(), usage);
        switch (mesh->indexType) {
            case Primitives::IndexType::UInt16:
            case Primitives::IndexType::UInt32:
                if (!indexBuffer)
                    indexBuffer = makeBuffer(NativeBufferType::Index);
                if (dynamic)
                    upload(indexBuffer, nullptr, 0, mesh->indices.capacity(), usageOfIndices);
                upload(indexBuffer, mesh->indices.data(), 0, mesh->indices.size(), usageOfIndices);
                break;
            // Dropping the buffer is what makes the draw non-indexed, also when an earlier mesh
            // had indices.
            case Primitives::IndexType::None: indexBuffer.reset(); break;
            default: throw Exception("invalid indexType");
        }
        // The enum value is half the index width: UInt16 gives 2 bytes, UInt32 gives 4, and None
        // gives 0.
        indexElementSize = static_cast<std::uint32_t>(mesh->indexType) * 2;
    }
    if (masks & BlendShapes) {
        blendShapeBuffers.clear();
        for (const auto& shape : mesh->blendShapes) {
            // Shapes are keyed by name, so of two shapes with the same name the later one replaces
            // the data and buffer of the earlier.
            BlendShapeBuffer& entry = blendShapeBuffers[shape.name];
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(shape.vertices.data());
            entry.data.assign(bytes, bytes + shape.vertices.size() * sizeof(Primitives::BlendShape::Vertex));
            entry.buffer = makeBuffer(NativeBufferType::Vertex);
            upload(entry.buffer, entry.data.data(), 0, entry.data.size(), DrawUsage::StaticDraw);
        }
    }
    // Bones and groups are rebuilt together because the palettes index into the bone list. This
    // also undoes an earlier mergeSkinRenderingGroups, bringing back one group per mesh group.
    if (masks & Bones) {
        boneInfos.clear();
        for (const auto& bone : mesh->bones)
            boneInfos.push_back({bone.name, bone.invBindMatrix});
        renderingGroups.clear();
        for (const auto& group : mesh->renderGroups)
            renderingGroups.push_back({group.boneRemapping, group.indexOffset, group.indexCount});
    }
    // From here on the masks no longer matter: topology, box and submeshes follow the mesh on
    // every non-empty update.
    topology = mesh->topology;
    aabb = boxOf(mesh->aabbMin, mesh->aabbMax);
    submeshes.clear();
    for (const auto& sub : mesh->subMeshes)
        submeshes.push_back(
            {sub.indexOffset, sub.indexCount, sub.baseVertex, sub.transform, sub.cullingEnabled, sub.bounds});
    // A mesh without submeshes is drawn as one that spans all its elements, untransformed.
    if (submeshes.empty())
        submeshes.push_back({0, static_cast<std::uint32_t>(mesh->getTotalElementsCount()), 0, glm::mat4(1.0f)});
}

// Needs an earlier updateMesh, which makes the buffer. The offset and size are in bytes, and the
// usage hint applies even if updateMesh uploaded the buffer as dynamic.
void RenderObject::updateVertices(const void* data, std::size_t offset, std::size_t size) {
    if (!vertexBuffer)
        throw Exception("The render object has no vertex buffer");
    vertexBuffer->updateData(data, offset, size, vertexUsage);
}

void RenderObject::updateIndices(const void* data, std::size_t offset, std::size_t size) {
    if (!indexBuffer)
        throw Exception("The render object has no index buffer");
    indexBuffer->updateData(data, offset, size, indexUsage);
}

Aabb RenderObject::getAabb() const { return vertexCacheProcessor ? vertexCacheProcessor->getAabb() : aabb; }

// Works on corners, then converts back. On one axis, a mesh box from -1 to 1 and a skinned box
// from 0 to 3 join to -1..3; padding of -0.5 and 0.5 makes it -1.5..3.5. Both paddings are added,
// so the minimum padding must be negative to enlarge the box.
Aabb RenderObject::getCullAabb() const {
    Aabb box = getAabb();
    if (skinAabbValid) {
        const glm::vec3 lo = glm::min(box.center - box.halfSize, skinAabb.center - skinAabb.halfSize);
        const glm::vec3 hi = glm::max(box.center + box.halfSize, skinAabb.center + skinAabb.halfSize);
        box = boxOf(lo, hi);
    }
    return boxOf(box.center - box.halfSize + blendShapePaddingMin, box.center + box.halfSize + blendShapePaddingMax);
}

void RenderObject::updateSkinAabb(const Primitives::Mesh& mesh, const glm::mat4& matrix,
                                  const std::vector<glm::mat4>& boneMatrices) {
    if (mesh.boneAabbs.empty()) {
        skinAabbValid = false;
        return;
    }
    // Inverted limits let the first box set both corners. If no bone contributes, the result stays
    // inverted (centre 0, half size -FLT_MAX) and leaves the other box unchanged when getCullAabb
    // joins them.
    glm::vec3 lo(FLT_MAX), hi(-FLT_MAX);
    // One box per bone; a mesh with fewer boxes than bones bounds the bones it has boxes for.
    const std::size_t count = std::min(boneMatrices.size(), mesh.boneAabbs.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& bone = mesh.boneAabbs[i];
        // A negative half size marks a bone without a box; transforming it would spoil the union.
        if (bone.halfSize.x < 0.0f)
            continue;
        // The bone matrix applies first, then `matrix`. No inverse bind matrix takes part, unlike
        // in generateShaderBoneMatrices, so the boxes must already be in their bones' own space.
        const Aabb moved = bone.getTransformed(matrix * boneMatrices[i]);
        lo = glm::min(lo, moved.center - moved.halfSize);
        hi = glm::max(hi, moved.center + moved.halfSize);
    }
    skinAabbValid = true;
    skinAabb = boxOf(lo, hi);
}

// Recomputes only the processor's box, which getAabb then returns; no vertices are uploaded.
// Without a processor nothing happens.
void RenderObject::updateVertexCacheAabb(const Primitives::Mesh* mesh, float time, float weight) {
    if (!mesh) {
        mAssert(false, NULL_MESH);
        return;
    }
    if (vertexCacheProcessor)
        vertexCacheProcessor->updateAabb(*mesh, time, weight);
}

void RenderObject::updateVertexCache(const Primitives::Mesh* mesh, float time, float weight) {
    if (!mesh) {
        mAssert(false, NULL_MESH);
        return;
    }
    if (!vertexCacheProcessor)
        return;
    // The processor's array is filled first and then replaces the buffer from offset 0, so this
    // overwrites whatever updateVertices put there.
    vertexCacheProcessor->update(*mesh, time, weight);
    const auto& vertices = vertexCacheProcessor->getVertices();
    // The buffer was made dynamic for the animation: keep it so, whatever the usage hint.
    if (!vertexBuffer)
        throw Exception("The render object has no vertex buffer");
    vertexBuffer->updateData(vertices.data(), 0, vertices.size(), DrawUsage::DynamicDraw);
}

std::shared_ptr<BlendShapeStack> RenderObject::getBlendShapeStack(bool first) {
    auto& stack = first ? blendShapeStackA : blendShapeStackB;
    if (!stack) {
        std::size_t size = 0;
        // The map is ordered by name, so the first buffer belongs to the alphabetically first
        // shape, not to the mesh's first one.
        if (!blendShapeBuffers.empty() && blendShapeBuffers.begin()->second.buffer)
            size = blendShapeBuffers.begin()->second.buffer->getSize();
        stack = std::make_shared<BlendShapeStack>(size);
    }
    return stack;
}

void RenderObject::generateShaderBoneMatrices(const std::vector<glm::mat4>& boneMatrices, std::size_t group,
                                              std::vector<glm::vec4>& rows,
                                              std::vector<glm::mat3>& normalMatrices) const {
    if (group >= renderingGroups.size())
        return;
    const auto& palette = renderingGroups[group].bones;
    // Palette slot k owns rows 3k to 3k+2: slot 2 fills rows 6, 7 and 8.
    rows.resize(palette.size() * 3);
    normalMatrices.resize(palette.size());
    for (std::size_t k = 0; k < palette.size(); ++k) {
        const std::uint32_t b = palette[k];
        // A skipped slot still keeps its place, because vertices address the palette by slot and
        // the later slots must not shift.
        if (b >= boneInfos.size() || b >= boneMatrices.size())
            continue;
        const glm::mat4 m = boneMatrices[b] * boneInfos[b].offset;
        // glm stores columns, so m[c][r] gathers row r with the translation in w. The fourth row
        // of an affine matrix is constant and is left out.
        for (int r = 0; r < 3; ++r)
            rows[3 * k + r] = glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]);
        // The inverse transpose keeps normals perpendicular under uneven scale: a scale of (2, 1,
        // 1) becomes (0.5, 1, 1).
        normalMatrices[k] = glm::transpose(glm::inverse(glm::mat3(m)));
    }
}

void RenderObject::mergeSkinRenderingGroups(const Primitives::Mesh& mesh) {
    // The old groups are discarded at once, so the loop below reads them from the mesh. The merged
    // group starts at index 0 and its count is the sum of the groups' counts.
    renderingGroups.assign(1, RenderingGroup{});
    RenderingGroup& merged = renderingGroups.front();
    merged.bones.reserve(boneInfos.size());
    // Rewriting a copy leaves the mesh with its per-group slots, so a later merge starts again
    // from the original numbers.
    std::vector<std::uint8_t> copy = mesh.vertices;
    const std::uint32_t vertexSize = mesh.layout.getVertexSize();
    const Primitives::Attribute* boneData = mesh.layout.getAttribute(Primitives::PredefinedAttribute::BoneData);
    const std::size_t indexBytes = static_cast<std::size_t>(mesh.indexType) * 2;
    const std::size_t vertexCount = vertexSize ? copy.size() / vertexSize : 0;
    // Slots can be rewritten only when the bone data is four floats lying inside the vertex and
    // there are indices to tell which vertices a group uses.
    const bool rewritable = boneData && Primitives::isAttributeFloatVector(boneData, 4) && indexBytes != 0 &&
                            boneData->offset + 4 * sizeof(float) <= vertexSize;
    std::vector<bool> visited(vertexCount, false);
    std::vector<std::uint32_t> remap;
    for (const auto& group : mesh.renderGroups) {
        remap.clear();
        // Builds the group's table from old slot to merged slot, adding each bone once. Groups {4,
        // 7} and {7, 9} merge to {4, 7, 9}, and the second group's table is {1, 2}.
        for (std::uint32_t bone : group.boneRemapping) {
            auto at = std::find(merged.bones.begin(), merged.bones.end(), bone);
            if (at == merged.bones.end())
                at = merged.bones.insert(merged.bones.end(), bone);
            remap.push_back(static_cast<std::uint32_t>(at - merged.bones.begin()));
        }
        merged.indexCount += group.indexCount;
        if (!rewritable)
            continue;
        // Widened before adding so that a large offset plus count cannot wrap at 32 bits, then
        // limited to the indices the mesh really holds.
        const std::size_t end =
            std::min<std::size_t>(std::size_t(group.indexOffset) + group.indexCount, mesh.indices.size() / indexBytes);
        for (std::size_t p = group.indexOffset; p < end; ++p) {
            std::uint32_t v = 0;
            if (indexBytes == 2) {
                std::uint16_t index;
                std::memcpy(&index, mesh.indices.data() + p * 2, 2);
                v = index;
            } else {
                std::memcpy(&v, mesh.indices.data() + p * 4, 4);
            }
            // Indices past the vertices, and slots past the group's palette, stay as they are.
            if (v >= vertexCount || visited[v])
                continue;
            // Triangles share vertices, and a second pass would take an already merged slot for a
            // group slot. The first group to reach a vertex therefore decides its slots.
            visited[v] = true;
            std::uint8_t* data = copy.data() + std::size_t(v) * vertexSize + boneData->offset;
            for (int c = 0; c < 4; ++c) {
                float f;
                std::memcpy(&f, data + c * sizeof(float), sizeof f);
                // Zero entries are left as zero. The negated comparison also catches NaN, which
                // must not reach the integer cast.
                if (f == 0.0f || !(f >= 0.0f))
                    continue;
                const auto slot = static_cast<std::uint32_t>(f);
                if (slot >= remap.size())
                    continue;
                // The whole part is the slot and the fraction is carried over: with the table {1,
                // 2}, 0.25 becomes 1.25 and 1.5 becomes 2.5.
                f = static_cast<float>(remap[slot]) + (f - static_cast<float>(slot));
                std::memcpy(data + c * sizeof(float), &f, sizeof f);
            }
        }
    }
    // Vertex-cache animation outranks the usage hint, and a hint of StaticDraw is not passed on as
    // such.
    const DrawUsage usage = !mesh.vertexCacheChannels.empty()      ? DrawUsage::DynamicDraw
                            : vertexUsage != DrawUsage::StaticDraw ? vertexUsage
                                                                   : DrawUsage::Unnamed;
    upload(vertexBuffer, copy.data(), 0, copy.size(), usage);
}

std::uint32_t RenderObject::getElementOffset() const {
    if (submeshes.size() > 1)
        throw Exception("Cannot get element offset if mesh contains multiple submeshes.");
    return submeshes.empty() ? 0 : submeshes.front().start;
}

void RenderObject::setElementOffset(std::uint32_t offset) {
    onlySubmesh(submeshes, "Cannot set element offset if mesh contains multiple submeshes.").start = offset;
}

std::uint32_t RenderObject::getElementCount() const {
    if (submeshes.size() > 1)
        throw Exception("Cannot get element count if mesh contains multiple submeshes.");
    return submeshes.empty() ? 0 : submeshes.front().count;
}

void RenderObject::setElementCount(std::uint32_t count) {
    onlySubmesh(submeshes, "Cannot set element count if mesh contains multiple submeshes.").count = count;
}

}  // namespace BV::Diorel::Rendering
