/*
 * Turns and mirrors x, y pairs in place, then shifts them so that the smallest x and y become 0.
 * The returned offset is what was subtracted.
 */
#include "Src/CoreManager/internal/RectTransformPoints.h"

#include <algorithm>
#include <limits>

namespace BV {

glm::vec2 applyRectTransformToPoints(RectTransform transform, float* points, std::size_t floatCount) {
    // An odd trailing float is left untouched.
    const std::size_t count = floatCount / 2;
    if (count == 0)
        return {0.0f, 0.0f};
    static constexpr float COS[] = {1, 0, -1, 0};
    static constexpr float SIN[] = {0, -1, 0, 1};
    const float c = COS[transform.quarterTurns()];
    const float s = SIN[transform.quarterTurns()];
    glm::vec2 lowest(std::numeric_limits<float>::max());
    for (std::size_t i = 0; i < count; ++i) {
        float x = points[2 * i];
        float y = points[2 * i + 1];
        // Rotation comes before the flips. One quarter turn takes (0, 0) and (4, 2) to (0, 0) and
        // (2, -4); the lowest corner (0, -4) is then subtracted, leaving (0, 4) and (2, 0).
        float tx = c * x - s * y;
        float ty = s * x + c * y;
        if (transform.code & RectTransform::FLIP_Y)
            ty = -ty;
        if (transform.code & RectTransform::FLIP_X)
            tx = -tx;
        points[2 * i] = tx;
        points[2 * i + 1] = ty;
        lowest = {std::min(lowest.x, tx), std::min(lowest.y, ty)};
    }
    for (std::size_t i = 0; i < count; ++i) {
        points[2 * i] -= lowest.x;
        points[2 * i + 1] -= lowest.y;
    }
    return lowest;
}

}  // namespace BV
