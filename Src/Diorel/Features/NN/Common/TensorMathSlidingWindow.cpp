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

template <typename Beats>
class WindowExtremum {
public:
    WindowExtremum(Span<const float> values, const Dims& dims, Span<std::uint32_t> output,
                   std::vector<std::uint32_t>& offsets, Beats beats)
        : values_(values), dims_(dims), output_(output), offsets_(offsets), beats_(beats) {}

    void run(const Window& w) {
        const std::int64_t volume = w.volume();
        const Dims& d = dims_;
        if (volume == 1) {
            std::copy_n(offsets_.begin(), d.count(), output_.begin());
        } else if (w.x == volume) {
            for (std::int64_t z = 0; z < d.depth; ++z)
                for (std::int64_t y = 0; y < d.height; ++y)
                    alongLine((z * d.height + y) * d.width, 1, d.width, w.x);
        } else if (w.y == volume) {
            for (std::int64_t z = 0; z < d.depth; ++z)
                for (std::int64_t x = 0; x < d.width; ++x)
                    alongLine(z * d.width * d.height + x, d.width, d.height, w.y);
        } else if (w.z == volume) {
            for (std::int64_t y = 0; y < d.height; ++y)
                for (std::int64_t x = 0; x < d.width; ++x)
                    alongLine(y * d.width + x, d.width * d.height, d.depth, w.z);
        } else {
            // Separable passes, each choosing among the previous pass's winners. Every
            // element starts as its own winner, so positions a pass leaves unwritten (the
            // ends of its lines) never hold an offset outside the tensor.
            std::copy_n(offsets_.begin(), d.count(), output_.begin());
            if (w.x > 1) {
                run({w.x, 1, 1});
                std::copy_n(output_.begin(), d.count(), offsets_.begin());
            }
            if (w.y > 1) {
                run({1, w.y, 1});
                std::copy_n(output_.begin(), d.count(), offsets_.begin());
            }
            run({1, 1, w.z});
        }
    }

private:
    std::uint32_t better(std::uint32_t a, std::uint32_t b) const { return beats_(values_[a], values_[b]) ? a : b; }

    // The backward running best over [first, first + w), ties keeping the later position.
    void backward(std::int64_t start, std::int64_t stride, std::int64_t first, std::int64_t w) {
        backward_[static_cast<std::size_t>(w - 1)] = entry(start, stride, first + w - 1);
        for (std::int64_t p = w - 2; p >= 0; --p)
            backward_[static_cast<std::size_t>(p)] =
                better(entry(start, stride, first + p), backward_[static_cast<std::size_t>(p + 1)]);
    }

    std::uint32_t entry(std::int64_t start, std::int64_t stride, std::int64_t p) const {
        return offsets_[static_cast<std::size_t>(start + p * stride)];
    }

    void alongLine(std::int64_t start, std::int64_t stride, std::int64_t n, std::int64_t w) {
        if (w > n || n <= 0)
            return;
        backward_.resize(static_cast<std::size_t>(w));
        backward(start, stride, 0, w);
        output_[static_cast<std::size_t>(start)] = backward_[0];
        std::uint32_t forward = 0;
        for (std::int64_t i = w; i < n; ++i) {
            const std::int64_t k = i / w;
            const std::int64_t a = i - w + 1;
            const std::uint32_t e = entry(start, stride, i);
            if (i == k * w) {
                if (k >= 2)
                    backward(start, stride, (k - 1) * w, w);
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
            output_[static_cast<std::size_t>(start + a * stride)] = result;
        }
    }

    Span<const float> values_;
    Dims dims_;
    Span<std::uint32_t> output_;
    std::vector<std::uint32_t>& offsets_;
    Beats beats_;
    std::vector<std::uint32_t> backward_;
};

template <typename Beats>
void extremumIndicesInWindow(Span<const float> input, const glm::vec3& shape, const glm::vec3& window,
                             Span<std::uint32_t> output, bool warnExtraSize, Beats beats) {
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
    WindowExtremum<Beats>(input, dims, output, offsets, beats).run(w);
}

}  // namespace

void TensorMathJS::minInSlideWindow(Span<const float> input, const glm::vec3& shape, const glm::vec3& window,
                                    Span<std::uint32_t> output) {
    extremumIndicesInWindow(input, shape, window, output, true, [](float a, float b) { return b > a; });
}

void TensorMathJS::maxInSlideWindow(Span<const float> input, const glm::vec3& shape, const glm::vec3& window,
                                    Span<std::uint32_t> output) {
    extremumIndicesInWindow(input, shape, window, output, false, [](float a, float b) { return a > b; });
}

}  // namespace BV::Diorel::Features::NN::Common
