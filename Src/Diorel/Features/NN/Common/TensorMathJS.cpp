/*
 * Implements per-channel reductions and element-wise arithmetic on flat float buffers whose shape
 * is given as width, height and channels. Channels are interleaved, so the value of channel c at
 * (x, y) lies at (y * width + x) * channels + c. A public method checks the buffer sizes first and
 * throws before it writes anything, then walks the buffer itself or hands a small lambda to a
 * shared loop. No state is kept between calls.
 */
#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Features/NN/Common/internal/TensorShape.h"

namespace BV::Diorel::Features::NN::Common {

using namespace TensorShape;

namespace {

// lowest() is the most negative float; min() would be the smallest positive one, and channels with
// only negative values would never beat it.
constexpr float LOWEST = std::numeric_limits<float>::lowest();

// Positions and channels of a shape the input was checked to hold.
struct Extent {
    std::int64_t width;
    std::int64_t height;
    std::int64_t channels;
    // Leaves the channels out: this counts the samples that each channel has.
    std::int64_t positions() const { return width * height; }
};

// Call it after the size check on the input. That check ties the product of the three counts to a
// real buffer, on which the index arithmetic in the loops relies.
Extent extentOf(const glm::vec3& shape) {
    return {positive(bound(shape.x)), positive(bound(shape.y)), positive(bound(shape.z))};
}

// Largest value of each channel over all positions. NaN never compares greater and is passed over;
// a channel where nothing beats LOWEST keeps LOWEST.
std::vector<float> channelMaxima(Span<const float> input, const Extent& e) {
    std::vector<float> maxima(static_cast<std::size_t>(e.channels), LOWEST);
    const std::int64_t positions = e.positions();
    for (std::int64_t p = 0; p < positions; ++p)
        for (std::int64_t c = 0; c < e.channels; ++c) {
            const float v = input[static_cast<std::size_t>(p * e.channels + c)];
            if (v > maxima[static_cast<std::size_t>(c)])
                maxima[static_cast<std::size_t>(c)] = v;
        }
    return maxima;
}

// Shared loop of max and min: better(v, best) tells whether v replaces the best value so far. It
// must be false for NaN, as the plain comparisons are, so that NaN values do not displace numbers.
template <typename Better>
void extremum(Span<const float> input, const glm::vec3& shape, Span<float> output, Better better) {
    TensorMathJS::validateInputBufferSize(input.size(), shape);
    const std::uint64_t channels = count(shape.z);
    TensorMathJS::validateOutputBufferSize(output.size(), channels);
    const Extent e = extentOf(shape);
    if (e.positions() == 0) {
        // No position to start from: nothing is read, every channel has no extreme.
        std::fill_n(output.begin(), e.channels, std::numeric_limits<float>::quiet_NaN());
        return;
    }
    std::copy_n(input.begin(), e.channels, output.begin());
    const std::int64_t positions = e.positions();
    for (std::int64_t p = 0; p < positions; ++p)
        for (std::int64_t c = 0; c < e.channels; ++c) {
            const float v = input[static_cast<std::size_t>(p * e.channels + c)];
            float& out = output[static_cast<std::size_t>(c)];
            // The first position seeds the output and may itself be NaN, which no comparison would
            // ever replace. The isnan test lets the next value take over, so the result is NaN
            // only if the whole channel is.
            if (std::isnan(out) || better(v, out))
                out = v;
        }
}

// Applies op to each value of the input, whatever its shape. An output longer than the input keeps
// its tail, and output may be the input buffer, since each value is read before its slot is
// written.
template <typename Op>
void elementWise(Span<const float> input, Span<float> output, Op op) {
    TensorMathJS::validateOutputBufferSize(output.size(), input.size());
    const std::size_t n = input.size();
    for (std::size_t i = 0; i < n; ++i)
        output[i] = op(input[i]);
}

// Combines two tensors whose axes either match or have size 1 in one of them; the size-1 axis is
// repeated. Shapes (4,1,1) and (1,2,3) give (4,2,3), 24 values. The order of the operands is kept
// for op, whichever is the larger.
template <typename Op>
void broadcast(Span<const float> a, const glm::vec3& shapeA, Span<const float> b, const glm::vec3& shapeB,
               Span<float> output, Op op) {
    const std::int32_t wa = bound(shapeA.x), ha = bound(shapeA.y), ca = bound(shapeA.z);
    const std::int32_t wb = bound(shapeB.x), hb = bound(shapeB.y), cb = bound(shapeB.z);
    const std::int32_t w = std::max(wa, wb), h = std::max(ha, hb), c = std::max(ca, cb);
    TensorMathJS::validateInputBufferSize(a.size(), shapeA);
    TensorMathJS::validateInputBufferSize(b.size(), shapeB);
    if (TensorMathJS::cannotBroadcast(wa, wb, w) || TensorMathJS::cannotBroadcast(ha, hb, h) ||
        TensorMathJS::cannotBroadcast(ca, cb, c))
        throw Exception(string_format("Operands could not be broadcast together with shapes (%i,%i,%i) (%i,%i,%i)", wa,
                                      ha, ca, wb, hb, cb));
    // 64-bit, so that large broadcasts cannot wrap the required size to a small one.
    const std::uint64_t required = saturatingProduct(
        saturatingProduct(static_cast<std::uint64_t>(positive(h)), static_cast<std::uint64_t>(positive(w))),
        static_cast<std::uint64_t>(positive(c)));
    TensorMathJS::validateOutputBufferSize(output.size(), required);
    std::size_t out = 0;
    for (std::int64_t y = 0; y < h; ++y) {
        // An axis of size 1 keeps index 0 while the other operand advances.
        const std::int64_t ya = ha == 1 ? 0 : y, yb = hb == 1 ? 0 : y;
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int64_t xa = wa == 1 ? 0 : x, xb = wb == 1 ? 0 : x;
            // For the shapes (4,1,1) and (1,2,3) at y = 1, x = 2, rowA is (0 * 4 + 2) * 1 = 2 and
            // rowB is (1 * 1 + 0) * 3 = 3.
            const std::int64_t rowA = (ya * wa + xa) * ca, rowB = (yb * wb + xb) * cb;
            for (std::int64_t k = 0; k < c; ++k) {
                const float va = a[static_cast<std::size_t>(rowA + (ca == 1 ? 0 : k))];
                const float vb = b[static_cast<std::size_t>(rowB + (cb == 1 ? 0 : k))];
                // The result is written in the same interleaved order as it is computed, so a
                // running index is enough.
                output[out++] = op(va, vb);
            }
        }
    }
}

}  // namespace

// ---- checks ----

void TensorMathJS::validateInputBufferSize(std::uint64_t size, const glm::vec3& shape) {
    // Only a buffer that is too small is refused. A larger one is accepted, and the shape then
    // describes its beginning.
    if (size < elementCount(shape))
        throw Exception(string_format("Invalid shape %.0f * %.0f * %.0f < %lu", static_cast<double>(shape.x),
                                      static_cast<double>(shape.y), static_cast<double>(shape.z),
                                      static_cast<unsigned long>(size)));
}

void TensorMathJS::validateInputBufferSize(std::uint64_t size, std::uint64_t required) {
    if (size < required)
        throw Exception(string_format("Invalid input buffer size %lu < %lu", static_cast<unsigned long>(size),
                                      static_cast<unsigned long>(required)));
}

// Both parameters have the same type, so swapped arguments compile silently: the buffer's real
// size comes first, the needed size second.
void TensorMathJS::validateOutputBufferSize(std::uint64_t bufferSize, std::uint64_t required) {
    if (bufferSize < required)
        throw Exception(string_format(
            "Output size = %lu, buffer size = %lu. The output buffer is not large enough to fit the shape.",
            static_cast<unsigned long>(required), static_cast<unsigned long>(bufferSize)));
}

// Compares the shape axis by axis with the expected sizes, where 0 accepts any size and appears in
// the message as its letter. Expecting (2, 0, 1) and given (3, 5, 1), it throws "Invalid shape.
// Expected shape 2 * H * 1. But 3 * 5 * 1 found."
void TensorMathJS::validateFixedShape(const glm::vec3& shape, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t channels) {
    const std::uint64_t given[3] = {count(shape.x), count(shape.y), count(shape.z)};
    const std::uint32_t expected[3] = {width, height, channels};
    bool fits = true;
    for (int i = 0; i < 3; ++i)
        fits = fits && (expected[i] == 0 || expected[i] == given[i]);
    if (fits)
        return;
    static constexpr const char* ANY[3] = {"W", "H", "C"};
    std::string message = "Invalid shape. Expected shape ";
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            message += " * ";
        message += expected[i] == 0 ? std::string(ANY[i]) : std::to_string(expected[i]);
    }
    message += ". But ";
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            message += " * ";
        message += std::to_string(given[i]);
    }
    message += " found.";
    throw Exception(message);
}

// For positive sizes the product equals the larger one only if the other is 1; equal sizes are let
// through by the second test. So 3 and 1 fit, 3 and 3 fit, 3 and 2 do not. The product is 64-bit
// so that it cannot overflow.
bool TensorMathJS::cannotBroadcast(std::int32_t a, std::int32_t b, std::int32_t larger) {
    return static_cast<std::int64_t>(a) * b != larger && a != b;
}

// ---- reductions ----

void TensorMathJS::softMax(Span<const float> input, const glm::vec3& shape, Span<float> output) {
    validateInputBufferSize(input.size(), shape);
    validateOutputBufferSize(output.size(), input.size());
    const Extent e = extentOf(shape);
    if (e.positions() == 0 || e.channels == 0)
        return;
    // The softmax runs over the positions of each channel, not across channels. The maxima are
    // complete before the first write, so output may be the input buffer.
    const std::vector<float> maxima = channelMaxima(input, e);
    std::vector<float> sums(static_cast<std::size_t>(e.channels), 0.0f);
    const std::int64_t positions = e.positions();
    for (std::int64_t p = 0; p < positions; ++p)
        for (std::int64_t c = 0; c < e.channels; ++c) {
            const auto i = static_cast<std::size_t>(p * e.channels + c);
            // Subtracting the maximum does not change the quotients but keeps every exponent at or
            // below 0, so exp cannot overflow. Two values of 1000 become 1 and 1, and then 0.5
            // each.
            const float v = std::exp(input[i] - maxima[static_cast<std::size_t>(c)]);
            output[i] = v;
            sums[static_cast<std::size_t>(c)] += v;
        }
    // The sums are known only after the first pass, hence the second one. For finite input a sum
    // is at least 1, because the maximum itself contributes exp(0).
    for (std::int64_t p = 0; p < positions; ++p)
        for (std::int64_t c = 0; c < e.channels; ++c)
            output[static_cast<std::size_t>(p * e.channels + c)] /= sums[static_cast<std::size_t>(c)];
}

// The flag describes the input: true means the values serve as weights as they are, false that
// they are raw scores to be put through a softmax first.
void TensorMathJS::softArgMax(Span<const float> input, const glm::vec3& shape, Span<float> output, bool normalized) {
    if (normalized)
        softArgMaxNormalized(input, shape, output);
    else
        softArgMaxUnnormalized(input, shape, output);
}

namespace {

// Checks and clears the 2*C coordinates; the channels' weight sums start at 0.
Extent startSoftArgMax(Span<const float> input, const glm::vec3& shape, Span<float> output, std::vector<float>& sums) {
    TensorMathJS::validateInputBufferSize(input.size(), shape);
    TensorMathJS::validateOutputBufferSize(output.size(), count(2.0f * shape.z));
    const Extent e = extentOf(shape);
    // The coordinates are accumulated straight into the caller's buffer, so whatever it held
    // before must be cleared.
    std::fill_n(output.begin(), 2 * e.channels, 0.0f);
    sums.assign(static_cast<std::size_t>(e.channels), 0.0f);
    return e;
}

// Adds up weight times position for each channel, x at 2c and y at 2c + 1, along with the sum of
// the weights. The callers do the division. The weight function also gets the channel, so that it
// can look up that channel's maximum.
template <typename Weight>
void accumulatePositions(Span<const float> input, const Extent& e, Span<float> output, std::vector<float>& sums,
                         Weight weight) {
    for (std::int64_t y = 0; y < e.height; ++y)
        for (std::int64_t x = 0; x < e.width; ++x)
            for (std::int64_t c = 0; c < e.channels; ++c) {
                const float w = weight(input[static_cast<std::size_t>((y * e.width + x) * e.channels + c)], c);
                output[static_cast<std::size_t>(2 * c)] += w * static_cast<float>(x);
                output[static_cast<std::size_t>(2 * c + 1)] += w * static_cast<float>(y);
                sums[static_cast<std::size_t>(c)] += w;
            }
}

}  // namespace

// Weighted mean position per channel. It divides by the sum, so the weights need not add up to 1:
// the values 0, 1, 3 in one row give x = (1 + 6) / 4 = 1.75.
void TensorMathJS::softArgMaxNormalized(Span<const float> input, const glm::vec3& shape, Span<float> output) {
    std::vector<float> sums;
    const Extent e = startSoftArgMax(input, shape, output, sums);
    accumulatePositions(input, e, output, sums, [](float v, std::int64_t) { return v; });
    for (std::int64_t c = 0; c < e.channels; ++c) {
        const float sum = sums[static_cast<std::size_t>(c)];
        float& x = output[static_cast<std::size_t>(2 * c)];
        float& y = output[static_cast<std::size_t>(2 * c + 1)];
        if (sum != 0.0f) {
            x /= sum;
            y /= sum;
        } else {
            // With a weight sum of 0 there is no mean, so the centre of the grid is reported: a
            // width of 5 gives x = 2.
            x = static_cast<float>(e.width - 1) * 0.5f;
            y = static_cast<float>(e.height - 1) * 0.5f;
        }
    }
}

// Same mean, with exp(v - maximum) as the weight. This equals a softmax followed by the mean,
// without a buffer for the softmax: its division and that of the mean are the single one at the
// end.
void TensorMathJS::softArgMaxUnnormalized(Span<const float> input, const glm::vec3& shape, Span<float> output) {
    std::vector<float> sums;
    const Extent e = startSoftArgMax(input, shape, output, sums);
    const std::vector<float> maxima = channelMaxima(input, e);
    accumulatePositions(input, e, output, sums,
                        [&](float v, std::int64_t c) { return std::exp(v - maxima[static_cast<std::size_t>(c)]); });
    for (std::int64_t c = 0; c < e.channels; ++c) {
        output[static_cast<std::size_t>(2 * c)] /= sums[static_cast<std::size_t>(c)];
        output[static_cast<std::size_t>(2 * c + 1)] /= sums[static_cast<std::size_t>(c)];
    }
}

void TensorMathJS::argMax(Span<const float> input, const glm::vec3& shape, Span<std::uint32_t> output) {
    validateInputBufferSize(input.size(), shape);
    const Extent e = extentOf(shape);
    validateOutputBufferSize(output.size(), static_cast<std::uint64_t>(2 * e.channels));
    std::vector<float> maxima(static_cast<std::size_t>(e.channels), LOWEST);
    for (std::int64_t y = 0; y < e.height; ++y)
        for (std::int64_t x = 0; x < e.width; ++x)
            for (std::int64_t c = 0; c < e.channels; ++c) {
                const float v = input[static_cast<std::size_t>((y * e.width + x) * e.channels + c)];
                // The strict comparison keeps the first of several equal maxima in row order. If
                // nothing in a channel beats LOWEST, as with an empty shape or only NaN, its two
                // output entries are not written and keep their old content.
                if (v > maxima[static_cast<std::size_t>(c)]) {
                    maxima[static_cast<std::size_t>(c)] = v;
                    output[static_cast<std::size_t>(2 * c)] = static_cast<std::uint32_t>(x);
                    output[static_cast<std::size_t>(2 * c + 1)] = static_cast<std::uint32_t>(y);
                }
            }
}

// Refines the whole-number peak of each channel to the weighted mean position of a square window
// around it.
void TensorMathJS::subpixelArgMax(Span<const float> input, const glm::vec3& shape, Span<float> output,
                                  std::int32_t radius) {
    validateInputBufferSize(input.size(), shape);
    validateOutputBufferSize(output.size(), count(shape.z + shape.z));
    const Extent e = extentOf(shape);
    // Starts at 0 because argMax may leave entries unwritten; such a channel then counts as having
    // its peak at (0, 0).
    std::vector<std::uint32_t> peaks(static_cast<std::size_t>(2 * e.channels), 0);
    argMax(input, shape, peaks);
    for (std::int64_t c = 0; c < e.channels; ++c) {
        const std::int64_t x = peaks[static_cast<std::size_t>(2 * c)];
        const std::int64_t y = peaks[static_cast<std::size_t>(2 * c + 1)];
        // The radius shrinks until the square lies inside the grid and stays centred on the peak.
        // On a 5 by 5 grid with the peak at (1, 1), a radius of 3 becomes 1. A peak on the border
        // gets radius 0, and its own position is the result if its value is not 0.
        const std::int64_t r = std::min({static_cast<std::int64_t>(radius), x, y, e.width - 1 - x, e.height - 1 - y});
        const std::int64_t n = 2 * r + 1, x0 = x - r, y0 = y - r;
        float s = 0.0f, sx = 0.0f, sy = 0.0f;
        for (std::int64_t j = 0; j < n; ++j)
            for (std::int64_t i = 0; i < n; ++i) {
                const float v = input[static_cast<std::size_t>(((y0 + j) * e.width + x0 + i) * e.channels + c)];
                s += v;
                // Columns and rows are weighted from 1, and the - 1 after the division takes that
                // offset out again. With x0 = 4 and column sums 0, 1, 1, sx is 5 and s is 2, so x
                // is 4 + (2.5 - 1) = 5.5.
                sx += v * static_cast<float>(i + 1);
                sy += v * static_cast<float>(j + 1);
            }
        output[static_cast<std::size_t>(2 * c)] = static_cast<float>(x0) + (sx / s - 1.0f);
        output[static_cast<std::size_t>(2 * c + 1)] = static_cast<float>(y0) + (sy / s - 1.0f);
    }
}

void TensorMathJS::max(Span<const float> input, const glm::vec3& shape, Span<float> output) {
    extremum(input, shape, output, [](float v, float best) { return v > best; });
}

void TensorMathJS::min(Span<const float> input, const glm::vec3& shape, Span<float> output) {
    extremum(input, shape, output, [](float v, float best) { return v < best; });
}

// ---- element-wise ----

void TensorMathJS::power(Span<const float> input, float exponent, Span<float> output) {
    // std::pow gives NaN for a negative value with a fractional exponent; that NaN is stored like
    // any other result.
    elementWise(input, output, [exponent](float v) { return std::pow(v, exponent); });
}

void TensorMathJS::clamp(Span<const float> input, float minimum, float maximum, Span<float> output) {
    // The lower bound is tested first, so with bounds in the wrong order, 5 and 1, a value of 3
    // becomes 5 and a value of 7 becomes 1. NaN fails both tests and passes through.
    elementWise(input, output, [minimum, maximum](float v) {
        if (minimum > v)
            return minimum;
        if (maximum < v)
            return maximum;
        return v;
    });
}

void TensorMathJS::mulScalar(Span<const float> input, float factor, Span<float> output) {
    elementWise(input, output, [factor](float v) { return v * factor; });
}

void TensorMathJS::addScalar(Span<const float> input, float addend, Span<float> output) {
    elementWise(input, output, [addend](float v) { return v + addend; });
}

void TensorMathJS::addTensors(Span<const float> a, const glm::vec3& shapeA, Span<const float> b,
                              const glm::vec3& shapeB, Span<float> output) {
    broadcast(a, shapeA, b, shapeB, output, [](float x, float y) { return x + y; });
}

void TensorMathJS::subTensors(Span<const float> a, const glm::vec3& shapeA, Span<const float> b,
                              const glm::vec3& shapeB, Span<float> output) {
    // Computes a minus b even where a is the operand being repeated.
    broadcast(a, shapeA, b, shapeB, output, [](float x, float y) { return x - y; });
}

void TensorMathJS::mulTensors(Span<const float> a, const glm::vec3& shapeA, Span<const float> b,
                              const glm::vec3& shapeB, Span<float> output) {
    broadcast(a, shapeA, b, shapeB, output, [](float x, float y) { return x * y; });
}

void TensorMathJS::divTensors(Span<const float> a, const glm::vec3& shapeA, Span<const float> b,
                              const glm::vec3& shapeB, Span<float> output) {
    // This is float division, so a zero in b gives an infinity or NaN instead of an exception.
    broadcast(a, shapeA, b, shapeB, output, [](float x, float y) { return x / y; });
}

}  // namespace BV::Diorel::Features::NN::Common
