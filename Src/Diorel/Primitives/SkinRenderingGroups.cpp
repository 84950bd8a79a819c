/*
 * Splits a skinned mesh into groups in two stages. The first walks the source triangles in order,
 * assigns each to the first group with room for its bones, and writes its three corners as new
 * vertices with bone numbers turned into positions in that group's table. The second writes the
 * indices group by group, which is what makes each group one contiguous index range. Vertices stay
 * in source triangle order, so corner k of triangle t is vertex 3t + k throughout, and the vertex
 * map and blend shapes rely on the same numbering.
 */
#include "Src/Diorel/Primitives/SkinRenderingGroups.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/Mesh.h"

namespace BV::Diorel::Primitives {

namespace {
// Corner numbers 3t + k of more triangles than this do not fit 16-bit indices.
constexpr std::size_t MAX_UINT16_TRIANGLES = 65536 / 3;

// The bone number of one "boneData" component, or -1 for "no bone": zero, and values the
// encoding cannot hold (negative, not finite, past the mesh's bones when it lists them;
// importers give the list after grouping, then only the group-position bound applies).
int64_t boneNumber(float v, std::size_t boneCount, bool& invalid) {
    constexpr float MAX_BONE = 65536.0f;
    if (v == 0.0f)
        return -1;
    // A component packs a bone and its weight as whole part and fraction: 5.25 is bone 5 with
    // weight 0.25, and 0.25 is bone 0 with the same weight. With 20 bones listed, 20.5 is out of
    // range.
    const float bound = boneCount > 0 ? static_cast<float>(boneCount) : MAX_BONE;
    // The range is checked before the cast below, since converting a NaN, an infinity or a too
    // large float to an integer is undefined.
    if (!std::isfinite(v) || v < 0.0f || std::trunc(v) >= bound) {
        invalid = true;
        return -1;
    }
    return static_cast<int64_t>(std::trunc(v));
}

// Widens both index formats to 32 bits, so the grouping handles one type. The buffer is raw bytes,
// hence memcpy; bytes short of a whole index at the end are dropped.
std::vector<uint32_t> readIndices(const Mesh& mesh) {
    std::vector<uint32_t> out;
    if (mesh.indexType == IndexType::UInt16) {
        out.resize(mesh.indices.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            uint16_t v;
            std::memcpy(&v, mesh.indices.data() + 2 * i, 2);
            out[i] = v;
        }
    } else {
        out.resize(mesh.indices.size() / 4);
        if (!out.empty())
            std::memcpy(out.data(), mesh.indices.data(), out.size() * 4);
    }
    return out;
}

}  // namespace

// Takes the first group that fits, not the tightest. Bones already in the table cost nothing:
// table {1, 2, 3} with bones {3, 4} needs 3 + 2 - 1 = 4 places, which fits a bound of 4. A
// repeated bone in the input that the table lacks would be counted twice, so the input must be
// distinct.
uint32_t findBestGroup(const std::shared_ptr<Mesh>& mesh, const uint32_t* bonesIn, std::size_t count,
                       std::size_t boneBound) {
    for (std::size_t g = 0; g < mesh->renderGroups.size(); ++g) {
        const auto& table = mesh->renderGroups[g].boneRemapping;
        std::size_t shared = 0;
        for (std::size_t i = 0; i < count; ++i)
            shared += std::find(table.begin(), table.end(), bonesIn[i]) != table.end() ? 1 : 0;
        if (table.size() + count - shared <= boneBound)
            return static_cast<uint32_t>(g);
    }
    return SkinConstants::NO_GROUP;
}

std::shared_ptr<Mesh> prepareRenderingGroups(const Mesh* source, std::size_t boneBound,
                                             std::vector<uint32_t>* vertexMap) {
    if (source->topology != Primitives::Topology::Triangles)
        throw Exception("Only Triangles supported for skinned mesh");
    const Primitives::Attribute* boneData = source->layout.getAttribute(Primitives::defaultBoneDataSemantic());
    if (!boneData || boneData->type != Primitives::AttributeType::Float || boneData->componentCount != 4)
        throw Exception("No skin data found in mesh");

    const std::size_t vertexSize = source->layout.getVertexSize();
    // A layout of zero size counts as no vertices, which avoids the division and makes any index
    // fail the check below.
    const std::size_t sourceVertices = vertexSize ? source->vertices.size() / vertexSize : 0;
    for (const auto& shape : source->blendShapes) {
        if (shape.vertices.size() < sourceVertices)
            throw Exception("Blend shape data shorter than the mesh's vertices");
    }
    const std::vector<uint32_t> sourceIndices = readIndices(*source);
    // One or two indices left after the last full triangle are ignored.
    const std::size_t triangles = sourceIndices.size() / 3;
    // Corners are copied from the vertices their indices name: none may lie past them.
    for (std::size_t i = 0; i < triangles * 3; ++i) {
        if (sourceIndices[i] >= sourceVertices)
            throw Exception("Mesh index past the vertices");
    }

    auto result = std::make_shared<Mesh>();
    // 16-bit indices only while every corner number fits.
    result->indexType = source->indexType == IndexType::UInt16 && triangles > MAX_UINT16_TRIANGLES ? IndexType::UInt32
                                                                                                   : source->indexType;
    result->topology = source->topology;
    result->layout = source->layout;
    result->aabbMin = source->aabbMin;
    result->aabbMax = source->aabbMax;
    // Copied whole to keep each shape's other data; the vertices are then resized to one entry per
    // corner and filled in the loop.
    result->blendShapes = source->blendShapes;
    result->bones = source->bones;

    const std::size_t corners = 3 * triangles;
    result->vertices.assign(corners * vertexSize, 0);
    for (auto& shape : result->blendShapes)
        shape.vertices.assign(corners, {});
    if (vertexMap)
        vertexMap->assign(corners, 0);

    const std::size_t boneCount = source->bones.size();
    bool invalidBones = false;
    // Runs parallel to renderGroups: entry g lists the triangles of group g, so both must grow
    // together.
    std::vector<std::vector<uint32_t>> groupTriangles;
    const uint32_t boneOffset = boneData->offset;
    auto sourceBones = [&](uint32_t vertex) {
        float v[4];
        std::memcpy(v, source->vertices.data() + vertex * vertexSize + boneOffset, sizeof(v));
        return std::array<float, 4>{v[0], v[1], v[2], v[3]};
    };

    // Each triangle is visited twice. All its bones are collected first, because the three corners
    // must share one group; only then can the corners be rewritten against that group's table.
    for (std::size_t t = 0; t < triangles; ++t) {
        // Three corners with four components each give at most 12 distinct bones.
        uint32_t used[12];
        std::size_t usedCount = 0;
        for (int k = 0; k < 3; ++k) {
            for (float v : sourceBones(sourceIndices[3 * t + k])) {
                int64_t bone = boneNumber(v, boneCount, invalidBones);
                if (bone < 0)
                    continue;
                auto b = static_cast<uint32_t>(bone);
                if (std::find(used, used + usedCount, b) == used + usedCount)
                    used[usedCount++] = b;
            }
        }
        uint32_t group = findBestGroup(result, used, usedCount, boneBound);
        // A triangle with more bones than the bound also lands here and gets a group of its own.
        // That group's table already exceeds the bound, so no later triangle can join it.
        if (group == SkinConstants::NO_GROUP) {
            result->renderGroups.emplace_back();
            groupTriangles.emplace_back();
            group = static_cast<uint32_t>(result->renderGroups.size() - 1);
        }
        // Taken after the possible emplace_back, which may move the groups and would leave an
        // earlier reference dangling.
        auto& table = result->renderGroups[group].boneRemapping;
        for (int k = 0; k < 3; ++k) {
            const uint32_t s = sourceIndices[3 * t + k];
            const std::size_t n = 3 * t + k;
            float out[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            const auto in = sourceBones(s);
            for (int c = 0; c < 4; ++c) {
                // The first pass has already recorded invalid values, so the result is discarded
                // here.
                bool ignored = false;
                int64_t bone = boneNumber(in[c], boneCount, ignored);
                if (bone < 0)
                    continue;
                auto b = static_cast<uint32_t>(bone);
                auto at = std::find(table.begin(), table.end(), b);
                if (at == table.end())
                    at = table.insert(table.end(), b);
                const float w = in[c] - std::trunc(in[c]);
                // The position replaces the bone and the weight is kept: with table {7, 3}, 3.25
                // becomes 1.25. A weight of zero is written as plain 0, meaning no bone, although
                // that bone has still taken a place in the table.
                out[c] = w > 0.0f ? static_cast<float>(at - table.begin()) + w : 0.0f;
            }
            if (vertexMap)
                (*vertexMap)[n] = s;
            // The whole vertex is copied first and its bone data overwritten next; the other order
            // would bring the source numbers back.
            std::memcpy(result->vertices.data() + n * vertexSize, source->vertices.data() + s * vertexSize, vertexSize);
            std::memcpy(result->vertices.data() + n * vertexSize + boneOffset, out, sizeof(out));
            for (std::size_t b = 0; b < result->blendShapes.size(); ++b)
                result->blendShapes[b].vertices[n] = source->blendShapes[b].vertices[s];
        }
        groupTriangles[group].push_back(static_cast<uint32_t>(t));
    }
    if (invalidBones)
        BV_LOG_WARNING("Skinned mesh has bone data outside its bones (%zu listed); those influences are dropped\n",
                       boneCount);

    const std::size_t indexSize = result->indexType == IndexType::UInt16 ? 2 : 4;
    result->indices.assign(corners * indexSize, 0);
    uint32_t running = 0;
    for (std::size_t g = 0; g < result->renderGroups.size(); ++g) {
        auto& group = result->renderGroups[g];
        // Offsets and counts are in indices, not bytes. If group 0 holds triangles 0 and 2 and
        // group 1 holds triangle 1, the indices are 0 1 2 6 7 8 3 4 5, with offsets 0 and 6 and
        // counts 6 and 3.
        group.indexOffset = 3 * running;
        for (uint32_t t : groupTriangles[g]) {
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t value = 3 * t + k;
                uint8_t* at = result->indices.data() + (3 * running + k) * indexSize;
                if (indexSize == 2) {
                    // The value fits: 16-bit output is kept for at most 21845 triangles, whose
                    // last corner is 65534.
                    const auto v16 = static_cast<uint16_t>(value);
                    std::memcpy(at, &v16, 2);
                } else {
                    std::memcpy(at, &value, 4);
                }
            }
            ++running;
        }
        group.indexCount = static_cast<uint32_t>(3 * groupTriangles[g].size());
    }
    return result;
}

}  // namespace BV::Diorel::Primitives
