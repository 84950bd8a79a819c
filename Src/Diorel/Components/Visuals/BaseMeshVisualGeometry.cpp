// Geometry queries of mesh visuals on the CPU: the world centre, one triangle in world
// space after the deformations the renderer applies, and the projection of the mesh
// into its texture coordinates through a camera.

#include <glm/glm.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Aabb.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Animation/AnimationLinks.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Core/Tweens/KeySegmentSearch.h"

namespace BV::Diorel::Components {

namespace {
using Primitives::Attribute;
using Primitives::Mesh;
using Primitives::PredefinedAttribute;

// Lens versions handed to modelMatrix: from 96 the triangle query, and from 98 snap, include the
// internal transform in the model matrix. Older lenses leave it out unless the matching override
// bit is forced, so changing either number moves geometry in existing lenses.
constexpr int32_t FIXED_PIN_TO_MESH_VERSION = 96;
constexpr int32_t FIXED_SNAP_VERSION = 98;

// A stored bone slot as text, without the locale: an integer where it is one.
std::string slotText(float slot) {
    // The range test keeps the cast to an integer defined. NaN fails both comparisons and, like
    // huge values, is written by to_chars instead, whose shortest form of a float fits the 32
    // characters.
    if (slot >= -1e9f && slot <= 1e9f)
        return std::to_string(static_cast<long long>(slot));
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, slot).ptr;
    return std::string(text, end);
}

glm::vec3 readVec3(const Mesh& mesh, const Attribute& attribute, std::size_t vertex) {
    return {Primitives::readAttributeComponent(mesh, attribute, vertex, 0),
            Primitives::readAttributeComponent(mesh, attribute, vertex, 1),
            Primitives::readAttributeComponent(mesh, attribute, vertex, 2)};
}

glm::vec2 readVec2(const Mesh& mesh, const Attribute& attribute, std::size_t vertex) {
    return {Primitives::readAttributeComponent(mesh, attribute, vertex, 0),
            Primitives::readAttributeComponent(mesh, attribute, vertex, 1)};
}

glm::vec4 readVec4(const Mesh& mesh, const Attribute& attribute, std::size_t vertex) {
    return {readVec3(mesh, attribute, vertex), Primitives::readAttributeComponent(mesh, attribute, vertex, 3)};
}

// Null is tested first, so the result of locking an expired weak link can be passed straight in.
bool isLiveAndEnabled(const Component* component) {
    return component && !component->isDestroyed() && component->isEnabled();
}
}  // namespace

// Uses the owner's world matrix alone, without the internal transform. Without a render mesh the
// base class answers, and that path needs no owner here; with one, a missing owner is an error.
glm::vec3 BaseMeshVisual::getWorldCenter() const {
    if (!renderMesh_)
        return Visual::getWorldCenter();
    SceneObject* owner = getOwner();
    if (!owner)
        fail(std::string_view("SceneObject is null."));
    const glm::mat4& world = owner->getTransform()->getMatrix();
    // The render object's box, not the CPU mesh's: it follows what is drawn (a vertex-cache
    // animation moves it) and exists for providers that keep no CPU mesh.
    glm::vec3 center = Aabb::kMaxInverted.center;
    if (const auto& provider = renderMesh_->getProvider()) {
        // Passing true marks the provider active and loads it, so even this const query can start
        // a load. If the result is not Loaded, the centre keeps its starting value and is still
        // transformed below.
        auto acquired = acquireRenderObjectProviderResource(*provider, true);
        if (acquired.status == Resources::LoadStatus::Loaded && acquired.resource)
            center = acquired.resource->getAabb().center;
    }
    return glm::vec3(world * glm::vec4(center, 1.0f));
}

// Reads the three corners from the CPU mesh, deforms them in place, then brings them to world
// space. Texture coordinates are copied as stored, and no deformation step touches them.
std::array<BaseMeshVisual::RuntimeVertex, 3> BaseMeshVisual::getTriangleVertsWorld(int32_t triangle) const {
    std::array<RuntimeVertex, 3> vertices{};
    auto mesh = renderMesh_ ? renderMesh_->getOrLoadMesh() : nullptr;
    // A missing mesh is not an error: the caller gets three zeroed vertices, while a mesh with
    // unsuitable attributes throws.
    if (!mesh)
        return vertices;
    const Attribute* position = mesh->layout.getAttribute(PredefinedAttribute::Position);
    const Attribute* normal = mesh->layout.getAttribute(PredefinedAttribute::Normal);
    const Attribute* uv = mesh->layout.getAttribute(PredefinedAttribute::Texture0);
    if (!Primitives::isAttributeFloatConvertibleVector(position, 3))
        throw Exception("Invalid position attributes.");
    if (!Primitives::isAttributeFloatConvertibleVector(normal, 3))
        throw Exception("Invalid normal attributes.");
    if (!Primitives::isAttributeFloatConvertibleVector(uv, 2))
        throw Exception("Invalid uv attributes.");

    // Triangle and vertex numbers come from the lens's data: both are checked.
    auto reader = mesh->createPrimitivesIndexReader();
    // The sign is tested before the cast, which would turn -1 into 4294967295. The vertex-cache
    // and skin steps reuse this triangle number without testing it again.
    if (triangle < 0 || static_cast<uint32_t>(triangle) >= reader.size())
        throw Exception("Triangle index out of range: " + std::to_string(triangle));
    const Primitives::PrimitivesTypes::PTriangle32Const corners = reader[triangle];
    const std::size_t vertexCount = mesh->getTotalVertexCount();
    for (uint8_t c = 0; c < 3; ++c) {
        const std::size_t index = corners[c].vertexIndex();
        // The later steps depend on this check too: the skin step reads bone data at the stored
        // index with no test of its own.
        if (index >= vertexCount)
            throw Exception("Triangle vertex index out of range: " + std::to_string(index));
        vertices[c].index = static_cast<uint32_t>(index);
        vertices[c].position = readVec3(*mesh, *position, index);
        vertices[c].normal = readVec3(*mesh, *normal, index);
        vertices[c].texCoord = readVec2(*mesh, *uv, index);
    }

    const glm::mat4 model = modelMatrix(FIXED_PIN_TO_MESH_VERSION,
                                        Infrastructure::CoreVersionOverride::FIXED_PIN_TO_MESH_INTERNAL_TRANSFORM);
    // The order matters. Vertex cache and blend shapes add offsets in mesh space, whereas the skin
    // maps the result to world space; run earlier, it would leave mesh-space offsets being added
    // to world positions.
    processTriangleVerticesBasedOnVertexCache(triangle, mesh.get(), reader, vertices.data());
    processTriangleVerticesBasedOnBlendShapes(mesh.get(), vertices.data());
    // A skinned triangle is already in world space, so applying the model matrix as well would
    // transform it twice. The temporary from lock() lives until the call ends, which keeps the raw
    // skin pointer valid.
    if (processTriangleVerticesBasedOnSkin(triangle, mesh.get(), skin_.lock().get(), vertices.data()))
        return vertices;
    // The inverse transpose keeps normals perpendicular to the surface under uneven scale. They
    // are not renormalised: with a uniform scale of 2, a unit normal comes out 0.5 long.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(getOwner()->getTransform()->getMatrix())));
    for (auto& vertex : vertices) {
        vertex.position = glm::vec3(model * glm::vec4(vertex.position, 1.0f));
        vertex.normal = normalMatrix * vertex.normal;
    }
    return vertices;
}

void BaseMeshVisual::processTriangleVerticesBasedOnVertexCache(
    int32_t triangle, const Mesh* mesh, const Primitives::MeshPrimitivesTriangleConst& primitives,
    RuntimeVertex* vertices) const {
    auto cache = vertexCache_.lock();
    if (!mesh || !isLiveAndEnabled(cache.get()))
        return;
    const Primitives::PrimitivesTypes::PTriangle32Const corners = primitives[triangle];
    const std::size_t vertexCount = mesh->getTotalVertexCount();
    for (const auto& channel : mesh->vertexCacheChannels) {
        const bool isPosition = channel.attributeSemantic == Primitives::defaultPositionSemantic();
        // Only position and normal channels deform the triangle; other semantics are passed over.
        if (!isPosition && channel.attributeSemantic != Primitives::defaultNormalSemantic())
            continue;
        const auto& frames = channel.keyframes;
        if (frames.empty())
            continue;
        // A negative length becomes 0, because std::clamp needs its lower bound not to exceed the
        // upper one. For a channel from 1 to 4 the length is 3, so a current time of 5 is held at
        // 3.
        const float length = std::max(channel.endTime - channel.startTime, 0.0f);
        const float now = cache->getCurrentTime();
        // A NaN time would pass the clamp and turn every blended vertex into NaN.
        const float time = std::isnan(now) ? 0.0f : std::clamp(now, 0.0f, length);
        // These defaults serve a channel with one keyframe: both ends are frame 0 and the fraction
        // is 0, so that frame is used unblended.
        std::size_t first = 0, second = 0;
        float fraction = 0.0f;
        if (frames.size() > 1) {
            // Each key carries its frame's index as the value, so the segment search returns two
            // frame indices. Keys and search state are rebuilt on every call, and nothing is
            // carried over from an earlier time.
            std::vector<Tweens::TimeValue<int32_t>> keys;
            keys.reserve(frames.size());
            for (std::size_t k = 0; k < frames.size(); ++k)
                keys.push_back({frames[k].time, static_cast<int32_t>(k)});
            Tweens::KeySearchState state;
            auto [k0, k1] = Tweens::findKeySegment(keys, state, time);
            first = static_cast<std::size_t>(k0);
            second = static_cast<std::size_t>(k1);
            const float e = frames[first].time, f = frames[second].time;
            // Frames at practically the same time would divide by zero, so the second one is taken
            // whole. Otherwise, between times 1 and 3, a time of 1.5 gives 0.25; the clamp holds
            // the end frames outside the segment.
            fraction = std::fabs(e - f) < 1.1920929e-7f ? 1.0f : std::clamp((time - e) / (f - e), 0.0f, 1.0f);
        }
        // A file's frames decode to three floats per vertex whatever the stride says; only a
        // stride-4 channel converted from an older file keeps four.
        const std::size_t perVertex =
            channel.stride == 4 && vertexCount > 0 && frames[first].data.size() >= vertexCount * 16 ? 4 : 3;
        // Offsets and sizes are in bytes. With three floats per vertex, vertex 9 occupies bytes
        // 108 to 119, so the frame must hold at least 120. With four, the last float is skipped
        // over.
        auto read = [&](const Primitives::VertexCacheKeyframe& frame, uint32_t vertex, glm::vec3& out) {
            const std::size_t at = std::size_t(vertex) * perVertex * sizeof(float);
            if (at + 3 * sizeof(float) > frame.data.size())
                return false;  // a frame shorter than the mesh moves none of the vertices past its end
            std::memcpy(&out, frame.data.data() + at, 3 * sizeof(float));
            return true;
        };
        for (uint8_t c = 0; c < 3; ++c) {
            const uint32_t index = corners[c].vertexIndex();
            glm::vec3 a(0.0f), b(0.0f);
            if (!read(frames[first], index, a) || !read(frames[second], index, b))
                continue;
            // The blended value is an offset added to the vertex, not a replacement, so a weight
            // of 0 changes nothing. For a = 2, b = 6, fraction 0.25 and weight 0.5 it adds 1.5.
            const glm::vec3 value = (a + (b - a) * fraction) * cache->getWeight();
            (isPosition ? vertices[c].position : vertices[c].normal) += value;
        }
    }
}

void BaseMeshVisual::processTriangleVerticesBasedOnBlendShapes(const Mesh* mesh, RuntimeVertex* vertices) const {
    if (!mesh || !isBlendShapesEnabled())
        return;
    // The weights may come from the linked component or from this visual's own state;
    // getBlendShapesState decides which.
    auto weights = getBlendShapesState().getSortedBlendShapes();
    if (weights.empty())
        return;
    // The keys are views of the names inside the mesh, so the map must not outlive it. When two
    // shapes share a name, emplace keeps the first.
    std::unordered_map<std::string_view, const Primitives::BlendShape*> shapes;
    for (const auto& shape : mesh->blendShapes)
        shapes.emplace(shape.name, &shape);
    for (const auto& [elapsed, shape] : weights) {
        const auto& [name, weight] = shape;
        auto found = shapes.find(name);
        if (found == shapes.end())
            continue;
        const auto& deltas = found->second->vertices;
        // The pointer must address exactly three vertices. Offsets from several shapes add up, a
        // vertex past the end of a shape's list stays put, and normals are left unchanged.
        for (RuntimeVertex* vertex = vertices; vertex != vertices + 3; ++vertex)
            if (vertex->index < deltas.size())
                vertex->position += weight * deltas[vertex->index].position;
    }
}

bool BaseMeshVisual::processTriangleVerticesBasedOnSkin(int32_t triangle, const Mesh* mesh, const Skin* skin,
                                                        RuntimeVertex* vertices) const {
    // This exit comes before the bone-data check, so meshes drawn without an active skin need no
    // such attribute.
    if (!mesh || !isLiveAndEnabled(skin))
        return false;
    const Attribute* boneData = mesh->layout.getAttribute(PredefinedAttribute::BoneData);
    if (!Primitives::isAttributeFloatVector(boneData, 4))
        throw Exception("Bone data attribute is missing or invalid.");
    // Position of the triangle's first corner in the index list, in 64 bits so that the
    // multiplication cannot overflow. A group with offset 300 and count 60 therefore covers
    // triangles 100 to 119.
    const uint64_t first = 3ull * static_cast<uint64_t>(triangle);
    for (const auto& group : mesh->renderGroups) {
        if (first < group.indexOffset || first >= uint64_t(group.indexOffset) + group.indexCount)
            continue;
        // Vertices name bones by their slot in the group's remapping list, not by mesh bone
        // number, so the matrices are laid out by slot. A slot keeps the identity when its bone's
        // scene object has gone.
        std::vector<glm::mat4> bones(group.boneRemapping.size(), glm::mat4(1.0f));
        std::vector<glm::mat3> normals(group.boneRemapping.size(), glm::mat3(1.0f));
        for (std::size_t j = 0; j < group.boneRemapping.size(); ++j) {
            const uint32_t meshBone = group.boneRemapping[j];
            if (meshBone >= mesh->bones.size())
                throw Exception("Bone index out of range: " + std::to_string(meshBone));
            const auto& bone = mesh->bones[meshBone];
            auto entry = skin->bones.find(bone.name);
            if (entry == skin->bones.end())
                throw Exception("unordered_map::at: key not found");
            if (auto object = entry->second.lock()) {
                // Read from right to left: the inverse bind matrix takes the vertex into the
                // bone's space, then the object's matrix takes it to world space. The visual's own
                // transform plays no part.
                bones[j] = object->getTransform()->getMatrix() * bone.invBindMatrix;
                normals[j] = glm::mat3(glm::transpose(glm::inverse(bones[j])));
            }
        }
        for (RuntimeVertex* vertex = vertices; vertex != vertices + 3; ++vertex) {
            const glm::vec4 data = readVec4(*mesh, *boneData, vertex->index);
            float weights[4];
            float slots[4];  // whole numbers, as stored: a corrupt mesh may hold any float
            float rest = 0.0f;
            // Each component packs a slot in its whole part and a weight in its fraction: 5.25
            // means slot 5 with weight 0.25.
            for (int k = 1; k < 4; ++k) {
                slots[k] = std::floor(data[k]);
                weights[k] = data[k] - slots[k];
                rest += weights[k];
            }
            slots[0] = std::floor(data[0]);
            // The first weight is whatever the others leave, so the four add up to 1; fractions of
            // 0.25, 0.1 and 0 leave 0.65. A fraction cannot express a full weight of 1, but a
            // vertex with one bone gets it here.
            weights[0] = 1.0f - rest;
            glm::vec3 position(0.0f), normal(0.0f);
            for (int k = 0; k < 4; ++k) {
                // A slot outside the group's bone list (negative, past its end or no number)
                // names no bone.
                if (!(slots[k] >= 0.0f && slots[k] < static_cast<float>(bones.size()))) {
                    // An unused entry with zero weight may hold any slot, such as -1, and is
                    // skipped. A NaN slot has a NaN weight, fails this comparison and throws. The
                    // cast below relies on the range having been tested.
                    if (weights[k] == 0.0f)
                        continue;
                    throw Exception("Bone slot out of range: " + slotText(slots[k]));
                }
                const auto slot = static_cast<std::size_t>(slots[k]);
                position += weights[k] * glm::vec3(bones[slot] * glm::vec4(vertex->position, 1.0f));
                normal += weights[k] * (normals[slot] * vertex->normal);
            }
            // Written only after all four bones are summed, since each of them must start from the
            // undeformed-by-skin position and normal.
            vertex->position = position;
            vertex->normal = normal;
        }
    }
    return true;
}

// Uses the stored mesh positions, without any deformation step, and overwrites the mesh's own
// texture coordinates. Other visuals sharing the render mesh therefore see the change too.
void BaseMeshVisual::snap(const std::shared_ptr<Camera>& camera) {
    if (!camera)
        throw Exception("Can't snap with null camera");
    const auto& provider = renderMesh_ ? renderMesh_->getProvider() : nullptr;
    auto mesh = provider ? provider->getOrLoadMesh() : nullptr;
    if (!mesh || mesh->getTotalVertexCount() == 0)
        return;
    const Attribute* position = mesh->layout.getAttribute(PredefinedAttribute::Position);
    if (!Primitives::isAttributeFloatConvertibleVector(position, 3))
        throw Exception("Invalid position attribute format.");
    const Attribute* uv = mesh->layout.getAttribute(PredefinedAttribute::Texture0);
    if (!Primitives::isAttributeFloatConvertibleVector(uv, 2))
        return;
    if (!Primitives::isAttributeFloatVector(position, 3))
        BV_LOG_WARNING(
            "Mesh snap will convert position format from low precision to float, which may hurt "
            "performance.\n");
    glm::mat4 model =
        modelMatrix(FIXED_SNAP_VERSION, Infrastructure::CoreVersionOverride::FIXED_MESH_QUOR_INTERNAL_TRANSFORM);
    const glm::mat4 projection = camera->getViewProjectionMatrix() * model;
    // The mesh's accessor stores the coordinates in whatever form the attribute keeps them.
    auto coordinates = mesh->createVertexAttributeAccessor<glm::vec2>(*uv);
    // A missing accessor gives a count of 0, so the loop is skipped.
    const std::size_t count = std::min<std::size_t>(mesh->getTotalVertexCount(), coordinates ? coordinates->size() : 0);
    for (std::size_t i = 0; i < count; ++i) {
        glm::vec4 c = projection * glm::vec4(readVec3(*mesh, *position, i), 1.0f);
        // The perspective divide gives -1 to 1 across the view, which is then mapped to 0 to 1.
        // For x = 1, y = -2 and w = 4 the result is (0.625, 0.25). Points outside the view are not
        // clamped.
        coordinates->set(i, glm::vec2(c.x / c.w, c.y / c.w) * 0.5f + 0.5f);
    }
    // The CPU mesh has changed, so a render object made from the earlier coordinates no longer
    // matches it.
    provider->invalidateRenderObject();
}

}  // namespace BV::Diorel::Components
