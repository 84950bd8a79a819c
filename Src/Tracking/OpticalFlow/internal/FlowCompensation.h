#pragma once
// The two measures of the optical-flow tracker's device-motion compensation.

#include "Src/Common/Geometry/Size.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

namespace BV::Tracking::OpticalFlowTracker {

// (a, b) of a device rotation (column-major): a = atan2(-R[2][0], R[2][2]), b = asin(R[2][1]).
glm::vec2 deviceAngles(const glm::mat3& rotation);
// The global-flow sampling steps of a processing size: max(side / 10, 10).
Size<int> globalFlowSteps(Size<int> processing);

}  // namespace BV::Tracking::OpticalFlowTracker
