#pragma once
// Per-vertex normals and tangents of triangle meshes, and the eyelid adjustment that
// rounds the eye patches of a raw face shape onto spheres around the eyeballs. Each
// returns false, changing nothing, when an index lies beyond its views.

#include <span>
#include <utility>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/BrevantTracking/Processing/Shape3D.h"

namespace BV::MeshUtils {

std::span<int const> getFaces(Shape3D const& shape);
// Accumulates area-weighted face normals into `normals`, merges duplicated pairs, normalises.
bool computeNormals(std::span<glm::vec3> normals, std::span<int const> faces, std::span<glm::vec3 const> positions,
                    std::span<std::pair<int, int> const> duplicated);
// Accumulates into `tangents` (w = 1), then orthogonalises against the normals.
bool computeTangents(std::span<glm::vec4> tangents, std::span<int const> faces, std::span<glm::vec3 const> positions,
                     std::span<glm::vec3 const> normals, std::span<Point<float> const> uvs);
// Moves the listed vertices along the rays from the centre onto the sphere.
bool adjustEyelid(std::span<glm::vec3> vertices, std::span<int const> indices, glm::vec3 centre, float radius);
// Centres in the space the shape's transform maps into; radius in local units.
bool adjustEyelids(RawShape3D& shape, glm::vec3 leftCentre, glm::vec3 rightCentre, float radius);

}  // namespace BV::MeshUtils
