/*
 * Holds a shape as the full unit square, a rectangle or a polygon, and cuts rectangles along a
 * line. The constructors store the shape and then call generateCoords, which writes its outline to
 * coords_, so the two agree from the start. Bounds, the full-screen test and equality look at the
 * stored alternative instead of the outline. splitRectangle makes new shapes through the same
 * constructors.
 */
#include "Src/Common/Geometry/RenderShape.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace BV::Common {

namespace {

constexpr float SIDE_EPSILON = 1.1920929e-7f;  // 2^-23
constexpr BV::Rect<float> UNIT_RECT{0.0f, 0.0f, 1.0f, 1.0f};
constexpr BV::Rect<float> EMPTY_RECT{0.0f, 0.0f, 0.0f, 0.0f};

bool isUnit(const BV::Rect<float>& r) { return r.x == 0.0f && r.y == 0.0f && r.width == 1.0f && r.height == 1.0f; }

// The corners run around the rectangle; splitRectangle relies on neighbours in this array sharing
// an edge.
std::array<glm::vec2, 4> cornersOf(const BV::Rect<float>& r) {
    return {glm::vec2(r.x, r.y), glm::vec2(r.x + r.width, r.y), glm::vec2(r.x + r.width, r.y + r.height),
            glm::vec2(r.x, r.y + r.height)};
}

// Where the line n . p + d = 0 meets the line through p and q.
glm::vec2 intersect(const glm::vec2& p, const glm::vec2& q, const glm::vec2& n, float d) {
    // Writes the line through p and q as a * x + b * y + c = 0 and solves it together with the
    // other line. The points must differ and the lines must not be parallel, which holds for ends
    // lying strictly on opposite sides.
    const float length = std::hypot(q.x - p.x, q.y - p.y);
    const float a = (p.y - q.y) / length;
    const float b = (q.x - p.x) / length;
    const float c = (p.x * q.y - q.x * p.y) / length;
    const float det = n.x * b - n.y * a;
    return {(c * n.y - b * d) / det, (a * d - c * n.x) / det};
}

}  // namespace

RenderShape::RenderShape() : shape_(UNIT_RECT) { generateCoords(); }

RenderShape::RenderShape(const BV::Rect<float>& rect) {
    if (rect == UNIT_RECT)
        shape_.emplace<FullScreenRect>();
    else
        shape_ = rect;
    generateCoords();
}

RenderShape::RenderShape(const Points& polygon) : shape_(polygon) { generateCoords(); }

// Must run after each change of shape_, or coords_ would keep the old outline.
void RenderShape::generateCoords() {
    Points coords;
    shape_.visit([&coords](const auto& s) {
        using T = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<T, FullScreenRect>) {
            for (const glm::vec2& c : cornersOf(UNIT_RECT))
                coords.push_back(c);
        } else if constexpr (std::is_same_v<T, BV::Rect<float>>) {
            for (const glm::vec2& c : cornersOf(s))
                coords.push_back(c);
        } else {
            coords = s;
        }
    });
    coords_ = coords;
}

glm::vec2 RenderShape::aabbMin() const {
    return shape_.visit([](const auto& s) -> glm::vec2 {
        using T = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<T, FullScreenRect>) {
            return {0.0f, 0.0f};
        } else if constexpr (std::is_same_v<T, BV::Rect<float>>) {
            return {s.x, s.y};
        } else {
            if (s.empty())
                return {0.0f, 0.0f};
            glm::vec2 low = s[0];
            for (const glm::vec2& p : s)
                low = glm::vec2(std::min(low.x, p.x), std::min(low.y, p.y));
            return low;
        }
    });
}

glm::vec2 RenderShape::aabbMax() const {
    return shape_.visit([](const auto& s) -> glm::vec2 {
        using T = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<T, FullScreenRect>) {
            return {1.0f, 1.0f};
        } else if constexpr (std::is_same_v<T, BV::Rect<float>>) {
            return {s.x + s.width, s.y + s.height};
        } else {
            if (s.empty())
                return {0.0f, 0.0f};
            glm::vec2 high = s[0];
            for (const glm::vec2& p : s)
                high = glm::vec2(std::max(high.x, p.x), std::max(high.y, p.y));
            return high;
        }
    });
}

// A stored unit rectangle counts as well as FullScreenRect, but a polygon does not, even one with
// the same four corners.
bool RenderShape::isFullScreen() const {
    return shape_.visit([](const auto& s) {
        using T = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<T, FullScreenRect>)
            return true;
        else if constexpr (std::is_same_v<T, BV::Rect<float>>)
            return isUnit(s);
        else
            return false;
    });
}

bool operator==(const RenderShape& a, const RenderShape& b) {
    // A shape without value throws rather than comparing equal to another.
    if (b.shape_.valueless())
        Detail::throwBadVariantVisited();
    return a.shape_.visit([&b](const auto& s) {
        // Shapes are equal only when they hold the same alternative, so a unit rectangle stored as
        // a Rect differs from a FullScreenRect.
        const auto* other = b.shape_.template getIf<std::remove_cvref_t<decltype(s)>>();
        return other != nullptr && s == *other;
    });
}

std::pair<RenderShape, RenderShape> RenderShape::splitRectangle(const BV::Rect<float>& rect, const glm::vec2& normal,
                                                                float offset) {
    const std::array<glm::vec2, 4> corners = cornersOf(rect);
    std::array<float, 4> side{};
    for (std::size_t i = 0; i < 4; ++i)
        side[i] = normal.x * corners[i].x + normal.y * corners[i].y + offset;

    // The first result is the part where the line's value is negative, the second the positive
    // part. Corners within the tolerance fit either side, so a rectangle that merely touches the
    // line stays whole and its partner is the empty rectangle.
    if (std::all_of(side.begin(), side.end(), [](float g) { return g >= -SIDE_EPSILON; }))
        return {RenderShape(EMPTY_RECT), RenderShape(rect)};
    if (std::all_of(side.begin(), side.end(), [](float g) { return g <= SIDE_EPSILON; }))
        return {RenderShape(rect), RenderShape(EMPTY_RECT)};

    // Walks around the corners and builds both outlines in order. With the unit square, normal (1,
    // 0) and offset -0.25, the negative part becomes (0, 0), (0.25, 0), (0.25, 1), (0, 1).
    Points negative;
    Points positive;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t next = (k + 1) % 4;
        // A corner on the line belongs to both parts and serves as the cut point itself.
        if (std::fabs(side[k]) < SIDE_EPSILON) {
            negative.push_back(corners[k]);
            positive.push_back(corners[k]);
            continue;
        }
        (side[k] < 0.0f ? negative : positive).push_back(corners[k]);
        // Opposite signs mean that the edge to the next corner crosses the line, and the cut point
        // ends one part and begins the other.
        if (side[k] * side[next] < 0.0f) {
            const glm::vec2 cut = intersect(corners[k], corners[next], normal, offset);
            negative.push_back(cut);
            positive.push_back(cut);
        }
    }
    return {RenderShape(negative), RenderShape(positive)};
}

std::pair<RenderShape, RenderShape> RenderShape::splitRectangle(const BV::Rect<float>& rect, float position,
                                                                float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The line's value at (0.5, 0.5) is 0.5 - position, so position 0.5 passes through that point
    // at any angle. Angle 0 gives the line x = position: at 0.25 the offset is -0.25.
    return splitRectangle(rect, glm::vec2(c, s), 0.5f - position - 0.5f * c - 0.5f * s);
}

}  // namespace BV::Common
