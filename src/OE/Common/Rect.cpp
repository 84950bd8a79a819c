/*
 * Tests points against an integer rectangle, measures how far two rectangles overlap and clips
 * segments to one. Edge sums are formed in double or in 64 bits, because x + width can leave the
 * int32 range. ClipLineSegment is driven by the codes of PointAreaCode and moves one endpoint at a
 * time until the codes settle the answer.
 */
#include "src/OE/Common/Rect.h"

#include <algorithm>

namespace OE {

bool Rect::ContainsPoint(const Eigen::Vector2d& p) const {
    return x <= p.x() && p.x() < static_cast<double>(x) + width && y <= p.y() &&
           p.y() < static_cast<double>(y) + height;
}

// The horizontal and vertical parts add up: for a 10 x 5 rectangle at (0, 0), the point (12, -1)
// gives 2 + 4 = 6, and the corner (10, 5) gives 0.
int Rect::PointAreaCode(const Eigen::Vector2d& p) const {
    int code = 0;
    if (p.x() < x)
        code = 1;
    else if (p.x() > static_cast<double>(x) + width)
        code = 2;
    if (p.y() < y)
        code += 4;
    else if (p.y() > static_cast<double>(y) + height)
        code += 8;
    return code;
}

// In 64 bits: the same as 32 for every rectangle whose areas fit, and defined beyond.
float Rect::Overlap(const Rect& other) const {
    const std::int64_t iw = std::min(std::int64_t{x} + width, std::int64_t{other.x} + other.width) -
                            std::max(std::int64_t{x}, std::int64_t{other.x});
    const std::int64_t ih = std::min(std::int64_t{y} + height, std::int64_t{other.y} + other.height) -
                            std::max(std::int64_t{y}, std::int64_t{other.y});
    // Must precede the product, since two negative extents would multiply to a positive area. Past
    // it both rectangles have positive sides, so the union below is not zero.
    if (iw <= 0 || ih <= 0)
        return 0.0f;
    const std::int64_t intersection = iw * ih;
    return static_cast<float>(intersection) /
           static_cast<float>(std::int64_t{width} * height + std::int64_t{other.width} * other.height - intersection);
}

// Cohen-Sutherland against the closed rectangle.
bool Rect::ClipLineSegment(Eigen::Vector2d& a, Eigen::Vector2d& b) const {
    const double left = x;
    const double right = static_cast<double>(x) + width;
    const double top = y;
    const double bottom = static_cast<double>(y) + height;
    int codeA = PointAreaCode(a);
    int codeB = PointAreaCode(b);
    for (int round = 0; round < 8; ++round) {
        if ((codeA | codeB) == 0)
            return true;
        // A shared bit puts both ends beyond the same edge. An endpoint moved in an earlier round
        // stays moved when this returns false.
        if ((codeA & codeB) != 0)
            return false;
        const int outside = codeA != 0 ? codeA : codeB;
        Eigen::Vector2d p;
        const Eigen::Vector2d d = b - a;
        // The other end lacks the chosen bit, so the segment crosses that edge's line and the
        // divisor is not zero.
        if (outside & 8)
            p = Eigen::Vector2d(a.x() + d.x() * (bottom - a.y()) / d.y(), bottom);
        else if (outside & 4)
            p = Eigen::Vector2d(a.x() + d.x() * (top - a.y()) / d.y(), top);
        else if (outside & 2)
            p = Eigen::Vector2d(right, a.y() + d.y() * (right - a.x()) / d.x());
        else
            p = Eigen::Vector2d(left, a.y() + d.y() * (left - a.x()) / d.x());
        // Equal non-zero codes were rejected above, so a match can only mean that a was chosen.
        if (outside == codeA) {
            a = p;
            codeA = PointAreaCode(a);
        } else {
            b = p;
            codeB = PointAreaCode(b);
        }
    }
    return (codeA | codeB) == 0;
}

std::ostream& operator<<(std::ostream& out, const Rect& rect) {
    return out << rect.x << ' ' << rect.y << ' ' << rect.width << ' ' << rect.height;
}

}  // namespace OE
