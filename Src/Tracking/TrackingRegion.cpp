#include "Src/Tracking/internal/TrackingRegion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace BV::Tracking {

namespace {

struct Point {
    float x;
    float y;
};

Point mapPoint(Point p, RectTransform transform) {
    constexpr std::array<float, 4> COS{1, 0, -1, 0};
    constexpr std::array<float, 4> SIN{0, -1, 0, 1};
    const std::uint32_t q = transform.quarterTurns();
    Point mapped{p.x * COS[q] - p.y * SIN[q], p.x * SIN[q] + p.y * COS[q]};
    if ((transform.code & RectTransform::FLIP_Y) != 0)
        mapped.y = -mapped.y;
    if ((transform.code & RectTransform::FLIP_X) != 0)
        mapped.x = -mapped.x;
    return mapped;
}

// The box of the four mapped corners: minimum corner and maximum corner.
std::array<Point, 2> mappedBox(const Rect<float>& rect, RectTransform transform) {
    const Point corners[4] = {{rect.x, rect.y},
                              {rect.x + rect.width, rect.y},
                              {rect.x, rect.y + rect.height},
                              {rect.x + rect.width, rect.y + rect.height}};
    std::array<Point, 2> box{mapPoint(corners[0], transform), mapPoint(corners[0], transform)};
    for (const Point& corner : corners) {
        const Point p = mapPoint(corner, transform);
        box[0] = {std::min(box[0].x, p.x), std::min(box[0].y, p.y)};
        box[1] = {std::max(box[1].x, p.x), std::max(box[1].y, p.y)};
    }
    return box;
}

}  // namespace

RectTransform inverseRectTransform(RectTransform transform) {
    const std::uint32_t q = transform.quarterTurns();
    std::uint32_t mirrors = transform.code & (RectTransform::FLIP_X | RectTransform::FLIP_Y);
    if ((q & 1u) != 0 && (mirrors == RectTransform::FLIP_X || mirrors == RectTransform::FLIP_Y))
        mirrors ^= RectTransform::FLIP_X | RectTransform::FLIP_Y;
    return RectTransform(((4 - q) % 4) | mirrors);
}

Rect<float> mapNormalizedRect(const Rect<float>& rect, RectTransform transform) {
    const auto box = mappedBox(rect, transform);
    const auto unit = mappedBox({0.0f, 0.0f, 1.0f, 1.0f}, transform);
    return {box[0].x - unit[0].x, box[0].y - unit[0].y, box[1].x - box[0].x, box[1].y - box[0].y};
}

Rect<int> trackingRegion(const Rect<float>& crop, RectTransform cameraTransform, const Rect<int>& full) {
    const Rect<float> mapped = mapNormalizedRect(crop, inverseRectTransform(cameraTransform));
    // Truncated toward zero, then cut to the image: a crop reaching past the
    // frame tracks only the part the frame has.
    const auto span = [](float start, float length, int extent) {
        const double first = std::trunc(static_cast<double>(start) * extent);
        const double last = first + std::trunc(static_cast<double>(length) * extent);
        const double from = std::clamp(std::isnan(first) ? 0.0 : first, 0.0, static_cast<double>(extent));
        const double to = std::clamp(std::isnan(last) ? 0.0 : last, from, static_cast<double>(extent));
        return std::pair<int, int>(static_cast<int>(from), static_cast<int>(to - from));
    };
    const auto [x, width] = span(mapped.x, mapped.width, full.width);
    const auto [y, height] = span(mapped.y, mapped.height, full.height);
    return {full.x + x, full.y + y, width, height};
}

Rect<int> clampRect(const Rect<int>& rect, const Rect<int>& bounds) {
    const auto span = [](long long start, long long length, long long lo, long long extent) {
        const long long from = std::clamp(start, lo, lo + extent);
        const long long to = std::clamp(start + std::max(length, 0LL), from, lo + extent);
        return std::pair<int, int>(static_cast<int>(from), static_cast<int>(to - from));
    };
    const auto [x, width] = span(rect.x, rect.width, bounds.x, bounds.width);
    const auto [y, height] = span(rect.y, rect.height, bounds.y, bounds.height);
    return {x, y, width, height};
}

}  // namespace BV::Tracking
