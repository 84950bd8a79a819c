#pragma once
// An integer pixel rectangle. Containment covers x <= px < x + width; the
// outcode and clipping count the right and bottom edges as inside.

#include <Eigen/Core>
#include <cstdint>
#include <ostream>

namespace OE {

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool ContainsPoint(const Eigen::Vector2d& p) const;
    // 1 left, 2 right, plus 4 above, 8 below; 0 inside.
    int PointAreaCode(const Eigen::Vector2d& p) const;
    // Intersection over union; 0 unless they overlap with positive area.
    float Overlap(const Rect& other) const;
    // Clips the segment to the rectangle in place; false when none of it is inside.
    bool ClipLineSegment(Eigen::Vector2d& a, Eigen::Vector2d& b) const;
};

std::ostream& operator<<(std::ostream& out, const Rect& rect);

}  // namespace OE
