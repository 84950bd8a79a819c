/*
 * Translates ONNX Conv and ConvTranspose nodes into the engine's convolution layers, and computes
 * the output size of such layers for shape inference. On the ONNX side the attributes are first
 * gathered into a plain struct, then range-checked, defaulted and written to the layer, with the
 * kernel stored as the first blob and an optional bias as the second. On the shape side
 * GetDaridoConvParams flattens a layer into per-axis numbers and ComputeOutputShape applies one
 * formula per axis. Unsupported geometry ends in an exception, so a layer that was being filled at
 * that moment is left partly written.
 */
#include <onnx/onnx_pb.h>

#include <algorithm>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"
#include "src/ZavaVid/OnnxNodeType.h"

namespace ZavaVid::ModelConversion::LayerConversion {
namespace T = OnnxNodeType;
using P = protobuf_dnn::LayerParameter;

bool Conv::CanConvert(Layer::Type type) const {
    return type == Layer::Conv || type == Layer::Deconv || type == Layer::DepthDeconv;
}

// Reduces the layer's two notations, one value for both axes or an X/Y pair, to per-axis numbers.
// The kernel is picked by presence and the padding by value: pad = 0 falls through to padx and
// pady even when it was set explicitly.
DaridoConvParams Conv::GetDaridoConvParams(const P& layer, Layer::Type type) {
    if (layer.blobs_size() < 1)
        throw UserVisibleException("Convolution layer '" + layer.name() + "' has no weights");
    DaridoConvParams params;
    params.isDeconvolution = type == Layer::Deconv || type == Layer::DepthDeconv;
    const auto& weights = layer.blobs(0);
    // The two leading blob axes swap roles for a transposed kernel: with num 32 and channels 16
    // this gives 32 when transposed and 16 otherwise.
    params.kernelChannels = static_cast<std::uint32_t>(params.isDeconvolution ? weights.num() : weights.channels());
    params.numOutput = layer.num_output();
    params.kernelX = layer.has_kernelsize() ? layer.kernelsize() : layer.kernelsizex();
    params.kernelY = layer.has_kernelsize() ? layer.kernelsize() : layer.kernelsizey();
    params.strideX = params.strideY = layer.has_stride() ? layer.stride() : 1u;
    params.dilationX = params.dilationY = layer.has_dilation() ? layer.dilation() : 1u;
    params.padX = layer.pad() != 0 ? layer.pad() : layer.padx();
    params.padY = layer.pad() != 0 ? layer.pad() : layer.pady();
    params.group = layer.group();
    params.padMode = layer.pad_mode();
    // An absent stride has become 1 above, so this catches an explicit 0, by which convAxis would
    // divide. An explicit dilation of 0 passes, because convAxis counts it as 1.
    if (params.strideX == 0)
        throw UserVisibleException("Convolution layer '" + layer.name() + "' has stride 0");
    return params;
}

namespace {
// Output length of a convolution along one axis. The SAME modes ignore kernel and padding and
// round in / s up: 225 with stride 2 gives 113.
std::uint32_t convAxis(std::uint32_t in, std::uint32_t k, std::uint32_t p, std::uint32_t s, std::uint32_t d, int mode) {
    switch (mode) {
        case P::SAME:
        case P::SAME_TOP_LEFT_HEAVY:
        case P::SAME_BOTTOM_RIGHT_HEAVY: return (in + s - 1) / s;
        case P::LEGACY:
        case P::VALID: {
            // Span of the dilated kernel: k = 3 with d = 2 covers 5 cells, and k = 0 counts as 1.
            // The 64-bit arithmetic keeps the product from wrapping.
            const std::uint64_t effective = std::uint64_t{k == 0 ? 0 : k - 1} * std::max(d, 1u) + 1;
            // Has to come before the subtraction below, which is unsigned and would wrap to a huge
            // size.
            if (std::uint64_t{in} + 2ull * p < effective)
                throw UserVisibleException("Convolution input of size " + std::to_string(in) +
                                           " is smaller than its kernel");
            // Size 224 with k = 3, p = 1, s = 2 gives (224 + 2 - 3) / 2 + 1 = 112; the division
            // drops a last partial step.
            return static_cast<std::uint32_t>((in + 2ull * p - effective) / s + 1);
        }
        default:
            throw RuntimeException("ComputeConvOutputSize", "ComputeConvOutputSize",
                                   "Unsupported padding mode '" + std::to_string(mode) + "'");
    }
}

// Output length of a transposed convolution along one axis. There is no dilation parameter; the
// ONNX path accepts only dilation 1 for these layers.
std::uint32_t deconvAxis(std::uint32_t in, std::uint32_t k, std::uint32_t p, std::uint32_t s, int mode) {
    switch (mode) {
        case P::SAME:
        case P::SAME_TOP_LEFT_HEAVY:
        case P::SAME_BOTTOM_RIGHT_HEAVY: return in * s;
        // Padding is left out in this mode: size 56 with s = 2 and k = 4 gives 114, where LEGACY
        // with p = 1 gives 112.
        case P::VALID: return s * (in - 1) + k;
        case P::LEGACY: {
            // Signed, so that excessive padding shows up as a value below 1 instead of wrapping:
            // size 1 with s = 2, k = 2, p = 1 gives 0 and is refused.
            const std::int64_t out = std::int64_t{s} * (std::int64_t{in} - 1) + k - 2ll * p;
            if (out < 1)
                throw UserVisibleException("Transposed convolution padding leaves no output");
            return static_cast<std::uint32_t>(out);
        }
        default:
            throw RuntimeException("ComputeDeconvOutputSize", "ComputeDeconvOutputSize",
                                   "Unknown or unsupported padding mode");
    }
}
}  // namespace

TensorShape Conv::ComputeOutputShape(const TensorShape& input, const DaridoConvParams& c) {
    const auto w = static_cast<std::uint32_t>(input.width);
    const auto h = static_cast<std::uint32_t>(input.height);
    // Starting from a copy carries over the fields that a convolution does not change, such as the
    // batch.
    TensorShape out = input;
    if (c.isDeconvolution) {
        out.width = static_cast<int>(deconvAxis(w, c.kernelX, c.padX, c.strideX, c.padMode));
        out.height = static_cast<int>(deconvAxis(h, c.kernelY, c.padY, c.strideY, c.padMode));
    } else {
        out.width = static_cast<int>(convAxis(w, c.kernelX, c.padX, c.strideX, c.dilationX, c.padMode));
        out.height = static_cast<int>(convAxis(h, c.kernelY, c.padY, c.strideY, c.dilationY, c.padMode));
    }
    out.channels = static_cast<int>(c.numOutput);
    return out;
}

namespace {
// Raw attribute values, where 0 also stands for an attribute that was absent. They stay signed
// 64-bit as ONNX stores them, so the caller can detect negatives before narrowing to unsigned.
struct OnnxConvAttributes {
    std::int64_t dilation = 0, stride = 0, kernelH = 0, kernelW = 0, group = 0, padX = 0, padY = 0;
    int padMode = P::LEGACY;
    bool samePads = false;  // computed once every attribute is known
};

// Total padding on one axis that keeps the size at stride 1: kernel 3 with dilation 2 spans 5, so
// 4. Dilation and stride are clamped to 1 because this runs before the caller fills in defaults; a
// missing kernel yields 0.
std::int64_t sameTotal(std::int64_t kernel, std::int64_t dilation, std::int64_t stride) {
    return std::max<std::int64_t>(
        (kernel - 1) * std::max<std::int64_t>(dilation, 1) + 1 - std::max<std::int64_t>(stride, 1), 0);
}

// Checks the type and count of attributes and refuses unknown names, but leaves value ranges to
// ConvertOnnxToDarido. Attributes may come in any order, so anything that depends on several of
// them waits until the loop is done.
OnnxConvAttributes readAttributes(const onnx::NodeProto& node) {
    const std::string& op = node.op_type();
    const std::string its = "The ONNX model's " + op + " layer ";
    const std::string conv = "ONNX model " + op + " layer converter ";
    OnnxConvAttributes r;
    // Must run before a.ints(i) is read, since it is what guarantees that those indices exist.
    auto ints = [&](const onnx::AttributeProto& a, const std::string& what, int count, const std::string& countText) {
        if (a.type() != onnx::AttributeProto::INTS)
            throw UserVisibleException(its + what + " type must be integers");
        if (a.ints_size() != count)
            throw UserVisibleException(its + what + " attribute must be " + countText + " integers");
    };
    for (const auto& a : node.attribute()) {
        const std::string& name = a.name();
        if (name == "dilations") {
            ints(a, "dilation", 2, "two");
            if (a.ints(0) != a.ints(1))
                throw UserVisibleException(conv + "only supports same dilation for height and width");
            r.dilation = a.ints(0);
        } else if (name == "strides") {
            ints(a, "stride", 2, "two");
            if (a.ints(0) != a.ints(1))
                throw UserVisibleException(conv + "only supports same stride for height and width");
            r.stride = a.ints(0);
        } else if (name == "kernel_shape") {
            ints(a, "kernel shape", 2, "two");
            r.kernelH = a.ints(0);
            r.kernelW = a.ints(1);
        } else if (name == "group") {
            if (a.type() != onnx::AttributeProto::INT)
                throw UserVisibleException(its + "group type must be integer");
            r.group = a.i();
        } else if (name == "pads") {
            ints(a, "padding", 4, "four");
            r.padX = a.ints(1);
            r.padY = a.ints(2);
            r.samePads = false;  // explicit amounts after an automatic mode replace its amounts
        } else if (name == "auto_pad") {
            if (a.type() != onnx::AttributeProto::STRING)
                throw UserVisibleException(its + "auto padding type must be string");
            if (a.s() == "VALID") {
                r.padMode = P::VALID;
                r.padX = r.padY = 0;
                r.samePads = false;
            } else if (a.s() == "SAME_UPPER" || a.s() == "SAME_LOWER") {
                // ONNX's SAME_UPPER puts the odd cell at the end of an axis, hence bottom-right
                // heavy. The amounts cannot be computed yet because kernel_shape may still follow.
                r.padMode = a.s() == "SAME_UPPER" ? P::SAME_BOTTOM_RIGHT_HEAVY : P::SAME_TOP_LEFT_HEAVY;
                r.samePads = true;
            } else {
                throw UserVisibleException(conv + "does not support padding mode " + a.s());
            }
        } else {
            throw UserVisibleException(conv + "does not support attribute called " + name);
        }
    }
    if (r.samePads) {
        // The amounts follow from the whole geometry, whatever the attribute
        // order. They fit every input size only with stride 1; the engine puts
        // an odd remainder at the bottom and right, so the leading amount is
        // the smaller half, and SAME_LOWER can only take even totals.
        const bool upper = r.padMode == P::SAME_BOTTOM_RIGHT_HEAVY;
        if (r.stride > 1)
            throw UserVisibleException(conv + "only supports " + (upper ? "SAME_UPPER" : "SAME_LOWER") +
                                       " padding with stride 1");
        const std::int64_t totalX = sameTotal(r.kernelW, r.dilation, r.stride);
        const std::int64_t totalY = sameTotal(r.kernelH, r.dilation, r.stride);
        if (!upper && (totalX % 2 != 0 || totalY % 2 != 0))
            throw UserVisibleException(conv + "only supports SAME_LOWER padding of even total size");
        // Kernel 5 has a total of 4 and gets 2; kernel 4 with SAME_UPPER has a total of 3 and gets
        // 1, leaving 2 for the far side.
        r.padX = totalX / 2;
        r.padY = totalY / 2;
    }
    return r;
}
}  // namespace

void Conv::ConvertOnnxToDarido(P& layer, const onnx::NodeProto& node, Layer::Type, const Network::Onnx& network) const {
    const std::string& op = node.op_type();
    const std::string model = "ONNX model " + op + " layer ";
    if (node.input_size() < 2)
        throw UserVisibleException(
            "The ONNX model's weights and biases are expected to be stored as ONNX initializers");
    const onnx::TensorProto& weights = network.GetConstantTensor(node.input(1));
    // The kernel has to be added before the bias, because readers of the layer take blob 0 as
    // weights and blob 1 as bias.
    Blob::Converter::ConvertOnnxToDarido(weights, *layer.add_blobs(), 4, Float16, false);

    OnnxConvAttributes a = readAttributes(node);
    // Only a missing or zero value means 1: a negative one, written unsigned, would be a
    // geometry the engine cannot run.
    if (a.dilation < 0)
        throw UserVisibleException(model + "dilation must not be negative");
    if (a.group < 0)
        throw UserVisibleException(model + "group must not be negative");
    if (a.dilation == 0)
        a.dilation = 1;
    if (a.group == 0)
        a.group = 1;
    // Stride and kernel shape get no default: absent and negative values are both refused.
    if (a.stride <= 0)
        throw UserVisibleException(model + "stride must be specified");
    if (a.kernelW <= 0 || a.kernelH <= 0)
        throw UserVisibleException(model + "kernel shape must be specified");
    if (a.padX < 0 || a.padY < 0)
        throw UserVisibleException(model + "padding must not be negative");
    layer.set_stride(static_cast<std::uint32_t>(a.stride));
    layer.set_pad_mode(static_cast<P::PadMode>(a.padMode));
    if (a.kernelH == 1 && a.kernelW == 1 && (a.padX != 0 || a.padY != 0))
        throw UserVisibleException(
            model + "converter only supports zero padding when both kernel height and width are equal to 1");
    // ONNX kernels end in height and width, so the attribute is compared with axes 2 and 3 of the
    // tensor.
    auto checkKernelDims = [&](std::int64_t height, std::int64_t width) {
        if (weights.dims(2) != height)
            throw UserVisibleException(model +
                                       "kernel tensor dimension at index 2 must be equal to height of kernel shape");
        if (weights.dims(3) != width)
            throw UserVisibleException(model +
                                       "kernel tensor dimension at index 3 must be equal to width of kernel shape");
    };
    if (op == T::CONV) {
        layer.set_dilation(static_cast<std::uint32_t>(a.dilation));
        layer.set_kernelsizex(static_cast<std::uint32_t>(a.kernelW));
        layer.set_kernelsizey(static_cast<std::uint32_t>(a.kernelH));
        layer.set_group(static_cast<std::uint32_t>(a.group));
        layer.set_padx(static_cast<std::uint32_t>(a.padX));
        layer.set_pady(static_cast<std::uint32_t>(a.padY));
        // Axis 0 of a convolution kernel counts outputs: 64x3x7x7 gives 64.
        layer.set_num_output(static_cast<std::uint32_t>(weights.dims(0)));
        checkKernelDims(a.kernelH, a.kernelW);
    } else if (op == T::CONV_TRANSPOSE) {
        if (a.dilation != 1)
            throw UserVisibleException(model + "converter only supports dilation as 1 for both height and width");
        if (a.kernelH != a.kernelW)
            throw UserVisibleException(model + "converter only supports same kernel shape for height and width");
        // One value serves both axes here, which is why unequal kernel sides and unequal padding
        // are refused.
        layer.set_kernelsize(static_cast<std::uint32_t>(a.kernelH));
        if (a.padX != a.padY)
            throw UserVisibleException(model + "converter only supports same padding for height and width");
        layer.set_pad(static_cast<std::uint32_t>(a.padX));
        // Passing the tensor's own height as the expected width makes the second comparison a test
        // that the kernel is square.
        checkKernelDims(a.kernelH, weights.dims(2));
        // A transposed kernel is laid out as inputs, then outputs per group. With group 1 a
        // 32x16x4x4 kernel has 16 outputs; the depthwise form 32x1x4x4 with group 32 has 32, the
        // group count itself.
        if (a.group == 1) {
            layer.set_num_output(static_cast<std::uint32_t>(weights.dims(1)));
        } else {
            if (weights.dims(0) != a.group)
                throw UserVisibleException(model +
                                           "converter only supports regular tranposed convolution (group = 1) and "
                                           "depthwise transposed convolution (group = number of input channels) ");
            layer.set_num_output(static_cast<std::uint32_t>(a.group));
            // The type depends on the group count, so it is changed only here, once the attributes
            // are known.
            layer.set_type(GetDaridoNameFromLayerType(Layer::DepthDeconv));
            if (weights.dims(1) != 1)
                throw UserVisibleException(
                    "ONNX model depthwise transposed convolutional layer kernel tensor dimension at index 1 must be "
                    "equal to 1");
        }
    } else {
        throw UserVisibleException("ONNX model '" + op + "' layer type is not supported");
    }
    // ONNX marks an omitted optional input with an empty name, so the count alone does not prove
    // that a bias exists.
    if (node.input_size() >= 3 && !node.input(2).empty())
        Blob::Converter::ConvertOnnxToDarido(network.GetConstantTensor(node.input(2)), *layer.add_blobs(), 1, Float16,
                                             false);
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
