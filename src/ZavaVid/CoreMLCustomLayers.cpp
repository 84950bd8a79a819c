#include "src/ZavaVid/CoreMLCustomLayers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/accel/Accelerate.h"

namespace ZavaVid::CoreMLCustomLayers {

Shape MultiArray::DenseStrides(const Shape& shape) {
    Shape strides{};
    std::int64_t step = 1;
    for (int axis = 4; axis >= 0; --axis) {
        strides[static_cast<std::size_t>(axis)] = step;
        step *= shape[static_cast<std::size_t>(axis)];
    }
    return strides;
}

void ICustomLayer::EncodeToCommandBuffer() { throw std::runtime_error("Metal is not available"); }

namespace {
// The evaluations are given arrays of the shapes the output-shape call gave;
// anything else is refused rather than read or written past an array's end.
void require(bool holds, const char* layer) {
    if (!holds)
        throw std::runtime_error(std::string(layer) + ": unexpected array shapes");
}

double number(const ParameterDictionary& parameters, const std::string& key) {
    const auto found = parameters.find(key);
    if (found == parameters.end())
        return 0.0;
    if (const auto* d = std::get_if<double>(&found->second))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(&found->second))
        return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&found->second))
        return *b ? 1.0 : 0.0;
    return 0.0;
}

std::string text(const ParameterDictionary& parameters, const std::string& key) {
    const auto found = parameters.find(key);
    const auto* s = found == parameters.end() ? nullptr : std::get_if<std::string>(&found->second);
    return s ? *s : std::string();
}

class Clip : public ICustomLayer {
public:
    explicit Clip(const ParameterDictionary& p)
        : minValue(static_cast<float>(number(p, "minValue"))), maxValue(static_cast<float>(number(p, "maxValue"))) {}
    std::vector<Shape> OutputShapesForInputShapes(const std::vector<Shape>& inputs) override { return {inputs.at(0)}; }
    void EvaluateOnCPU(const std::vector<MultiArray>& in, const std::vector<MultiArray>& out) override {
        require(out.at(0).Count() >= in.at(0).Count(), "Clip");
        vDSP_vclip(in.at(0).data, 1, &minValue, &maxValue, out.at(0).data, 1,
                   static_cast<vDSP_Length>(in.at(0).Count()));
    }

    float minValue, maxValue;
};

class Concat : public ICustomLayer {
public:
    std::vector<Shape> OutputShapesForInputShapes(const std::vector<Shape>& inputs) override {
        Shape out = inputs.at(0);
        out[0] = 0;
        for (const Shape& s : inputs)
            out[0] += s[0];
        return {out};
    }
    void EvaluateOnCPU(const std::vector<MultiArray>& in, const std::vector<MultiArray>& out) override {
        const Shape& first = in.at(0).shape;
        std::int64_t total = 0;
        for (const MultiArray& input : in) {
            require(input.shape[2] == first[2] && input.shape[3] == first[3] && input.shape[4] == first[4], "Concat");
            total += input.Count();
        }
        require(out.at(0).Count() >= total, "Concat");
        float* target = out[0].data;
        for (const MultiArray& input : in) {
            const std::int64_t n = input.shape[0] * input.shape[1] * first[2] * first[3] * first[4];
            std::copy_n(input.data, n, target);
            target += n;
        }
    }
};

class Eltwise : public ICustomLayer {
public:
    explicit Eltwise(const ParameterDictionary& p) : opType(static_cast<std::int32_t>(number(p, "opType"))) {}
    std::vector<Shape> OutputShapesForInputShapes(const std::vector<Shape>& inputs) override {
        const Shape& a = inputs.at(0);
        const Shape& b = inputs.at(1);
        perWidth = static_cast<std::int32_t>(a[4] / b[4]);
        perHeight = static_cast<std::int32_t>(a[3] / b[3]);
        useChannelBroadcast = b[2] == 1 && a[2] != 1;
        return {a};
    }
    void EvaluateOnCPU(const std::vector<MultiArray>& in, const std::vector<MultiArray>& out) override {
        switch (opType) {
            case 0: evaluate(in, out, [](float x, float y) { return x * y; }); break;
            case 1: evaluate(in, out, [](float x, float y) { return x + y; }); break;
            case 2: evaluate(in, out, [](float x, float y) { return x - y; }); break;
            case 3: evaluate(in, out, [](float x, float y) { return x / y; }); break;
            default: throw std::runtime_error("Eltwise: unsupported operation");
        }
    }

    // Each element of the second input serves a block of rc x rh x rw
    // elements of the first; the shapes must divide (else reads would run
    // past the second input).
    template <class F>
    static void evaluate(const std::vector<MultiArray>& in, const std::vector<MultiArray>& out, F f) {
        const Shape& a = in.at(0).shape;
        const Shape& b = in.at(1).shape;
        for (std::size_t axis = 2; axis < 5; ++axis)
            if (b[axis] <= 0 || a[axis] % b[axis] != 0)
                throw std::runtime_error("Eltwise: input shapes do not broadcast");
        if (a[0] != b[0] || a[1] != b[1])
            throw std::runtime_error("Eltwise: input shapes do not broadcast");
        const std::int64_t rc = a[2] / b[2], rh = a[3] / b[3], rw = a[4] / b[4];
        const float* x = in[0].data;
        const float* second = in[1].data;
        float* result = out.at(0).data;
        std::int64_t j = 0;
        for (std::int64_t sb = 0; sb < a[0] * a[1]; ++sb)
            for (std::int64_t c = 0; c < a[2]; ++c) {
                const std::int64_t plane = j;
                for (std::int64_t h = 0; h < a[3]; ++h, x += a[4], result += a[4]) {
                    const float* y = second + j;
                    if (rw == 1)
                        for (std::int64_t w = 0; w < a[4]; ++w)
                            result[w] = f(x[w], y[w]);
                    else if (b[4] == 1)
                        for (std::int64_t w = 0; w < a[4]; ++w)
                            result[w] = f(x[w], y[0]);
                    else
                        for (std::int64_t w = 0; w < a[4]; ++w)
                            result[w] = f(x[w], y[w / rw]);
                    if ((h + 1) % rh == 0)
                        j += b[4];
                }
                if ((c + 1) % rc != 0)
                    j = plane;  // the same plane serves the next channel
            }
    }

    std::int32_t opType;
    bool useChannelBroadcast = false;
    std::int32_t perHeight = 1, perWidth = 1;
};

class GridSample : public ICustomLayer {
public:
    explicit GridSample(const ParameterDictionary& p)
        : layerPadding(text(p, "padding")), layerResize(text(p, "resize")) {}
    std::vector<Shape> OutputShapesForInputShapes(const std::vector<Shape>& inputs) override {
        const Shape& image = inputs.at(0);
        const Shape& grid = inputs.at(1);
        inputHeight = static_cast<std::int32_t>(image[3]);
        inputWidth = static_cast<std::int32_t>(image[4]);
        return {Shape{image[0], image[1], image[2], grid[3], grid[4]}};
    }
    void EvaluateOnCPU(const std::vector<MultiArray>& in, const std::vector<MultiArray>& out) override {
        const MultiArray& image = in.at(0);
        const MultiArray& grid = in.at(1);
        const std::int64_t S = image.shape[0], B = image.shape[1], C = image.shape[2];
        const std::int64_t H0 = image.shape[3], W0 = image.shape[4];
        const std::int64_t H1 = grid.shape[3], W1 = grid.shape[4];
        const std::int64_t plane = H1 * W1;
        require(
            grid.shape[0] == S && grid.shape[1] == B && grid.shape[2] == 2 && out.at(0).Count() >= S * B * C * plane,
            "GridSample");
        float* result = out.at(0).data;
        for (std::int64_t s = 0; s < S; ++s)
            for (std::int64_t b = 0; b < B; ++b) {
                const float* g = grid.data + s * grid.strides[0] + b * grid.strides[1];
                for (std::int64_t c = 0; c < C; ++c) {
                    const float* src = image.data + s * image.strides[0] + b * image.strides[1] + c * image.strides[2];
                    auto value = [&](std::int64_t row, std::int64_t column) {
                        if (row < 0 || row >= H0 || column < 0 || column >= W0)
                            return 0.0f;
                        return src[row * image.strides[3] + column * image.strides[4]];
                    };
                    for (std::int64_t y = 0; y < H1; ++y)
                        for (std::int64_t x = 0; x < W1; ++x) {
                            const float px = (g[y * W1 + x] + 1.0f) * 0.5f * static_cast<float>(W0 - 1);
                            const float py = (g[plane + y * W1 + x] + 1.0f) * 0.5f * static_cast<float>(H0 - 1);
                            const float fx0 = std::floor(px), fy0 = std::floor(py);
                            const float fx = px - fx0, fy = py - fy0;
                            // Far outside (or NaN) every corner is outside: zero.
                            if (!(std::fabs(fx0) < 1e9f && std::fabs(fy0) < 1e9f)) {
                                *result++ = 0.0f;
                                continue;
                            }
                            const auto x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
                            *result++ = (1 - fx) * (1 - fy) * value(y0, x0) + fx * (1 - fy) * value(y0, x0 + 1) +
                                        (1 - fx) * fy * value(y0 + 1, x0) + fx * fy * value(y0 + 1, x0 + 1);
                        }
                }
            }
    }

    std::string layerPadding, layerResize;
    std::int32_t inputHeight = 0, inputWidth = 0;
};

class Reduce : public ICustomLayer {
public:
    explicit Reduce(const ParameterDictionary& p) : opType(static_cast<std::int32_t>(number(p, "opType"))) {}
    std::vector<Shape> OutputShapesForInputShapes(const std::vector<Shape>& inputs) override {
        Shape out = inputs.at(0);
        scale = opType == 1 ? static_cast<float>(1.0 / static_cast<double>(out[0])) : 1.0f;
        out[0] = 1;
        return {out};
    }
    void EvaluateOnCPU(const std::vector<MultiArray>& in, const std::vector<MultiArray>& out) override {
        if (opType < 0 || opType > 3)
            throw std::runtime_error("Reduce: unsupported operation");
        const MultiArray& input = in.at(0);
        const std::int64_t block = input.shape[1] * input.shape[2] * input.shape[3] * input.shape[4];
        const float initial = opType == 2   ? std::numeric_limits<float>::lowest()
                              : opType == 3 ? std::numeric_limits<float>::max()
                                            : 0.0f;
        require(out.at(0).Count() >= block, "Reduce");
        const float factor = opType == 1 ? 1.0f / static_cast<float>(input.shape[0]) : 1.0f;
        float* result = out.at(0).data;
        std::fill_n(result, block, initial);
        for (std::int64_t s = 0; s < input.shape[0]; ++s) {
            const float* v = input.data + s * block;
            for (std::int64_t i = 0; i < block; ++i) {
                const float x = v[i] * factor;
                result[i] = opType == 2 ? std::max(result[i], x) : opType == 3 ? std::min(result[i], x) : result[i] + x;
            }
        }
    }

    std::int32_t opType;
    float scale = 1.0f;
};
}  // namespace

std::unique_ptr<ICustomLayer> Create(const std::string& className, const ParameterDictionary& parameters) {
    if (className == "Clip")
        return std::make_unique<Clip>(parameters);
    if (className == "Concat")
        return std::make_unique<Concat>();
    if (className == "Eltwise")
        return std::make_unique<Eltwise>(parameters);
    if (className == "GridSample")
        return std::make_unique<GridSample>(parameters);
    if (className == "Reduce")
        return std::make_unique<Reduce>(parameters);
    return nullptr;
}

}  // namespace ZavaVid::CoreMLCustomLayers
