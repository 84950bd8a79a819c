// Compaction of indexed meshes for drawing: merging identical vertices and narrowing
// 32-bit indices to 16 bits.

#include <algorithm>
#include <cstring>
#include <map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Primitives/Mesh.h"

namespace BV::Diorel::Primitives {

namespace {
// The largest vertex count one 16-bit chunk addresses; 0xFFFF itself is never written.
constexpr uint32_t CHUNK = 65535;

// The absolute vertex index of every triangle corner, through the triangle reader (so with
// the base vertex of the triangle's sub-mesh); indices past the vertices are refused.
std::vector<uint32_t> triangleCorners(const Mesh& mesh, std::size_t vertexCount, const char* who) {
    const MeshPrimitivesTriangleConst triangles = mesh.createPrimitivesIndexReader();
    std::vector<uint32_t> corners;
    corners.reserve(triangles.size() * 3);
    for (uint64_t t = 0; t < triangles.size(); ++t) {
        const PrimitivesTypes::PTriangle32Const triangle = triangles[static_cast<int32_t>(t)];
        for (uint8_t k = 0; k < 3; ++k) {
            const uint32_t v = triangle[k].vertexIndex();
            if (v >= vertexCount)
                throw Exception(std::string(who) + " : index " + std::to_string(v) + " is past the " +
                                std::to_string(vertexCount) + " vertices.");
            corners.push_back(v);
        }
    }
    return corners;
}

// Appends a copy of vertex `from` (its bytes and its rows of every blend shape and
// vertex-cache keyframe), or a zero vertex when `from` is null.
void appendVertexCopy(Mesh& mesh, const uint32_t* from) {
    const uint32_t size = mesh.layout.getVertexSize();
    const std::size_t start = mesh.vertices.size();
    mesh.vertices.resize(start + size, 0);
    if (from)
        std::memcpy(mesh.vertices.data() + start, mesh.vertices.data() + std::size_t(*from) * size, size);
    for (BlendShape& shape : mesh.blendShapes)
        shape.vertices.push_back(from && *from < shape.vertices.size() ? shape.vertices[*from] : BlendShape::Vertex{});
    for (VertexCacheChannel& channel : mesh.vertexCacheChannels) {
        const std::size_t row = std::size_t(std::max(channel.stride, 0)) * sizeof(float);
        for (VertexCacheKeyframe& keyframe : channel.keyframes) {
            const std::size_t at = keyframe.data.size();
            keyframe.data.resize(at + row, 0);
            if (from && (std::size_t(*from) + 1) * row <= at)
                std::memcpy(keyframe.data.data() + at, keyframe.data.data() + std::size_t(*from) * row, row);
        }
    }
}

// Orders vertices by their bytes, then by their row of each blend shape in turn.
struct VertexContentLess {
    const Mesh* mesh;
    uint32_t size;
    bool operator()(uint32_t a, uint32_t b) const {
        if (int c = std::memcmp(mesh->vertices.data() + std::size_t(a) * size,
                                mesh->vertices.data() + std::size_t(b) * size, size))
            return c < 0;
        for (const BlendShape& shape : mesh->blendShapes) {
            const BlendShape::Vertex none{};
            const BlendShape::Vertex& ra = a < shape.vertices.size() ? shape.vertices[a] : none;
            const BlendShape::Vertex& rb = b < shape.vertices.size() ? shape.vertices[b] : none;
            if (int c = std::memcmp(&ra, &rb, sizeof(BlendShape::Vertex)))
                return c < 0;
        }
        return false;
    }
};

template <typename Index>
void storeIndices(std::vector<uint8_t>& bytes, const std::vector<uint32_t>& values) {
    bytes.resize(values.size() * sizeof(Index));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto value = static_cast<Index>(values[i]);
        std::memcpy(bytes.data() + i * sizeof(Index), &value, sizeof(Index));
    }
}
}  // namespace

void Mesh::optimize(std::vector<uint32_t>* origins) {
    // Points and lines have no triangles and strips share their corners: only lists change.
    if (indexType == IndexType::None || topology != Topology::Triangles)
        return;
    const double start = TimeMachine::_getAbsoluteTime();
    const std::size_t oldCount = getTotalVertexCount();
    const auto oldMemory = static_cast<long long>(getMemoryUsage());
    const uint32_t size = layout.getVertexSize();
    if (size == 0)
        return;

    std::vector<uint32_t> corners = triangleCorners(*this, oldCount, "Mesh optimize");
    std::map<uint32_t, uint32_t, VertexContentLess> identity(VertexContentLess{this, size});
    for (uint32_t& corner : corners)
        corner = identity.try_emplace(corner, static_cast<uint32_t>(identity.size())).first->second;

    const std::size_t n = identity.size();
    std::vector<uint8_t> newVertices(n * size, 0);
    std::vector<BlendShape> newShapes = blendShapes;
    for (BlendShape& shape : newShapes)
        shape.vertices.assign(n, BlendShape::Vertex{});
    std::vector<VertexCacheChannel> newChannels = vertexCacheChannels;
    for (VertexCacheChannel& channel : newChannels)
        for (VertexCacheKeyframe& keyframe : channel.keyframes)
            keyframe.data.assign(n * std::size_t(std::max(channel.stride, 0)) * sizeof(float), 0);
    if (origins)
        origins->assign(n, 0);
    for (const auto& [from, to] : identity) {
        std::memcpy(newVertices.data() + std::size_t(to) * size, vertices.data() + std::size_t(from) * size, size);
        for (std::size_t s = 0; s < blendShapes.size(); ++s)
            if (from < blendShapes[s].vertices.size())
                newShapes[s].vertices[to] = blendShapes[s].vertices[from];
        for (std::size_t c = 0; c < vertexCacheChannels.size(); ++c) {
            const std::size_t row = std::size_t(std::max(vertexCacheChannels[c].stride, 0)) * sizeof(float);
            for (std::size_t k = 0; k < vertexCacheChannels[c].keyframes.size(); ++k) {
                const auto& old = vertexCacheChannels[c].keyframes[k].data;
                if ((std::size_t(from) + 1) * row <= old.size())
                    std::memcpy(newChannels[c].keyframes[k].data.data() + std::size_t(to) * row,
                                old.data() + std::size_t(from) * row, row);
            }
        }
        if (origins)
            (*origins)[to] = from;
    }

    // The new numbers are absolute: with sub-meshes that offset their indices, the mesh
    // becomes one 32-bit list (narrowed below) instead of storing numbers below a base.
    const bool based = std::any_of(subMeshes.begin(), subMeshes.end(), [](const SubMesh& s) { return s.baseVertex; });
    if (based) {
        subMeshes.clear();
        indexType = IndexType::UInt32;
    }
    if (indexType == IndexType::UInt16)
        storeIndices<uint16_t>(indices, corners);
    else
        storeIndices<uint32_t>(indices, corners);
    vertices = std::move(newVertices);
    blendShapes = std::move(newShapes);
    vertexCacheChannels = std::move(newChannels);

    if (indexType == IndexType::UInt32 && !vertices.empty() && !indices.empty())
        convertU32tToU16tIndex();

    if (BV_LOG_IS_ON(LogType::DEBUG)) {
        const auto newMemory = static_cast<long long>(getMemoryUsage());
        BV_LOG_DEBUG("Mesh optimization: %d to %d verticies time: %f ms, old size:%+lld new size:%+lld diff: %+lld",
                     static_cast<int>(oldCount), static_cast<int>(getTotalVertexCount()),
                     (TimeMachine::_getAbsoluteTime() - start) * 1000.0, oldMemory, newMemory, oldMemory - newMemory);
    }
}

bool Mesh::convertU32tToU16tIndex() {
    if (indexType != IndexType::UInt32)
        return true;
    const uint32_t size = layout.getVertexSize();
    const std::size_t vertexCount = size == 0 ? 0 : vertices.size() / size;
    if (vertexCount == 0)
        throw Exception("Mesh convertU32tToU16tIndex : Mesh without vertex.");
    const std::size_t indexCount = indices.size() / 4;
    if (indexCount == 0)
        throw Exception("Mesh convertU32tToU16tIndex : Mesh without index.");

    // Absolute indices: triangles through their sub-mesh, trailing indices as stored.
    std::vector<uint32_t> absolute = triangleCorners(*this, vertexCount, "Mesh convertU32tToU16tIndex");
    for (std::size_t i = absolute.size(); i < indexCount; ++i) {
        uint32_t value;
        std::memcpy(&value, indices.data() + i * 4, 4);
        if (value >= vertexCount)
            throw Exception("Mesh convertU32tToU16tIndex : index " + std::to_string(value) + " is past the " +
                            std::to_string(vertexCount) + " vertices.");
        absolute.push_back(value);
    }
    subMeshes.clear();
    const uint32_t largest = *std::max_element(absolute.begin(), absolute.end());
    if (largest < CHUNK) {
        storeIndices<uint16_t>(indices, absolute);
        indexType = IndexType::UInt16;
        return true;
    }

    // Splitting regroups triangles; other primitives would lose their indices.
    if (topology != Topology::Triangles)
        throw Exception("Mesh convertU32tToU16tIndex : only triangle lists can be split.");
    // One chunk per block of 65,535 vertices; triangles across blocks get copies of their
    // vertices in overflow space, which every chunk finds at its base vertex plus the
    // local index (filler vertices keep that true where a chunk starts).
    const std::size_t blocks = (vertexCount + CHUNK - 1) / CHUNK;
    std::vector<std::vector<uint16_t>> chunks(blocks);
    std::size_t current = blocks - 1;
    uint32_t x = static_cast<uint32_t>(vertexCount % CHUNK);
    if (x == 0)
        x = CHUNK;  // the last block is full: overflow starts in a chunk of its own
    for (std::size_t t = 0; t + 2 < indexCount && t + 2 < absolute.size(); t += 3) {
        const uint32_t i0 = absolute[t], i1 = absolute[t + 1], i2 = absolute[t + 2];
        const uint32_t b = i0 / CHUNK;
        if (i1 / CHUNK == b && i2 / CHUNK == b) {
            for (uint32_t v : {i0, i1, i2})
                chunks[b].push_back(static_cast<uint16_t>(v - CHUNK * b));
            continue;
        }
        if (x + 3 > CHUNK) {
            chunks.emplace_back();
            current = chunks.size() - 1;
            x = 0;
            while (vertices.size() / size < current * CHUNK)
                appendVertexCopy(*this, nullptr);
        }
        for (uint32_t v : {i0, i1, i2}) {
            appendVertexCopy(*this, &v);
            chunks[current].push_back(static_cast<uint16_t>(x++));
        }
    }

    std::vector<uint32_t> flat;
    std::size_t offset = 0;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        SubMesh sub;
        sub.indexOffset = static_cast<uint32_t>(offset * 2);
        sub.indexCount = static_cast<uint32_t>(chunks[c].size());
        sub.baseVertex = static_cast<uint32_t>(CHUNK * c);
        subMeshes.push_back(sub);
        flat.insert(flat.end(), chunks[c].begin(), chunks[c].end());
        offset += chunks[c].size();
    }
    storeIndices<uint16_t>(indices, flat);
    indexType = IndexType::UInt16;
    return true;
}

}  // namespace BV::Diorel::Primitives
