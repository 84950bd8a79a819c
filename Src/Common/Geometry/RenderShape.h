#pragma once
// The region of an image a lens effect covers, in normalised coordinates with
// (0, 0) and (1, 1) at opposite corners: the full image, an axis-aligned
// rectangle or a convex polygon of up to 32 points. Keeps the vertex list the
// renderer draws, regenerated whenever the shape changes.

#include <glm/vec2.hpp>
#include <utility>

#include "Src/Common/ArrayVector.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Variant.h"

namespace BV::Common {

class RenderShape {
public:
    static constexpr std::size_t MAX_POINTS = 32;
    using Points = BV::ArrayVector<glm::vec2, MAX_POINTS>;
    struct FullScreenRect {
        friend bool operator==(const FullScreenRect&, const FullScreenRect&) = default;
    };
    using Shape = Variant<FullScreenRect, BV::Rect<float>, Points>;

    // The unit rectangle, held as a rectangle (not as FullScreenRect).
    RenderShape();
    // A rectangle exactly equal to (0, 0, 1, 1) is held as FullScreenRect.
    explicit RenderShape(const BV::Rect<float>& rect);
    explicit RenderShape(const Points& polygon);

    void generateCoords();
    const Points& getVertexCoords() const { return coords_; }
    const Shape& shape() const { return shape_; }

    // Bounding box of the shape itself; an empty polygon gives (0, 0).
    glm::vec2 aabbMin() const;
    glm::vec2 aabbMax() const;
    bool isFullScreen() const;

    // Compares the shapes, not the generated coords; a shape without value
    // throws BV::Exception "Bad variant visited".
    friend bool operator==(const RenderShape& a, const RenderShape& b);
    friend bool operator!=(const RenderShape& a, const RenderShape& b) { return !(a == b); }

    // Cuts the rectangle by the line normal . p + offset = 0 into the polygon
    // on its negative side (first) and the one on its positive side (second).
    // When the rectangle lies wholly on one side, that side gets it whole and
    // the other the empty rectangle (0, 0, 0, 0).
    static std::pair<RenderShape, RenderShape> splitRectangle(const BV::Rect<float>& rect, const glm::vec2& normal,
                                                              float offset);
    // The line perpendicular to the direction `angle` (radians) crossing it at
    // signed distance position - 0.5 from the unit square's centre.
    static std::pair<RenderShape, RenderShape> splitRectangle(const BV::Rect<float>& rect, float position, float angle);

private:
    Points coords_;
    Shape shape_;
};

}  // namespace BV::Common
