// Point sets, rows, masks and textures: polar sort, smoothing, contours, rotation,
// rectangle tests, distances, lengths and the gray read-back of a texture.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Src/Common/Log.h"
#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"
#include "Src/Diorel/Features/NN/Common/internal/TensorShape.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Rendering/Effects/GrayscaleConverter.h"

namespace BV::Diorel::Features::NN::Common {

using namespace TensorShape;

namespace {

constexpr double TWO_PI = 6.283185307179586;

struct Point2 {
    float x;
    float y;
};
// polarSort2d reinterprets a float buffer as Point2 values, which works only while the struct has
// no padding and no further field.
static_assert(sizeof(Point2) == 2 * sizeof(float));

// Moves the atan2 range of -pi to pi onto 0 to 2*pi, so that angles grow through one full turn
// without a jump at pi. A point straight below the centre has -1.571 and becomes 4.712. The
// addition is done in double and rounded once.
float polarAngle(const Point2& p, const glm::vec2& centre) {
    const float a = std::atan2(p.y - centre.y, p.x - centre.x);
    return a < 0.0f ? static_cast<float>(static_cast<double>(a) + TWO_PI) : a;
}

// Row and column counts are 64-bit, so index products such as i * w + j are not computed in 32
// bits.
std::int64_t rowsOf(const glm::vec3& shape) { return positive(bound(shape.y)); }
std::int64_t columnsOf(const glm::vec3& shape) { return positive(bound(shape.x)); }

}  // namespace

// Sorts N points in place by descending angle around the centre. Around (0, 0), the points (1, 0),
// (0, 1) and (0, -1) have angles 0, 1.571 and 4.712, and come out as (0, -1), (0, 1), (1, 0).
// Points at equal angles end up in no particular order, since std::sort is not stable.
void TensorMathJS::polarSort2d(Span<float> points, const glm::vec3& shape, const glm::vec2& centre) {
    validateInputBufferSize(points.size(), shape);
    validateFixedShape(shape, 2, 0, 1);
    // The buffer holds 2*N floats, so it is N pairs in place.
    auto* first = reinterpret_cast<Point2*>(points.data());
    std::sort(first, first + count(shape.y),
              [&centre](const Point2& p, const Point2& q) { return polarAngle(p, centre) > polarAngle(q, centre); });
}

// Blends each row with the smoothed row before it: step is the share of the past, 1 - step that of
// the new row. With step 0.25, the one-column rows 0, 4, 8 become 0, 3 and 3 * 0.25 + 8 * 0.75 =
// 6.75. Step 0 copies the input, step 1 repeats the first row.
void TensorMathJS::smoothPoints(Span<const float> input, const glm::vec3& shape, float step, Span<float> output) {
    validateInputBufferSize(input.size(), shape);
    validateFixedShape(shape, 0, 0, 1);
    validateOutputBufferSize(output.size(), saturatingProduct(count(shape.x), count(shape.y)));
    // A step outside the range is only logged; the computation goes on with the value as given.
    if (step < 0.0f || step > 1.0f)
        BVLogF(true, LogType::WARNING, __FILE__, __PRETTY_FUNCTION__, __LINE__, "Step out of range [0, 1].");
    const std::int64_t w = columnsOf(shape), h = rowsOf(shape);
    if (h == 0)
        return;
    // The first row has no predecessor and is taken over as it is. In place it is already there,
    // and the loop still works, because input[at] is read before output[at] is overwritten.
    if (output.data() != input.data())
        std::copy_n(input.begin(), w, output.begin());
    for (std::int64_t i = 1; i < h; ++i)
        for (std::int64_t j = 0; j < w; ++j) {
            const auto at = static_cast<std::size_t>(i * w + j);
            output[at] = output[at - static_cast<std::size_t>(w)] * step + input[at] * (1.0f - step);
        }
}

// Collects mask positions at or above the threshold that have at least one, but at most
// maxOutside, neighbours below it. Writes them as (row, column) pairs in scan order and returns
// the number of pairs. A short output is no error: the scan stops once it is full.
std::int32_t TensorMathJS::getContour(Span<const float> mask, const glm::vec3& shape, std::int32_t threshold,
                                      std::int32_t radius, std::int32_t maxOutside, Span<float> output) {
    validateInputBufferSize(mask.size(), shape);
    validateFixedShape(shape, 0, 0, 1);
    const std::size_t capacity = output.size() / 2;
    const std::int64_t h = rowsOf(shape), w = columnsOf(shape);
    if (capacity == 0 || h <= 0)
        return 0;
    const auto t = static_cast<float>(threshold);
    const std::int64_t r = radius;
    std::size_t written = 0;
    for (std::int64_t i = 0; i < h; ++i)
        for (std::int64_t k = 0; k < w; ++k) {
            // Negating the comparison also skips NaN values, which a plain less-than test would
            // let through.
            if (!(mask[static_cast<std::size_t>(i * w + k)] >= t))
                continue;
            std::int64_t outside = 0;
            // The window includes its lower ends and excludes its upper ends, clipped to the mask.
            // With radius 1, the row 0, 0, 1, 1 and threshold 1, column 2 looks at columns 1 and
            // 2, finds one value below and is written; column 3 looks at 2 and 3, finds none and
            // is skipped.
            const std::int64_t rowEnd = std::min(h, i + r), columnEnd = std::min(w, k + r);
            // Both loops stop as soon as the limit is exceeded, because the position is rejected
            // then whatever the rest of the window holds.
            for (std::int64_t y = std::max<std::int64_t>(0, i - r); y < rowEnd && outside <= maxOutside; ++y)
                for (std::int64_t x = std::max<std::int64_t>(0, k - r); x < columnEnd && outside <= maxOutside; ++x)
                    if ((y != i || x != k) && t > mask[static_cast<std::size_t>(y * w + x)])
                        ++outside;
            if (outside < 1 || outside > maxOutside)
                continue;
            output[2 * written] = static_cast<float>(i);
            output[2 * written + 1] = static_cast<float>(k);
            if (++written == capacity)
                return static_cast<std::int32_t>(written);
        }
    return static_cast<std::int32_t>(written);
}

void TensorMathJS::rotatePoints3d(Span<const float> points, const glm::vec3& shape, const glm::quat& q,
                                  Span<float> output) {
    validateInputBufferSize(points.size(), shape);
    validateFixedShape(shape, 3, 0, 1);
    validateOutputBufferSize(output.size(), count(3.0f * shape.y));
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const std::int64_t n = rowsOf(shape);
    for (std::int64_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(3 * i);
        // The point is read whole before anything is written, so output may be the same buffer as
        // points.
        const float px = points[at], py = points[at + 1], pz = points[at + 2];
        // The rows are those of the transposed rotation matrix of q, so a unit quaternion turns
        // the points by its inverse. For 90 degrees about z (z = w = 0.7071), the point (1, 0, 0)
        // becomes (0, -1, 0). q is not normalised here, so another length also distorts the
        // points.
        output[at] = (1 - 2 * y * y - 2 * z * z) * px + (2 * x * y + 2 * z * w) * py + (2 * x * z - 2 * y * w) * pz;
        output[at + 1] = (2 * x * y - 2 * z * w) * px + (1 - 2 * x * x - 2 * z * z) * py + (2 * y * z + 2 * x * w) * pz;
        output[at + 2] = (2 * x * z + 2 * y * w) * px + (2 * y * z - 2 * x * w) * py + (1 - 2 * x * x - 2 * y * y) * pz;
    }
}

void TensorMathJS::isInRectangle(Span<const float> points, const glm::vec3& shape, const Rect& rectangle,
                                 Span<std::uint8_t> output) {
    validateInputBufferSize(points.size(), shape);
    validateFixedShape(shape, 2, 0, 1);
    validateOutputBufferSize(output.size(), count(shape.y));
    const std::int64_t n = rowsOf(shape);
    for (std::int64_t i = 0; i < n; ++i) {
        const float x = points[static_cast<std::size_t>(2 * i)], y = points[static_cast<std::size_t>(2 * i + 1)];
        // All four edges count as inside. The test expects bottom <= top; with the two reversed,
        // no point passes.
        const bool inside = rectangle.getLeft() <= x && rectangle.getRight() >= x && rectangle.getBottom() <= y &&
                            rectangle.getTop() >= y;
        output[static_cast<std::size_t>(i)] = inside ? 1 : 0;
    }
}

void TensorMathJS::findMinDistancesBetween(Span<const float> a, const glm::vec3& shapeA, Span<const float> b,
                                           const glm::vec3& shapeB, Span<float> output) {
    validateInputBufferSize(a.size(), shapeA);
    validateFixedShape(shapeA, 2, 0, 1);
    validateInputBufferSize(b.size(), shapeB);
    validateFixedShape(shapeB, 2, 0, 1);
    validateOutputBufferSize(output.size(), count(shapeA.y));
    const std::int64_t na = rowsOf(shapeA), nb = rowsOf(shapeB);
    for (std::int64_t i = 0; i < na; ++i) {
        const float px = a[static_cast<std::size_t>(2 * i)], py = a[static_cast<std::size_t>(2 * i + 1)];
        // This start value is also the result for every point of a when b is empty.
        float d = std::numeric_limits<float>::max();
        for (std::int64_t j = 0; j < nb; ++j) {
            const float dx = b[static_cast<std::size_t>(2 * j)] - px, dy = b[static_cast<std::size_t>(2 * j + 1)] - py;
            const float e = std::sqrt(dx * dx + dy * dy);
            if (e < d)
                d = e;
        }
        output[static_cast<std::size_t>(i)] = d;
    }
}

// Treats each row as one vector with as many components as the shape is wide and writes its
// Euclidean length: the row 3, 4 gives 5.
void TensorMathJS::getVectorsLength(Span<const float> vectors, const glm::vec3& shape, Span<float> output) {
    validateInputBufferSize(vectors.size(), shape);
    validateFixedShape(shape, 0, 0, 1);
    validateOutputBufferSize(output.size(), count(shape.y));
    const std::int64_t h = rowsOf(shape), w = columnsOf(shape);
    for (std::int64_t i = 0; i < h; ++i) {
        float sum = 0.0f;
        for (std::int64_t j = 0; j < w; ++j) {
            const float v = vectors[static_cast<std::size_t>(i * w + j)];
            sum += v * v;
        }
        output[static_cast<std::size_t>(i)] = std::sqrt(sum);
    }
}

float TensorMathJS::maxDistanceBetweenPoints(Span<const float> points, const glm::vec3& shape) {
    validateInputBufferSize(points.size(), shape);
    validateFixedShape(shape, 0, 0, 1);
    const std::int64_t h = rowsOf(shape), w = columnsOf(shape);
    float m = 0.0f;
    // Each unordered pair is visited once, so the work grows with the square of the row count.
    // Fewer than two points give 0.
    for (std::int64_t i = 0; i < h; ++i)
        for (std::int64_t j = i + 1; j < h; ++j) {
            float s = 0.0f;
            for (std::int64_t k = 0; k < w; ++k) {
                const float d =
                    points[static_cast<std::size_t>(i * w + k)] - points[static_cast<std::size_t>(j * w + k)];
                s += d * d;
            }
            // Squared distances are compared, which keeps the same order and leaves a single root
            // for the end. The one-column points 0, 3, 7 give 9, 49 and 16, hence 7.
            if (s > m)
                m = s;
        }
    return std::sqrt(m);
}

void TensorMathJS::textureToGrayscale(const std::shared_ptr<Primitives::Texture>& texture, Span<std::uint8_t> output,
                                      const glm::vec3& shape) {
    // The shape describes the output here: it is the size of the gray image wanted, one byte per
    // pixel, so the shape check runs on the output buffer.
    validateInputBufferSize(output.size(), shape);
    validateFixedShape(shape, 0, 0, 1);
    auto& resources = Infrastructure::SharedResources::current();
    resources.grayscaleConverter().readToBuffer(resources.getRenderer(), texture,
                                                Size<int>(bound(shape.x), bound(shape.y)), output);
}

}  // namespace BV::Diorel::Features::NN::Common
