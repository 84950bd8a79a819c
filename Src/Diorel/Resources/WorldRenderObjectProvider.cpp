/*
 * Turns the world meshes of each tracking frame into the contents of one drawable object. The
 * constructor gives the base class a zero-filled mesh, so the object has its layout and buffers
 * before any world data arrives. updateTrackingParameters asks the tracker for meshes and classes;
 * onTrackingDataUpdated then lays the meshes out in a first pass, copies them in a second and
 * uploads the result. The CPU arrays are kept between frames and only grow, so the counts of the
 * last merge, not the array sizes, tell how much is current.
 */
#include "Src/Diorel/Resources/WorldRenderObjectProvider.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/SLAMTrackingData.h"

namespace BV::Diorel::Resources {

namespace {

namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key USE_NORMALS("UseNormals");
constexpr Serialization::Key CLASSIFICATION_FORMAT("MeshClassificationFormat");
}  // namespace Keys

constexpr SLAMTracker::TrackerType WORLD_TRACKING_MODE = SLAMTracker::TrackerType::GlobalOnly;
// Room for 10000 vertices of 28 bytes (280000 bytes) and 30000 four-byte indices (120000 bytes,
// 10000 triangles).
constexpr std::size_t INITIAL_VERTICES = 10000;
constexpr std::size_t INITIAL_INDICES = 30000;

// Merged vertices are uploaded as raw bytes, so the struct must stay 12 + 12 + 4 bytes without
// padding, as the mesh layout built in the constructor describes it.
static_assert(sizeof(WorldRenderObjectProvider::Vertex) == 28);

// Expects a unit quaternion; another length would bring scaling into the matrix. glm matrices are
// indexed by column, so r[0] is where the x axis goes: for 90 degrees about z (z = w = 0.7071) it
// is (0, 1, 0).
glm::mat4 rotationOf(const glm::quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    glm::mat4 r(1.0f);
    r[0] = glm::vec4(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0);
    r[1] = glm::vec4(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0);
    r[2] = glm::vec4(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0);
    return r;
}

// The half size is measured from the centre to the high corner: 0 to 4 on an axis gives centre 2
// and half size 2.
Aabb boxOf(const glm::vec3& low, const glm::vec3& high) {
    Aabb box;
    box.center = (low + high) * 0.5f;
    box.halfSize = high - box.center;
    return box;
}

}  // namespace

// The flag decides only whether init runs; the mesh and its buffers are set up either way.
WorldRenderObjectProvider::WorldRenderObjectProvider(Scene* scene, bool registerAsTrackingUser)
    : MeshRenderObjectProvider(scene) {
    if (registerAsTrackingUser)
        init(scene);
    setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    mesh_ = std::make_shared<Primitives::Mesh>();
    // Attributes are added in the order of Vertex's fields: position, normal, then the four colour
    // bytes. Reordering one without the other would make the shader read the wrong bytes.
    mesh_->layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultNormalAttribute()};
    mesh_->layout.addAttribute(BV::PooledString("color"), Primitives::AttributeType::UnsignedByte, 4, false);
    mesh_->layout.calculateVertexSize();
    mesh_->indexType = Primitives::IndexType::UInt32;
    mesh_->topology = Primitives::Topology::Triangles;
    // Buffers of this size from the start: frames that fit never grow them.
    mesh_->vertices.assign(INITIAL_VERTICES * sizeof(Vertex), 0);
    mesh_->indices.assign(INITIAL_INDICES * sizeof(uint32_t), 0);
    MeshRenderObjectProvider::update(mesh_);
}

WorldRenderObjectProvider::~WorldRenderObjectProvider() = default;

std::shared_ptr<Primitives::Mesh> WorldRenderObjectProvider::loadMesh() {
    return getLoadStatus() == LoadStatus::Loaded ? mesh_ : nullptr;
}

std::string WorldRenderObjectProvider::toString() const {
    char text[256];
    std::snprintf(text, sizeof(text), "WorldRenderObjectProvider { MeshClassificationFormat: %d }",
                  static_cast<int>(classificationFormat_));
    return text;
}

void WorldRenderObjectProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void WorldRenderObjectProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    // Without a scene or a tracking system only the mode request is skipped; the parameter flags
    // below are still set. The mode is assigned, not combined with an earlier request.
    if (Scene* scene = getScene())
        if (Infrastructure::TrackingSystem* tracking = servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>())
            tracking->requestedTrackerType = WORLD_TRACKING_MODE;
    // OR-ed in: another user's request for the meshes stays.
    if (enableMeshesTracking_)
        parameters.slamParameters.worldMeshes = true;
    // Depends on the format alone, not on enableMeshesTracking_, and like the flag above is only
    // ever raised here.
    if (classificationFormat_ == MeshClassificationFormat::PerVertexFast)
        parameters.slamParameters.meshClassification = true;
}

void WorldRenderObjectProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    // Leaving early, here or just below, keeps the previous merge, its counts and its drawn
    // sub-meshes as they were.
    if (!frame || !frame->isSlamDataAvailable())
        return;
    Rendering::RenderObject* object = acquire().resource;
    const NativeWorldTrackingData* world = frame->getNativeWorldTrackingData();
    if (!object || !world || world->meshes.empty())
        return;

    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    subMeshes_.clear();
    // First pass: running totals give each mesh its place. Meshes of 4 vertices with 6 indices and
    // 3 vertices with 3 indices get byte offsets 0 and 24 and base vertices 0 and 4, for totals of
    // 7 and 9 and a face count of 3.
    uint64_t vertices = 0, indices = 0;
    for (const auto& mesh : world->meshes) {
        Primitives::SubMesh record;
        record.indexOffset = static_cast<uint32_t>(4 * indices);
        // An absent mesh still gets a record, with no indices, so that subMeshes_[k] and
        // world->meshes[k] stay paired in the second pass.
        record.indexCount = mesh ? static_cast<uint32_t>(mesh->indices.size()) : 0;
        record.baseVertex = static_cast<uint32_t>(vertices);
        subMeshes_.push_back(record);
        if (mesh) {
            vertices += mesh->vertices.size();
            indices += mesh->indices.size();
        }
    }
    vertexCount_ = vertices;
    faceCount_ = indices / 3;
    // Both arrays must reach their full size before the copying starts, because the second pass
    // writes through raw pointers and iterators into them. They never shrink, so entries past the
    // current totals may be left from a larger frame.
    if (worldVertexData_.size() < vertices)
        worldVertexData_.resize(vertices);
    if (worldIndexData_.size() < indices)
        worldIndexData_.resize(indices);

    // Starting inverted lets the first placed box set both corners; if every mesh is absent they
    // stay inverted.
    glm::vec3 low(FLT_MAX), high(-FLT_MAX);
    for (std::size_t k = 0; k < world->meshes.size(); ++k) {
        const WorldTrackingMesh* mesh = world->meshes[k].get();
        if (!mesh)
            continue;
        Primitives::SubMesh& record = subMeshes_[k];
        record.cullingEnabled = true;
        record.bounds = boxOf(mesh->boxMin, mesh->boxMax);
        // Read from right to left: a vertex is scaled, then rotated, then moved to the mesh's
        // position.
        record.transform = glm::translate(glm::mat4(1.0f), mesh->position) * rotationOf(mesh->rotation) *
                           glm::scale(glm::mat4(1.0f), mesh->scale);
        // The record keeps the untransformed box beside its transform; the placed box only feeds
        // the box around everything.
        const Aabb placed = record.bounds.getTransformed(record.transform);
        low = glm::min(low, placed.center - placed.halfSize);
        high = glm::max(high, placed.center + placed.halfSize);

        Vertex* merged = worldVertexData_.data() + record.baseVertex;
        const std::size_t count = mesh->vertices.size();
        for (std::size_t i = 0; i < count; ++i) {
            merged[i].position = mesh->vertices[i];
            // The index check covers a normal list shorter than the vertex list.
            if (useNormals_ && i < mesh->normals.size())
                merged[i].normal = mesh->normals[i];
        }
        // Indices are copied unchanged and stay relative to their own mesh, which is why the
        // record carries baseVertex. The offset is in bytes, so dividing by 4 gives the element
        // position.
        std::copy(mesh->indices.begin(), mesh->indices.end(), worldIndexData_.begin() + record.indexOffset / 4);
        // One class per triangle; triangles without one (a short list) and corners past the
        // mesh's vertices leave the colour bytes alone.
        const std::size_t triangles = std::min(mesh->indices.size() / 3, mesh->faceClasses.size());
        // A vertex shared by several triangles ends up with the class of the last one: with
        // classes 3 and then 5 on two neighbours, their common corners hold 5.
        for (std::size_t t = 0; t < triangles; ++t) {
            const auto c = static_cast<uint8_t>(mesh->faceClasses[t]);
            for (std::size_t corner = 0; corner < 3; ++corner) {
                const uint32_t index = mesh->indices[3 * t + corner];
                if (index < count)
                    merged[index].colour[0] = c;
            }
        }
    }
    Aabb overall = Aabb::kMaxInverted;
    // Fails only when no mesh contributed a box; the object then receives the inverted box.
    if (low.x <= high.x)
        overall = boxOf(low, high);
    object->setAabb(overall);
    drawnSubMeshes_.clear();
    for (const Primitives::SubMesh& record : subMeshes_)
        drawnSubMeshes_.push_back({record.indexOffset, record.indexCount, record.baseVertex, record.transform,
                                   record.cullingEnabled, record.bounds});
    object->setSubmeshes(drawnSubMeshes_);
    // Only the filled front part of each array is sent, as the arrays may be longer than this
    // frame needs.
    object->updateVertices(worldVertexData_.data(), 0, vertices * sizeof(Vertex));
    object->updateIndices(worldIndexData_.data(), 0, indices * sizeof(uint32_t));
}

void WorldRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    // Missing keys give no normals and no classification. enableMeshesTracking_ is in neither read
    // nor write, so a loaded provider keeps the value it had.
    useNormals_ = context->readBool(Keys::USE_NORMALS, false);
    classificationFormat_ = static_cast<MeshClassificationFormat>(
        context->readInt32(Keys::CLASSIFICATION_FORMAT, static_cast<int32_t>(MeshClassificationFormat::None)));
}

void WorldRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    context->writeBool(Keys::USE_NORMALS, useNormals_);
    context->writeInt32(Keys::CLASSIFICATION_FORMAT, static_cast<int32_t>(classificationFormat_));
}

void WorldRenderObjectProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = WorldRenderObjectProvider;
    binder.beginClass<Self, RenderObjectProvider>("WorldRenderObjectProvider", PUBLIC);
    // Read as an enumeration argument: a non-number fails with the enumeration's message.
    binder.addProperty("meshClassificationFormat", &Self::getMeshClassificationFormat,
                       &Self::setMeshClassificationFormat, PUBLIC);
    binder.addProperty("useNormals", &Self::getUseNormals, &Self::setUseNormals, PUBLIC);
    binder.addProperty("enableWorldMeshesTracking", &Self::getEnableMeshesTracking, &Self::setEnableMeshesTracking,
                       PUBLIC);
    // Both counts describe the last merge and are 0 before the first one; they have no setter.
    binder.addReadOnlyProperty(&Self::getVertsCount, "vertexCount", PUBLIC);
    binder.addReadOnlyProperty(&Self::getFaceCount, "faceCount", PUBLIC);
    binder.endClass();
    binder.beginScope("MeshClassificationFormat", PUBLIC);
    // Must equal the C++ MeshClassificationFormat values, since the property above exchanges them
    // with scripts.
    binder.addEnumValue("None", 0, PUBLIC);
    binder.addEnumValue("PerVertexFast", 1, PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Resources
