/*
 * Answers ray, nearby-face and histogram queries against a reconstructed triangle mesh held by
 * shared pointer. A query makes sure the triangles are partitioned into boxed runs, skips the runs
 * whose box rules them out, then tests the remaining triangles one by one. The partition is
 * dropped when a mesh is swapped in and rebuilt by the next query that needs it, so queries change
 * cached state and are not const. The transform is kept beside the mesh, and the queries do not
 * apply it.
 */
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cfloat>

#include "Src/Diorel/ScriptObjects/WorldTrackingPose.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Tracking/SLAMTrackingData.h"

namespace BV::Diorel {

namespace {
constexpr float EPSILON = FLT_EPSILON;

// The three corners of triangle `face`; false when an index names no vertex (the
// platform's arrays are not checked against each other).
bool corners(const WorldTrackingMesh& mesh, uint64_t face, uint32_t (&index)[3]) {
    // Face f owns indices 3f to 3f + 2, so face 2 reads entries 6, 7 and 8. The caller must keep
    // face below indices.size() / 3; only the vertex numbers are checked here. After false the
    // array may be partly filled and must not be used.
    for (int k = 0; k < 3; ++k) {
        index[k] = mesh.indices[3 * face + static_cast<uint64_t>(k)];
        if (index[k] >= mesh.vertices.size())
            return false;
    }
    return true;
}

// Normals share the vertex numbering, but their array may be shorter or empty, so success in
// corners does not imply success here. After false, normal may be partly filled.
bool normalsOf(const WorldTrackingMesh& mesh, const uint32_t (&index)[3], glm::vec3 (&normal)[3]) {
    for (int k = 0; k < 3; ++k) {
        if (index[k] >= mesh.normals.size())
            return false;
        normal[k] = mesh.normals[index[k]];
    }
    return true;
}

// The cube of half side r round p meets the box; touching counts.
bool cubeMeetsBox(const glm::vec3& p, float r, const glm::vec3& min, const glm::vec3& max) {
    return !(p.z - r > max.z || min.z > p.z + r || p.y - r > max.y || min.y > p.y + r || min.x > p.x + r ||
             p.x - r > max.x);
}

// Slab test against axis-aligned boxes. inverse holds the reciprocal of each direction component,
// so testing a box takes no division.
struct Ray {
    glm::vec3 origin;
    glm::vec3 inverse;
    // The whole line through the origin is tested; hits behind it are refused later.
    bool passes(const glm::vec3& min, const glm::vec3& max) const {
        float tmin = -FLT_MAX, tmax = FLT_MAX;
        for (int k = 0; k < 3; ++k) {
            const float a = (max[k] + EPSILON - origin[k]) * inverse[k];
            const float b = (min[k] - EPSILON - origin[k]) * inverse[k];
            // The line is inside the box where its three per-axis intervals overlap: 2..4 on x and
            // 5..6 on y give tmin 5 and tmax 4, a miss. The inner min and max put the two plane
            // hits in order, since a negative direction component swaps them.
            tmin = std::max(tmin, std::min(a, b));
            tmax = std::min(tmax, std::max(a, b));
        }
        return tmax >= tmin;
    }
};
}  // namespace

// The mesh must not be null, as it is read at once. No runs are built here; the first query that
// needs them does that.
TrackedMesh::TrackedMesh(const Scene* scene, const std::shared_ptr<WorldTrackingMesh>& mesh)
    : id_(mesh->nativeId), worldMesh_(mesh) {
    updateTM(scene, mesh);
    subdivs_.clear();
}

TrackedMesh::~TrackedMesh() = default;

void TrackedMesh::update(const Scene* scene, const std::shared_ptr<WorldTrackingMesh>& mesh) {
    id_ = mesh->nativeId;
    updateTM(scene, mesh);
    updateMesh(scene, mesh);
}

void TrackedMesh::updateTM(const Scene* scene, const std::shared_ptr<WorldTrackingMesh>& mesh) {
    // glm::scale multiplies on the right, so a mesh point is scaled along the mesh's own axes
    // first and then placed by the pose.
    transform_ = glm::scale(worldTrackingPose(scene, mesh->position, mesh->rotation), mesh->scale);
}

void TrackedMesh::updateMesh(const Scene*, const std::shared_ptr<WorldTrackingMesh>& mesh) {
    worldMesh_ = mesh;
    // Needed although syncSubdivs compares counts: a new mesh with equal face and vertex counts
    // would otherwise keep the old boxes.
    subdivs_.clear();
}

void TrackedMesh::syncSubdivs() {
    const WorldTrackingMesh& mesh = *worldMesh_;
    const uint64_t faces = mesh.indices.size() / 3;
    const uint64_t vertices = mesh.vertices.size();
    // The last run's end doubles as the cached face count. A mesh without faces has no runs and
    // falls through to an empty rebuild.
    if (!subdivs_.empty() && subdivs_.back().endFace == faces && cachedVertexCount_ == vertices)
        return;
    subdivs_.clear();
    cachedVertexCount_ = vertices;
    // 650 faces become the runs 0..300, 300..600 and 600..650, ends exclusive; std::min cuts the
    // last one short.
    for (uint64_t first = 0; first < faces; first += FACES_PER_SUBDIV) {
        // The box starts inverted so that the first usable corner sets both bounds.
        Subdiv subdiv{glm::vec3(FLT_MAX), glm::vec3(-FLT_MAX), first, std::min(first + FACES_PER_SUBDIV, faces)};
        for (uint64_t face = subdiv.firstFace; face < subdiv.endFace; ++face) {
            uint32_t index[3];
            if (!corners(mesh, face, index))
                continue;
            for (uint32_t i : index) {
                subdiv.min = glm::min(subdiv.min, mesh.vertices[i]);
                subdiv.max = glm::max(subdiv.max, mesh.vertices[i]);
            }
        }
        // The margin can only let extra runs through; their triangles still face the exact tests.
        subdiv.min -= glm::vec3(1.0f);
        subdiv.max += glm::vec3(1.0f);
        subdivs_.push_back(subdiv);
    }
}

TrackedMesh::RayCastResult TrackedMesh::rayCast(const glm::vec3& origin, const glm::vec3& direction, bool nearest) {
    RayCastResult result;
    const float lengthSquared = glm::dot(direction, direction);
    // Compares the squared length, so directions shorter than about 0.00035 give the default
    // result, a miss, instead of a division by almost zero.
    if (lengthSquared < EPSILON)
        return result;
    const glm::vec3 unit = direction / std::sqrt(lengthSquared);
    Ray ray{origin, glm::vec3(0.0f)};
    // FLT_MAX replaces 1 / 0 because infinity times a zero distance would be NaN and spoil the
    // comparisons in passes.
    for (int k = 0; k < 3; ++k)
        ray.inverse[k] = unit[k] == 0.0f ? FLT_MAX : 1.0f / unit[k];
    const WorldTrackingMesh& mesh = *worldMesh_;
    // Tested before syncSubdivs, so a ray that misses the whole mesh never triggers a rebuild.
    if (!ray.passes(mesh.boxMin, mesh.boxMax))
        return result;
    syncSubdivs();
    float best = FLT_MAX;
    for (const Subdiv& subdiv : subdivs_) {
        if (!ray.passes(subdiv.min, subdiv.max))
            continue;
        for (uint64_t face = subdiv.firstFace; face < subdiv.endFace; ++face) {
            uint32_t index[3];
            if (!corners(mesh, face, index))
                continue;
            const glm::vec3& a = mesh.vertices[index[0]];
            const glm::vec3& b = mesh.vertices[index[1]];
            const glm::vec3& c = mesh.vertices[index[2]];
            const glm::vec3 e1 = b - a, e2 = c - a;
            // Möller-Trumbore: solves origin + t * direction = a + u * e1 + v * e2. The
            // unnormalised direction is used, so with direction (0, 0, 2) and a triangle 6 units
            // ahead, t is 3.
            const glm::vec3 p = glm::cross(direction, e2);
            const float det = glm::dot(e1, p);
            // Near zero the ray runs parallel to the triangle or the triangle has almost no area.
            // Both signs beyond that pass, which is how back faces get hit.
            if (det > -EPSILON && det < EPSILON)
                continue;
            const glm::vec3 s = origin - a;
            const float u = glm::dot(s, p) / det;
            if (u < 0.0f || u > 1.0f)
                continue;
            const glm::vec3 q = glm::cross(s, e1);
            const float v = glm::dot(direction, q) / det;
            // u and v weigh corners b and c, and a gets 1 - u - v; the point is inside when none
            // of the three is negative.
            if (v < 0.0f || u + v > 1.0f)
                continue;
            const float t = glm::dot(e2, q) / det;
            // Refuses hits at or behind the origin and, being negated, a NaN t as well.
            if (!(t > 0.0f))
                continue;
            result.hit = true;
            // Runs follow index order, not distance, so a nearest search scans every run the ray
            // passes. On equal t the earlier triangle stays.
            if (nearest && !(t < best))
                continue;
            best = t;
            result.position = origin + t * direction;
            // The normal follows the triangle's winding and is not turned towards the ray.
            result.normal = glm::normalize(glm::cross(e1, e2));
            result.distance = t;
            result.triangleIndex = static_cast<uint32_t>(face);
            // A face without a class still counts as a hit and reports the default value, whereas
            // the other two queries skip it.
            result.classification =
                face < mesh.faceClasses.size() ? mesh.faceClasses[face] : WorldTrackingMesh::FaceClassification{};
            if (!nearest)
                return result;
        }
    }
    return result;
}

TrackedMesh::ClosestFaceResult TrackedMesh::findClosestFaceObjSpace(const glm::vec3& point, float radius) {
    ClosestFaceResult result;
    syncSubdivs();
    const WorldTrackingMesh& mesh = *worldMesh_;
    for (const Subdiv& subdiv : subdivs_) {
        // The sphere of this radius fits inside the cube, so a skipped run cannot hold a centroid
        // that is close enough.
        if (!cubeMeetsBox(point, radius, subdiv.min, subdiv.max))
            continue;
        for (uint64_t face = subdiv.firstFace; face < subdiv.endFace; ++face) {
            uint32_t index[3];
            glm::vec3 normal[3];
            // A face without its class or normals cannot answer; the next one may.
            if (!corners(mesh, face, index) || face >= mesh.faceClasses.size() || !normalsOf(mesh, index, normal))
                continue;
            const glm::vec3 centroid =
                (mesh.vertices[index[0]] + mesh.vertices[index[1]] + mesh.vertices[index[2]]) / 3.0f;
            // The comparison is strict: a centroid exactly at the radius does not match, and a
            // radius of zero finds nothing.
            if (radius > glm::length(point - centroid)) {
                result.found = true;
                result.classification = static_cast<uint8_t>(mesh.faceClasses[face]);
                result.normal = glm::normalize((normal[0] + normal[1] + normal[2]) / 3.0f);
                return result;
            }
        }
    }
    return result;
}

// Adds to the caller's totals without resetting them, so calls on several meshes can share one
// histogram and normal sum.
void TrackedMesh::calculateHistogram(const glm::vec3& point, float halfExtent, std::vector<float>& histogram,
                                     glm::vec3& normalSum, int& normalCount) {
    const WorldTrackingMesh& mesh = *worldMesh_;
    if (!cubeMeetsBox(point, halfExtent, mesh.boxMin, mesh.boxMax))
        return;
    syncSubdivs();
    const glm::vec3 low = point - halfExtent, high = point + halfExtent;
    for (const Subdiv& subdiv : subdivs_) {
        if (!cubeMeetsBox(point, halfExtent, subdiv.min, subdiv.max))
            continue;
        for (uint64_t face = subdiv.firstFace; face < subdiv.endFace; ++face) {
            uint32_t index[3];
            glm::vec3 normal[3];
            if (!corners(mesh, face, index) || face >= mesh.faceClasses.size() || !normalsOf(mesh, index, normal))
                continue;
            const auto code = static_cast<std::size_t>(mesh.faceClasses[face]);
            // With 8 bins, codes 0 to 7 are counted. A face dropped here adds no normals either.
            if (code >= histogram.size())
                continue;
            const glm::vec3 centroid =
                (mesh.vertices[index[0]] + mesh.vertices[index[1]] + mesh.vertices[index[2]]) / 3.0f;
            // Bounds are inclusive, and the centroid alone decides: a large triangle that crosses
            // the cube may not count.
            if (glm::any(glm::lessThan(centroid, low)) || glm::any(glm::greaterThan(centroid, high)))
                continue;
            histogram[code] += 1.0f;
            normalSum += normal[0];
            normalSum += normal[1];
            normalSum += normal[2];
            // Counts normals, not faces: two faces add 2 to the histogram and 6 here, so normalSum
            // / normalCount is the mean.
            normalCount += 3;
        }
    }
}

void TrackedMesh::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    TrackedMeshHitTestResult::bindScript(binder);
    TrackedMeshHistogramResult::bindScript(binder);
    binder.beginClass<TrackedMesh, ScriptObject>("TrackedMesh", PUBLIC);
    binder.addReadOnlyProperty([](TrackedMesh& m) { return m.getTransform(); }, "transform", PUBLIC);
    binder.addReadOnlyProperty([](TrackedMesh& m) { return m.getIsValid(); }, "isValid", PUBLIC);
    binder.endClass();
}

void TrackedMeshHitTestResult::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<TrackedMeshHitTestResult, ScriptObject>("TrackedMeshHitTestResult", PUBLIC);
    binder.addReadOnlyProperty([](TrackedMeshHitTestResult& r) { return r.getTrackedMesh(); }, "mesh", PUBLIC);
    binder.addReadOnlyProperty([](TrackedMeshHitTestResult& r) { return r.getPosition(); }, "position", PUBLIC);
    binder.addReadOnlyProperty([](TrackedMeshHitTestResult& r) { return r.getNormal(); }, "normal", PUBLIC);
    // Scripts receive the class as a plain integer.
    binder.addReadOnlyProperty([](TrackedMeshHitTestResult& r) { return static_cast<int32_t>(r.getClassification()); },
                               "classification", PUBLIC);
    binder.endClass();
}

void TrackedMeshHistogramResult::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<TrackedMeshHistogramResult, ScriptObject>("TrackedMeshHistogramResult", PUBLIC);
    binder.addReadOnlyProperty([](TrackedMeshHistogramResult& r) { return r.getClassesHistogram(); }, "histogram",
                               PUBLIC);
    binder.addReadOnlyProperty([](TrackedMeshHistogramResult& r) { return r.getAverageNormal(); }, "avgNormal", PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel
