/*
 * Loads, checks, measures and writes back a mesh: raw vertex and index bytes plus its blend-shape,
 * skinning and sub-mesh tables. Reading takes the layout first, because the vertex stride and the
 * blend shapes depend on it, then verifies that indices, render groups and sub-meshes stay inside
 * the buffers before bone boxes are made from them. Vertex, index and primitive counts are derived
 * from the buffer sizes rather than stored. The triangle reader borrows the index buffer and
 * sub-mesh list and turns a triangle's corners into vertex numbers, indexed or not. Bounding boxes
 * are plain stored members, so edited vertices need updateAABBox afterwards.
 */
#include "Src/Diorel/Primitives/Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <glm/geometric.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"
#include "Src/Diorel/Primitives/HalfFloat.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
namespace Keys {
// These strings are the stored format. A changed spelling, even of an odd one such as
// "bonesremaping", makes read miss the value in existing data.
constexpr Serialization::Key INDEX_TYPE("indexType");
constexpr Serialization::Key TOPOLOGY("topology");
constexpr Serialization::Key VERTEX_LAYOUT("vertexlayout");
constexpr Serialization::Key SAVE_WITH_PADDING("saveWithPadding");
// Used at two levels: the mesh's own vertex bytes, and the half-float records inside a blend
// shape.
constexpr Serialization::Key VERTICES("vertices");
// Also used at two levels: the mesh's index buffer, and the 16-bit list of target vertices inside
// a blend shape.
constexpr Serialization::Key INDICES("indices");
constexpr Serialization::Key BLEND_SHAPES("blendshapes");
constexpr Serialization::Key VERTEX_CACHE_VERSION("vertexCacheVersion");
constexpr Serialization::Key VERTEX_CACHE("vertexCache");
constexpr Serialization::Key VERTEX_CACHE_AABBS("vertexCacheAabbKeyframes");
constexpr Serialization::Key BB_MIN("bbmin");
constexpr Serialization::Key BB_MAX("bbmax");
constexpr Serialization::Key TEX_MIN("texmin");
constexpr Serialization::Key TEX_MAX("texmax");
constexpr Serialization::Key SKIN_BONES("skinbones");
constexpr Serialization::Key BONE_NAME("boneName");
constexpr Serialization::Key INV_TM("invtm");
constexpr Serialization::Key BONE_AABBS("boneAabbs");
constexpr Serialization::Key CENTER("center");
// Holds the half size of a bone box, not its full width: read and write pass it straight to and
// from Aabb::halfSize.
constexpr Serialization::Key EXTENT("extent");
constexpr Serialization::Key RENDER_GROUPS("rgroups");
// The unit depends on the owner: render groups count it in indices, sub-meshes of an indexed mesh
// in bytes.
constexpr Serialization::Key INDEX_OFFSET("indexOffset");
constexpr Serialization::Key INDEX_COUNT("indexCount");
constexpr Serialization::Key BONES_REMAPPING("bonesremaping");
constexpr Serialization::Key BONE_INDEX("boneIndex");
constexpr Serialization::Key SUB_MESHES("submeshes");
constexpr Serialization::Key BASE_VERTEX("baseVertex");
constexpr Serialization::Key NAME("name");
constexpr Serialization::Key DEFAULT_WEIGHT("defaultWeight");
constexpr Serialization::Key VERTEX_COUNT("vertexCount");
constexpr Serialization::Key DELTA_MIN("deltaMin");
constexpr Serialization::Key DELTA_MAX("deltaMax");
// The packed blend-shape records. write produces this form alone, while read also takes the
// half-float records under "vertices".
constexpr Serialization::Key VERTICES2("vertices2");
constexpr Serialization::Key TIME("time");
constexpr Serialization::Key AABB_MIN("aabbMin");
constexpr Serialization::Key AABB_MAX("aabbMax");
}  // namespace Keys

// Scenes from this format version on may not carry empty bone tables.
constexpr int32_t FIRST_VERSION_REFUSING_EMPTY_REMAPPING = 114;
// Records are copied to and from the stored bytes as they lie in memory, so changing a member or
// the packing of these structs changes the format.
constexpr std::size_t PACKED_VERTEX_SIZE = sizeof(BlendShape::PackedVertex);
constexpr std::size_t HALF_VERTEX_SIZE = sizeof(BlendShape::HalfVertex);
// Blend-shape entries below this in every position and normal component are not stored.
constexpr float SMALL_DELTA = 0.002f;

// Copies instead of casting the pointer, because the bytes need not be aligned for T. The caller
// guarantees that sizeof(T) bytes are there, and T must be trivially copyable.
template <typename T>
T load(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Returns bytes per index. Zero stands for both None and an unknown value, which read can produce
// because it casts a stored integer unchecked, so callers that must tell them apart compare with
// IndexType::None first.
uint32_t indexSizeOf(IndexType type) {
    switch (type) {
        case IndexType::UInt16: return 2;
        case IndexType::UInt32: return 4;
        default: return 0;
    }
}

// Iterates the elements of a list under `key`, when present.
template <typename F>
void forEachElement(Serialization::IDeserializationContext* context, const Serialization::Key& key, F&& visit) {
    context->begin(key);
    // A negative count is treated as an empty list, so the loop does not run.
    const int32_t count = std::max(context->getCount(), 0);
    for (int32_t i = 0; i < count; ++i) {
        // Opening the element scopes the keys that visit reads to it, which is how the same key
        // can serve different lists.
        context->begin(i);
        visit(static_cast<std::size_t>(i));
        context->end();
    }
    context->end();
}

// The counterpart of forEachElement: begin without a key opens the next unnamed element. An empty
// vector still opens and closes its list.
template <typename T, typename F>
void writeList(Serialization::ISerializationContext* context, const Serialization::Key& key,
               const std::vector<T>& items, F&& write) {
    context->begin(key);
    for (const T& item : items) {
        context->begin();
        write(item);
        context->end();
    }
    context->end();
}

// Makes an owned copy of the bytes. A missing view and one with null data both give an empty
// vector.
std::vector<uint8_t> bytesOf(const std::optional<Serialization::ByteView>& view) {
    if (!view || !view->data)
        return {};
    return std::vector<uint8_t>(view->data, view->data + view->length);
}

// Throws only when the key is missing. The view returned may still have null data, which callers
// have to handle.
std::optional<Serialization::ByteView> requiredBytes(Serialization::IDeserializationContext* context,
                                                     const Serialization::Key& key) {
    auto view = context->readBytes(key);
    if (!view)
        throw Exception("Header '" + std::string(key.name()) + "' is not found during deserialization");
    return view;
}

// Packs a unit normal into 23 bits: x in bits 0 to 10, y in bits 11 to 21, and the sign of z in
// bit 22. For (0, 0, 1) both x and y give floor(0.5 * 2047) = 1023, so the code is 0x1FFBFF. The
// size of z is not kept, as unpackNormal derives it from x and y; this works only for input of
// unit length.
uint32_t packNormal(const glm::vec3& n) {
    auto quantise = [](float v) { return static_cast<uint32_t>(std::floor((v * 0.5f + 0.5f) * 2047.0f)) & 0x7FF; };
    return quantise(n.x) | (quantise(n.y) << 11) | (n.z < 0.0f ? (1u << 22) : 0u);
}

glm::vec3 unpackNormal(uint32_t code) {
    const float x = static_cast<float>(code & 0x7FF) / 2047.0f * 2.0f - 1.0f;
    const float y = static_cast<float>((code >> 11) & 0x7FF) / 2047.0f * 2.0f - 1.0f;
    const float s = x * x + y * y;
    // Rounding or a code near a corner of the square can make x * x + y * y exceed 1. z is then 0,
    // which avoids the square root of a negative number, and the division below brings the result
    // back to unit length.
    float z = s >= 1.0f ? 0.0f : std::sqrt(1.0f - s);
    if (code & (1u << 22))
        z = -z;
    const float length = std::sqrt(s + z * z);
    return length > 0.0f ? glm::vec3(x, y, z) / length : glm::vec3(0.0f);
}

// Gives the mesh's own normal at a vertex, the base that packed blend shapes are measured from. A
// missing or unsuitable attribute, or a vertex past the end, gives zero, so adding or subtracting
// it changes nothing.
glm::vec3 normalOf(const Mesh& mesh, const Attribute* normal, std::size_t vertex) {
    if (!normal || !isAttributeFloatConvertibleVector(normal, 3) || vertex >= mesh.getTotalVertexCount())
        return glm::vec3(0.0f);
    return {readAttributeComponent(mesh, *normal, vertex, 0), readAttributeComponent(mesh, *normal, vertex, 1),
            readAttributeComponent(mesh, *normal, vertex, 2)};
}
}  // namespace

// ----- Triangle reader

namespace PrimitivesTypes {

// A stored index is relative to its sub-mesh, so the base vertex is added: base 100 and stored 5
// name vertex 105. A computed index is already a vertex number and is returned as it is.
uint32_t PIndex32Const::vertexIndex() const {
    if (!storedIndex)
        return computedIndex;
    switch (indexSize) {
        case 2: return baseVertex + load<uint16_t>(storedIndex);
        case 4: return baseVertex + load<uint32_t>(storedIndex);
        default: return 0;
    }
}

// Reverses vertexIndex by taking the base vertex off before storing. With 16-bit indices, v must
// lie from baseVertex to baseVertex + 65535, or the cast keeps only the low bits. An unindexed
// triangle has nowhere to store to and throws.
void PIndex32Const::writeVertexIndex(uint32_t v) const {
    if (!storedIndex)
        throw Exception("Write index for non indexed mesh is not allowed");
    // The bytes are a mesh's heap-held index buffer, never a const object.
    auto* at = const_cast<uint8_t*>(storedIndex);
    if (indexSize == 2) {
        const auto stored = static_cast<uint16_t>(v - baseVertex);
        std::memcpy(at, &stored, 2);
    } else if (indexSize == 4) {
        const uint32_t stored = v - baseVertex;
        std::memcpy(at, &stored, 4);
    }
}

// Resolves one corner either to a place in the index buffer or, when there is none, to a vertex
// number worked out from the topology. Nothing is read from the buffer until vertexIndex is
// called.
PIndex32Const PTriangle32Const::operator[](uint8_t corner) const {
    PIndex32Const index;
    index.baseVertex = baseVertex;
    if (firstIndex) {
        // Past corner 2 a stored index would lie in the next triangle, or past the buffer.
        if (corner > 2)
            throw Exception("index should be in range [0..2]");
        index.storedIndex = firstIndex + std::size_t(corner) * indexSize;
        index.indexSize = indexSize;
        return index;
    }
    const auto t = static_cast<uint32_t>(triangle);
    const bool even = (t & 1u) == 0;
    switch (topology) {
        // Each triangle owns three vertices in a row, so triangle 4 starts at vertex 12.
        case Topology::Triangles: index.computedIndex = 3 * t + corner; break;
        case Topology::TriangleStrip:
            if (corner > 2)
                throw Exception("index should be in range [0..2]");
            // Odd triangles swap their last two corners so that the whole strip keeps one winding:
            // triangle 0 is 0, 1, 2, triangle 1 is 1, 3, 2 and triangle 2 is 2, 3, 4.
            index.computedIndex = corner == 0 ? t : corner == 1 ? (even ? t + 1 : t + 2) : (even ? t + 2 : t + 1);
            break;
        case Topology::TriangleFan:
            if (corner > 2)
                throw Exception("index should be in range [0..2]");
            // All triangles of a fan share vertex 0: triangle 2 is 0, 3, 4.
            index.computedIndex = corner == 0 ? 0 : t + corner;
            break;
        default: throw Exception("Only Triangles and TriangleFan support implemented for non indexed mesh");
    }
    return index;
}

}  // namespace PrimitivesTypes

// Builds a light view of one triangle. It points into the mesh's index buffer, so it must not
// outlive the mesh or a resize of that buffer.
PrimitivesTypes::PTriangle32Const MeshPrimitivesTriangleConst::operator[](int32_t triangle) const {
    if (triangle < 0 || static_cast<uint64_t>(triangle) >= count_)
        throw std::out_of_range("triangle past the end of the mesh");
    PrimitivesTypes::PTriangle32Const result;
    // A byte offset, to match SubMesh::indexOffset. With 16-bit indices the stride is 6, so
    // triangle 4 starts at byte 24. The stride is 0 for an unindexed mesh.
    const std::size_t offset = std::size_t(stride_) * static_cast<uint32_t>(triangle);
    // The triangle's first index decides which sub-mesh it belongs to, and the first matching
    // entry wins when ranges overlap. A triangle outside every range keeps the default base
    // vertex.
    if (subMeshes_)
        for (const SubMesh& sub : *subMeshes_)
            if (offset >= sub.indexOffset && offset < sub.indexOffset + std::size_t(sub.indexCount) * indexSize_) {
                result.baseVertex = sub.baseVertex;
                break;
            }
    result.firstIndex = indices_ ? indices_ + offset : nullptr;
    result.indexSize = indexSize_;
    result.topology = topology_;
    result.triangle = triangle;
    return result;
}

// ----- Mesh

Mesh::Mesh(IO::File& file) {
    // readAllBytes supplies the whole file at once, and read then runs the same checks as for a
    // mesh stored inside a scene.
    Serialization::BinaryDeserializer reader(file.readAllBytes(), nullptr);
    read(&reader);
}

// Takes a count of indices, not bytes. Existing bytes are kept and added ones are zero, so new
// indices name vertex 0 until they are filled. indexType must be set first, since None has no size
// and throws.
void Mesh::resizeIndices(std::size_t count) {
    const uint32_t size = indexSizeOf(indexType);
    if (size == 0)
        throw Exception("Unknown IndexType used in resizeIndices");
    indices.resize(count * size, 0);
}

// Counts whole vertices, dropping a partial one at the end. A layout without a size gives 0
// instead of dividing by zero.
std::size_t Mesh::getTotalVertexCount() const {
    const uint32_t stride = layout.getVertexSize();
    return stride == 0 ? 0 : vertices.size() / stride;
}

std::size_t Mesh::getTotalIndexCount() const {
    if (indexType == IndexType::None)
        return 0;
    const uint32_t size = indexSizeOf(indexType);
    if (size == 0)
        throw Exception("Unknown IndexType used in getTotalIndexCount");
    return indices.size() / size;
}

// The number of elements a draw walks through: indices when there are any, otherwise vertices.
std::size_t Mesh::getTotalElementsCount() const {
    switch (indexType) {
        case IndexType::None: return getTotalVertexCount();
        case IndexType::UInt16:
        case IndexType::UInt32: return getTotalIndexCount();
    }
    throw Exception("Unknown IndexType used in getTotalElementsCount");
}

// Six elements make 2 separate triangles, 4 strip or fan triangles, 6 points, 3 lines or 5
// line-strip segments. Leftover elements are dropped, and the checks before each subtraction keep
// a short mesh from wrapping around to a huge count.
uint32_t Mesh::getTotalPrimitiveCount() const {
    const auto n = static_cast<uint32_t>(getTotalElementsCount());
    switch (topology) {
        case Topology::Triangles: return n / 3;
        case Topology::TriangleStrip:
        case Topology::TriangleFan: return n >= 2 ? n - 2 : 0;
        case Topology::Points: return n;
        case Topology::Lines: return n / 2;
        case Topology::LineStrip: return n >= 1 ? n - 1 : 0;
    }
    throw Exception("Unknown topology used in getTotalPrimitiveCount");
}

// Returns an empty vector for 32-bit and unindexed meshes too, so an empty result does not mean
// that there are no indices. The values are as stored, without a sub-mesh's base vertex.
std::vector<uint16_t> Mesh::getIndices() const {
    if (indexType != IndexType::UInt16)
        return {};
    std::vector<uint16_t> result(indices.size() / 2);
    if (!result.empty())
        std::memcpy(result.data(), indices.data(), result.size() * 2);
    return result;
}

// Converts one attribute to floats packed without gaps, vertex after vertex: 4 vertices of 2
// components give 8 floats, ordered x0, y0, x1, y1 and so on.
std::vector<float> Mesh::getVerticesForAttribute(const PooledString& semantic) const {
    const Attribute* attribute = layout.getAttribute(semantic);
    if (!attribute)
        throw Exception("Unknown attribute name");
    if (attribute->componentCount < 2 || attribute->componentCount > 4)
        throw Exception("Unexpected attribute");
    const std::size_t count = getTotalVertexCount();
    std::vector<float> result;
    result.reserve(count * attribute->componentCount);
    for (std::size_t v = 0; v < count; ++v)
        for (uint32_t c = 0; c < attribute->componentCount; ++c)
            result.push_back(readAttributeComponent(*this, *attribute, v, c));
    return result;
}

// The reader keeps pointers to indices and subMeshes, so it is valid only while this mesh lives
// and its index buffer is not reallocated.
MeshPrimitivesTriangleConst Mesh::createPrimitivesIndexReader() const {
    if (indexType != IndexType::None) {
        // No indices, or a topology that orders after TriangleFan, gives an empty reader here,
        // whereas an unindexed mesh with an unsupported topology throws below.
        if (indices.empty() || static_cast<int32_t>(topology) > static_cast<int32_t>(Topology::TriangleFan))
            return {};
        const uint32_t size = indexSizeOf(indexType);
        if (size == 0)
            throw Exception("Unknown IndexType used in getTotalIndexCount");
        // Steps by three indices per triangle: 12 indices of 2 bytes give 4 triangles with a
        // stride of 6 bytes. An incomplete triangle at the end is left out.
        return {indices.data(),
                &subMeshes,
                static_cast<uint32_t>(getTotalIndexCount() / 3),
                static_cast<uint8_t>(size * 3),
                static_cast<uint8_t>(size),
                topology};
    }
    const auto n = static_cast<uint32_t>(getTotalVertexCount());
    switch (topology) {
        // With no index buffer the stride and index size are 0, and the corners are computed from
        // the triangle's number and the topology.
        case Topology::Triangles: return {nullptr, nullptr, n / 3, 0, 0, topology};
        case Topology::TriangleStrip:
        case Topology::TriangleFan: return {nullptr, nullptr, n >= 2 ? n - 2 : 0u, 0, 0, topology};
        default:
            throw Exception("Primitive topology type: " + std::to_string(static_cast<int32_t>(topology)) +
                            " is not supported for unindexed mesh iterator");
    }
}

// An estimate built from sizes in use rather than capacities. A blend-shape vertex counts as 24
// bytes, two vectors of three floats. Bones, render groups and sub-meshes add nothing beyond
// sizeof(Mesh).
std::size_t Mesh::getMemoryUsage() const {
    std::size_t total = sizeof(Mesh) + vertices.size() + indices.size();
    for (const BlendShape& shape : blendShapes)
        total += shape.vertices.size() * 24 + 4;
    for (const VertexCacheChannel& channel : vertexCacheChannels) {
        total += channel.attributeSemantic.str().size() + 36;
        for (const VertexCacheKeyframe& keyframe : channel.keyframes)
            total += keyframe.data.size() + 4;
    }
    return total;
}

// Only widens the current box, so it can follow an append of vertices. To shrink the box or start
// afresh, call updateAABBox, which resets it first.
void Mesh::updatePositionAABBox(uint32_t first, uint32_t count) {
    const Attribute* position = layout.getAttribute(PredefinedAttribute::Position);
    if (!position || (position->componentCount != 2 && position->componentCount != 3) ||
        !isAttributeFloatConvertibleVector(position, 0))
        return;
    // The sum is formed in size_t so that first + count cannot wrap in 32 bits, then cut to the
    // vertices that exist.
    const std::size_t end = std::min<std::size_t>(std::size_t(first) + count, getTotalVertexCount());
    for (std::size_t v = first; v < end; ++v)
        for (uint32_t c = 0; c < position->componentCount; ++c) {
            const float value = readAttributeComponent(*this, *position, v, c);
            aabbMin[c] = std::min(aabbMin[c], value);
            aabbMax[c] = std::max(aabbMax[c], value);
        }
    // Flat positions never touch z in the loop, so it would keep the inverted start values that
    // updateAABBox sets.
    if (position->componentCount == 2)
        aabbMin.z = aabbMax.z = 0.0f;
}

void Mesh::updateAABBox() {
    // Starts inverted so that the first vertex sets both ends. A mesh without a usable position
    // attribute keeps this inverted box.
    aabbMin = glm::vec3(FLT_MAX);
    aabbMax = glm::vec3(-FLT_MAX);
    updatePositionAABBox(0, static_cast<uint32_t>(getTotalVertexCount()));
    // Without a Texture0 attribute the texture range is left as it was.
    if (const Attribute* texture = layout.getAttribute(PredefinedAttribute::Texture0)) {
        textureMin = glm::vec2(FLT_MAX);
        textureMax = glm::vec2(-FLT_MAX);
        if (texture->componentCount == 2 && isAttributeFloatConvertibleVector(texture, 2))
            for (std::size_t v = 0; v < getTotalVertexCount(); ++v)
                for (uint32_t c = 0; c < 2; ++c) {
                    const float value = readAttributeComponent(*this, *texture, v, c);
                    textureMin[c] = std::min(textureMin[c], value);
                    textureMax[c] = std::max(textureMax[c], value);
                }
    }
    // Bone boxes depend on the same positions, so they are rebuilt along with the main box.
    if (!bones.empty())
        generateBoneAabbs();
}

// Measures, for each bone, the box of the vertices that refer to it, in that bone's own space. It
// checks indices and slots itself, because updateAABBox can get here with a mesh that never went
// through checkReferences.
void Mesh::generateBoneAabbs() {
    const Attribute* position = layout.getAttribute(PredefinedAttribute::Position);
    const Attribute* boneData = layout.getAttribute(PredefinedAttribute::BoneData);
    // An inverted box: the first point makes a box of extent 0 around it.
    boneAabbs.assign(bones.size(), Aabb::kMaxInverted);
    if (!isAttributeFloatConvertibleVector(position, 3) || !isAttributeFloatConvertibleVector(boneData, 4))
        return;  // nothing skinned to measure
    const std::size_t vertexCount = getTotalVertexCount();
    const std::size_t indexCount = indexType == IndexType::None ? 0 : getTotalIndexCount();
    const uint32_t indexSize = indexSizeOf(indexType);
    for (const RenderGroup& group : renderGroups) {
        // Such a group measures nothing. Skipping it before the range check also lets it pass on
        // an unindexed mesh.
        if (group.boneRemapping.empty() || group.indexCount == 0)
            continue;
        if (std::size_t(group.indexOffset) + group.indexCount > indexCount)
            throw Exception("Mesh render group reaches past its index buffer");
        // RenderGroup::indexOffset counts indices, so it is multiplied by the index size to reach
        // the bytes.
        for (std::size_t e = group.indexOffset; e < std::size_t(group.indexOffset) + group.indexCount; ++e) {
            const uint8_t* at = indices.data() + e * indexSize;
            const uint32_t v = indexSize == 2 ? load<uint16_t>(at) : load<uint32_t>(at);
            if (v >= vertexCount)
                throw Exception("Mesh index past its vertices");
            const glm::vec4 p(readAttributeComponent(*this, *position, v, 0),
                              readAttributeComponent(*this, *position, v, 1),
                              readAttributeComponent(*this, *position, v, 2), 1.0f);
            // All four slots are taken, without looking at bone weights, so a slot with no
            // influence still widens its bone's box.
            for (uint32_t c = 0; c < 4; ++c) {
                const float component = readAttributeComponent(*this, *boneData, v, c);
                // Written as a negated comparison so that NaN is refused as well. The slot is
                // checked as a float, before a cast that could not represent an out-of-range
                // value.
                if (!(component >= 0.0f) || component >= static_cast<float>(group.boneRemapping.size()))
                    throw Exception("Mesh bone data names a slot outside its render group");
                // Bone data holds slots local to the render group, not bone numbers. With a
                // remapping of {7, 2, 9}, slot 2 means bone 9.
                const uint32_t bone = group.boneRemapping[static_cast<std::size_t>(component)];
                if (bone >= bones.size())
                    throw Exception("Mesh render group names a missing bone");
                const glm::vec3 q = glm::vec3(bones[bone].invBindMatrix * p);
                Aabb& box = boneAabbs[bone];
                // Rebuilds the two corners, widens them and stores centre and half size again.
                // Points at x = 2 and then x = 6 first give centre 2 with half size 0, then centre
                // 4 with half size 2.
                const glm::vec3 lo = glm::min(box.center - box.halfSize, q);
                const glm::vec3 hi = glm::max(box.center + box.halfSize, q);
                box.center = (lo + hi) * 0.5f;
                box.halfSize = hi - box.center;
            }
        }
    }
}

// Four vertices of x, y, u, v, running top left, bottom left, bottom right, top right. The fan
// makes triangles 0, 1, 2 and 0, 2, 3. The box is set by hand, so no vertex needs to be read.
std::unique_ptr<Mesh> Mesh::createFullscreenQuad() {
    static const float QUAD[16] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1};
    auto mesh = std::make_unique<Mesh>();
    mesh->layout = VertexLayout{defaultPosition2DAttribute(), defaultTexture0Attribute()};
    mesh->topology = Topology::TriangleFan;
    mesh->aabbMin = {-1.0f, -1.0f, 0.0f};
    mesh->aabbMax = {1.0f, 1.0f, 0.0f};
    mesh->vertices.resize(sizeof QUAD);
    std::memcpy(mesh->vertices.data(), QUAD, sizeof QUAD);
    return mesh;
}

// The same square with its last two vertices exchanged, as a strip needs: triangles 0, 1, 2 and 1,
// 3, 2, both counter-clockwise. The bounding box is not set here and keeps its default.
std::shared_ptr<Mesh> Mesh::createFullscreenStrip() {
    static const float CORNERS[16] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, 1, 1, 1, 1, -1, 1, 0};
    auto mesh = std::make_shared<Mesh>();
    mesh->layout = VertexLayout{defaultPosition2DAttribute(), defaultTexture0Attribute()};
    mesh->topology = Topology::TriangleStrip;
    mesh->vertices.resize(sizeof CORNERS);
    std::memcpy(mesh->vertices.data(), CORNERS, sizeof CORNERS);
    return mesh;
}

// Corners run counter-clockwise when left < right and bottom < top, and the fan splits them as 0,
// 1, 2 and 0, 2, 3. There are positions only, all at z = 0, so the texture range keeps its
// default.
std::shared_ptr<Mesh> Mesh::createRectangle(float left, float bottom, float right, float top) {
    const float corners[12] = {left, bottom, 0, right, bottom, 0, right, top, 0, left, top, 0};
    auto mesh = std::make_shared<Mesh>();
    mesh->layout = VertexLayout{defaultPositionAttribute()};
    mesh->topology = Topology::TriangleFan;
    mesh->vertices.resize(sizeof corners);
    std::memcpy(mesh->vertices.data(), corners, sizeof corners);
    mesh->updateAABBox();
    return mesh;
}

// ----- Stored form

void Mesh::read(Serialization::IDeserializationContext* context) {
    indexType = static_cast<IndexType>(context->readInt32(Keys::INDEX_TYPE));
    topology = static_cast<Topology>(context->readInt32(Keys::TOPOLOGY));
    context->begin(Keys::VERTEX_LAYOUT);
    // The layout section was opened above, so it is closed before the error travels on, leaving
    // the context balanced.
    try {
        layout.read(context);
    } catch (...) {
        context->end();
        throw;
    }
    context->end();

    // Data without the flag is taken as padded, meaning the bytes already have the in-memory
    // stride.
    const bool padded = context->readBool(Keys::SAVE_WITH_PADDING, true);
    auto stored = requiredBytes(context, Keys::VERTICES);
    const uint32_t stride = layout.getVertexSize();
    if (padded) {
        vertices = bytesOf(stored);
        if (stride != 0)
            vertices.resize(vertices.size() / stride * stride);  // whole vertices only
        else
            vertices.clear();
    } else {
        // Unpadded data stores the attributes back to back in layout order. With attributes of 6
        // and 12 bytes at offsets 0 and 8 and a stride of 20, a stored vertex is 18 bytes, so 36
        // bytes give 2 vertices and a buffer of 40.
        std::size_t dataSize = 0;
        for (const Attribute& attribute : layout.attributes())
            dataSize += attribute.calculateDataSize();
        const std::size_t count = dataSize == 0 || !stored->data ? 0 : stored->length / dataSize;
        // Zero filling gives the padding between attributes a fixed value, since the copies below
        // write only the attributes.
        vertices.assign(count * stride, 0);
        const uint8_t* source = stored->data;
        for (std::size_t v = 0; v < count; ++v)
            for (const Attribute& attribute : layout.attributes()) {
                const uint32_t size = attribute.calculateDataSize();
                std::memcpy(vertices.data() + v * stride + attribute.offset, source, size);
                source += size;
            }
    }
    indices = bytesOf(requiredBytes(context, Keys::INDICES));

    blendShapes.clear();
    if (context->hasValue(Keys::BLEND_SHAPES)) {
        context->begin(Keys::BLEND_SHAPES);
        // The list is opened once just for its size, so that the elements exist before the second
        // pass fills them in place by position. Vertices and layout must be loaded by now, because
        // readBlendShape uses both.
        blendShapes.resize(static_cast<std::size_t>(std::max(context->getCount(), 0)));
        context->end();
        forEachElement(context, Keys::BLEND_SHAPES, [&](std::size_t i) { readBlendShape(context, blendShapes[i]); });
    }
    vertexCacheVersion = context->readUInt32(Keys::VERTEX_CACHE_VERSION, 0);
    vertexCacheChannels.clear();
    if (context->hasValue(Keys::VERTEX_CACHE)) {
        context->begin(Keys::VERTEX_CACHE);
        vertexCacheChannels.resize(static_cast<std::size_t>(std::max(context->getCount(), 0)));
        context->end();
        forEachElement(context, Keys::VERTEX_CACHE,
                       [&](std::size_t i) { readVertexCacheChannel(context, vertexCacheChannels[i]); });
    }
    vertexCacheAabbKeyframes.clear();
    if (context->hasValue(Keys::VERTEX_CACHE_AABBS))
        forEachElement(context, Keys::VERTEX_CACHE_AABBS, [&](std::size_t) {
            VertexCacheAabbKeyframe box;
            box.time = context->readFloat(Keys::TIME);
            box.aabbMin = context->readVec3f(Keys::AABB_MIN);
            box.aabbMax = context->readVec3f(Keys::AABB_MAX);
            vertexCacheAabbKeyframes.push_back(box);
        });
    aabbMin = context->readVec3f(Keys::BB_MIN);
    aabbMax = context->readVec3f(Keys::BB_MAX);
    // Without a stored range, texture coordinates are taken to span 0 to 1.
    textureMin = context->readVec2f(Keys::TEX_MIN, glm::vec2(0.0f));
    textureMax = context->readVec2f(Keys::TEX_MAX, glm::vec2(1.0f));

    bones.clear();
    if (context->hasValue(Keys::SKIN_BONES))
        forEachElement(context, Keys::SKIN_BONES, [&](std::size_t) {
            BoneInfo bone;
            bone.name = context->readString(Keys::BONE_NAME);
            // A bone without a stored matrix gets the identity, which leaves positions unchanged.
            bone.invBindMatrix = context->readMatrix4(Keys::INV_TM, glm::mat4(1.0f));
            bones.push_back(std::move(bone));
        });
    boneAabbs.clear();
    if (context->hasValue(Keys::BONE_AABBS))
        forEachElement(context, Keys::BONE_AABBS, [&](std::size_t) {
            boneAabbs.push_back({context->readVec3f(Keys::CENTER), context->readVec3f(Keys::EXTENT)});
        });
    renderGroups.clear();
    if (context->hasValue(Keys::RENDER_GROUPS))
        forEachElement(context, Keys::RENDER_GROUPS, [&](std::size_t) {
            RenderGroup group;
            group.indexOffset = context->readUInt32(Keys::INDEX_OFFSET);
            group.indexCount = context->readUInt32(Keys::INDEX_COUNT);
            context->begin(Keys::BONES_REMAPPING);
            const int32_t count = std::max(context->getCount(), 0);
            // Older data may carry an empty table, and generateBoneAabbs skips such groups. From
            // version 114 on it is an error.
            if (count == 0 && context->getExporterCoreVersion() >= FIRST_VERSION_REFUSING_EMPTY_REMAPPING) {
                context->end();
                throw Exception("Mesh contains empty bone remapping table. Re-export the lens.");
            }
            for (int32_t i = 0; i < count; ++i) {
                context->begin(i);
                group.boneRemapping.push_back(context->readUInt32(Keys::BONE_INDEX));
                context->end();
            }
            context->end();
            renderGroups.push_back(std::move(group));
        });
    subMeshes.clear();
    if (context->hasValue(Keys::SUB_MESHES))
        forEachElement(context, Keys::SUB_MESHES, [&](std::size_t) {
            SubMesh sub;
            sub.indexOffset = context->readUInt32(Keys::INDEX_OFFSET);
            sub.indexCount = context->readUInt32(Keys::INDEX_COUNT);
            sub.baseVertex = context->readUInt32(Keys::BASE_VERTEX);
            subMeshes.push_back(sub);
        });
    // Runs once all the tables it compares are loaded, and before the bone boxes follow indices
    // into the vertices.
    checkReferences();
    // Stored boxes are kept as they are. They are computed only when the data has bones but no
    // boxes.
    if (!bones.empty() && boneAabbs.empty())
        generateBoneAabbs();
    checkAndConvertVertexCacheToVersion2();
}

// Throws when an index, render group or remapping entry points outside what it refers to, then
// does the same for the sub-meshes. It changes nothing in the mesh.
void Mesh::checkReferences() const {
    const std::size_t vertexCount = getTotalVertexCount();
    const uint32_t indexSize = indexSizeOf(indexType);
    if (indexType != IndexType::None && indexSize == 0)
        return;  // an unknown index type fails in the count operations
    if (indexSize != 0) {
        // This has to come before the loop, which loads a whole index at each step: 7 bytes of
        // 16-bit indices would make the last load run one byte past the end.
        if (indices.size() % indexSize != 0)
            throw Exception("Mesh index buffer is not a whole number of indices");
        for (std::size_t at = 0; at < indices.size(); at += indexSize) {
            const uint32_t index = indexSize == 2 ? load<uint16_t>(&indices[at]) : load<uint32_t>(&indices[at]);
            if (index >= vertexCount)
                throw Exception("Mesh index " + std::to_string(index) + " is past its " + std::to_string(vertexCount) +
                                " vertices");
        }
    }
    const std::size_t indexCount = indexSize ? indices.size() / indexSize : 0;
    for (const RenderGroup& group : renderGroups) {
        // A group that draws something needs an index buffer, so it is refused on an unindexed
        // mesh. The sum is widened so that a large offset cannot wrap and pass.
        if (group.indexCount != 0 && (indexSize == 0 || std::size_t(group.indexOffset) + group.indexCount > indexCount))
            throw Exception("Mesh render group reaches past its index buffer");
        // Remapping entries are checked even for groups without indices. On a mesh without bones a
        // single entry is enough to fail.
        for (uint32_t bone : group.boneRemapping)
            if (bone >= bones.size())
                throw Exception("Mesh render group names a missing bone");
    }
    checkSubMeshes();
}

// Checks the vertices that are really drawn, with the base vertex added. An index that passes
// checkReferences by itself can still land past the end once its sub-mesh shifts it.
void Mesh::checkSubMeshes() const {
    const uint32_t indexSize = indexSizeOf(indexType);
    if (indexType != IndexType::None && indexSize == 0)
        return;  // an unknown index type fails in the count operations
    const uint64_t vertexCount = getTotalVertexCount();
    for (std::size_t s = 0; s < subMeshes.size(); ++s) {
        const SubMesh& sub = subMeshes[s];
        auto pastTheVertices = [&](uint64_t vertex) {
            return Exception("Mesh sub-mesh " + std::to_string(s) + " with base vertex " +
                             std::to_string(sub.baseVertex) + " names vertex " + std::to_string(vertex) + " past its " +
                             std::to_string(vertexCount) + " vertices");
        };
        if (indexSize == 0) {
            // Unindexed, the draw reads vertices from indexOffset on, after the base vertex.
            const uint64_t end = uint64_t(sub.baseVertex) + sub.indexOffset + sub.indexCount;
            // Base vertex 4, offset 2 and count 6 end at 12, so a mesh of 10 vertices fails and
            // the message names vertex 11. The sum is 64-bit, so large stored values cannot wrap.
            if (sub.indexCount != 0 && end > vertexCount)
                throw pastTheVertices(end - 1);
            continue;
        }
        // Here indexOffset is in bytes but indexCount in indices: offset 12 with 6 indices of 2
        // bytes ends at byte 24.
        if (std::size_t(sub.indexOffset) + std::size_t(sub.indexCount) * indexSize > indices.size())
            throw Exception("Mesh sub-mesh reaches past its index buffer");
        const uint8_t* at = indices.data() + sub.indexOffset;
        for (uint32_t k = 0; k < sub.indexCount; ++k, at += indexSize) {
            // Widened before adding, because a base vertex near the 32-bit limit plus an index
            // could otherwise wrap to a small, valid-looking number.
            const uint64_t vertex =
                uint64_t(sub.baseVertex) + (indexSize == 2 ? load<uint16_t>(at) : load<uint32_t>(at));
            if (vertex >= vertexCount)
                throw pastTheVertices(vertex);
        }
    }
}

// Expands a sparse list of moved vertices into one delta per vertex. Record r applies to the
// vertex named by entry r of the index list, and vertices not named keep a zero delta. The mesh's
// layout and vertices must already be loaded.
void Mesh::readBlendShape(Serialization::IDeserializationContext* context, BlendShape& shape) {
    shape.name = context->readString(Keys::NAME);
    shape.defaultWeight = context->readFloat(Keys::DEFAULT_WEIGHT);
    const uint32_t count = context->readUInt32(Keys::VERTEX_COUNT);
    // One delta per mesh vertex: a larger count is refused rather than allocated.
    if (count > getTotalVertexCount())
        throw Exception("Blend shape " + shape.name + " has more vertices than its mesh");
    shape.vertices.assign(count, BlendShape::Vertex{});
    if (auto indexBytes = context->readBytes(Keys::INDICES); indexBytes && indexBytes->data) {
        const std::size_t indexCount = indexBytes->length / 2;
        // Every target goes through this check before it is used to address shape.vertices. If a
        // vertex is named twice, the later record replaces the earlier one.
        auto targetOf = [&](std::size_t record) {
            const uint16_t target = load<uint16_t>(indexBytes->data + record * 2);
            if (target >= count)
                throw Exception("Blend shape " + shape.name + " names a vertex past its vertex count");
            return target;
        };
        const Attribute* normal = layout.getAttribute(PredefinedAttribute::Normal);
        auto packed = context->readBytes(Keys::VERTICES2);
        // The packed form needs the mesh's normals to recover its deltas, so a layout without them
        // falls through to the half-float form.
        if (normal && packed && packed->data) {
            // The shorter of the two lists sets the count, so neither is read past its end.
            const std::size_t records = std::min(indexCount, packed->length / PACKED_VERTEX_SIZE);
            for (std::size_t r = 0; r < records; ++r) {
                const auto record = load<BlendShape::PackedVertex>(packed->data + r * PACKED_VERTEX_SIZE);
                const uint16_t target = targetOf(r);
                BlendShape::Vertex& vertex = shape.vertices[target];
                for (int c = 0; c < 3; ++c)
                    vertex.position[c] = HalfFloat::blendShapeToFloat(record.position[c]);
                const uint32_t code = record.normalLow | (uint32_t(record.normalHigh) << 16);
                // The record holds the final normal, not a change. With a mesh normal of (0, 0, 1)
                // and a stored (0, 1, 0), the delta is about (0, 1, -1).
                vertex.normal = unpackNormal(code) - normalOf(*this, normal, target);
            }
        } else if (auto halves = context->readBytes(Keys::VERTICES); halves && halves->data) {
            const std::size_t records = std::min(indexCount, halves->length / HALF_VERTEX_SIZE);
            for (std::size_t r = 0; r < records; ++r) {
                const auto record = load<BlendShape::HalfVertex>(halves->data + r * HALF_VERTEX_SIZE);
                BlendShape::Vertex& vertex = shape.vertices[targetOf(r)];
                for (int c = 0; c < 3; ++c) {
                    // In this older-style record the normal is already a delta, so nothing is
                    // subtracted.
                    vertex.position[c] = HalfFloat::blendShapeToFloat(record.position[c]);
                    vertex.normal[c] = HalfFloat::blendShapeToFloat(record.normal[c]);
                }
            }
        }
    }
    // Only the lower bound is tested for, so the two are expected together.
    if (context->hasValue(Keys::DELTA_MIN)) {
        shape.deltaMin = context->readVec3f(Keys::DELTA_MIN);
        shape.deltaMax = context->readVec3f(Keys::DELTA_MAX);
    } else {
        // Starting from zero keeps the unmoved position inside the range: x deltas of 0.5 and 0.8
        // give 0 to 0.8.
        shape.deltaMin = shape.deltaMax = glm::vec3(0.0f);
        for (const BlendShape::Vertex& vertex : shape.vertices) {
            shape.deltaMin = glm::min(shape.deltaMin, vertex.position);
            shape.deltaMax = glm::max(shape.deltaMax, vertex.position);
        }
    }
}

void Mesh::write(Serialization::ISerializationContext* context) {
    context->writeInt32(Keys::INDEX_TYPE, static_cast<int32_t>(indexType));
    context->writeInt32(Keys::TOPOLOGY, static_cast<int32_t>(topology));
    context->begin(Keys::VERTEX_LAYOUT);
    layout.write(context);
    context->end();
    // Must agree with the packing below: false makes read put the gaps between attributes back.
    context->writeBool(Keys::SAVE_WITH_PADDING, false);

    std::vector<uint8_t> packedVertices;
    const std::size_t count = getTotalVertexCount();
    const uint32_t stride = layout.getVertexSize();
    // Copies whole vertices only, attribute by attribute in layout order, the order in which read
    // takes them apart.
    for (std::size_t v = 0; v < count; ++v)
        for (const Attribute& attribute : layout.attributes()) {
            const uint8_t* begin = vertices.data() + v * stride + attribute.offset;
            packedVertices.insert(packedVertices.end(), begin, begin + attribute.calculateDataSize());
        }
    context->writeBytes(Keys::VERTICES, packedVertices.data(), static_cast<uint32_t>(packedVertices.size()));
    context->writeBytes(Keys::INDICES, indices.data(), static_cast<uint32_t>(indices.size()));
    writeList(context, Keys::BLEND_SHAPES, blendShapes,
              [&](const BlendShape& shape) { writeBlendShape(context, shape); });
    // Stores the current version and not the vertexCacheVersion member, so the channels in memory
    // must already have the current form when write is called.
    context->writeUInt32(Keys::VERTEX_CACHE_VERSION, currentVertexCacheVersion);
    writeList(context, Keys::VERTEX_CACHE, vertexCacheChannels,
              [&](const VertexCacheChannel& channel) { writeVertexCacheChannel(context, channel); });
    writeList(context, Keys::VERTEX_CACHE_AABBS, vertexCacheAabbKeyframes, [&](const VertexCacheAabbKeyframe& box) {
        context->writeFloat(Keys::TIME, box.time);
        context->writeVec3f(Keys::AABB_MIN, box.aabbMin);
        context->writeVec3f(Keys::AABB_MAX, box.aabbMax);
    });
    context->writeVec3f(Keys::BB_MIN, aabbMin);
    context->writeVec3f(Keys::BB_MAX, aabbMax);
    context->writeVec2f(Keys::TEX_MIN, textureMin);
    context->writeVec2f(Keys::TEX_MAX, textureMax);
    writeList(context, Keys::SKIN_BONES, bones, [&](const BoneInfo& bone) {
        context->writeString(Keys::BONE_NAME, bone.name);
        context->writeMatrix4(Keys::INV_TM, bone.invBindMatrix);
    });
    writeList(context, Keys::BONE_AABBS, boneAabbs, [&](const Aabb& box) {
        context->writeVec3f(Keys::CENTER, box.center);
        context->writeVec3f(Keys::EXTENT, box.halfSize);
    });
    writeList(context, Keys::RENDER_GROUPS, renderGroups, [&](const RenderGroup& group) {
        context->writeUInt32(Keys::INDEX_OFFSET, group.indexOffset);
        context->writeUInt32(Keys::INDEX_COUNT, group.indexCount);
        writeList(context, Keys::BONES_REMAPPING, group.boneRemapping,
                  [&](uint32_t bone) { context->writeUInt32(Keys::BONE_INDEX, bone); });
    });
    writeList(context, Keys::SUB_MESHES, subMeshes, [&](const SubMesh& sub) {
        context->writeUInt32(Keys::INDEX_OFFSET, sub.indexOffset);
        context->writeUInt32(Keys::INDEX_COUNT, sub.indexCount);
        context->writeUInt32(Keys::BASE_VERTEX, sub.baseVertex);
    });
}

// Stores a shape as packed records plus a parallel list of 16-bit vertex numbers. The mesh must
// have normals, even for a shape that moves nothing, because the format keeps final normals and
// not deltas.
void Mesh::writeBlendShape(Serialization::ISerializationContext* context, const BlendShape& shape) const {
    const Attribute* normal = layout.getAttribute(PredefinedAttribute::Normal);
    if (!normal)
        throw Exception("Normal attribute is missing.");
    std::vector<uint8_t> records;
    std::vector<uint8_t> targets;
    for (std::size_t i = 0; i < shape.vertices.size(); ++i) {
        const BlendShape::Vertex& delta = shape.vertices[i];
        // Entries whose position barely moves are left out, their normal delta with them.
        if (glm::all(glm::lessThan(glm::abs(delta.position), glm::vec3(SMALL_DELTA))))
            continue;
        // Entries are addressed by 16 bits: a vertex past that cannot be stored without aliasing.
        if (i > 0xFFFF)
            throw Exception("Blend shape " + shape.name +
                            " moves a vertex past 65535, which the format cannot address");
        // The mesh normal plus the delta gives the final direction, which readBlendShape turns
        // back into a delta by subtracting the same mesh normal. The mesh normals must therefore
        // be the ones written with it.
        const glm::vec3 sum = normalOf(*this, normal, i) + delta.normal;
        const float length = glm::length(sum);
        const glm::vec3 n = length > 0.0f ? sum / length : glm::vec3(0.0f);
        // After the division n is either of unit length or zero. Only a unit normal is packed, and
        // otherwise the code is 0.
        const uint32_t code = std::abs(1.0f - glm::length(n)) <= 0.001f ? packNormal(n) : 0u;
        BlendShape::PackedVertex record{};
        for (int c = 0; c < 3; ++c)
            record.position[c] = HalfFloat::floatToBlendShape(delta.position[c]);
        // The 23-bit code is split into 16 and 8 bits: 0x1FFBFF becomes 0xFBFF and 0x1F.
        record.normalLow = static_cast<uint16_t>(code & 0xFFFF);
        record.normalHigh = static_cast<uint8_t>(code >> 16);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        records.insert(records.end(), bytes, bytes + PACKED_VERTEX_SIZE);
        const uint16_t target = static_cast<uint16_t>(i);
        // Added together with the record, so that both lists keep the same length and order.
        targets.insert(targets.end(), reinterpret_cast<const uint8_t*>(&target),
                       reinterpret_cast<const uint8_t*>(&target) + 2);
    }
    context->writeString(Keys::NAME, shape.name);
    context->writeFloat(Keys::DEFAULT_WEIGHT, shape.defaultWeight);
    // The full number of deltas, including those left out above. readBlendShape sizes the shape by
    // it and checks the vertex numbers against it.
    context->writeUInt32(Keys::VERTEX_COUNT, static_cast<uint32_t>(shape.vertices.size()));
    context->writeVec3f(Keys::DELTA_MIN, shape.deltaMin);
    context->writeVec3f(Keys::DELTA_MAX, shape.deltaMax);
    // When nothing moves enough, both lists are left out, and reading gives a shape whose deltas
    // are all zero.
    if (!records.empty()) {
        context->writeBytes(Keys::VERTICES2, records.data(), static_cast<uint32_t>(records.size()));
        context->writeBytes(Keys::INDICES, targets.data(), static_cast<uint32_t>(targets.size()));
    }
}

}  // namespace BV::Diorel::Primitives
