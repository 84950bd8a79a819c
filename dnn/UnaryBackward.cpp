// The activations' backward passes.

#include <stdexcept>
#include <vector>

#include "dnn/Math.h"
#include "dnn/UnaryNode.h"
#include "dnn/internal/VectorSteps.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

namespace {

// vvpowf takes the exponents before the bases and reads one exponent for each element, so the
// single exponent is spread over a vector of n. The result overwrites the bases.
void power(float* x, int n, float exponent) {
    const std::vector<float> exponents(static_cast<std::size_t>(n), exponent);
    vvpowf(x, exponents.data(), x, &n);
}

void scaleBy(float* x, int n, float factor) { vDSP_vsmul(x, 1, &factor, x, 1, static_cast<vDSP_Length>(n)); }

void addConstant(float* x, int n, float value) { vDSP_vsadd(x, 1, &value, x, 1, static_cast<vDSP_Length>(n)); }

// d(x) in place; false for the ops without a backward pass.
bool derivative(const BufferScaleOp& op, Buffer&, float* x, int n) {
    // The slope of a scaling is the scale itself, whatever the input, so the input values are
    // wiped before the constant is added.
    std::fill(x, x + n, 0.0f);
    addConstant(x, n, op.scale);
    return true;
}
bool derivative(const BufferMaxOp& op, Buffer&, float* x, int n) {
    // Equality counts as passing: with threshold 0, the inputs -1, 0 and 2 give 0, 1 and 1.
    for (int i = 0; i < n; ++i)
        x[i] = x[i] >= op.threshold ? 1.0f : 0.0f;
    return true;
}
bool derivative(const BufferClipOp& op, Buffer&, float* x, int n) {
    // Both bounds belong to the passing range: with bounds 0 and 6, an input of exactly 6 has
    // slope 1 and 6.5 has slope 0.
    for (int i = 0; i < n; ++i)
        x[i] = x[i] >= op.lowerBound && x[i] <= op.upperBound ? 1.0f : 0.0f;
    return true;
}
bool derivative(const BufferSigmoidOp&, Buffer& g, float* x, int n) {
    // x points at g's own floats, so the sigmoid written here through x is what the Math calls
    // below read as g. It has to run before them.
    sigmoidInPlace(x, n);
    Buffer ones(g.dims, DataType::FLOAT);
    std::fill(ones.as<float>(), ones.as<float>() + n, 1.0f);
    Math::Minus<float>(g, -1, &ones, nullptr);
    Math::Dot<float>(ones, -1, &g, nullptr);
    return true;
}
bool derivative(const BufferTanhOp&, Buffer& g, float* x, int n) {
    // Builds 1 - t * t from the activation's own result: t = 0.5 is squared to 0.25, negated to
    // -0.25 and raised to 0.75. The steps alternate between g and x, which are the same memory.
    tanhInPlace(x, n);
    Math::Dot<float>(g, -1, &g, nullptr);
    scaleBy(x, n, -1.0f);
    addConstant(x, n, 1.0f);
    return true;
}
bool derivative(const BufferSqrtOp&, Buffer&, float* x, int n) {
    // 0.5 / sqrt(x): an input of 4 gives 0.5, then 0.25. An input of 0 gives infinity.
    vvrsqrtf(x, x, &n);
    scaleBy(x, n, 0.5f);
    return true;
}
bool derivative(const BufferRsqrtOp& op, Buffer&, float* x, int n) {
    // Epsilon goes in first because the forward pass computes (x + epsilon)^-0.5. For a sum of 4
    // the power is 0.125 and the slope -0.0625.
    addConstant(x, n, op.epsilon);
    power(x, n, -1.5f);
    scaleBy(x, n, -0.5f);
    return true;
}
bool derivative(const BufferInverseOp& op, Buffer&, float* x, int n) {
    // -(x + epsilon)^-2, with the same epsilon as the forward pass: a sum of 2 gives 0.25, then
    // -0.25.
    addConstant(x, n, op.epsilon);
    power(x, n, -2.0f);
    scaleBy(x, n, -1.0f);
    return true;
}
bool derivative(const BufferPowerOp& op, Buffer&, float* x, int n) {
    // Exponent 3 at x = 2 gives 2^2 = 4, then 3 * 4 = 12.
    power(x, n, op.exponent + -1.0f);
    scaleBy(x, n, op.exponent);
    return true;
}
bool derivative(const BufferExpOp&, Buffer&, float* x, int n) {
    vvexpf(x, x, &n);
    return true;
}
bool derivative(const BufferLogOp&, Buffer&, float* x, int n) {
    vvrecf(x, x, &n);
    return true;
}
bool derivative(const BufferAbsOp&, Buffer&, float* x, int n) {
    // The kink at 0 is given slope 1, so only inputs below zero flip the gradient's sign.
    for (int i = 0; i < n; ++i)
        x[i] = x[i] < 0.0f ? -1.0f : 1.0f;
    return true;
}
bool derivative(const BufferSinOp&, Buffer&, float* x, int n) {
    vvcosf(x, x, &n);
    return true;
}
bool derivative(const BufferCosOp&, Buffer&, float* x, int n) {
    vvsinf(x, x, &n);
    scaleBy(x, n, -1.0f);
    return true;
}
// Overload resolution prefers the exact non-template versions above, so only ops without one land
// here. The buffer is left untouched and runBackward turns the false into an exception; a new op
// without its own overload therefore compiles and fails when run.
template <class Op>
bool derivative(const Op&, Buffer&, float*, int) {
    return false;
}

// Compiled for every op, since runBackward names it unconditionally, but the text is used only
// after derivative returned false. The last branch catches whatever is not listed before it.
template <class Op>
const char* refusal() {
    if constexpr (std::is_same_v<Op, BufferSoftmaxOp>)
        return "Softmax backward : unsupported operation";
    else if constexpr (std::is_same_v<Op, BufferLinearOp>)
        return "Activation Linear backward : unsupported operation";
    else if constexpr (std::is_same_v<Op, BufferEluOp>)
        return "Activation Elu backward : unsupported operation";
    else if constexpr (std::is_same_v<Op, BufferThresholdedReluOp>)
        return "Activation ThresholdedRelu backward : unsupported operation";
    else if constexpr (std::is_same_v<Op, BufferSoftsignOp>)
        return "Activation Softsign backward : unsupported operation";
    else
        return "Activation Softplus backward : unsupported operation";
}

}  // namespace

template <class Op>
std::shared_ptr<Buffer> UnaryNode<Op>::runBackward(protobuf_dnn::LayerConnection*, const BufferList& inputs,
                                                   const std::shared_ptr<Buffer>& outputGradient,
                                                   const std::shared_ptr<core::train::Optimizer<float>>&) {
    if (inputs.empty() || !inputs[0] || !outputGradient || inputs[0]->dataType != DataType::FLOAT ||
        outputGradient->dataType != DataType::FLOAT)
        throw std::runtime_error("UnaryNode backward: layer " + layerName + " needs float input and gradient");
    // Only the element counts are compared, not the shapes. The upper limit is the largest int,
    // because derivative and the vForce calls take their count as int.
    if (inputs[0]->elementCount() != outputGradient->elementCount() || inputs[0]->elementCount() > 0x7fffffff)
        throw std::runtime_error("UnaryNode backward: the gradient of layer " + layerName +
                                 " does not match its input");
    const Buffer& input = *inputs[0];
    auto g = std::make_shared<Buffer>(input.dims, input.as<float>(), true);
    // The slope is evaluated at the layer's input values, not at its output, and replaces them in
    // g.
    if (!derivative(op, *g, g->as<float>(), static_cast<int>(g->elementCount())))
        throw std::runtime_error(refusal<Op>());
    // Chain rule, element by element, with the result left in g. For a Max op with threshold 0,
    // inputs (-1, 2) and gradient (5, 7) give (0, 7).
    Math::Dot<float>(*outputGradient, -1, g.get(), workspace.get());
    return g;
}

#define DNN_UNARY_BACKWARD_INSTANCE(Op)                                                    \
    template std::shared_ptr<Buffer> UnaryNode<Op>::runBackward(                           \
        protobuf_dnn::LayerConnection*, const BufferList&, const std::shared_ptr<Buffer>&, \
        const std::shared_ptr<core::train::Optimizer<float>>&);
// The body of runBackward is visible only in this source, so each op must be instantiated here to
// link. Ops without a derivative are listed too, as their version is what throws the refusal.
DNN_UNARY_BACKWARD_INSTANCE(BufferScaleOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferMaxOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferClipOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferSigmoidOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferTanhOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferSoftmaxOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferSqrtOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferRsqrtOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferInverseOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferPowerOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferExpOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferLogOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferAbsOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferSinOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferCosOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferLinearOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferEluOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferThresholdedReluOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferSoftsignOp)
DNN_UNARY_BACKWARD_INSTANCE(BufferSoftplusOp)
#undef DNN_UNARY_BACKWARD_INSTANCE

}  // namespace dnn
