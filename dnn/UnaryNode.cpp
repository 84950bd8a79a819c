/*
 * Builds element-wise activation and softmax nodes from layer parameters and runs them forward.
 * The factory turns the layer's fields into a small op value, wraps it in a UnaryNode and, for ops
 * with a quantized path, stores the output quantization. At run time a node takes one of two
 * routes: 8-bit input goes through a QNNPACK operator, float input through the apply overload
 * chosen by the op's type. The float route works in place on the output buffer, while the
 * quantized one keeps its operator between runs and rebuilds it when the input's quantization or
 * channel count changes.
 */
#include "dnn/UnaryNode.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "dnn/Workspace.h"
#include "dnn/internal/Blas.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/Qnnpack.h"
#include "dnn/internal/VectorSteps.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

const std::string BufferScaleOp::kOpName = "Scale";
const std::string BufferMaxOp::kOpName = "Max";
const std::string BufferClipOp::kOpName = "Clip";
const std::string BufferSigmoidOp::kOpName = "Sigmoid";
const std::string BufferTanhOp::kOpName = "Tanh";
const std::string BufferSoftmaxOp::kOpName = "Softmax";
const std::string BufferSqrtOp::kOpName = "Sqrt";
const std::string BufferRsqrtOp::kOpName = "Rsqrt";
const std::string BufferInverseOp::kOpName = "Inverse";
const std::string BufferPowerOp::kOpName = "Power";
const std::string BufferExpOp::kOpName = "Exp";
const std::string BufferLogOp::kOpName = "Log";
const std::string BufferAbsOp::kOpName = "Abs";
const std::string BufferSinOp::kOpName = "Sin";
const std::string BufferCosOp::kOpName = "Cos";
const std::string BufferLinearOp::kOpName = "Linear";
const std::string BufferEluOp::kOpName = "Elu";
const std::string BufferThresholdedReluOp::kOpName = "ThresholdedRelu";
const std::string BufferSoftsignOp::kOpName = "Softsign";
const std::string BufferSoftplusOp::kOpName = "Softplus";

namespace {

namespace ClipLimits {
// Absolute slack when a compressed layer's clip bounds are compared with 0 and 6, so that small
// rounding in stored floats is accepted.
constexpr float BOUND_TOLERANCE = 1e-6f;
// Serves as the default upper bound and as the bound a compressed clip must have. QNNPACKUnary
// writes its own 6.0f, so changing this constant alone would not move the quantized clamp.
constexpr float RELU6_UPPER = 6.0f;
}  // namespace ClipLimits

// All apply overloads share one contract: x holds the n input values on entry and the results on
// return, and is the data of t. Only softmax needs the shape in t and the workspace.
void apply(const BufferScaleOp& op, Buffer& t, Workspace*, float* x, int n) {
    (void)t;
    vDSP_vsmul(x, 1, &op.scale, x, 1, static_cast<vDSP_Length>(n));
}
void apply(const BufferMaxOp& op, Buffer&, Workspace*, float* x, int n) {
    // With threshold 0 this is ReLU: -2 becomes 0 and 3 stays. A NaN fails the comparison and
    // becomes the threshold.
    for (int i = 0; i < n; ++i)
        x[i] = x[i] > op.threshold ? x[i] : op.threshold;
}
void apply(const BufferClipOp& op, Buffer&, Workspace*, float* x, int n) {
    vDSP_vclip(x, 1, &op.lowerBound, &op.upperBound, x, 1, static_cast<vDSP_Length>(n));
}
void apply(const BufferSigmoidOp&, Buffer&, Workspace*, float* x, int n) { sigmoidInPlace(x, n); }
void apply(const BufferTanhOp&, Buffer&, Workspace*, float* x, int n) { tanhInPlace(x, n); }
// Normalises over the channels separately at every batch item and position: subtract the largest
// value, take exponentials, divide by their sum. The subtraction leaves the result unchanged but
// keeps the exponentials at 1 or below, so large inputs do not overflow: (1000, 1001) becomes (-1,
// 0), then about (0.368, 1), and after division by 1.368 about (0.269, 0.731).
void apply(const BufferSoftmaxOp&, Buffer& t, Workspace* workspace, float* x, int) {
    const Dimensions& D = t.dims;
    const std::int64_t T = t.elementCount();
    if (D.rank == 0 || T == 0)
        return;
    // Channels are last in NHWC; any other format is read as having them at axis 1.
    const bool nhwc = t.format == Buffer::NHWC;
    const std::int64_t N = D.sizes[0];
    const std::int64_t C = nhwc ? D.sizes[D.rank - 1] : D.dim(1);
    if (N <= 0 || C <= 0)
        throw std::runtime_error("Softmax: tensor without a channel axis");
    // B is the number of floats in one batch item and S the positions in it. An NHWC tensor of 2 x
    // 3 x 3 x 10 has T = 180, B = 90, C = 10 and S = 9.
    const std::int64_t B = T / N, S = B / C;
    const int s = static_cast<int>(S), c = static_cast<int>(C);
    std::vector<float> m(static_cast<std::size_t>(S));
    // Declared outside the branch so that the pointer taken from it stays valid through the whole
    // batch loop.
    std::vector<float> localOnes;
    const float* ones;
    if (workspace) {
        ones = workspace->getFloatOnesBuffer(static_cast<std::uint64_t>(C));
    } else {
        localOnes.assign(static_cast<std::size_t>(C), 1.0f);
        ones = localOnes.data();
    }
    for (std::int64_t b = 0; b < N; ++b) {
        float* item = x + b * B;
        // The channels of one position are adjacent in NHWC and S floats apart otherwise, which
        // sets both the start and the stride of the maximum.
        for (std::int64_t v = 0; v < S; ++v)
            vDSP_maxv(nhwc ? item + v * C : item + v, nhwc ? 1 : S, &m[static_cast<std::size_t>(v)],
                      static_cast<vDSP_Length>(C));
        // Subtracts m from every channel as the rank-one update item = item - m * ones, treating
        // the item as an S by C matrix. NHWC data is that matrix in row-major order and channel
        // planes are it in column-major order, which is why the leading dimensions differ.
        if (nhwc)
            internal::sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, s, c, 1, -1.0f, m.data(), 1, ones, c, 1.0f, item,
                            c);
        else
            internal::sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, s, c, 1, -1.0f, m.data(), s, ones, 1, 1.0f, item,
                            s);
        const int count = static_cast<int>(B);
        vvexpf(item, item, &count);
        // Multiplying by the ones vector sums each position's channels. The zero beta overwrites
        // m, so from here on it holds sums instead of maxima.
        if (nhwc)
            internal::sgemv(CblasRowMajor, CblasNoTrans, s, c, 1.0f, item, c, ones, 1, 0.0f, m.data(), 1);
        else
            internal::sgemv(CblasColMajor, CblasNoTrans, s, c, 1.0f, item, s, ones, 1, 0.0f, m.data(), 1);
        // One reciprocal per position turns the division of all its channels into a
        // multiplication.
        vvrecf(m.data(), m.data(), &s);
        if (nhwc) {
            // In NHWC each position is a contiguous run of C floats, scaled by its single factor.
            for (std::int64_t v = 0; v < S; ++v)
                vDSP_vsmul(item + v * C, 1, &m[static_cast<std::size_t>(v)], item + v * C, 1,
                           static_cast<vDSP_Length>(C));
        } else {
            // Here each channel is a contiguous plane, so the plane is multiplied element by
            // element with the factors of all S positions.
            for (std::int64_t ch = 0; ch < C; ++ch)
                vDSP_vmul(item + ch * S, 1, m.data(), 1, item + ch * S, 1, static_cast<vDSP_Length>(S));
        }
    }
}
void apply(const BufferSqrtOp&, Buffer&, Workspace*, float* x, int n) { vvsqrtf(x, x, &n); }
void apply(const BufferRsqrtOp& op, Buffer&, Workspace*, float* x, int n) {
    // Epsilon is added before the root, so a zero input stays finite when epsilon is positive: 0
    // with epsilon 0.01 gives 10. BufferInverseOp uses its epsilon the same way.
    vDSP_vsadd(x, 1, &op.epsilon, x, 1, static_cast<vDSP_Length>(n));
    vvrsqrtf(x, x, &n);
}
void apply(const BufferInverseOp& op, Buffer&, Workspace*, float* x, int n) {
    vDSP_vsadd(x, 1, &op.epsilon, x, 1, static_cast<vDSP_Length>(n));
    vvrecf(x, x, &n);
}
void apply(const BufferPowerOp& op, Buffer&, Workspace*, float* x, int n) {
    const std::vector<float> exponents(static_cast<std::size_t>(n), op.exponent);
    vvpowf(x, exponents.data(), x, &n);
}
void apply(const BufferExpOp&, Buffer&, Workspace*, float* x, int n) { vvexpf(x, x, &n); }
void apply(const BufferLogOp&, Buffer&, Workspace*, float* x, int n) { vvlogf(x, x, &n); }
void apply(const BufferAbsOp&, Buffer&, Workspace*, float* x, int n) {
    vDSP_vabs(x, 1, x, 1, static_cast<vDSP_Length>(n));
}
void apply(const BufferSinOp&, Buffer&, Workspace*, float* x, int n) { vvsinf(x, x, &n); }
void apply(const BufferCosOp&, Buffer&, Workspace*, float* x, int n) { vvcosf(x, x, &n); }
void apply(const BufferLinearOp& op, Buffer&, Workspace*, float* x, int n) {
    // x * alpha + beta: with alpha 2 and beta 1, an input of 3 gives 7.
    vDSP_vsmsa(x, 1, &op.alpha, &op.beta, x, 1, static_cast<vDSP_Length>(n));
}
void apply(const BufferEluOp& op, Buffer&, Workspace*, float* x, int n) {
    // Only negative values are rewritten; zero and above pass unchanged. With alpha 1, -1 becomes
    // about -0.632.
    for (int i = 0; i < n; ++i)
        if (x[i] < 0.0f)
            x[i] = op.alpha * (std::exp(x[i]) + -1.0f);
}
void apply(const BufferThresholdedReluOp& op, Buffer&, Workspace*, float* x, int n) {
    // Values below the threshold drop to 0, not to the threshold as in BufferMaxOp: with threshold
    // 1, 0.5 becomes 0 here and 1 there. A value equal to the threshold is kept.
    for (int i = 0; i < n; ++i)
        if (x[i] < op.threshold)
            x[i] = 0.0f;
}
void apply(const BufferSoftsignOp&, Buffer&, Workspace*, float* x, int n) {
    // Keeps the sign and squeezes the size below 1: 3 becomes 0.75 and -1 becomes -0.5.
    for (int i = 0; i < n; ++i)
        x[i] = x[i] / (1.0f + std::fabs(x[i]));
}
void apply(const BufferSoftplusOp&, Buffer&, Workspace*, float* x, int n) {
    const float one = 1.0f;
    // Computes log(1 + exp(x)) in three in-place passes: 0 becomes 1, then 2, then about 0.693.
    vvexpf(x, x, &n);
    vDSP_vsadd(x, 1, &one, x, 1, static_cast<vDSP_Length>(n));
    vvlogf(x, x, &n);
}

// Rule A of the compressible activations.
void takeOutputQuantization(BaseNode& node, const protobuf_dnn::LayerParameter& layer) {
    // An uncompressed layer leaves the node's scale and zero point as they were. The values stored
    // below are what QNNPACKUnary builds its operators with and writes on its outputs.
    if (!layer.is_compressed())
        return;
    validate_compression_method(layer.compression_method());
    node.outputScale = layer.output_scale();
    node.outputZeroPoint = layer.output_zero_point();
}

// Declared ahead of the specialisations, which read the fields their op needs. An op without a
// specialisation gets the generic body at the end, which ignores the layer and value-initialises
// the op, so an op with parameters needs its own version.
template <class Op>
Op makeOp(const protobuf_dnn::LayerParameter& layer);

template <>
BufferScaleOp makeOp(const protobuf_dnn::LayerParameter& l) {
    // Dropout becomes a plain scaling by the kept share: a ratio of 0.25 multiplies every value by
    // 0.75.
    return {1.0f - l.dropout_ratio()};
}
template <>
BufferMaxOp makeOp(const protobuf_dnn::LayerParameter& l) {
    // A missing alpha means threshold 0, which is ReLU.
    return {l.has_alpha() ? l.alpha() : 0.0f};
}
template <>
BufferClipOp makeOp(const protobuf_dnn::LayerParameter& l) {
    // Each bound has its own default, so a layer with neither field clips to 0 and 6, and one with
    // only beta clips from 0 to beta.
    return {l.has_alpha() ? l.alpha() : 0.0f, l.has_beta() ? l.beta() : ClipLimits::RELU6_UPPER};
}
template <>
BufferRsqrtOp makeOp(const protobuf_dnn::LayerParameter& l) {
    return {l.epsilon()};
}
template <>
BufferInverseOp makeOp(const protobuf_dnn::LayerParameter& l) {
    return {l.epsilon()};
}
template <>
BufferPowerOp makeOp(const protobuf_dnn::LayerParameter& l) {
    return {l.alpha()};
}
template <>
BufferLinearOp makeOp(const protobuf_dnn::LayerParameter& l) {
    return {l.alpha(), l.beta()};
}
template <>
BufferEluOp makeOp(const protobuf_dnn::LayerParameter& l) {
    return {l.alpha()};
}
template <>
BufferThresholdedReluOp makeOp(const protobuf_dnn::LayerParameter& l) {
    return {l.alpha()};
}
template <class Op>
Op makeOp(const protobuf_dnn::LayerParameter&) {
    return {};
}

}  // namespace

template <class Op>
BaseNode* new_unarynode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    // The unique_ptr frees the node if one of the checks below throws. On success release hands
    // the raw pointer, and its ownership, to the caller.
    auto node = std::make_unique<UnaryNode<Op>>(makeOp<Op>(layer));
    if constexpr (std::is_same_v<Op, BufferClipOp>) {
        // The quantized clamp is built for the range 0 to 6 only, so a compressed layer with other
        // bounds is refused at load time. Uncompressed layers may use any bounds.
        if (layer.is_compressed() &&
            (std::fabs(node->op.lowerBound) > ClipLimits::BOUND_TOLERANCE ||
             std::fabs(node->op.upperBound - ClipLimits::RELU6_UPPER) > ClipLimits::BOUND_TOLERANCE))
            throw std::runtime_error("new_unarynode_from_proto<BufferClipOp>: Only supports quantized version relu6");
    }
    if constexpr (HAS_QUANTIZED_PATH<Op>)
        takeOutputQuantization(*node, layer);
    return node.release();
}

template <class Op>
void UnaryNode<Op>::run(const BufferList& inputs, BufferList* outputs) {
    keepOneOutput(outputs);
    if (inputs.empty() || !inputs[0])
        throw std::runtime_error("UnaryNode: layer " + layerName + " has no input");
    const std::shared_ptr<Buffer>& input = inputs[0];
    std::shared_ptr<Buffer>& out = (*outputs)[0];
    if constexpr (HAS_QUANTIZED_PATH<Op>) {
        // Quantized softmax needs NHWC because its operator reads the channels of each position as
        // one contiguous run. The other quantized ops treat every element alike and accept any
        // layout.
        const bool quantized = input->dataType == DataType::UINT8 &&
                               (!std::is_same_v<Op, BufferSoftmaxOp> || input->format == Buffer::NHWC);
        // If QNNPACK cannot be initialised, control falls through to the float route, whose type
        // check then throws for 8-bit input.
        if (quantized && initQNNPACK()) {
            out = shareBuffer(workspace->createLayerOutputBuffer(input->dims, DataType::UINT8));
            if (!QNNPACKUnary(input, out))
                throw std::runtime_error("UnaryNode::QNNPACKUnary(): QNNPACKUnary has run time error!");
            // The output was created from dimensions and type alone, so the layout is carried over
            // by hand.
            out->format = input->format;
            return;
        }
    }
    if (input->dataType != DataType::FLOAT)
        throw std::runtime_error("UnaryNode: layer " + layerName + " (" + kindName + ") needs a float input");
    // The element count is narrowed to int for apply, so anything above the largest int is refused
    // first.
    if (input->elementCount() > 0x7fffffff)
        throw std::runtime_error("UnaryNode: input too large");
    // With inPlace set, the output is the input buffer itself and its values are overwritten.
    // Either way apply finds its input in out.
    out = inPlace ? input : shareBuffer(workspace->createLayerOutputBuffer(input));
    apply(op, *out, workspace.get(), out->as<float>(), static_cast<int>(out->elementCount()));
    out->format = input->format;
}

// Runs the op on 8-bit codes and returns false on any failure, which run turns into an exception.
// The output's scale and zero point are written only after a successful run.
template <class Op>
bool UnaryNode<Op>::QNNPACKUnary(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>& output)
    requires HAS_QUANTIZED_PATH<Op>
{
    const std::int64_t n = input->elementCount();
    // Softmax normalises over the last dimension, so 100 elements with 10 channels are 10 rows.
    // The other ops store the whole element count here, which makes a change of size trigger the
    // rebuild below.
    const std::int64_t channels = std::is_same_v<Op, BufferSoftmaxOp> ? input->dims.dim(input->dims.rank - 1) : n;
    if (channels <= 0 || n <= 0)
        return false;
    // Another element count, channel count or input quantisation needs a
    // new operator: the first one would process the wrong size or codes.
    if (qnnpackOperator.op && (created_.inputScale != input->scale || created_.inputZeroPoint != input->zeroPoint ||
                               created_.channels != channels))
        qnnpackOperator.reset();
    const auto zp = static_cast<uint8_t>(outputZeroPoint & 0xff);
    if (!qnnpackOperator.op) {
        qnnp_operator_t created = nullptr;
        qnnp_status status = qnnp_status_invalid_parameter;
        if constexpr (std::is_same_v<Op, BufferMaxOp>) {
            // The output zero point is the code of real 0, so raising lower codes to it is ReLU on
            // codes. A clamp does not rescale: codes inside the range pass unchanged and are then
            // read with the output's scale.
            status = qnnp_create_clamp_nc_u8(static_cast<size_t>(n), zp, 255, 0, &created);
        } else if constexpr (std::is_same_v<Op, BufferClipOp>) {
            // The code of real 6 in the output's quantization, capped at the 8-bit maximum. Scale
            // 0.03125 with zero point 10 gives 192 + 10 = 202; scale 0.015625 gives 394, which
            // becomes 255.
            std::int32_t q6 = static_cast<std::int32_t>(std::floor(6.0f / outputScale)) + outputZeroPoint;
            if (q6 >= 255)
                q6 = 255;
            status = qnnp_create_clamp_nc_u8(static_cast<size_t>(n), zp, static_cast<uint8_t>(q6 & 0xff), 0, &created);
        } else if constexpr (std::is_same_v<Op, BufferSigmoidOp>) {
            // Created with one channel, so the element count enters only as the batch size at
            // setup.
            status = qnnp_create_sigmoid_nc_q8(1, static_cast<uint8_t>(input->zeroPoint & 0xff), input->scale, zp,
                                               outputScale, 0, 255, 0, &created);
        } else {
            status =
                qnnp_create_softargmax_nc_q8(static_cast<size_t>(channels), input->scale, zp, outputScale, 0, &created);
        }
        if (status != qnnp_status_success)
            return false;
        // Operator and record are stored together, and only on success, so after a failed creation
        // the next run tries again. The output scale and zero point are not recorded, so they must
        // be final before the first run.
        qnnpackOperator.op = created;
        created_ = Creation{input->scale, input->zeroPoint, channels};
    }
    // Setup is repeated on every run, also for a kept operator, because the input and output
    // pointers can differ each time. The clamps run as one row of n channels, sigmoid as n rows of
    // one, and softmax as n / channels rows.
    qnnp_status status;
    if constexpr (std::is_same_v<Op, BufferMaxOp> || std::is_same_v<Op, BufferClipOp>)
        status = qnnp_setup_clamp_nc_u8(qnnpackOperator.op, 1, input->data, 1, output->data, 1);
    else if constexpr (std::is_same_v<Op, BufferSigmoidOp>)
        status = qnnp_setup_sigmoid_nc_q8(qnnpackOperator.op, static_cast<size_t>(n), input->data, 1, output->data, 1);
    else
        status =
            qnnp_setup_softargmax_nc_q8(qnnpackOperator.op, static_cast<size_t>(n / channels), input->data,
                                        static_cast<size_t>(channels), output->data, static_cast<size_t>(channels));
    // The null thread pool makes the operator run on the calling thread.
    if (status != qnnp_status_success || qnnp_run_operator(qnnpackOperator.op, nullptr) != qnnp_status_success)
        return false;
    output->scale = outputScale;
    output->zeroPoint = outputZeroPoint;
    return true;
}

// Instantiating the class emits the members defined here. QNNPACKUnary is emitted only for ops
// that satisfy its requires clause, and runBackward is instantiated next to its own definition.
#define DNN_UNARY_INSTANCE(Op)                                                           \
    template class UnaryNode<Op>;                                                        \
    template BaseNode* new_unarynode_from_proto<Op>(const protobuf_dnn::LayerParameter&, \
                                                    const std::shared_ptr<Workspace>&);
DNN_UNARY_INSTANCE(BufferScaleOp)
DNN_UNARY_INSTANCE(BufferMaxOp)
DNN_UNARY_INSTANCE(BufferClipOp)
DNN_UNARY_INSTANCE(BufferSigmoidOp)
DNN_UNARY_INSTANCE(BufferTanhOp)
DNN_UNARY_INSTANCE(BufferSoftmaxOp)
DNN_UNARY_INSTANCE(BufferSqrtOp)
DNN_UNARY_INSTANCE(BufferRsqrtOp)
DNN_UNARY_INSTANCE(BufferInverseOp)
DNN_UNARY_INSTANCE(BufferPowerOp)
DNN_UNARY_INSTANCE(BufferExpOp)
DNN_UNARY_INSTANCE(BufferLogOp)
DNN_UNARY_INSTANCE(BufferAbsOp)
DNN_UNARY_INSTANCE(BufferSinOp)
DNN_UNARY_INSTANCE(BufferCosOp)
DNN_UNARY_INSTANCE(BufferLinearOp)
DNN_UNARY_INSTANCE(BufferEluOp)
DNN_UNARY_INSTANCE(BufferThresholdedReluOp)
DNN_UNARY_INSTANCE(BufferSoftsignOp)
DNN_UNARY_INSTANCE(BufferSoftplusOp)
#undef DNN_UNARY_INSTANCE

}  // namespace dnn
