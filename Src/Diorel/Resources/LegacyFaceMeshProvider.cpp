/*
 * Serves the tracked face as a triangle mesh and, when an external mesh is set, carries that
 * mesh's blend shapes and bone weights over to the face. onTrackingDataUpdated() drives the work:
 * it adjusts the vertex layout, writes the vertices and calls rematch() after a matching setting
 * has changed. rematch() pairs base face vertices with nearby external ones and passes the pairs
 * to the blend shape and skinning steps. Skinning reorders vertices, so faceVertexMap_ records
 * which face vertex each mesh vertex follows; an empty map means they correspond one to one.
 */
#include "Src/Diorel/Resources/LegacyFaceMeshProvider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Src/BrevantTracking/Processing/MeshTopology.h"
#include "Src/BrevantTracking/Processing/MeshUtils.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/SkinRenderingGroups.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/VertexAttributeAccessor.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/FaceModel/FaceData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Resources {

namespace {

namespace Keys {
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key EXTERNAL_MESH("externalMesh");
constexpr Serialization::Key MATCHING_MODE("vertexMatchingMode");
constexpr Serialization::Key MATCHING_RADIUS("vertexMatchingRadius");
}  // namespace Keys

constexpr uint32_t SCENE_FACE_MESH = 0x40;
using K = Primitives::PredefinedAttribute;

// write() turns this table round, so a mode added here is known to both reading and writing;
// modeName() keeps its own list for toString().
const Serialization::EnumNames& modeNames() {
    static const Serialization::EnumNames names{{"Position", 0}, {"UV0", 1}, {"UV1", 2}};
    return names;
}

const char* modeName(VertexMatchingMode mode) {
    switch (mode) {
        case VertexMatchingMode::Position: return "Position";
        case VertexMatchingMode::UV0: return "UV0";
        case VertexMatchingMode::UV1: return "UV1";
    }
    return "Undefined VertexMatchingMode";
}

void put(Primitives::Mesh& mesh, std::size_t vertex, const Primitives::Attribute& attribute, const float* values,
         std::size_t count) {
    std::memcpy(mesh.vertices.data() + vertex * mesh.layout.getVertexSize() + attribute.offset, values,
                count * sizeof(float));
}

float distanceSquared(const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 d = a - b;
    return glm::dot(d, d);
}
float distanceSquared(const glm::vec2& a, const glm::vec2& b) {
    const glm::vec2 d = a - b;
    return glm::dot(d, d);
}

// The length of the base face's list createFaceMeshIterator starts for T.
template <typename T>
std::size_t faceMeshListSize(const BaseFaceMesh& base) {
    // glm's length() is a constant expression, so the branch is picked at compile time: glm::vec3
    // counts vertices, glm::vec2 counts uvs. It must stay in step with createFaceMeshIterator(),
    // whose iterator is advanced at most this many times.
    if constexpr (T::length() == 3)
        return base.vertices.size();
    else
        return base.uvs.size();
}

}  // namespace

LegacyFaceMeshProvider::LegacyFaceMeshProvider(Scene* scene) : MeshRenderObjectProvider(scene) { init(scene); }

LegacyFaceMeshProvider::~LegacyFaceMeshProvider() = default;

std::string LegacyFaceMeshProvider::toString() const {
    return "LegacyFaceMeshProvider  faceIndex: " + std::to_string(faceIndex_) +
           ", vertexMatchingMode: " + modeName(vertexMatchingMode_) +
           ", vertexMatchingRadius: " + NumberText::fixed(vertexMatchingRadius_);
}

void LegacyFaceMeshProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

// Idle lasts until the first tracking call, even one with a null frame; after that the answer
// depends on whether a rebuilt mesh is still waiting to be handed over.
LoadStatus LegacyFaceMeshProvider::getLoadStatus() const {
    if (!trackingDataReceived_)
        return LoadStatus::Idle;
    return meshRebuildPending_ ? LoadStatus::Loading : LoadStatus::Loaded;
}

// A provider that used its own mesh as the external one would match against the buffer it is
// rewriting. The answer comes as an exception: callers ignore the return value, which is false for
// a null mesh too.
bool LegacyFaceMeshProvider::checkForCycleRef(const std::shared_ptr<Primitives::RenderMesh>& mesh) const {
    if (mesh && mesh->getProvider().get() == this)
        throw LensSideException(
            "[Diorel][FaceMeshProvider] It's not allowed to set the external mesh of faceMeshProvider to "
            "faceMeshProvider itself \n");
    return false;
}

// Matching needs the tracker's base face, which is at hand in onTrackingDataUpdated(), so it is
// put off until then. The check runs before the assignment, and a refused mesh leaves the earlier
// one set.
void LegacyFaceMeshProvider::setExternalMesh(const std::shared_ptr<Primitives::RenderMesh>& mesh) {
    checkForCycleRef(mesh);
    externalMesh_ = mesh;
    rematchPending_ = true;
}

void LegacyFaceMeshProvider::setVertexMatchingMode(VertexMatchingMode mode) {
    vertexMatchingMode_ = mode;
    rematchPending_ = true;
}

void LegacyFaceMeshProvider::setVertexMatchingRadius(float radius) {
    // Small and negative radii are raised to the minimum, while NaN is kept. A NaN radius then
    // matches nothing, because the distance test is false for any comparison with NaN.
    vertexMatchingRadius_ =
        std::isnan(radius) ? radius : std::max(radius, LegacyFaceMeshConstants::MIN_MATCHING_RADIUS);
    rematchPending_ = true;
}

void LegacyFaceMeshProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    auto& face = parameters.faceParameters;
    // Adds to the request instead of replacing it: the bit is OR-ed in, and the face count is
    // raised, never lowered. A faceIndex of 2 needs 3 faces; if 4 were already asked for, 4 stays.
    face.requirementMask |= SCENE_FACE_MESH;
    face.faceMeshVersion = LegacyFaceMeshConstants::FACE_MESH_VERSION;
    face.numberOfFaces = std::max<uint64_t>(face.numberOfFaces, static_cast<uint32_t>(faceIndex_ + 1));
}

const Primitives::Mesh* LegacyFaceMeshProvider::externalCurrentMesh() const {
    if (!externalMesh_ || !externalMesh_->getProvider())
        return nullptr;
    return externalMesh_->getProvider()->getOrLoadMesh().get();
}

std::shared_ptr<Primitives::Mesh> LegacyFaceMeshProvider::buildMesh() {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultNormalAttribute(),
                                 Primitives::defaultTexture0Attribute()};
    mesh->layout.calculateVertexSize();
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->topology = Primitives::Topology::Triangles;
    setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    return mesh;
}

void LegacyFaceMeshProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    trackingDataReceived_ = true;
    if (!frame)
        return;
    // Going through uint32_t turns a negative index into a very large slot, so -1 becomes
    // 4294967295, fails the count test and is treated as no face.
    const auto slot = static_cast<std::size_t>(static_cast<uint32_t>(faceIndex_));
    const FaceData* face = slot < frame->getFaceDataCount() ? frame->getFaceData(slot) : nullptr;
    if (!face || face->rawMesh.isNone() || face->rawMesh.getLocalLandmarks3D().empty())
        return;
    const BaseFaceMesh* base = frame->getBaseFaceMesh();
    if (!base || base->version != LegacyFaceMeshConstants::FACE_MESH_VERSION) {
        BV_LOG_WARNING("[LegacyFaceMeshProvider] Wrong face mesh version in tracking data.\n");
        return;
    }
    std::shared_ptr<Primitives::Mesh> mesh = getOrLoadMesh();
    if (!mesh) {
        meshRebuildPending_ = true;
        mesh = buildMesh();
    }
    const Primitives::Mesh* external = externalCurrentMesh();
    Primitives::VertexLayout& layout = mesh->layout;
    const bool hadBones = layout.containsAttribute(K::BoneData);
    const bool wantBones = external && external->layout.containsAttribute(K::BoneData);
    if (wantBones && !hadBones)
        layout.addAttribute(Primitives::defaultBoneDataAttribute());
    else if (!wantBones && hadBones)
        layout.removeAttribute(K::BoneData);
    layout.calculateVertexSize();
    // A changed stride would misplace the skinned vertices: back to the face layout.
    if (!external || wantBones != hadBones)
        faceVertexMap_.clear();

    updateMeshVertices(face->rawMesh, mesh);
    if (external && rematchPending_) {
        // Matching expects one vertex per face vertex: a skinned mesh goes back first.
        if (!faceVertexMap_.empty()) {
            faceVertexMap_.clear();
            updateMeshVertices(face->rawMesh, mesh);
        }
        rematch(*base, mesh);
    }

    // A rebuild hands over the whole mesh, which is needed after rematch() has changed bones,
    // blend shapes or render groups. On ordinary frames the existing render object gets the new
    // vertices and indices.
    if (meshRebuildPending_) {
        update(mesh);
        meshRebuildPending_ = false;
    } else if (Rendering::RenderObject* object = acquire().resource) {
        object->updateMesh(mesh.get(), Rendering::RenderObject::VerticesAndIndices, false);
    }
}

void LegacyFaceMeshProvider::rematch(const BaseFaceMesh& base, const std::shared_ptr<Primitives::Mesh>& mesh) {
    // Cleared before the work, so a match that fails or throws is not repeated on each frame but
    // waits for the next changed setting.
    rematchPending_ = false;
    // Old results go first: if nothing matches, the face is served plain, without leftovers from
    // the previous external mesh.
    faceVertexMap_.clear();
    mesh->blendShapes.clear();
    mesh->bones.clear();
    mesh->renderGroups.clear();
    Matches matches;
    const bool matched = vertexMatchingMode_ == VertexMatchingMode::Position
                             ? doVertexMatching<glm::vec3>(base, mesh, matches)
                             : doVertexMatching<glm::vec2>(base, mesh, matches);
    if (matched) {
        // Blend shapes come first because they are made per face vertex; skinning then regroups
        // and reorders the vertices and takes the shapes along.
        buildBlendShapes(matches, base, mesh);
        buildVertexSkinning(matches, base, mesh);
    }
    meshRebuildPending_ = true;
}

void LegacyFaceMeshProvider::updateMeshVertices(const RawShape3D& shape,
                                                const std::shared_ptr<Primitives::Mesh>& mesh) {
    const std::span<const glm::vec3> landmarks = shape.getLocalLandmarks3D();
    const std::span<const int> faces = shape.getTopology().getMeshFaces(-1);
    const std::span<const Point<float>> uvs = shape.getTopology().getUVs();
    const std::size_t n = landmarks.size();
    if (n == 0)
        return;
    // Triangles past the landmarks are left out of the normal sums.
    std::vector<int> inside;
    inside.reserve(faces.size());
    for (std::size_t t = 0; t + 2 < faces.size(); t += 3)
        if (std::all_of(faces.begin() + static_cast<std::ptrdiff_t>(t),
                        faces.begin() + static_cast<std::ptrdiff_t>(t + 3),
                        [&](int v) { return v >= 0 && static_cast<std::size_t>(v) < n; }))
            inside.insert(inside.end(), faces.begin() + static_cast<std::ptrdiff_t>(t),
                          faces.begin() + static_cast<std::ptrdiff_t>(t + 3));
    normals_.assign(n, glm::vec3(0.0f));
    MeshUtils::computeNormals(normals_, inside, landmarks, {});

    Primitives::Mesh& m = *mesh;
    // Starting from a real landmark keeps the origin out of the box when the face lies away from
    // it.
    m.aabbMin = m.aabbMax = landmarks[0];
    const auto* position = m.layout.getAttribute(K::Position);
    const auto* normal = m.layout.getAttribute(K::Normal);
    const auto* texture = m.layout.getAttribute(K::Texture0);
    // The writes below copy raw floats into place, which would be wrong for packed formats, so
    // those are refused before a vertex is changed.
    if (!Primitives::isAttributeFloatVector(position, 3) || !Primitives::isAttributeFloatVector(normal, 3) ||
        !Primitives::isAttributeFloatVector(texture, 2))
        throw Exception("Packed attributes are not yet supported by FaceMeshProvider.");
    // The first argument is the place in the mesh and j the landmark it follows; the two differ
    // once skinning has reordered the mesh. A landmark past the end of the texture list gets (0,
    // 0).
    const auto write = [&](std::size_t vertex, std::size_t j) {
        const glm::vec2 uv = j < uvs.size() ? glm::vec2(uvs[j].x, uvs[j].y) : glm::vec2(0.0f);
        put(m, vertex, *position, &landmarks[j].x, 3);
        put(m, vertex, *normal, &normals_[j].x, 3);
        put(m, vertex, *texture, &uv.x, 2);
        m.aabbMin = glm::min(m.aabbMin, landmarks[j]);
        m.aabbMax = glm::max(m.aabbMax, landmarks[j]);
    };
    if (faceVertexMap_.empty()) {
        m.resizeVertices(n);
        for (std::size_t i = 0; i < n; ++i)
            write(i, i);
        m.indexType = Primitives::IndexType::UInt16;
        m.resizeIndices(faces.size());
        auto* out = reinterpret_cast<uint16_t*>(m.indices.data());
        for (std::size_t i = 0; i < faces.size(); ++i)
            out[i] = static_cast<uint16_t>(faces[i] & 0xFFFF);
        return;
    }
    // The skinned mesh keeps its own indices and bone data; position, normal and texture
    // coordinates are refreshed in place. One landmark feeds several mesh vertices if the map
    // names it more than once.
    const std::size_t count = std::min(faceVertexMap_.size(), m.getTotalVertexCount());
    for (std::size_t k = 0; k < count; ++k)
        if (faceVertexMap_[k] < n)
            write(k, faceVertexMap_[k]);
}

template <>
std::vector<glm::vec3>::const_iterator LegacyFaceMeshProvider::createFaceMeshIterator<glm::vec3>(
    const BaseFaceMesh& base) {
    return base.vertices.begin();
}

// The base face has one texture list, so UV0 and UV1 both compare against it; the mode decides
// which set of the external mesh is used.
template <>
std::vector<glm::vec2>::const_iterator LegacyFaceMeshProvider::createFaceMeshIterator<glm::vec2>(
    const BaseFaceMesh& base) {
    return base.uvs.begin();
}

// T has to fit the mode, glm::vec3 for Position and glm::vec2 for the texture modes, since it sets
// both the expected attribute width and the base list. The result is false when nothing matched,
// and rematch() then skips the later steps.
template <typename T>
bool LegacyFaceMeshProvider::doVertexMatching(const BaseFaceMesh& base, const std::shared_ptr<Primitives::Mesh>&,
                                              Matches& matches) {
    K kind = K::Position;
    switch (vertexMatchingMode_) {
        case VertexMatchingMode::Position: kind = K::Position; break;
        case VertexMatchingMode::UV0: kind = K::Texture0; break;
        case VertexMatchingMode::UV1: kind = K::Texture1; break;
        default: throw Exception("Invalid matching mode.");
    }
    const Primitives::Mesh* external = externalCurrentMesh();
    const Primitives::Attribute* attribute = external ? external->layout.getAttribute(kind) : nullptr;
    // A float attribute of another width is taken as missing.
    if (!Primitives::isAttributeFloatVector(attribute, T::length())) {
        BV_LOG_ERROR(
            "[[Diorel][FaceMeshProvider] buildBlendShapes method error: imported external mesh doest not "
            "contain a valid attribute for matching mode %i.\n",
            static_cast<int>(vertexMatchingMode_));
        return false;
    }
    auto values = external->createVertexAttributeAccessor<T>(*attribute);
    if (!values)
        return false;
    matches.assign(base.vertices.size(), {});

    // Pairs (external vertex, its value's y) sorted by y, then a range search per base point.
    std::vector<std::pair<uint32_t, float>> sorted;
    sorted.reserve(values->size());
    for (uint64_t i = 0; i < values->size(); ++i)
        sorted.emplace_back(static_cast<uint32_t>(i), values->get(i).y);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

    // A texture list shorter than the vertex list leaves the remaining vertices unmatched.
    const std::size_t points = std::min(matches.size(), faceMeshListSize<T>(base));
    const float radius = vertexMatchingRadius_, r2 = radius * radius;
    bool any = false;
    auto point = createFaceMeshIterator<T>(base);
    for (std::size_t b = 0; b < points; ++b, ++point) {
        // The sorted y values narrow the search: for y 0.5 and radius 0.1, candidates lie between
        // 0.4 and 0.6. This is a first cut, as the other coordinates may still be too far off.
        auto low = std::lower_bound(sorted.begin(), sorted.end(), point->y - radius,
                                    [](const auto& pair, float y) { return pair.second < y; });
        auto high = std::upper_bound(low, sorted.end(), point->y + radius,
                                     [](float y, const auto& pair) { return y < pair.second; });
        // The test is strict, so a vertex exactly one radius away is not taken. An external vertex
        // may be listed for several base vertices, and each base vertex keeps all its matches.
        for (auto it = low; it != high; ++it)
            if (r2 > distanceSquared(*point, values->get(it->first))) {
                matches[b].push_back(it->first);
                any = true;
            }
    }
    return any;
}

template bool LegacyFaceMeshProvider::doVertexMatching<glm::vec3>(const BaseFaceMesh&,
                                                                  const std::shared_ptr<Primitives::Mesh>&, Matches&);
template bool LegacyFaceMeshProvider::doVertexMatching<glm::vec2>(const BaseFaceMesh&,
                                                                  const std::shared_ptr<Primitives::Mesh>&, Matches&);

void LegacyFaceMeshProvider::buildBlendShapes(const Matches& matches, const BaseFaceMesh&,
                                              const std::shared_ptr<Primitives::Mesh>& mesh) {
    const Primitives::Mesh* external = externalCurrentMesh();
    if (!external)
        return;
    for (const Primitives::BlendShape& source : external->blendShapes) {
        Primitives::BlendShape shape;
        shape.name = source.name;
        shape.defaultWeight = source.defaultWeight;
        shape.vertices.resize(matches.size());
        for (std::size_t v = 0; v < matches.size(); ++v) {
            Primitives::BlendShape::Vertex sum;
            for (uint32_t e : matches[v])
                if (e < source.vertices.size()) {
                    sum.position += source.vertices[e].position;
                    sum.normal += source.vertices[e].normal;
                }
            if (!matches[v].empty()) {
                // Averages the matched values: x positions of 0.2 and 0.4 give 0.3. An unmatched
                // vertex skips the division, which would be by zero, and keeps the default values.
                const auto count = static_cast<float>(matches[v].size());
                sum.position /= count;
                sum.normal /= count;
            }
            shape.vertices[v] = sum;
        }
        mesh->blendShapes.push_back(std::move(shape));
    }
}

void LegacyFaceMeshProvider::buildVertexSkinning(const Matches& matches, const BaseFaceMesh&,
                                                 const std::shared_ptr<Primitives::Mesh>& mesh) {
    const Primitives::Mesh* external = externalCurrentMesh();
    if (!external)
        return;
    const auto* externalBones = external->layout.getAttribute(K::BoneData);
    const auto* servedBones = mesh->layout.getAttribute(K::BoneData);
    if (!Primitives::isAttributeFloatVector(externalBones, 4) || !Primitives::isAttributeFloatVector(servedBones, 4))
        return;
    mesh->bones = external->bones;
    auto sourceBones = external->createVertexAttributeAccessor<glm::vec4>(*externalBones);
    auto served = mesh->createVertexAttributeAccessor<glm::vec4>(*servedBones);
    if (!sourceBones || !served)
        return;

    // The render group of an external vertex is that of the triangles using it (the last
    // group holding one of them wins): groups count index positions, not vertex numbers.
    constexpr uint32_t NO_GROUP = UINT32_MAX;
    std::vector<uint32_t> groupOfVertex(external->getTotalVertexCount(), NO_GROUP);
    std::vector<uint32_t> indices;
    if (external->indexType == Primitives::IndexType::UInt16) {
        for (uint16_t index : external->getIndices())
            indices.push_back(index);
    } else if (external->indexType == Primitives::IndexType::UInt32) {
        // Index data is stored as bytes, four for each 32-bit index, so 12 bytes give 3 indices.
        // Both widths end up in one 32-bit list for the loop below.
        indices.resize(external->indices.size() / 4);
        if (!indices.empty())
            std::memcpy(indices.data(), external->indices.data(), indices.size() * 4);
    }
    for (std::size_t g = 0; g < external->renderGroups.size(); ++g) {
        const Primitives::RenderGroup& group = external->renderGroups[g];
        // A group that reaches past the index list is cut at its end: with 30 indices, an offset
        // of 24 and a count of 12, the loop stops at 30.
        const std::size_t end =
            std::min<std::size_t>(indices.size(), std::size_t(group.indexOffset) + group.indexCount);
        for (std::size_t p = group.indexOffset; p < end; ++p)
            if (indices[p] < groupOfVertex.size())
                groupOfVertex[indices[p]] = static_cast<uint32_t>(g);
    }

    const std::size_t servedCount = served->size();
    for (std::size_t v = 0; v < matches.size() && v < servedCount; ++v) {
        std::vector<std::pair<uint32_t, float>> entries;
        for (uint32_t e : matches[v]) {
            if (e >= sourceBones->size())
                continue;
            // Each component packs a bone and its weight into one float: 3.25 means slot 3 with
            // weight 0.25. The slot counts within the vertex's render group, so boneRemapping
            // turns it into the bone's number in the whole mesh, say 12.
            const glm::vec4 data = sourceBones->get(e);
            for (int c = 0; c < 4; ++c) {
                const float f = data[c];
                uint32_t bone = 0;
                float weight = 0.0f;
                const uint32_t g = e < groupOfVertex.size() ? groupOfVertex[e] : NO_GROUP;
                const float whole = std::trunc(f);
                // The range tests come before the cast to an index, because converting NaN or an
                // out-of-range float to an integer is undefined.
                if (g != NO_GROUP && std::isfinite(f) && whole >= 0.0f &&
                    whole < static_cast<float>(external->renderGroups[g].boneRemapping.size())) {
                    bone = external->renderGroups[g].boneRemapping[static_cast<std::size_t>(whole)];
                    weight = f - whole;
                }
                const bool known =
                    std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == bone; });
                if (!(weight > 0.0f && known))
                    entries.emplace_back(bone, weight);
            }
        }
        // Heaviest first, as a vertex has room for four: 0.1, 0.5, 0.2, 0.05 and 0.4 are cut to
        // 0.5, 0.4, 0.2 and 0.1.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        glm::vec4 result(0.0f);
        const std::size_t kept = std::min<std::size_t>(4, entries.size());
        for (std::size_t s = 0; s < kept; ++s)
            result[static_cast<int>(s)] = entries[s].second;
        // The weight must stay below 1 once added to a bone number. For bone 12, a weight of
        // 0.9999999 would round to 13.0 in a float and read as bone 13 with weight 0.
        result[0] = std::min(result[0], LegacyFaceMeshConstants::MAX_FIRST_WEIGHT);
        // Packs bone and weight into one float again, bone 12 with 0.25 as 12.25, now with
        // mesh-wide bone numbers for the grouping step.
        for (std::size_t s = 0; s < kept; ++s)
            result[static_cast<int>(s)] += static_cast<float>(entries[s].first);
        served->set(v, result);
    }

    std::vector<uint32_t> sourceOfVertex;
    std::shared_ptr<Primitives::Mesh> grouped =
        Primitives::prepareRenderingGroups(mesh.get(), LegacyFaceMeshConstants::BONES_PER_GROUP, &sourceOfVertex);
    std::vector<uint32_t> remap;
    grouped->optimize(&remap);
    faceVertexMap_.resize(remap.size());
    // Follows a vertex back through both reorderings: if remap[5] is 9 and sourceOfVertex[9] is 2,
    // mesh vertex 5 moves with landmark 2. A filled map is also what switches updateMeshVertices()
    // to its skinned path.
    for (std::size_t k = 0; k < remap.size(); ++k)
        faceVertexMap_[k] = remap[k] < sourceOfVertex.size() ? sourceOfVertex[remap[k]] : 0;
    // These are taken over together, since the indices and blend shapes refer to the new vertex
    // order. The mesh object itself, with its layout and bones, stays.
    mesh->renderGroups = grouped->renderGroups;
    mesh->blendShapes = grouped->blendShapes;
    mesh->indices = grouped->indices;
    mesh->indexType = grouped->indexType;
    mesh->vertices = grouped->vertices;
}

void LegacyFaceMeshProvider::read(Serialization::IDeserializationContext* context) {
    faceIndex_ = static_cast<int32_t>(context->readUInt32(Keys::FACE_INDEX));
    // Dropped first, so a missing reference, or one to an object that is not a RenderMesh, leaves
    // no external mesh.
    externalMesh_.reset();
    context->readGenericReference(Keys::EXTERNAL_MESH,
                                  [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
                                      auto mesh = std::dynamic_pointer_cast<Primitives::RenderMesh>(object);
                                      checkForCycleRef(mesh);
                                      externalMesh_ = std::move(mesh);
                                  });
    vertexMatchingMode_ = static_cast<VertexMatchingMode>(context->readEnum(Keys::MATCHING_MODE, 0, modeNames()));
    const float radius = context->readFloat(Keys::MATCHING_RADIUS, LegacyFaceMeshConstants::MIN_MATCHING_RADIUS);
    vertexMatchingRadius_ =
        std::isnan(radius) ? radius : std::max(radius, LegacyFaceMeshConstants::MIN_MATCHING_RADIUS);
    rematchPending_ = true;
    meshRebuildPending_ = true;
}

void LegacyFaceMeshProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Serialization::Key("type"), typeNameString);
    // A negative index survives the trip: -1 is written as 4294967295 and read() casts it back to
    // -1.
    context->writeUInt32(Keys::FACE_INDEX, static_cast<uint32_t>(faceIndex_));
    checkForCycleRef(externalMesh_);
    context->writeReferenceGeneric(Keys::EXTERNAL_MESH,
                                   std::static_pointer_cast<Serialization::SerializableWithUID>(externalMesh_),
                                   Primitives::RenderMesh::typeNameString);
    Serialization::EnumValueNames names;
    // The shared table maps names to numbers and writeEnum() takes the reverse, so the pair UV0, 1
    // is stored as 1, UV0.
    for (const auto& [name, value] : modeNames())
        names.emplace(value, name);
    context->writeEnum(Keys::MATCHING_MODE, static_cast<int32_t>(vertexMatchingMode_), names);
    context->writeFloat(Keys::MATCHING_RADIUS, vertexMatchingRadius_);
}

void LegacyFaceMeshProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = LegacyFaceMeshProvider;
    using MeshArg = std::shared_ptr<Primitives::RenderMesh>;
    binder.beginClass<Self, RenderObjectProvider>("LegacyFaceMeshProvider", INTERNAL);
    binder.addProperty(
        "faceIndex", [](Self& self) { return self.getFaceIndex(); },
        [](Self& self, int32_t index) { self.setFaceIndex(index); }, INTERNAL);
    binder.addProperty(
        "externalMesh", [](Self& self) { return self.getExternalMesh(); },
        [](Self& self, MeshArg mesh) { self.setExternalMesh(mesh); }, INTERNAL);
    // Scripts see the mode as its number, not as the names used by read() and write().
    binder.addProperty(
        "vertexMatchingMode", [](Self& self) { return static_cast<int32_t>(self.getVertexMatchingMode()); },
        [](Self& self, int32_t mode) { self.setVertexMatchingMode(static_cast<VertexMatchingMode>(mode)); }, INTERNAL);
    binder.addProperty(
        "vertexMatchingRadius", [](Self& self) { return self.getVertexMatchingRadius(); },
        [](Self& self, float radius) { self.setVertexMatchingRadius(radius); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
