#pragma once
// Turns closed 2-D outlines into a solid: a front cap at z = +depth/2, a back cap at
// -depth/2 and the side walls between, with normals, tangents and texture coordinates,
// indexed separately per corner as in an OBJ file. From a FreeType outline (curves
// flattened, seams placed at textureStartAngle) or from point lists (each a closed contour,
// scaled by 100, seams at the first point).

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/Diorel/Text/Primitives/ExtrudeParameters.h"

struct FT_Outline_;

namespace BV::Diorel::Primitives {

struct OBJMesh {
    // One corner: position, texture coordinate and normal indices.
    using Corner = std::array<int32_t, 3>;
    using Face = std::array<Corner, 3>;

    std::vector<glm::dvec3> positions;
    std::vector<glm::dvec2> textureCoordinates;
    std::vector<glm::dvec3> normals;
    // One per normal; w is the handedness.
    std::vector<glm::vec4> tangents;
    std::vector<Face> faces;
};

// Tracing errors propagate.
OBJMesh extrude(const FT_Outline_& outline, const ExtrudeParameters& parameters);
// Equal consecutive points are merged first (an edge of length 0 has no normal); contours
// of fewer than 3 points are dropped.
OBJMesh extrude(const std::vector<std::vector<glm::vec2>>& contours, const ExtrudeParameters& parameters);

}  // namespace BV::Diorel::Primitives
