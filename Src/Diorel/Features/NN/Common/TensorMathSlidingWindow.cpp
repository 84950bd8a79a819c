// Sliding-window extrema by van Herk / Gil-Werman: per line, blocks of the window's length
// with a backward running best over the previous block and a forward one over the current
// block, so that each element costs at most three comparisons whatever the window.
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"
#include "Src/Diorel/Features/NN/Common/internal/TensorShape.h"

namespace BV::Diorel::Features::NN::Common {

using namespace TensorShape;

namespace {

struct Window {
    std::int64_t x;
    std::int64_t y;
    std::int64_t z;
    std::int64_t volume() const { return x * y * z; }
};

struct Dims {
    std::int64_t width;
    std::int64_t height;
    std::int64_t depth;
    std::int64_t count() const { return width * height * depth; }
};

// Element a beats element b: strictly, so NaN never beats nor is beaten and ties never beat.
struct MinimumBeats {
    bool operator()(float a, float b) const { return b > a; }
};
struct MaximumBeats {
    bool operator()(float a, float b) const { return a > b; }
};

// The passes of one call, in the minimum or the maximum form: the offset array they choose
// from and the backward running bests of the current line live as long as the call.
template <typename Beats>
class WindowExtremum {
public:
    WindowExtremum(Span<const float> values, const Dims& dims, Span<std::uint32_t> output,
                   std::vector<std::uint32_t>& offsets)
        : values_(values), dims_(dims), output_(output), offsets_(offsets) {}

    // Chooses the passes for the window and runs them.
    void extremumIndicesInWindow(const Window& w) {
        const std::int64_t volume = w.volume();
        const Dims& d = dims_;
        if (volume == 1) {
            std::copy_n(offsets_.begin(), d.count(), output_.begin());
        } else if (w.x == volume) {
            for (std::int64_t z = 0; z < d.depth; ++z)
                for (std::int64_t y = 0; y < d.height; ++y)
                    alongLineFrom((z * d.height + y) * d.width, d.width, w.x, 1);
        } else if (w.y == volume) {
            for (std::int64_t z = 0; z < d.depth; ++z)
                for (std::int64_t x = 0; x < d.width; ++x)
                    alongLineFrom(z * d.width * d.height + x, d.height, w.y, d.width);
        } else if (w.z == volume) {
            for (std::int64_t y = 0; y < d.height; ++y)
                for (std::int64_t x = 0; x < d.width; ++x)
                    alongLineFrom(y * d.width + x, d.depth, w.z, d.width * d.height);
        } else {
            // Separable passes, each choosing among the previous pass's winners. Every
            // element starts as its own winner, so positions a pass leaves unwritten (the
            // ends of its lines) never hold an offset outside the tensor.
            std::copy_n(offsets_.begin(), d.count(), output_.begin());
            if (w.x > 1) {
                extremumIndicesInWindow({w.x, 1, 1});
                std::copy_n(output_.begin(), d.count(), offsets_.begin());
            }
            if (w.y > 1) {
                extremumIndicesInWindow({1, w.y, 1});
                std::copy_n(output_.begin(), d.count(), offsets_.begin());
            }
            extremumIndicesInWindow({1, 1, w.z});
        }
    }

private:
    void alongLineFrom(std::int64_t start, std::int64_t n, std::int64_t w, std::int64_t s) {
        extremumIndicesAlongLine(n, w, s, output_.data() + start, offsets_.data() + start);
    }

    // One pass over a line of n positions, position p at p * s of both lines: the window
    // starting at p gets the best of the offsets at p .. p + w - 1; the last w - 1 positions
    // are not written.
    void extremumIndicesAlongLine(std::int64_t n, std::int64_t w, std::int64_t s, std::uint32_t* outputLine,
                                  const std::uint32_t* offsetLine) {
        if (w > n || n <= 0)
            return;
        const auto entry = [&](std::int64_t p) { return offsetLine[p * s]; };
        backward_.resize(static_cast<std::size_t>(w));
        backward(entry, 0, w);
        outputLine[0] = backward_[0];
        std::uint32_t forward = 0;
        for (std::int64_t i = w; i < n; ++i) {
            const std::int64_t k = i / w;
            const std::int64_t a = i - w + 1;
            const std::uint32_t e = entry(i);
            if (i == k * w) {
                if (k >= 2)
                    backward(entry, (k - 1) * w, w);
                forward = e;
            } else if (beats_(values_[e], values_[forward])) {
                forward = e;
            }
            std::uint32_t result = forward;
            if (a != k * w) {
                const std::uint32_t back = backward_[static_cast<std::size_t>(a - (k - 1) * w)];
                if (beats_(values_[back], values_[forward]))
                    result = back;
            }
            outputLine[a * s] = result;
        }
    }

    // The backward running best over [first, first + w), ties keeping the later position.
    template <typename Entry>
    void backward(const Entry& entry, std::int64_t first, std::int64_t w) {
        backward_[static_cast<std::size_t>(w - 1)] = entry(first + w - 1);
        for (std::int64_t p = w - 2; p >= 0; --p)
            backward_[static_cast<std::size_t>(p)] =
                better(entry(first + p), backward_[static_cast<std::size_t>(p + 1)]);
    }

    std::uint32_t better(std::uint32_t a, std::uint32_t b) const { return beats_(values_[a], values_[b]) ? a : b; }

    Span<const float> values_;
    Dims dims_;
    Span<std::uint32_t> output_;
    std::vector<std::uint32_t>& offsets_;
    Beats beats_;
    std::vector<std::uint32_t> backward_;
};

template <typename Beats>
void slideWindowExtremum(Span<const float> input, const glm::vec3& shape, const glm::vec3& window,
                         Span<std::uint32_t> output, bool warnExtraSize) {
    TensorMathJS::validateInputBufferSize(input.size(), shape);
    TensorMathJS::validateOutputBufferSize(output.size(), elementCount(shape));
    const Window w{bound(window.x), bound(window.y), bound(window.z)};
    if (w.x < 1 || w.y < 1 || w.z < 1)
        throw Exception("Window size must be at least 1");
    if (warnExtraSize && output.size() > input.size())
        BVLogF(true, LogType::WARNING, __FILE__, __PRETTY_FUNCTION__, __LINE__,
               "[TensorMath] Output buffer has an extra size.");
    if (window.x > shape.x || window.y > shape.y || window.z > shape.z)
        return;
    const Dims dims{positive(bound(shape.x)), positive(bound(shape.y)), positive(bound(shape.z))};
    std::vector<std::uint32_t> offsets(static_cast<std::size_t>(dims.count()));
    std::iota(offsets.begin(), offsets.end(), 0u);
    WindowExtremum<Beats>(input, dims, output, offsets).extremumIndicesInWindow(w);
}

}  // namespace

void TensorMathJS::minInSlideWindow(Span<const float> input, const glm::vec3& shape, const glm::vec3& window,
                                    Span<std::uint32_t> output) {
    slideWindowExtremum<MinimumBeats>(input, shape, window, output, true);
}

void TensorMathJS::maxInSlideWindow(Span<const float> input, const glm::vec3& shape, const glm::vec3& window,
                                    Span<std::uint32_t> output) {
    slideWindowExtremum<MaximumBeats>(input, shape, window, output, false);
}

}  // namespace BV::Diorel::Features::NN::Common
