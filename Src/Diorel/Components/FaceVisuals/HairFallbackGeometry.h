#pragma once
// The static ribbon geometry of hair drawn without simulation: every guide strand
// with its single- and multi-strand interpolation instances, two vertices per point.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Components/FaceVisuals/HairStrandNeighbours.h"
#include "Src/Diorel/Components/FaceVisuals/HairStrands.h"

namespace BV::Diorel::Components {

namespace HairFallbackConstants {
// 16-bit indices.
constexpr std::uint64_t MAX_VERTICES = 65535;
}  // namespace HairFallbackConstants

struct HairInterpolationSettings {
    std::uint32_t singleInstanceCount = 0;
    std::uint32_t multiInstanceCount = 0;
    float bunchAberration = 0.0f;
    float singleRadius = 0.5f;
    float multiNoise = 0.0f;
    // Scenes of core version 120 or below mark the root 1 and the tip 2 instead of t.
    bool legacyStrandPosition = false;
};

struct HairFallbackGeometry {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> positionsNext;
    std::vector<glm::vec3> positionsPrevious;
    // x: +1 left, −1 right; y: position along the strand; z: 0 guide, 1 single, 2 multi.
    std::vector<glm::vec3> strandProperties;
    std::vector<glm::vec2> texture0;
    // (6P − 6)·I entries; those after the last triangle stay 0.
    std::vector<std::uint16_t> indices;
    std::uint64_t triangleCount = 0;
};

// Throws LensSideException when the mesh would exceed 16-bit indices; no strands
// give an empty mesh.
HairFallbackGeometry buildHairFallbackGeometry(const HairStrandMap& strands, const HairStrandNeighbourMap& neighbours,
                                               const HairInterpolationSettings& settings);

}  // namespace BV::Diorel::Components
