#pragma once
// One named face deformation: points of the Candide model, each moved by its shift
// scaled by the deformation's weight. The face stretch visual keeps a list of them
// and the deformed Candide model turns them into units.

#include <glm/vec3.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace BV {

// 20 bytes, little-endian: scene files store arrays of them byte for byte.
struct StretchPoint {
    std::int32_t vertexIndex = -1;
    float weight = 0.0f;  // warp weight; only points above 0 steer the warp
    glm::vec3 shift{0.0f};
};
static_assert(sizeof(StretchPoint) == 20, "StretchPoint is a file record");

struct Deformation {
    std::string name;
    float weight = 0.0f;
    std::vector<StretchPoint> points;
};

}  // namespace BV
