// The external face mesh: a lens mesh whose vertices a vertex map binds to triangles of the
// face, served with its rest positions on the tracked face and an "ExternalFaceMesh" blend
// shape that moves each vertex back to its own position displaced by the face's deformation.

#include <algorithm>
#include <limits>

#include "Src/BrevantTracking/Processing/MeshTopology.h"
#include "Src/BrevantTracking/Processing/MeshUtils.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/VertexAttributeAccessor.h"
#include "Src/Diorel/Primitives/MeshVertexMap.h"
#include "Src/Diorel/Resources/FaceRenderObjectProvider.h"
#include "Src/Diorel/Resources/internal/FaceMeshLayout.h"
#include "Src/FaceModel/FaceData.h"

namespace BV::Diorel::Resources {

namespace {

using FaceMeshConstants::NO_CORNER;

// The sentinel is tested apart from the limit, so 0xFFFF stays unbound even with more than 65535
// landmarks. With 100 landmarks, corner 99 is bound and corner 100 is not.
bool isBound(uint16_t corner, std::size_t limit) { return corner != NO_CORNER && corner < limit; }

}  // namespace

// A cycle is reported by the throw alone; the return value is false in every other case, including
// a null mesh.
bool FaceRenderObjectProvider::checkForCycleRef(const std::shared_ptr<Primitives::RenderMesh>& mesh) const {
    if (mesh && mesh->getProvider().get() == this)
        throw LensSideException(
            "[Diorel][FaceRenderObjectProvider] It's not allowed to set the external mesh of faceMeshProvider to "
            "faceMeshProvider itself \n");
    return false;
}

// The cycle check comes first so that a throw leaves the old mesh in place. The index buffer is
// rebuilt on the next external fill, and forgetting the refused mesh lets a misfit be logged
// again.
void FaceRenderObjectProvider::setExternalMesh(const std::shared_ptr<Primitives::RenderMesh>& mesh) {
    checkForCycleRef(mesh);
    externalMesh_ = mesh;
    externalIndicesDirty_ = true;
    refusedMesh_ = nullptr;
}

void FaceRenderObjectProvider::setVertexMap(std::unique_ptr<Primitives::MeshVertexMap> map) {
    vertexMap_ = std::move(map);
    refusedMesh_ = nullptr;
}

std::unique_ptr<Primitives::MeshVertexMap> FaceRenderObjectProvider::createExternalMeshVertexMap(
    const Primitives::Mesh*, const std::string&, const std::string&) {
    return std::make_unique<Primitives::MeshVertexMap>();
}

std::map<std::string, float> FaceRenderObjectProvider::getDefaultBlendShapeWeights() {
    std::map<std::string, float> weights;
    if (!externalMesh_ || !externalMesh_->getProvider())
        return weights;
    // Asking for the weights may load the external mesh, since its shape names are known only from
    // the mesh itself.
    const auto& mesh = externalMesh_->getProvider()->getOrLoadMesh();
    if (!mesh)
        return weights;
    // The mesh is served lying on the tracked face, so this weight decides how far each vertex
    // moves from there to its own displaced position. At 0 the mesh stays flattened onto the face,
    // at 1 it has its full shape.
    weights[FaceMeshConstants::EXTERNAL_BLEND_SHAPE] = 1.0f;
    for (const Primitives::BlendShape& shape : mesh->blendShapes)
        weights[shape.name] = shape.defaultWeight;
    return weights;
}

// Walks all indices of the external mesh on each call, and both the index and the vertex fill rely
// on it before they index the map without further checks. The pointer is borrowed and hands over
// no ownership.
const Primitives::Mesh* FaceRenderObjectProvider::usableExternalMesh() {
    if (!externalMesh_ || !externalMesh_->getProvider() || !vertexMap_)
        return nullptr;
    const auto& mesh = externalMesh_->getProvider()->getOrLoadMesh();
    if (!mesh)
        return nullptr;
    // A map shorter than the mesh, or triangles naming vertices past it, would be read past
    // its end: such a map is refused and the face's own mesh is served.
    const std::size_t entries = vertexMap_->entries.size();
    // The map may be longer than the mesh but not shorter: 120 entries serve a mesh of 100
    // vertices, 99 entries do not.
    bool fits = mesh->getTotalVertexCount() <= entries;
    if (fits)
        for (uint16_t index : mesh->getIndices())
            if (index >= entries) {
                fits = false;
                break;
            }
    if (fits)
        return mesh.get();
    // The refused mesh is remembered by address so that a misfit is logged once and not at every
    // fill. Setting a new mesh or a new map clears the memory.
    if (refusedMesh_ != mesh.get()) {
        refusedMesh_ = mesh.get();
        BV_LOG_ERROR(
            "[FaceRenderObjectProvider] The vertex map does not fit the external face mesh; the face mesh "
            "is served instead.\n");
    }
    return nullptr;
}

// Tells a mesh that cannot be used from one that is absent. A loaded mesh with no vertex map at
// all counts as refused too, because usableExternalMesh gives null for it.
bool FaceRenderObjectProvider::externalMapRefused() {
    const bool present = externalMesh_ && externalMesh_->getProvider() && externalMesh_->getProvider()->getOrLoadMesh();
    return present && !usableExternalMesh();
}

// The base normals must be ready before the vertex fill, which takes their count as one of its
// corner limits: with none, every corner would count as unbound. Normals and indices are rebuilt
// only when marked dirty, while vertices follow the face at each call.
void FaceRenderObjectProvider::fillExternalMeshFromTrackingData(const FaceData& face, const BaseFaceMesh& base,
                                                                Primitives::Mesh& mesh) {
    if (partsDirty_ || baseNormals_.empty()) {
        partsDirty_ = false;
        computeBaseNormals(face.rawMesh.getTopology(), base);
    }
    if (externalIndicesDirty_) {
        externalIndicesDirty_ = false;
        updateExternalIndexBuffer(mesh);
    }
    updateExternalVertexBuffer(base, face.rawMesh, mesh);
}

// Gives one normal per base vertex, so a map corner indexes base positions and base normals alike.
// Only triangles of enabled groups take part, which is why a change of groups calls for a new run.
void FaceRenderObjectProvider::computeBaseNormals(const MeshTopology& topology, const BaseFaceMesh& base) {
    std::vector<int> faces = enabledFaces(topology);
    const std::size_t count = base.vertices.size();
    // Triangles past the base positions would be summed out of bounds.
    std::vector<int> inside;
    inside.reserve(faces.size());
    // A triangle with one bad corner is dropped whole, which keeps the list in threes. An
    // incomplete triangle at the end is ignored: of 7 indices the loop takes those at 0 to 2 and 3
    // to 5.
    for (std::size_t t = 0; t + 2 < faces.size(); t += 3)
        if (std::all_of(faces.begin() + static_cast<std::ptrdiff_t>(t),
                        faces.begin() + static_cast<std::ptrdiff_t>(t + 3),
                        [&](int v) { return v >= 0 && static_cast<std::size_t>(v) < count; }))
            inside.insert(inside.end(), faces.begin() + static_cast<std::ptrdiff_t>(t),
                          faces.begin() + static_cast<std::ptrdiff_t>(t + 3));
    baseNormals_.assign(count, glm::vec3(0.0f));
    MeshUtils::computeNormals(baseNormals_, inside, base.vertices, {});
}

// Filters the external mesh's triangles by the part group of their map entries. Without a usable
// mesh the index buffer becomes empty.
void FaceRenderObjectProvider::updateExternalIndexBuffer(Primitives::Mesh& mesh) {
    faceIndices_.clear();
    const Primitives::Mesh* external = usableExternalMesh();
    if (external) {
        const std::vector<uint16_t> source = external->getIndices();
        faceIndices_.reserve(source.size());
        const auto& entries = vertexMap_->entries;
        for (std::size_t t = 0; t + 2 < source.size(); t += 3) {
            const uint32_t group = entries[source[t]].partIndex;
            // A triangle must lie within one group: corners in groups 0, 0 and 2 drop it even when
            // both groups are on.
            if (entries[source[t + 1]].partIndex != group || entries[source[t + 2]].partIndex != group)
                continue;
            // The map's part index is used directly as a Group value, so 5 and above has no flag
            // and is dropped. With the initial flags, groups 0 and 2 pass and 1, 3 and 4 do not.
            if (group >= partEnabled_.size() || !partEnabled_[group])
                continue;
            faceIndices_.insert(faceIndices_.end(), {source[t], source[t + 1], source[t + 2]});
        }
    }
    mesh.indexType = Primitives::IndexType::UInt16;
    mesh.topology = Primitives::Topology::Triangles;
    mesh.resizeIndices(faceIndices_.size());
    // The index storage is written through a 16-bit pointer, which must agree with the index type
    // set above. The mask loses nothing, as the values were read from 16-bit indices.
    auto* out = reinterpret_cast<uint16_t*>(mesh.indices.data());
    for (std::size_t i = 0; i < faceIndices_.size(); ++i)
        out[i] = static_cast<uint16_t>(faceIndices_[i] & 0xFFFF);
}

void FaceRenderObjectProvider::updateExternalVertexBuffer(const BaseFaceMesh& base, const RawShape3D& shape,
                                                          Primitives::Mesh& mesh) {
    // The vertex count is that of the map, not of the mesh, because usableExternalMesh accepts any
    // index below the map's length. Every index that passed it therefore has a vertex here.
    const std::size_t n = vertexMap_ ? vertexMap_->entries.size() : 0;
    std::vector<glm::vec3> rest(n, glm::vec3(0.0f));
    std::vector<glm::vec2> uvs(n, glm::vec2(0.0f));
    normals_.resize(n);
    tangents_.resize(n);
    boneData_.resize(n);
    // Shrinking to one shape drops those appended by the previous fill. The fill appends shapes,
    // bones, bone boxes and render groups again, so without this and the clears below they would
    // pile up frame after frame.
    mesh.blendShapes.resize(1);
    mesh.blendShapes[0].name = FaceMeshConstants::EXTERNAL_BLEND_SHAPE;
    mesh.blendShapes[0].vertices.resize(n);
    mesh.bones.clear();
    mesh.boneAabbs.clear();
    mesh.renderGroups.clear();
    fillExternalVertexBuffer(base.vertices, shape.getLocalLandmarks3D(), rest, uvs, mesh);

    // Known only after the fill has copied the external mesh's bones, so the layout is chosen
    // after it and before the vertices are sized and written.
    const bool withBones = !mesh.bones.empty();
    mesh.layout = FaceMeshLayout::make(false, withBones);
    mesh.resizeVertices(n);
    const Primitives::VertexLayout& layout = mesh.layout;
    const uint32_t stride = layout.getVertexSize();
    using K = Primitives::PredefinedAttribute;
    const auto* position = layout.getAttribute(K::Position);
    const auto* normal = layout.getAttribute(K::Normal);
    const auto* tangent = layout.getAttribute(K::Tangent);
    const auto* tex0 = layout.getAttribute(K::Texture0);
    const auto* bones = withBones ? layout.getAttribute(K::BoneData) : nullptr;
    // The limits start reversed so that the first vertex sets both. The box encloses the rest
    // positions on the face, before any blend shape acts. With no vertices the mesh keeps its
    // former box.
    glm::vec3 low(std::numeric_limits<float>::max()), high(std::numeric_limits<float>::lowest());
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t* vertex = mesh.vertices.data() + i * stride;
        FaceMeshLayout::put(vertex, position, &rest[i].x, 3);
        FaceMeshLayout::put(vertex, normal, &normals_[i].x, 3);
        FaceMeshLayout::put(vertex, tangent, &tangents_[i].x, 4);
        FaceMeshLayout::put(vertex, tex0, &uvs[i].x, 2);
        FaceMeshLayout::put(vertex, bones, &boneData_[i].x, 4);
        low = glm::min(low, rest[i]);
        high = glm::max(high, rest[i]);
    }
    if (n > 0) {
        mesh.aabbMin = low;
        mesh.aabbMax = high;
    }
}

// For each vertex, s is the weighted point on the tracked face, d the weighted movement of its
// corners from the base face, and p its own position. The shape stores p + scale * d - s, so that
// weight 1 lands on p + scale * d. With p.x = 2.2, s.x = 2.0, d.x = 0.5 and scale 2, the delta is
// 1.2 and the vertex ends at 3.2.
void FaceRenderObjectProvider::fillExternalVertexBuffer(std::span<const glm::vec3> base,
                                                        std::span<const glm::vec3> tracked, std::span<glm::vec3> rest,
                                                        std::span<glm::vec2> uvs, Primitives::Mesh& mesh) {
    mAssert(!mesh.blendShapes.empty() && mesh.blendShapes[0].name == FaceMeshConstants::EXTERNAL_BLEND_SHAPE, "");
    const Primitives::Mesh* external = usableExternalMesh();
    if (!external || mesh.blendShapes.empty())
        return;
    using K = Primitives::PredefinedAttribute;
    const Primitives::VertexLayout& layout = external->layout;
    const auto* positionAttribute = layout.getAttribute(K::Position);
    const auto* uvAttribute = layout.getAttribute(K::Texture0);
    const auto* normalAttribute = layout.getAttribute(K::Normal);
    const auto* tangentAttribute = layout.getAttribute(K::Tangent);
    const auto* boneAttribute = layout.getAttribute(K::BoneData);
    std::unique_ptr<const Primitives::IVertexAttributeAccessor<glm::vec3>> positions, normals, tangents3;
    std::unique_ptr<const Primitives::IVertexAttributeAccessor<glm::vec2>> coordinates;
    std::unique_ptr<const Primitives::IVertexAttributeAccessor<glm::vec4>> tangents4, boneData;
    if (positionAttribute)
        positions = external->createVertexAttributeAccessor<glm::vec3>(*positionAttribute);
    if (uvAttribute)
        coordinates = external->createVertexAttributeAccessor<glm::vec2>(*uvAttribute);
    if (normalAttribute)
        normals = external->createVertexAttributeAccessor<glm::vec3>(*normalAttribute);
    // Tangents come with three or four components; those with three get a fourth component of 1
    // further down.
    if (tangentAttribute && tangentAttribute->componentCount == 4)
        tangents4 = external->createVertexAttributeAccessor<glm::vec4>(*tangentAttribute);
    else if (tangentAttribute && tangentAttribute->componentCount == 3)
        tangents3 = external->createVertexAttributeAccessor<glm::vec3>(*tangentAttribute);
    if (boneAttribute)
        boneData = external->createVertexAttributeAccessor<glm::vec4>(*boneAttribute);
    // An attribute may be missing from the layout or hold fewer values than the mesh has vertices;
    // both cases take the fallback.
    const auto has = [](const auto& accessor, std::size_t i) { return accessor && i < accessor->size(); };

    // Corners must name a tracked landmark, a base position and a base normal alike; one
    // that does not counts as unbound.
    const std::size_t limit = std::min({tracked.size(), base.size(), baseNormals_.size()});
    const std::size_t count = std::min<std::size_t>(external->getTotalVertexCount(), rest.size());
    auto& deltas = mesh.blendShapes[0].vertices;
    for (std::size_t i = 0; i < count; ++i) {
        const glm::vec3 p = has(positions, i) ? positions->get(i) : glm::vec3(0.0f);
        uvs[i] = has(coordinates, i) ? coordinates->get(i) : glm::vec2(0.0f);
        const bool withNormal = has(normals, i);
        const glm::vec3 m = withNormal ? normals->get(i) : glm::vec3(1.0f, 0.0f, 0.0f);
        const Primitives::VertexMapEntry& entry = vertexMap_->entries[i];
        const auto& k = entry.vertexIndex;
        const auto& w = entry.weights;
        glm::vec3 s(0.0f), n = m, d(0.0f);
        // Corners count in order: the second matters only if the first is bound, the third only if
        // both are. Only a vertex with three bound corners takes the face's normal and movement.
        // With fewer, d stays zero, so at weight 1 the vertex returns exactly to its own position.
        if (isBound(k[0], limit)) {
            s = w[0] * tracked[k[0]];
            if (isBound(k[1], limit)) {
                s += w[1] * tracked[k[1]];
                if (isBound(k[2], limit)) {
                    s += w[2] * tracked[k[2]];
                    n = w[0] * baseNormals_[k[0]] + w[1] * baseNormals_[k[1]] + w[2] * baseNormals_[k[2]];
                    d = w[0] * (tracked[k[0]] - base[k[0]]) + w[1] * (tracked[k[1]] - base[k[1]]) +
                        w[2] * (tracked[k[2]] - base[k[2]]);
                }
            }
        }
        rest[i] = s;
        const float length = glm::length(n);
        // Base normals can cancel out or be zero; dividing by that length would put NaN into the
        // vertex.
        normals_[i] = length > 0.0f ? n / length : n;
        deltas[i].position = (p + scale_ * d) - s;
        // At weight 1 the delta restores the mesh's own normal. A vertex without one has nothing
        // to return to and keeps the normal computed here.
        deltas[i].normal = withNormal ? m - normals_[i] : glm::vec3(0.0f);
        if (has(tangents4, i))
            tangents_[i] = tangents4->get(i);
        else if (has(tangents3, i))
            tangents_[i] = glm::vec4(tangents3->get(i), 1.0f);
        if (has(boneData, i))
            boneData_[i] = boneData->get(i);
    }
    // Runs after the vertex loop because push_back may reallocate the shapes and leave the deltas
    // reference dangling. A shape whose name is already taken is skipped, so the face's shape
    // stays at index 0 and names stay unique.
    for (const Primitives::BlendShape& shape : external->blendShapes) {
        const bool present = std::any_of(mesh.blendShapes.begin(), mesh.blendShapes.end(),
                                         [&](const Primitives::BlendShape& own) { return own.name == shape.name; });
        if (!present)
            mesh.blendShapes.push_back(shape);
    }
    mesh.boneAabbs.insert(mesh.boneAabbs.end(), external->boneAabbs.begin(), external->boneAabbs.end());
    mesh.renderGroups.insert(mesh.renderGroups.end(), external->renderGroups.begin(), external->renderGroups.end());
    mesh.bones.insert(mesh.bones.end(), external->bones.begin(), external->bones.end());
}

}  // namespace BV::Diorel::Resources
