/*
 * Translates ONNX pooling nodes into the engine's pooling layer and works out the size such a
 * layer produces. ConvertOnnxToDarido writes the layer's fields, GetDaridoPoolParams resolves
 * those fields against a concrete input shape, and ComputeOutputShape applies the result to width
 * and height. The engine layer has one stride, one kernel size and one padding for both axes, so
 * nodes that differ between height and width are refused.
 */
#include <onnx/onnx_pb.h>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"
#include "src/ZavaVid/OnnxNodeType.h"

namespace ZavaVid::ModelConversion::LayerConversion {
namespace T = OnnxNodeType;
using P = protobuf_dnn::LayerParameter;

bool Pool::CanConvert(Layer::Type type) const { return type == Layer::Pool; }

DaridoPoolParams Pool::GetDaridoPoolParams(const P& layer, const TensorShape& input) {
    if (layer.stride() == 0)
        throw UserVisibleException("Pooling layer '" + layer.name() + "' has stride 0");
    DaridoPoolParams params;
    params.includeLastPixel = layer.include_last_pixel();
    params.padMode = layer.pad_mode();
    // A kernel that covers the whole unpadded input counts as global pooling too. With a 7 x 7
    // input, kernel 7 or 9 and pad 0 are global, and the kernel is then set to the input's own 7 x
    // 7.
    params.isGlobal = layer.pool() == P::GLOBAL ||
                      (layer.kernelsize() >= static_cast<std::uint32_t>(input.width) &&
                       layer.kernelsize() >= static_cast<std::uint32_t>(input.height) && layer.pad() == 0);
    params.strideWidth = params.strideHeight = static_cast<std::int32_t>(layer.stride());
    params.kernelWidth = params.isGlobal ? input.width : static_cast<std::int32_t>(layer.kernelsize());
    params.kernelHeight = params.isGlobal ? input.height : static_cast<std::int32_t>(layer.kernelsize());
    params.padWidth = params.padHeight = static_cast<std::int32_t>(layer.pad());
    return params;
}

// Only width and height change; the other dimensions are copied from the input.
TensorShape Pool::ComputeOutputShape(const TensorShape& input, const DaridoPoolParams& p) {
    auto axis = [&](std::int32_t in, std::int32_t kernel, std::int32_t pad, std::int32_t stride) {
        switch (p.padMode) {
            case P::SAME:
            case P::SAME_TOP_LEFT_HEAVY:
            case P::SAME_BOTTOM_RIGHT_HEAVY: {
                // Division rounded up, independent of kernel and pad: input 7 with stride 2 gives
                // (7 + 1) / 2 = 4.
                const std::int32_t out = (in + stride - 1) / stride;
                return out <= 0 ? 1 : out;
            }
            case P::LEGACY:
            case P::VALID: {
                // Adding stride - 1 turns the division below from rounding down into rounding up,
                // which keeps a last partial window. Input 112, kernel 3, stride 2 and pad 0 give
                // 109 / 2 = 54, so 55 outputs; with the last pixel included, 110 / 2 = 55, so 56.
                const std::int32_t extra = p.includeLastPixel ? stride - 1 : 0;
                const std::int32_t q = (extra + in + 2 * pad - kernel) / stride;
                // A kernel larger than the padded input can make q negative; the output is then
                // held at 1.
                return q < 0 ? 1 : q + 1;
            }
            default:
                throw RuntimeException("[Pool::ComputeOutputShape]", "ComputeOutputShape",
                                       "Unsupported pad mode '" + std::to_string(p.padMode) + "'");
        }
    };
    // Must run before the lambda is called, which divides by the stride. It also catches an
    // unsigned stride that turned negative in the cast to 32 bits.
    if (p.strideWidth <= 0 || p.strideHeight <= 0)
        throw UserVisibleException("Pooling stride must be positive");
    TensorShape out = input;
    out.width = axis(input.width, p.kernelWidth, p.padWidth, p.strideWidth);
    out.height = axis(input.height, p.kernelHeight, p.padHeight, p.strideHeight);
    return out;
}

void Pool::ConvertOnnxToDarido(P& layer, const onnx::NodeProto& node, Layer::Type, const Network::Onnx&) const {
    // Start from false, because the attributes below only ever switch this on.
    layer.set_include_last_pixel(false);
    const std::string& op = node.op_type();
    if (op == T::MAX_POOL)
        layer.set_pool(P::MAX);
    else if (op == T::AVERAGE_POOL)
        layer.set_pool(P::AVE);
    else if (op == T::GLOBAL_AVERAGE_POOL)
        layer.set_pool(P::GLOBAL);
    else
        throw UserVisibleException("ONNX model pooling layer converter does not support pooling method '" + op + "'");
    const std::string its = "The ONNX model's pooling layer ";
    auto ints = [&](const onnx::AttributeProto& a, const std::string& what, int count, const std::string& countText) {
        if (a.type() != onnx::AttributeProto::INTS)
            throw UserVisibleException(its + what + " type must be integers");
        if (a.ints_size() != count)
            throw UserVisibleException(its + what + " attribute must be " + countText + " integers");
        // The upper bound is the largest signed 32-bit value: the numbers go into 32-bit fields,
        // which GetDaridoPoolParams casts to signed.
        for (std::int64_t v : a.ints())
            if (v < 0 || v > 0x7fffffff)
                throw UserVisibleException(its + what + " values must be non-negative");
    };
    for (const auto& a : node.attribute()) {
        const std::string& name = a.name();
        if (name == "strides") {
            ints(a, "stride", 2, "two");
            if (a.ints(0) != a.ints(1))
                throw UserVisibleException(its + "converter only supports the same stride for height and width");
            // The shared check lets 0 through, as padding may be 0, so the stride needs its own
            // test.
            if (a.ints(0) == 0)
                throw UserVisibleException(its + "stride must not be 0");
            layer.set_stride(static_cast<std::uint32_t>(a.ints(0)));
        } else if (name == "kernel_shape") {
            ints(a, "kernel shape", 2, "two");
            if (a.ints(0) != a.ints(1))
                throw UserVisibleException(
                    "ONNX model pooling layer converter only supports the same kernel shape for height and width");
            layer.set_kernelsize(static_cast<std::uint32_t>(a.ints(0)));
        } else if (name == "pads") {
            ints(a, "padding", 4, "four");
            // ONNX lists the pads as top, left, bottom, right. The two leading ones must match and
            // the two trailing ones must match, but the pairs may differ.
            if (a.ints(0) != a.ints(1) || a.ints(2) != a.ints(3))
                throw UserVisibleException(
                    "ONNX model pooling layer converter only supports the same padding for height and width");
            layer.set_pad(static_cast<std::uint32_t>(a.ints(0)));
            // Extra padding at the end is expressed by including the last pixel. Pads 0, 0, 1, 1
            // give pad 0 with the flag set: input 112, kernel 3 and stride 2 then yield 56
            // outputs, not 55.
            if (a.ints(2) > a.ints(0))
                layer.set_include_last_pixel(true);
        } else if (name == "auto_pad") {
            if (a.type() != onnx::AttributeProto::STRING)
                throw UserVisibleException(its + "auto padding type must be string");
            if (a.s() != "VALID")
                throw UserVisibleException("ONNX model pooling layer converter does not support padding mode " + a.s());
            layer.set_pad(0);
            layer.set_pad_mode(P::VALID);
        } else if (name == "ceil_mode") {
            if (a.type() != onnx::AttributeProto::INT)
                throw UserVisibleException(its + "ceil mode type must be integer");
            // A zero leaves the flag alone, so it cannot undo what the pads have set, whichever
            // attribute comes first.
            if (a.i() != 0)
                layer.set_include_last_pixel(true);
        } else {
            // Unknown attributes stop the conversion instead of being ignored, since they could
            // change the result; dilations, for instance, ends here.
            throw UserVisibleException("ONNX model pooling layer converter does not support attribute called " + name);
        }
    }
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
