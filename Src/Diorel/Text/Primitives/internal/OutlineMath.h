#pragma once
// Small vector helpers of the outline code (y up).

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

namespace BV::Diorel::Primitives {

// Turned by +90 degrees: a direction of travel becomes its left-hand normal.
inline glm::dvec2 turned(const glm::dvec2& v) { return {-v.y, v.x}; }
inline double cross2(const glm::dvec2& a, const glm::dvec2& b) { return a.x * b.y - a.y * b.x; }

}  // namespace BV::Diorel::Primitives
