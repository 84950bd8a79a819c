#include "Src/Diorel/ScriptObjects/TrackedPlane.h"

#include <cstring>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Diorel/ScriptObjects/WorldTrackingPose.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderObjectProvider.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Tracking/SLAMTrackingData.h"

namespace BV::Diorel {

namespace {
using Primitives::Mesh;

template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

bool indicesFitVertices(const WorldTrackingPlane& plane) {
    for (uint16_t index : plane.indices)
        if (index >= plane.vertices.size())
            return false;
    return true;
}

// Copies the plane's polygon, or, when it has no indices or names vertices it lacks (which a
// draw would read past the vertex buffer for), the rectangle its pivot and size span.
void writeGeometry(Mesh& mesh, const WorldTrackingPlane& plane, const glm::vec3& pivot, const glm::vec3& size) {
    if (!plane.indices.empty() && indicesFitVertices(plane)) {
        mesh.vertices = bytesOf(plane.vertices);
        mesh.indices = bytesOf(plane.indices);
        return;
    }
    BV_LOG_WARNING("Strange ARKit plane geometry v:%d i%d\n", static_cast<int>(plane.vertices.size()),
                   static_cast<int>(plane.indices.size()));
    const float hx = 0.5f * size.x, hz = 0.5f * size.z;
    const glm::vec3& p = pivot;
    const std::vector<glm::vec3> quad{
        {p.x + hx, p.y, p.z + hz}, {p.x + hx, p.y, p.z - hz}, {p.x - hx, p.y, p.z - hz}, {p.x - hx, p.y, p.z + hz}};
    const std::vector<uint16_t> indices{0, 1, 2, 2, 3, 0};
    mesh.vertices = bytesOf(quad);
    mesh.indices = bytesOf(indices);
}
}  // namespace

TrackedPlane::TrackedPlane(const Scene* scene, const std::shared_ptr<WorldTrackingPlane>& plane)
    : id_(plane->nativeId) {
    updateTM(scene, plane);
    auto mesh = std::make_shared<Mesh>();
    mesh->layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->topology = Primitives::Topology::Triangles;
    // A plane without indices keeps an empty mesh until its first update; indices it cannot
    // back are replaced right away, since a plane never reported updated is drawn as made.
    if (plane->indices.empty()) {
        mesh->vertices = bytesOf(plane->vertices);
    } else {
        writeGeometry(*mesh, *plane, pivot_, size_);
    }
    // Its buffers are rewritten with every tracking update.
    auto provider = Primitives::requireProviderMaker(Primitives::assetProviderMakers().meshRenderObject, "mesh")(
        nullptr, std::move(mesh));
    provider->setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    provider->setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    mesh_ = std::make_shared<Primitives::RenderMesh>(nullptr, std::move(provider));
}

TrackedPlane::~TrackedPlane() = default;

void TrackedPlane::update(const Scene* scene, const std::shared_ptr<WorldTrackingPlane>& plane) {
    id_ = plane->nativeId;
    updateTM(scene, plane);
    updateMesh(scene, plane);
}

void TrackedPlane::updateTM(const Scene* scene, const std::shared_ptr<WorldTrackingPlane>& plane) {
    size_ = plane->size;
    pivot_ = plane->pivot;
    orientation_ = plane->planeType != 0 ? TrackedPlaneOrientation::Vertical : TrackedPlaneOrientation::Horizontal;
    transform_ = worldTrackingPose(scene, plane->position, plane->rotation);
}

void TrackedPlane::updateMesh(const Scene*, const std::shared_ptr<WorldTrackingPlane>& plane) {
    const auto mesh = mesh_->getOrLoadMesh();
    if (!mesh)
        return;
    writeGeometry(*mesh, *plane, pivot_, size_);
    // The provider refills its dynamic buffers in place when the mesh is next drawn, and takes
    // the new counts with them: rewriting the buffers' bytes alone would keep the first
    // upload's draw count, cutting a grown plane short or drawing a shrunk one's old triangles.
    Primitives::requireProviderMaker(Primitives::assetProviderMakers().refreshMeshRenderObject,
                                     "mesh")(*mesh_->getProvider());
}

void TrackedPlane::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    TrackedPlaneHitTestResult::bindScript(binder);
    binder.beginClass<TrackedPlane, ScriptObject>("TrackedPlane", INTERNAL);
    binder.addReadOnlyProperty([](TrackedPlane& p) { return p.getMesh(); }, "mesh", INTERNAL);
    binder.addReadOnlyProperty([](TrackedPlane& p) { return p.getTransform(); }, "transform", INTERNAL);
    binder.addReadOnlyProperty([](TrackedPlane& p) { return p.getPivot(); }, "pivot", INTERNAL);
    binder.addReadOnlyProperty([](TrackedPlane& p) { return p.getSize(); }, "size", INTERNAL);
    binder.addReadOnlyProperty([](TrackedPlane& p) { return p.getIsValid(); }, "isValid", INTERNAL);
    binder.addReadOnlyProperty([](TrackedPlane& p) { return p.getOrientation(); }, "orientation", INTERNAL);
    binder.endClass();
    binder.beginScope("TrackedPlaneOrientation", INTERNAL);
    binder.addEnumValue("Horizontal", 0, INTERNAL);
    binder.addEnumValue("Vertical", 1, INTERNAL);
    binder.endScope();
}

void TrackedPlaneHitTestResult::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<TrackedPlaneHitTestResult, ScriptObject>("TrackedPlaneHitTestResult", INTERNAL);
    binder.addReadOnlyProperty([](TrackedPlaneHitTestResult& r) { return r.getPlane(); }, "plane", INTERNAL);
    binder.addReadOnlyProperty([](TrackedPlaneHitTestResult& r) { return r.getPosition(); }, "position", INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel
