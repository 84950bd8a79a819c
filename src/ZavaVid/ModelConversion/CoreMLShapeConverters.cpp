// Engine layers into Core ML layers: normalisation, padding, reductions,
// resizes, shape manipulation and unary functions.
#include <cmath>
#include <unordered_map>

#include "coreml/Model.pb.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/CoreMLNetwork.h"
#include "src/ZavaVid/ModelConversion/ShapeInference.h"

namespace ZavaVid::ModelConversion::LayerConversion {

namespace Spec = ::CoreML::Specification;
using V = CoreMLVersion;
using P = protobuf_dnn::LayerParameter;

// Softmax needs no parameters, so selecting the message is the whole conversion. Mvn and BatchNorm
// share the Core ML batchnorm message: Mvn has mean and variance computed from each input instance
// at run time, while BatchNorm stores fixed ones. Both need blob 0 as the scale and blob 1 as the
// bias.
void Normalization::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type type,
                                          Network::CoreML&) const {
    if (type == Layer::Softmax) {
        coreMLLayer.mutable_softmax();
        return;
    }
    if (type != Layer::Mvn && type != Layer::BatchNorm)
        throw RuntimeException(ClassName(this), "ConvertDaridoToCoreML", "Converter not implemented");
    if (layer.blobs_size() < 2)
        throw UserVisibleException("The model's normalization layer '" + layer.name() + "' needs a scale and a bias");
    Spec::BatchnormLayerParams* norm = coreMLLayer.mutable_batchnorm();
    const bool instance = type == Layer::Mvn;
    norm->set_computemeanvar(instance);
    norm->set_instancenormalization(instance);
    Blob::Converter::ConvertDaridoToCoreML(layer.blobs(0), *norm->mutable_gamma(), Float32, {});
    Blob::Converter::ConvertDaridoToCoreML(layer.blobs(1), *norm->mutable_beta(), Float32, {});
    // The channel count is the number of converted bias values, so beta has to be filled first. A
    // bias blob of 64 floats gives 64 channels, and for BatchNorm also 64 means and 64 variances.
    const int channels = norm->beta().floatvalue_size();
    norm->set_channels(static_cast<std::uint64_t>(channels));
    if (instance) {
        norm->set_epsilon(layer.mvn_eps());
    } else {
        // gamma * x + beta: mean 0, variance 1, no epsilon.
        norm->set_epsilon(0.0f);
        norm->mutable_mean()->mutable_floatvalue()->Resize(channels, 0.0f);
        norm->mutable_variance()->mutable_floatvalue()->Resize(channels, 1.0f);
    }
}

// Selects the fill mode and then writes the border sizes. The constant case sets no value, so the
// protobuf default of 0 is the fill.
void Pad::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type,
                                Network::CoreML&) const {
    Spec::PaddingLayerParams* pad = coreMLLayer.mutable_padding();
    switch (layer.padding_type()) {
        case P::CONSTANT: pad->mutable_constant(); break;
        case P::REFLECT:
        case P::SYMMETRIC: pad->mutable_reflection(); break;
        default:
            throw RuntimeException(ClassName(this), "ConvertDaridoToCoreML",
                                   "Converter only supports CONSTANT, REFLECT and SYMMETRIC padding types");
    }
    Spec::BorderAmounts* amounts = pad->mutable_paddingamounts();
    // The order of the pairs carries the meaning: Core ML reads the first entry as height and the
    // second as width. Padding of top 1, bottom 2, left 3 and right 4 is written as (1, 2), (3,
    // 4).
    for (auto [start, end] : {std::pair{layer.top_padding(), layer.bottom_padding()},
                              std::pair{layer.left_padding(), layer.right_padding()}}) {
        Spec::BorderAmounts::EdgeSizes* sizes = amounts->add_borderamounts();
        sizes->set_startedgesize(start);
        sizes->set_endedgesize(end);
    }
}

// Reductions over channels, height and width use the classic reduce layer on every version. A
// reduction along the batch has no axis there, so its form depends on the network version: refused
// below V2, a custom layer for V2 up to but not including V4, and a dedicated reduce layer from V4
// on.
void Reduce::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type,
                                   Network::CoreML& network) const {
    static const std::unordered_map<int, Spec::ReduceLayerParams::ReduceOperation> MODES{
        {P::SUM_REDUCTION, Spec::ReduceLayerParams::SUM},
        {P::AVG_REDUCTION, Spec::ReduceLayerParams::AVG},
        {P::MAX_REDUCTION, Spec::ReduceLayerParams::MAX},
        {P::MIN_REDUCTION, Spec::ReduceLayerParams::MIN},
        {P::ARGMAX_REDUCTION, Spec::ReduceLayerParams::ARGMAX}};
    // N is left out because the batch case is handled apart. HWC and CHW name the same set of
    // axes, and their order does not matter to a reduction.
    static const std::unordered_map<int, Spec::ReduceLayerParams::ReduceAxis> AXES{
        {P::HWC, Spec::ReduceLayerParams::CHW},
        {P::C, Spec::ReduceLayerParams::C},
        {P::HW, Spec::ReduceLayerParams::HW}};
    auto fail = [&](const std::string& message) {
        return RuntimeException(ClassName(this), "ConvertDaridoToCoreML", message);
    };
    const P::ReductionOp op = layer.reduction_operation();
    // Argmax is accepted along channels only. Testing this before the axis split also keeps argmax
    // out of the batch branches below.
    if (op == P::ARGMAX_REDUCTION && layer.reduction_axis() != P::C)
        throw fail(
            ConditionMessage("dnnLayer.reduction_operation() == "
                             "protobuf_dnn::LayerParameter_ReductionOp_ARGMAX_REDUCTION && "
                             "dnnLayer.reduction_axis() != protobuf_dnn::LayerParameter_ReductionAxis_C",
                             false));
    if (op == P::ARGMIN_REDUCTION)
        throw fail(ConditionMessage(
            "dnnLayer.reduction_operation() == protobuf_dnn::LayerParameter_ReductionOp_ARGMIN_REDUCTION", false));
    if (layer.reduction_axis() != P::N) {
        Spec::ReduceLayerParams* reduce = coreMLLayer.mutable_reduce();
        // at() throws std::out_of_range for an operation or axis that the tables lack, so a new
        // engine value needs an entry here.
        reduce->set_mode(MODES.at(op));
        reduce->set_axis(AXES.at(layer.reduction_axis()));
        return;
    }
    const V version = network.GetNetworkVersion();
    if (version < V::CoreMLSpecV2)
        throw fail("No reduce along batch for Core ML 1");
    if (version < V::CoreMLSpecV4) {
        Spec::CustomLayerParams* custom = coreMLLayer.mutable_custom();
        custom->set_classname("Reduce");
        // The parameter holds the engine's own enum number, not the Core ML mode, so the class
        // registered as "Reduce" has to interpret it in the engine's numbering.
        custom->set_description("Reduce Function");
        (*custom->mutable_parameters())["opType"].set_intvalue(static_cast<std::int32_t>(op));
        return;
    }
    // The lambda is generic because each reduction has its own message type with the same two
    // fields. Axis -5 is the batch of a rank 5 tensor, and keepdims holds the rank at 5 so later
    // layers can still address -5: {4, 1, 8, 16, 16} becomes {1, 1, 8, 16, 16}.
    auto batchOnly = [](auto* params) {
        params->add_axes(-5);
        params->set_keepdims(true);
    };
    switch (op) {
        case P::SUM_REDUCTION: batchOnly(coreMLLayer.mutable_reducesum()); break;
        case P::AVG_REDUCTION: batchOnly(coreMLLayer.mutable_reducemean()); break;
        case P::MAX_REDUCTION: batchOnly(coreMLLayer.mutable_reducemax()); break;
        case P::MIN_REDUCTION: batchOnly(coreMLLayer.mutable_reducemin()); break;
        default: throw fail("Reduce converter only supports MEAN, MIN, MAX, and SUM reduction types");
    }
}

// Accepts whole-number ratios only, then picks one of two layers: bilinear with aligned corners
// becomes a resize to an explicit size, and the remaining supported modes become an upsample by
// the ratio.
void Resize::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type,
                                   Network::CoreML& network) const {
    constexpr float EPS = 0.001f;
    auto fail = [&](const std::string& message) {
        return RuntimeException(ClassName(this), "ConvertDaridoToCoreML", message);
    };
    // EPS is added before truncation so that a ratio just under a whole number is not cut to the
    // one below. 1.9995 becomes 2.0005 and truncates to 2, whereas 0.5 truncates to 0 and is
    // refused.
    const float resizeRatio = layer.resize_ratio();
    const float shifted = resizeRatio + EPS;
    // Ratios that are no number or negative have no integer part to take.
    const auto integerResizeRatio =
        std::isfinite(shifted) && shifted >= 1.0f ? static_cast<std::uint64_t>(shifted) : std::uint64_t{0};
    if (integerResizeRatio == 0)
        throw fail(ConditionMessage("integerResizeRatio > 0", true));
    // The truncated value must lie within EPS of the real ratio. 1.9995 differs from 2 by 0.0005
    // and passes; 1.5 was truncated to 1, differs by 0.5 and is refused.
    if (!(std::fabs(resizeRatio - static_cast<float>(integerResizeRatio)) < EPS))
        throw fail(ConditionMessage("fabsf(resizeRatio - integerResizeRatio) < EPS", true));
    // Core ML's upsample samples at i / n; half-pixel sampling, (i + 0.5) / n - 0.5, has no form in
    // its schema, so such a layer is refused rather than written on a shifted grid.
    if (layer.half_pixel_centers())
        throw fail("Unsupported resize with half_pixel_centers");
    // The output name is the key for the shape lookup, so it has to be set on the layer
    // beforehand. The shape must already be in the network's table too, because GetShape throws
    // for an unknown name, even when the upsample branch is taken.
    if (coreMLLayer.output_size() == 0)
        throw UserVisibleException("The model's resize layer '" + layer.name() + "' has no output");
    const TensorShape& output = network.GetShape(coreMLLayer.output(0));
    if (layer.align_corners() && layer.resize_mode() == P::BILINEAR) {
        if (network.GetNetworkVersion() < V::CoreMLSpecV3)
            throw fail(ConditionMessage("coreMLVersion < CoreMLVersion::CoreMLSpecV3", false));
        Spec::ResizeBilinearLayerParams* resize = coreMLLayer.mutable_resizebilinear();
        // The target size is absolute, height before width, and comes from the stored output shape
        // instead of the ratio. A 16 x 16 input with ratio 2 and a stored 32 x 32 output gets 32,
        // 32.
        resize->add_targetsize(static_cast<std::uint64_t>(output.height));
        resize->add_targetsize(static_cast<std::uint64_t>(output.width));
        resize->mutable_mode()->set_samplingmethod(Spec::SamplingMode::STRICT_ALIGN_ENDPOINTS_MODE);
        return;
    }
    // This comparison depends on the enum's numbering: modes above BILINEAR are refused, and those
    // below it are written as nearest neighbour.
    if (layer.resize_mode() > P::BILINEAR)
        throw fail("Unsupported resize mode");
    Spec::UpsampleLayerParams* upsample = coreMLLayer.mutable_upsample();
    upsample->set_mode(layer.resize_mode() == P::BILINEAR ? Spec::UpsampleLayerParams::BILINEAR
                                                          : Spec::UpsampleLayerParams::NN);
    // One factor is for height and one for width; the engine layer has a single ratio, so both are
    // equal.
    upsample->add_scalingfactor(integerResizeRatio);
    upsample->add_scalingfactor(integerResizeRatio);
}

// Handles layers that rearrange or select data without computing new values. Only batch
// concatenation depends on the network version.
void ShapeManipulation::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type type,
                                              Network::CoreML& network) const {
    auto fail = [&](const std::string& message) {
        return RuntimeException(ClassName(this), "ConvertDaridoToCoreML", message);
    };
    switch (type) {
        case Layer::Concat: {
            // Dimension 0 is the batch. Other values take the classic concat, where sequenceconcat
            // set to false joins along channels.
            if (layer.concat_dim() != 0) {
                coreMLLayer.mutable_concat()->set_sequenceconcat(false);
                break;
            }
            const V version = network.GetNetworkVersion();
            if (version < V::CoreMLSpecV2)
                throw fail(ConditionMessage("coreMLVersion < CoreMLVersion::CoreMLSpecV2", false));
            // Before V4 the batch join is left to a custom layer found by its class name. From V4
            // on, concatnd can name the batch itself as axis -5 of a rank 5 tensor.
            if (version < V::CoreMLSpecV4) {
                coreMLLayer.mutable_custom()->set_classname("Concat");
                coreMLLayer.mutable_custom()->set_description("Concat Function");
            } else {
                coreMLLayer.mutable_concatnd()->set_axis(-5);
            }
            break;
        }
        case Layer::Flat: coreMLLayer.mutable_flatten()->set_mode(Spec::FlattenLayerParams::CHANNEL_FIRST); break;
        case Layer::Reshape: {
            Spec::ReshapeLayerParams* reshape = coreMLLayer.mutable_reshape();
            reshape->set_mode(Spec::ReshapeLayerParams::CHANNEL_FIRST);
            // Explicit dims take precedence over reshape_dimensions_nchw. The Core ML target is
            // either channels, height, width or the same with a leading sequence dimension, hence
            // 3 or 4 entries.
            if (layer.dims_size() > 0) {
                if (layer.dims_size() != 3 && layer.dims_size() != 4)
                    throw fail(ConditionMessage("dnnLayer.dims_size() == 3 || dnnLayer.dims_size() == 4", true));
                for (std::uint32_t d : layer.dims())
                    reshape->add_targetshape(d);
                break;
            }
            const auto& shape = layer.reshape_dimensions_nchw();
            const int n = shape.size();
            // The target keeps at most four dimensions, so leading extras may be dropped only if
            // they are 1, or the element count would change. {1, 1, 8, 4, 4} has its first entry
            // checked and is written as {1, 8, 4, 4}; a list of four or fewer is copied whole.
            for (int i = 0; i + 4 < n; ++i)
                if (shape.Get(i) != 1)
                    throw fail(ConditionMessage("shape.Get(i) == 1", true));
            for (int i = n > 4 ? n - 4 : 0; i < n; ++i)
                reshape->add_targetshape(shape.Get(i));
            break;
        }
        case Layer::Permute: {
            Spec::PermuteLayerParams* permute = coreMLLayer.mutable_permute();
            std::array<int, 4> order{};
            // An explicit axis order wins over the permute type.
            if (layer.axis_order_nchw_size() > 0) {
                order = Utils::GetPermuteAxisOrder(layer, NCHW);
            } else {
                switch (layer.permute_type()) {
                    // Entry i names the input axis that becomes output axis i. {0, 2, 3, 1} turns
                    // an N, C, H, W shape of {1, 8, 4, 6} into {1, 4, 6, 8}, and {0, 3, 1, 2}
                    // turns it back. The CHW cases keep the order because the tensor is already
                    // channel first.
                    case P::NativeToHWC: order = {0, 2, 3, 1}; break;
                    case P::HWCToNative: order = {0, 3, 1, 2}; break;
                    case P::NativeToCHW:
                    case P::CHWToNative: order = {0, 1, 2, 3}; break;
                    default: throw fail("Permute type not supported");
                }
            }
            for (int axis : order)
                permute->add_axis(static_cast<std::uint64_t>(axis));
            break;
        }
        case Layer::SliceRange: {
            // The two points are the start and the exclusive end of one channel range: 2 and 6
            // select channels 2 to 5.
            if (layer.slice_point_size() != 2)
                throw fail(ConditionMessage("dnnLayer.slice_point_size() == 2", true));
            Spec::SliceLayerParams* slice = coreMLLayer.mutable_slice();
            slice->set_startindex(layer.slice_point(0));
            slice->set_endindex(layer.slice_point(1));
            slice->set_stride(1);
            slice->set_axis(Spec::SliceLayerParams::CHANNEL_AXIS);
            break;
        }
        default: throw fail("Layer type not supported");
    }
}

// Sine and cosine have layers of their own that need V4; the other functions share one unary
// message that is told apart by its operation type.
void Unary::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type type,
                                  Network::CoreML& network) const {
    static const std::unordered_map<int, Spec::UnaryFunctionLayerParams::Operation> OPERATIONS{
        {Layer::Sqrt, Spec::UnaryFunctionLayerParams::SQRT},
        {Layer::Rsqrt, Spec::UnaryFunctionLayerParams::RSQRT},
        {Layer::Inverse, Spec::UnaryFunctionLayerParams::INVERSE},
        {Layer::Power, Spec::UnaryFunctionLayerParams::POWER},
        {Layer::Exp, Spec::UnaryFunctionLayerParams::EXP},
        {Layer::Log, Spec::UnaryFunctionLayerParams::LOG},
        {Layer::Abs, Spec::UnaryFunctionLayerParams::ABS},
        {Layer::Threshold, Spec::UnaryFunctionLayerParams::THRESHOLD}};
    if (type == Layer::Sin || type == Layer::Cos) {
        if (network.GetNetworkVersion() < V::CoreMLSpecV4)
            throw RuntimeException(ClassName(this), "ConvertDaridoToCoreML",
                                   ConditionMessage("coreMLVersion < CoreMLVersion::CoreMLSpecV4", false));
        if (type == Layer::Sin)
            coreMLLayer.mutable_sin();
        else
            coreMLLayer.mutable_cos();
        return;
    }
    // find() is used so that an unlisted type yields an error with its number in place of a bare
    // std::out_of_range.
    const auto found = OPERATIONS.find(type);
    if (found == OPERATIONS.end())
        throw RuntimeException(ClassName(this), "ConvertDaridoToCoreML",
                               "Converter not implemented for '" + std::to_string(static_cast<int>(type)) + " '");
    Spec::UnaryFunctionLayerParams* unary = coreMLLayer.mutable_unary();
    unary->set_type(found->second);
    // Both functions divide, and epsilon is added to the input to keep the divisor away from zero.
    // It is copied from the engine layer so the result matches near zero.
    if (type == Layer::Rsqrt || type == Layer::Inverse)
        unary->set_epsilon(layer.epsilon());
    // Alpha is the exponent for Power and the lower bound for Threshold. With alpha 2, Power maps
    // 3 to 9 and Threshold maps 1 to 2. The other operations do not use it, so it stays unset.
    if (type == Layer::Power || type == Layer::Threshold)
        unary->set_alpha(layer.alpha());
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
