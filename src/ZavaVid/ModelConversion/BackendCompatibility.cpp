#include "src/ZavaVid/ModelConversion/BackendCompatibility.h"

#include <cmath>
#include <unordered_map>

#include "dnn/dnn.pb.h"

namespace ZavaVid::ModelConversion::BackendCompatibility {
namespace {
using P = protobuf_dnn::LayerParameter;

const char* const NOT_SUPPORTED = "The layer type is not supported by backend";

LayerBackendCompatibility yes(Backend::Type b) { return {b, true, {}}; }
LayerBackendCompatibility no(Backend::Type b, const char* why) { return {b, false, why}; }

LayerBackendCompatibility GetPadModeCompatibility(int mode, Backend::Type b) {
    if (b == Backend::CoreML)
        return mode >= 0 && mode <= 4
                   ? yes(b)
                   : no(b,
                        "VALID, SAME, SAME_BOTTOM_RIGHT_HEAVY, SAME_TOP_LEFT_HEAVY, and explicit padding are "
                        "supported");
    if (b == Backend::MACE)
        return mode == 0 || mode == 1 || mode == 2 || mode == 4
                   ? yes(b)
                   : no(b, "VALID, SAME, SAME_BOTTOM_RIGHT_HEAVY, and explicit padding are supported");
    return no(b, NOT_SUPPORTED);
}

LayerBackendCompatibility permute(const P& p, Backend::Type b) {
    const int n = p.axis_order_nchw_size();
    if (n == 0)
        return p.permute_type() >= 0 && p.permute_type() <= 3
                   ? yes(b)
                   : no(b, "Either from NHWC to NCHW or from NCHW to NHWC permute operation is supported");
    if (n == 4 || (n == 5 && p.axis_order_nchw(0) == 0))
        return yes(b);
    return no(b, "Permute axis size 4 and 5 (with 0th index as 0) are supported");
}

LayerBackendCompatibility reduction(const P& p, Backend::Type b) {
    const int op = p.reduction_operation();
    const int axis = p.reduction_axis();
    if (op == P::ARGMAX_REDUCTION && axis != P::C)
        return no(b, "Only support Argmax op along channel axis");
    if (b != Backend::CoreML && b != Backend::MACE)
        return no(b, NOT_SUPPORTED);
    if (op >= 5)
        return no(b, "Sum, average, max, and min reduction operations are supported");
    if (b == Backend::CoreML)
        return axis >= 0 && axis <= 3 ? yes(b) : no(b, "HWC, HW, N, and C reduction axes are supported");
    return axis >= 1 && axis <= 3 ? yes(b) : no(b, "HW, N, and C reduction axes are supported");
}

bool positiveIntegerRatio(float r) {
    const int n = static_cast<int>(r + 0.001f);
    return n >= 1 && std::fabs(r - static_cast<float>(n)) < 0.001f;
}
}  // namespace

LayerBackendCompatibility GetLayerBackendCompatibility(const P& p, Layer::Type type, const Backend::Type& backend) {
    const Backend::Type b = backend;
    const bool judged = b == Backend::CoreML || b == Backend::MACE;
    switch (type) {
        case Layer::Reduce:
        case Layer::ArgMax:
        case Layer::ArgMin: return reduction(p, b);
        default: break;
    }
    if (!judged)
        return no(b, NOT_SUPPORTED);
    switch (type) {
        case Layer::PRelu:
        case Layer::Relu:
        case Layer::Relu6:
        case Layer::Tanh:
        case Layer::Softmax:
        case Layer::Sigmoid:
        case Layer::Linear:
        case Layer::Concat:
        case Layer::InnerProduct:
        case Layer::BatchNorm:
        case Layer::Flat:
        case Layer::Constant:
        case Layer::Reshape:
        case Layer::Mvn:
        case Layer::Sqrt:
        case Layer::Rsqrt:
        case Layer::Inverse:
        case Layer::Power:
        case Layer::Exp:
        case Layer::Log:
        case Layer::Abs:
        case Layer::Threshold:
        case Layer::Quantize:
        case Layer::Dequantize:
        case Layer::Sin:
        case Layer::Cos: return yes(b);
        case Layer::Elu:
        case Layer::ThresholdedRelu:
        case Layer::Softsign:
        case Layer::Softplus: return b == Backend::CoreML ? yes(b) : no(b, NOT_SUPPORTED);
        case Layer::Pool: {
            auto pad = GetPadModeCompatibility(p.pad_mode(), b);
            if (!pad.isSupported)
                return pad;
            return p.pool() == P::MAX || p.pool() == P::AVE || p.pool() == P::GLOBAL
                       ? yes(b)
                       : no(b, "Max, average, and global average pooling methods are supported");
        }
        case Layer::Conv:
        case Layer::Deconv:
        case Layer::DepthDeconv: {
            auto pad = GetPadModeCompatibility(p.pad_mode(), b);
            if (!pad.isSupported || b == Backend::CoreML)
                return pad;
            const bool depthwise = p.group() == p.num_output() && p.blobs_size() > 0 && p.blobs(0).channels() == 1;
            return p.group() == 1 || depthwise ? yes(b)
                                               : no(b, "Regular convolution and depthwise convolution are supported");
        }
        case Layer::Eltwise:
            return p.operation() >= 0 && p.operation() <= 5
                       ? yes(b)
                       : no(b,
                            "Summation, subtracion, multiplication, division, max, and min element wise operations "
                            "are supported");
        case Layer::Permute: return permute(p, b);
        case Layer::Resize:
            if (p.resize_mode() != P::NEAREST_NEIGHBOUR && p.resize_mode() != P::BILINEAR)
                return no(b, "Nearest neighbor and bilinear interpolation modes are supported");
            if (b == Backend::CoreML && !positiveIntegerRatio(p.resize_ratio()))
                return no(b, "Positive integer resize ratio is supported");
            return yes(b);
        case Layer::Pad:
            return p.padding_type() == P::CONSTANT || p.padding_type() == P::REFLECT || p.padding_type() == P::SYMMETRIC
                       ? yes(b)
                       : no(b, "CONSTANT, REFLECT, and SYMMETRIC padding modes are supported");
        case Layer::SliceRange:
            if (b != Backend::CoreML)
                return no(b, NOT_SUPPORTED);
            return p.slice_point_size() == 2 ? yes(b) : no(b, "Slice point size as 2 is supported");
        case Layer::GridSample:
            if (!p.has_resize_mode() || p.resize_mode() != P::BILINEAR)
                return no(b, "Bilinear interpolation is supported");
            if (!p.has_padding_type() || p.padding_type() != P::CONSTANT)
                return no(b, "Constant padding type is supported");
            return yes(b);
        default: return no(b, NOT_SUPPORTED);  // Lrn, Slice and the unnamed values
    }
}

std::string GetReadableTypeName(const std::string& name) {
    static const auto* table = new std::unordered_map<std::string, std::string>{
        {"mvn", "mvn/instancenorm"}, {"innerproduct", "fullyconnected"}, {"const_v2", "constant"},
        {"slicerange", "slice"},     {"lrn", "lrn/localresponsenorm"},
    };
    auto found = table->find(name);
    return found == table->end() ? name : found->second;
}

}  // namespace ZavaVid::ModelConversion::BackendCompatibility
