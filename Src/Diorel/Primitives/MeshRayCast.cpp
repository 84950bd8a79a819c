// Triangle-level queries of a mesh: the ray cast and the 2-D point-in-triangle test.

#include <cfloat>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Mesh.h"

namespace BV::Diorel::Primitives {

namespace {
// Used both as an absolute threshold on the determinants below and as the amount by which
// barycentric weights are nudged.
constexpr float EPSILON = FLT_EPSILON;

// Moeller-Trumbore, two-sided, as glm's intersectRayTriangle does it.
bool rayHitsTriangle(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& p0, const glm::vec3& p1,
                     const glm::vec3& p2) {
    // Solves origin + t * direction = p0 + u * e1 + v * e2. For p0 = (0,0,0), e1 = (1,0,0), e2 =
    // (0,1,0), origin (0.25, 0.25, 5) and direction (0, 0, -1), q is (1, 0, 0), a is 1, u and v
    // are both 0.25 and t is 5, so it hits.
    const glm::vec3 e1 = p1 - p0, e2 = p2 - p0;
    const glm::vec3 q = glm::cross(direction, e2);
    const float a = glm::dot(e1, q);
    // A determinant near zero means the ray runs along the triangle or the triangle has almost no
    // area; dividing by it would blow up u and v. Both signs pass, so the winding does not matter.
    if (a > -EPSILON && a < EPSILON)
        return false;
    const float f = 1.0f / a;
    const glm::vec3 w0 = origin - p0;
    const float u = f * glm::dot(w0, q);
    if (u < 0.0f || u > 1.0f)
        return false;
    const glm::vec3 r = glm::cross(w0, e1);
    const float v = f * glm::dot(direction, r);
    if (v < 0.0f || u + v > 1.0f)
        return false;
    return f * glm::dot(e2, r) >= 0.0f;
}

// The ray parameter where the ray meets the triangle's plane; false for a ray parallel to
// the plane or a plane behind the origin.
bool rayMeetsPlane(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& p0, const glm::vec3& p1,
                   const glm::vec3& p2, float& s) {
    // A triangle without area gives a NaN normal; s is then NaN too and the last comparison
    // rejects it.
    const glm::vec3 n = glm::normalize(glm::cross(p1 - p0, p2 - p0));
    const float d = glm::dot(direction, n);
    if (d == 0.0f)
        return false;
    // s counts lengths of direction, not world units: from z = 5 towards the plane z = 0,
    // direction (0, 0, -2) gives 2.5.
    s = (glm::dot(n, p0) - glm::dot(n, origin)) / d;
    return s >= 0.0f;
}
}  // namespace

Mesh::RayCastResult Mesh::rayCast(const glm::vec3& origin, const glm::vec3& direction, bool closest) const {
    // The test reads the stored vertex positions, which carry no deformation, so deformable meshes
    // are refused up front.
    if (!bones.empty() || !blendShapes.empty() || !vertexCacheChannels.empty())
        throw Exception("ray cast is not supportd for skin, blendshape, vertex cache meshes yet");
    RayCastResult result;
    const Attribute* position = layout.getAttribute(PredefinedAttribute::Position);
    if (!isAttributeFloatVector(position, 3))
        return result;  // no positions to test
    const std::size_t vertexCount = getTotalVertexCount();
    const uint32_t stride = layout.getVertexSize();
    // Bounds are checked per corner as triangles are reached, so a bad index throws instead of
    // reading past the buffer. The copy avoids assuming that position bytes are aligned for
    // floats.
    auto positionOf = [&](uint32_t vertex) {
        if (vertex >= vertexCount)
            throw Exception("Mesh triangle names vertex " + std::to_string(vertex) + " past its " +
                            std::to_string(vertexCount) + " vertices");
        glm::vec3 p;
        std::memcpy(&p, vertices.data() + std::size_t(vertex) * stride + position->offset, sizeof p);
        return p;
    };
    const MeshPrimitivesTriangleConst triangles = createPrimitivesIndexReader();
    const auto count = static_cast<int32_t>(std::min<uint64_t>(triangles.size(), INT32_MAX));
    for (int32_t t = 0; t < count; ++t) {
        const PrimitivesTypes::PTriangle32Const triangle = triangles[t];
        const glm::vec3 p0 = positionOf(triangle[0].vertexIndex());
        const glm::vec3 p1 = positionOf(triangle[1].vertexIndex());
        const glm::vec3 p2 = positionOf(triangle[2].vertexIndex());
        float s = 0.0f;
        // The plane test supplies s and the second test confines the hit to the triangle; both
        // must pass.
        if (!rayMeetsPlane(origin, direction, p0, p1, p2, s) || !rayHitsTriangle(origin, direction, p0, p1, p2))
            continue;
        const glm::vec3 point = origin + direction * s;
        // Measured between points because direction need not have unit length.
        const float distance = glm::length(point - origin);
        result.hit = true;
        if (!closest || distance < result.distance) {
            result.point = point;
            result.distance = distance;
            result.triangleIndex = static_cast<uint32_t>(t);
        }
        // Without closest, the first hit in index order wins, whatever its distance.
        if (!closest)
            break;
    }
    return result;
}

bool Mesh::isPointInside(const glm::vec2& p, const glm::vec2& a, const glm::vec2& b, const glm::vec2& c,
                         glm::vec3& barycentric) {
    // Twice the signed area; its sign cancels in the divisions below, so either winding works.
    // When it is almost zero, barycentric is left unwritten.
    const float det = (a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x);
    if (std::fabs(det) < EPSILON)
        return false;
    const float u = ((b.y - c.y) * (p.x - c.x) - (b.x - c.x) * (p.y - c.y)) / det;
    const float v = ((a.x - c.x) * (p.y - c.y) - (a.y - c.y) * (p.x - c.x)) / det;
    // The weights belong to a, b and c in that order. With a = (0,0), b = (1,0), c = (0,1) and p =
    // (0.25, 0.25) they are 0.5, 0.25 and 0.25.
    barycentric = {u, v, 1.0f - u - v};
    bool inside = true;
    // Points on an edge may land just outside 0..1 through rounding, so each weight is moved one
    // epsilon inwards before it is judged. The moved weights are what the caller receives.
    for (int k = 0; k < 3; ++k) {
        float& w = barycentric[k];
        if (w < 0.0f)
            w += EPSILON;
        else if (w > 1.0f)
            w -= EPSILON;
        inside = inside && w >= 0.0f && w <= 1.0f;
    }
    return inside;
}

}  // namespace BV::Diorel::Primitives
