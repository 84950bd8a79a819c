/*
 * Computes vertex normals and tangents from a triangle index list, and moves eyelid vertices onto
 * a sphere around each eye. Each function tests its indices before it writes, so a false result
 * means the output is untouched. Normals and tangents are added to what the spans already hold, so
 * the caller must pass them zeroed.
 */
#include "Src/BrevantTracking/Processing/MeshUtils.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace BV::MeshUtils {

namespace {
bool indicesWithin(std::span<int const> indices, std::size_t size) {
    for (int i : indices)
        if (i < 0 || static_cast<std::size_t>(i) >= size)
            return false;
    return true;
}
}  // namespace

std::span<int const> getFaces(Shape3D const& shape) {
    if (shape.getModel().isNone())
        return {};
    return shape.getModel().getTopology().getMeshFaces(-1);
}

bool computeNormals(std::span<glm::vec3> normals, std::span<int const> faces, std::span<glm::vec3 const> positions,
                    std::span<std::pair<int, int> const> duplicated) {
    // A face index is used on both spans, so the shorter one sets the limit; the duplicated pairs
    // touch only normals and are tested against that span.
    std::size_t vertices = std::min(normals.size(), positions.size());
    if (!indicesWithin(faces, vertices))
        return false;
    for (auto const& [p, q] : duplicated)
        if (p < 0 || q < 0 || static_cast<std::size_t>(p) >= normals.size() ||
            static_cast<std::size_t>(q) >= normals.size())
            return false;
    // One or two indices left over after the last full triangle are ignored.
    for (std::size_t t = 0; t + 2 < faces.size(); t += 3) {
        auto i0 = static_cast<std::size_t>(faces[t]);
        auto i1 = static_cast<std::size_t>(faces[t + 1]);
        auto i2 = static_cast<std::size_t>(faces[t + 2]);
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // larger faces weigh more in the sum.
        glm::vec3 f = glm::cross(positions[i1] - positions[i0], positions[i2] - positions[i0]);
        normals[i0] += f;
        normals[i1] += f;
        normals[i2] += f;
    }
    // Joins the two sides of a seam before normalising: sums (0,0,1) and (0,1,0) both become
    // (0,1,1), so shading does not break there. Pairs run in order, each seeing the results of
    // earlier ones.
    for (auto const& [p, q] : duplicated) {
        normals[static_cast<std::size_t>(p)] += normals[static_cast<std::size_t>(q)];
        normals[static_cast<std::size_t>(q)] = normals[static_cast<std::size_t>(p)];
    }
    for (glm::vec3& n : normals)
        n = n / std::sqrt(glm::dot(n, n));
    return true;
}

bool computeTangents(std::span<glm::vec4> tangents, std::span<int const> faces, std::span<glm::vec3 const> positions,
                     std::span<glm::vec3 const> normals, std::span<Point<float> const> uvs) {
    if (tangents.size() < positions.size() || normals.size() < positions.size() || uvs.size() < positions.size() ||
        !indicesWithin(faces, positions.size()))
        return false;
    for (std::size_t t = 0; t + 2 < faces.size(); t += 3) {
        auto i0 = static_cast<std::size_t>(faces[t]);
        auto i1 = static_cast<std::size_t>(faces[t + 1]);
        auto i2 = static_cast<std::size_t>(faces[t + 2]);
        // Weighs the two edges by their v differences to get the direction in which u changes and
        // v does not. Edges (1,0,0) and (0,1,0) with uvs (0,0), (1,0), (0,1) give (1,0,0).
        glm::vec3 tangent = (positions[i1] - positions[i0]) * (uvs[i2].y - uvs[i0].y) -
                            (positions[i2] - positions[i0]) * (uvs[i1].y - uvs[i0].y);
        for (std::size_t i : {i0, i1, i2})
            tangents[i] += glm::vec4(tangent, 0.0f);
    }
    for (std::size_t k = 0; k < positions.size(); ++k) {
        glm::vec3 n = normals[k];
        glm::vec3 accumulated(tangents[k]);
        // Removes the part along the normal so that the tangent is perpendicular to it; this holds
        // only for normals of unit length.
        glm::vec3 t = accumulated - n * glm::dot(n, accumulated);
        tangents[k] = glm::vec4(t / std::sqrt(glm::dot(t, t)), 1.0f);
    }
    return true;
}

bool adjustEyelid(std::span<glm::vec3> vertices, std::span<int const> indices, glm::vec3 centre, float radius) {
    if (!indicesWithin(indices, vertices.size()))
        return false;
    for (int k : indices) {
        glm::vec3& v = vertices[static_cast<std::size_t>(k)];
        glm::vec3 d = v - centre;
        // Keeps the direction from the centre and sets the distance to the radius: with centre 0
        // and radius 2, (0,3,4) has length 5 and becomes (0,1.2,1.6). A vertex listed again by
        // another triangle is already at that distance and stays put, apart from rounding.
        v = centre + d * (radius / std::sqrt(glm::dot(d, d)));
    }
    return true;
}

bool adjustEyelids(RawShape3D& shape, glm::vec3 leftCentre, glm::vec3 rightCentre, float radius) {
    // The vertices moved below are in the shape's local space, so the centres are brought there
    // first. The radius is used as given, in local units.
    SimilarityTransform3D<float> inverse = invertSimilarity3D(shape.getTransform3D());
    glm::vec3 left = applySimilarity(inverse, leftCentre);
    glm::vec3 right = applySimilarity(inverse, rightCentre);
    // Held in a local because the part names and face spans point into its storage.
    MeshTopology const topology = shape.getTopology();
    std::span<String const> parts = topology.getPartNames();
    std::size_t vertices = static_cast<std::size_t>(shape.getLandmarkCount());
    auto isEyePatch = [&](std::size_t part) {
        return parts[part] == String("LeftEyePatch") || parts[part] == String("RightEyePatch");
    };
    // Only the eye patches' faces are read; an index past the vertices refuses the whole
    // adjustment before anything moves.
    for (std::size_t part = 0; part < parts.size(); ++part)
        if (isEyePatch(part) && !indicesWithin(topology.getMeshFaces(static_cast<int>(part)), vertices))
            return false;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (!isEyePatch(part))
            continue;
        std::span<int const> faces = topology.getMeshFaces(static_cast<int>(part));
        if (faces.empty())
            continue;
        adjustEyelid(shape.localLandmarks3D(), faces, parts[part] == String("LeftEyePatch") ? left : right, radius);
    }
    return true;
}

}  // namespace BV::MeshUtils
