#pragma once
// The custom layers Core ML models name where a system lacks a native layer
// ("Clip", "Concat", "Eltwise", "GridSample", "Reduce"): created by class name
// with the layer's parameter dictionary, they give output shapes and evaluate
// on the CPU over five-axis float arrays [S, B, C, H, W]. The GPU (Metal)
// encoding needs a Metal device, which this platform lacks: it throws.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace ZavaVid::CoreMLCustomLayers {

using Shape = std::array<std::int64_t, 5>;  // S, B, C, H, W

// A float array over the five axes; strides in elements (dense: W fastest).
struct MultiArray {
    Shape shape{};
    Shape strides{};
    float* data = nullptr;

    static Shape DenseStrides(const Shape& shape);
    std::int64_t Count() const { return shape[0] * shape[1] * shape[2] * shape[3] * shape[4]; }
};

using ParameterValue = std::variant<double, std::int64_t, std::string, bool>;
using ParameterDictionary = std::unordered_map<std::string, ParameterValue>;

class ICustomLayer {
public:
    virtual ~ICustomLayer() = default;
    // One output shape; also sets the parameters that depend on shapes.
    virtual std::vector<Shape> OutputShapesForInputShapes(const std::vector<Shape>& inputs) = 0;
    // Shapes are read from the arrays; outputs are dense. Throws
    // std::runtime_error for an operation the layer does not serve.
    virtual void EvaluateOnCPU(const std::vector<MultiArray>& inputs, const std::vector<MultiArray>& outputs) = 0;
    // Throws std::runtime_error: no Metal device here.
    void EncodeToCommandBuffer();
};

// The layer of the class name, null for a name no class has. Missing keys
// read as 0 (or empty strings).
std::unique_ptr<ICustomLayer> Create(const std::string& className, const ParameterDictionary& parameters);

}  // namespace ZavaVid::CoreMLCustomLayers
