// Engine layers into Core ML layers: activations, convolutions, pooling,
// quantisation, constants, element-wise, grid sample and inner products.
#include <stdexcept>
#include <unordered_map>

#include "coreml/Model.pb.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/CoreMLNetwork.h"

namespace ZavaVid::ModelConversion::LayerConversion {

namespace Spec = ::CoreML::Specification;
using V = CoreMLVersion;
using P = protobuf_dnn::LayerParameter;

namespace {
// Indexing a protobuf map creates a missing entry, so setting a key twice keeps the last value.
// Core ML hands these parameters to the custom layer's class by name, which makes the key texts
// part of an interface.
void setDouble(Spec::CustomLayerParams& custom, const std::string& key, double value) {
    (*custom.mutable_parameters())[key].set_doublevalue(value);
}

void setInt(Spec::CustomLayerParams& custom, const std::string& key, std::int32_t value) {
    (*custom.mutable_parameters())[key].set_intvalue(value);
}

// Weights as 8-bit codes with the layer's compression, else from 16-bit floats.
void convertWeights(const P& layer, const protobuf_dnn::BlobProto& blob, Spec::WeightParams& weights) {
    // The compressed form passes the address of the layer's own table of centers, so the layer
    // must stay alive and unchanged during the call.
    if (layer.is_compressed())
        Blob::Converter::ConvertDaridoToCoreML(blob, weights, UInt8,
                                               {static_cast<int>(layer.compression_method()), &layer.centers()});
    else
        Blob::Converter::ConvertDaridoToCoreML(blob, weights, Float16, {});
}

// Reads blob 1 without checking, so callers must first make sure that the layer has at least two
// blobs. The element type is chosen from the whole layer, not fixed as for uncompressed weights.
void convertBias(const P& layer, Spec::WeightParams& bias) {
    Blob::Converter::ConvertDaridoToCoreML(layer.blobs(1), bias, Blob::Converter::GetBiasDataType(layer), {});
}

// Appends one entry per axis, height first, with equal amounts on both sides: height 1 and width 2
// give (1, 1), (2, 2). The entries are added to whatever is there, so amounts must start out
// empty.
void setBorders(Spec::BorderAmounts& amounts, std::uint64_t height, std::uint64_t width) {
    for (std::uint64_t edge : {height, width}) {
        Spec::BorderAmounts::EdgeSizes* sizes = amounts.add_borderamounts();
        sizes->set_startedgesize(edge);
        sizes->set_endedgesize(edge);
    }
}
}  // namespace

// Relu6 is settled first because its form depends on the target version and may not be an
// activation layer at all. The other types fill Core ML's activation message, where choosing the
// member chooses the function.
void Activation::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type type,
                                       Network::CoreML& network) const {
    // Builds the exception and leaves the throw to the caller, so both refusals carry the same
    // text.
    auto unsupported = [&] {
        return RuntimeException(ClassName(this), "ConvertDaridoToCoreML", "Unsupported activation");
    };
    if (type == Layer::Relu6) {
        const V version = network.GetNetworkVersion();
        if (version >= V::CoreMLSpecV4) {
            Spec::ClipLayerParams* clip = coreMLLayer.mutable_clip();
            clip->set_minval(0.0f);
            clip->set_maxval(6.0f);
        } else if (version >= V::CoreMLSpecV2) {
            // Specifications 2 and 3 lack the clip layer but allow custom ones, so the same bounds
            // travel as parameters of a custom class.
            Spec::CustomLayerParams* custom = coreMLLayer.mutable_custom();
            custom->set_classname("Clip");
            custom->set_description("Clip Function");
            setDouble(*custom, "minValue", 0.0);
            setDouble(*custom, "maxValue", 6.0);
        } else {
            throw unsupported();
        }
        return;
    }
    // Placed after the Relu6 branch because the layer kinds share a oneof: selecting activation
    // would replace a clip or custom layer set before.
    Spec::ActivationParams* activation = coreMLLayer.mutable_activation();
    switch (type) {
        case Layer::PRelu: {
            // A slope-less layer has nothing to read: refused rather than made up.
            if (layer.blobs_size() == 0 || layer.blobs(0).data_size() == 0)
                throw UserVisibleException("The model's prelu layer '" + layer.name() + "' has no slope");
            const protobuf_dnn::BlobProto& slopes = layer.blobs(0);
            // A single slope applies to all channels, which is what leaky ReLU does, so one value
            // of 0.25 becomes alpha = 0.25. Two or more go to the per-channel form as 32-bit
            // floats.
            if (slopes.data_size() < 2)
                activation->mutable_leakyrelu()->set_alpha(slopes.data(0));
            else
                Blob::Converter::ConvertDaridoToCoreML(slopes, *activation->mutable_prelu()->mutable_alpha(), Float32,
                                                       {});
            break;
        }
        // The call looks idle, but mutable_relu() selects the member of the oneof, which is all a
        // function without parameters needs. The same holds for the other bare mutable calls in
        // this file.
        case Layer::Relu: activation->mutable_relu(); break;
        case Layer::Tanh: activation->mutable_tanh(); break;
        case Layer::Sigmoid: activation->mutable_sigmoid(); break;
        case Layer::Linear:
            activation->mutable_linear()->set_alpha(layer.alpha());
            activation->mutable_linear()->set_beta(layer.beta());
            break;
        case Layer::Elu: activation->mutable_elu()->set_alpha(layer.alpha()); break;
        case Layer::ThresholdedRelu: activation->mutable_thresholdedrelu()->set_alpha(layer.alpha()); break;
        case Layer::Softsign: activation->mutable_softsign(); break;
        case Layer::Softplus: activation->mutable_softplus(); break;
        default: throw unsupported();
    }
}

// Writes geometry, padding, weights and bias straight from the layer, without going through
// GetDaridoConvParams. Core ML lists sizes as height, then width, so the order of the paired add
// calls matters.
void Conv::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type type,
                                 Network::CoreML&) const {
    Spec::ConvolutionLayerParams* conv = coreMLLayer.mutable_convolution();
    if (layer.blobs_size() == 0)
        throw UserVisibleException("The model's convolution layer '" + layer.name() + "' has no weights");
    const protobuf_dnn::BlobProto& weights = layer.blobs(0);
    conv->set_isdeconvolution(type == Layer::Deconv || type == Layer::DepthDeconv);
    // Same rule as in GetDaridoConvParams: the axis that holds input channels is channels for a
    // plain kernel and num for a transposed one.
    conv->set_kernelchannels(static_cast<std::uint64_t>(type == Layer::Conv ? weights.channels() : weights.num()));
    conv->set_outputchannels(layer.num_output());
    // A depthwise transposed layer has one group per input channel, so the count comes from the
    // kernel and the layer's own group field is ignored: num 32 gives 32 groups.
    conv->set_ngroups(type == Layer::DepthDeconv ? static_cast<std::uint64_t>(weights.num()) : layer.group());
    const std::uint64_t stride = layer.has_stride() ? layer.stride() : 1;
    const std::uint64_t dilation = layer.has_dilation() ? layer.dilation() : 1;
    // The layer keeps one stride and one dilation, while Core ML wants a value per axis, hence the
    // doubled calls.
    conv->add_stride(stride);
    conv->add_stride(stride);
    conv->add_dilationfactor(dilation);
    conv->add_dilationfactor(dilation);
    if (layer.has_kernelsize()) {
        conv->add_kernelsize(layer.kernelsize());
        conv->add_kernelsize(layer.kernelsize());
    } else {
        // Y goes first: a kernel 1 high and 7 wide is written as 1, 7.
        conv->add_kernelsize(layer.kernelsizey());
        conv->add_kernelsize(layer.kernelsizex());
    }
    switch (layer.pad_mode()) {
        case P::LEGACY: {
            // A non-zero pad covers both axes and wins over the pair; with all of them 0 the
            // borders are written as zeros.
            const std::uint64_t padY = layer.pad() ? layer.pad() : layer.pady();
            const std::uint64_t padX = layer.pad() ? layer.pad() : layer.padx();
            setBorders(*conv->mutable_valid()->mutable_paddingamounts(), padY, padX);
            break;
        }
        // Selects valid padding without border amounts, which Core ML takes as no padding.
        case P::VALID: conv->mutable_valid(); break;
        case P::SAME_TOP_LEFT_HEAVY: conv->mutable_same()->set_asymmetrymode(Spec::SamePadding::TOP_LEFT_HEAVY); break;
        // Plain SAME carries no side preference; it is treated as bottom-right heavy, so an odd
        // cell of padding goes to the end of the axis.
        case P::SAME:
        case P::SAME_BOTTOM_RIGHT_HEAVY:
            conv->mutable_same()->set_asymmetrymode(Spec::SamePadding::BOTTOM_RIGHT_HEAVY);
            break;
        default: break;
    }
    convertWeights(layer, weights, *conv->mutable_weights());
    // Without a second blob hasbias keeps its default of false and no bias message is created.
    if (layer.blobs_size() >= 2) {
        conv->set_hasbias(true);
        convertBias(layer, *conv->mutable_bias());
    }
}

// Maps type, window and padding. Stride and kernel are read without presence checks, so an absent
// field yields its schema default.
void Pool::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type,
                                 Network::CoreML&) const {
    // GLOBAL appears as an average because Core ML expresses it as a pooling type plus a flag; the
    // flag is set below from the same layer field.
    static const std::unordered_map<int, Spec::PoolingLayerParams::PoolingType> TYPES{
        {P::MAX, Spec::PoolingLayerParams::MAX},
        {P::AVE, Spec::PoolingLayerParams::AVERAGE},
        {P::GLOBAL, Spec::PoolingLayerParams::AVERAGE}};
    // STOCHASTIC has no Core ML form; the miss carries the standard lookup text in full.
    const auto poolType = TYPES.find(layer.pool());
    if (poolType == TYPES.end())
        throw std::out_of_range("unordered_map::at: key not found");
    Spec::PoolingLayerParams* pool = coreMLLayer.mutable_pooling();
    pool->set_type(poolType->second);
    // Averages divide by the real cells under the window: a 3x3 window at a corner with padding 1
    // covers 4 of them and divides by 4, not 9.
    pool->set_avgpoolexcludepadding(true);
    pool->set_globalpooling(layer.pool() == P::GLOBAL);
    pool->add_stride(layer.stride());
    pool->add_stride(layer.stride());
    pool->add_kernelsize(layer.kernelsize());
    pool->add_kernelsize(layer.kernelsize());
    const std::uint64_t padY = layer.pad() ? layer.pad() : layer.pady();
    const std::uint64_t padX = layer.pad() ? layer.pad() : layer.padx();
    switch (layer.pad_mode()) {
        case P::LEGACY:
        case P::VALID:
            // This flag decides before the padding mode does, and its Core ML form takes one
            // amount per axis, height first, instead of a start and end pair.
            if (layer.include_last_pixel()) {
                pool->mutable_includelastpixel()->add_paddingamounts(padY);
                pool->mutable_includelastpixel()->add_paddingamounts(padX);
            } else if (layer.pad_mode() == P::LEGACY) {
                setBorders(*pool->mutable_valid()->mutable_paddingamounts(), padY, padX);
            } else {
                pool->mutable_valid();
            }
            break;
        case P::SAME:
        case P::SAME_BOTTOM_RIGHT_HEAVY:
            pool->mutable_same()->set_asymmetrymode(Spec::SamePadding::BOTTOM_RIGHT_HEAVY);
            break;
        case P::SAME_TOP_LEFT_HEAVY: pool->mutable_same()->set_asymmetrymode(Spec::SamePadding::TOP_LEFT_HEAVY); break;
        default: break;
    }
}

bool Quantization::CanConvert(Layer::Type type) const { return type == Layer::Quantize || type == Layer::Dequantize; }

void Quantization::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P&, Layer::Type,
                                         Network::CoreML&) const {
    Spec::ActivationLinear* linear = coreMLLayer.mutable_activation()->mutable_linear();
    linear->set_alpha(1.0f);
    linear->set_beta(0.0f);
}

void Const::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type,
                                  Network::CoreML& network) const {
    if (layer.blobs_size() == 0)
        throw UserVisibleException("The model's constant layer '" + layer.name() + "' has no tensor");
    const protobuf_dnn::BlobProto& dnnBlob = layer.blobs(0);
    // Points into coreMLLayer, which owns the message. Both branches set it, so the tensor itself
    // is converted in one place at the end.
    Spec::WeightParams* data = nullptr;
    if (network.GetNetworkVersion() >= V::CoreMLSpecV4) {
        Spec::LoadConstantNDLayerParams* constant = coreMLLayer.mutable_loadconstantnd();
        // The shape has five axes, with a 1 placed between num and channels: a 2x3x4x5 blob is
        // written as 2, 1, 3, 4, 5.
        for (std::int32_t extent : {dnnBlob.num(), 1, dnnBlob.channels(), dnnBlob.height(), dnnBlob.width()})
            constant->add_shape(static_cast<std::uint64_t>(extent));
        data = constant->mutable_data();
    } else {
        // The older layer's shape is channels, height, width. A larger num would have nowhere to
        // go, and the data would no longer match the shape.
        if (dnnBlob.num() != 1)
            throw RuntimeException(ClassName(this), "ConvertDaridoToCoreML",
                                   ConditionMessage("dnnBlob.num() == 1", true));
        Spec::LoadConstantLayerParams* constant = coreMLLayer.mutable_loadconstant();
        for (std::int32_t extent : {dnnBlob.channels(), dnnBlob.height(), dnnBlob.width()})
            constant->add_shape(static_cast<std::uint64_t>(extent));
        data = constant->mutable_data();
    }
    Blob::Converter::ConvertDaridoToCoreML(dnnBlob, *data, Float16, {});
}

// Picks between three forms of an operation: the original Core ML layer, the broadcastable layer
// of specification 4, and a custom layer for versions in between. Shapes and version together
// decide which one is used.
void Eltwise::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type,
                                    Network::CoreML& network) const {
    // Stays true while the original layers suffice. One input with a batch of 2 or more whose
    // width, height or channels differ from the output clears it: batch 4 at 1x1x8 against an
    // output of 64x64x8 needs broadcasting. Without input or output names no shape is looked up
    // and it stays true.
    bool useVersionOne = true;
    if (coreMLLayer.input_size() > 0 && coreMLLayer.output_size() > 0) {
        const TensorShape out = network.GetShape(coreMLLayer.output(0));
        for (const std::string& name : coreMLLayer.input()) {
            const TensorShape& in = network.GetShape(name);
            const bool same = in.width == out.width && in.height == out.height && in.channels == out.channels;
            useVersionOne = useVersionOne && (in.batch < 2 || same);
        }
    }
    auto fail = [&](const std::string& message) {
        return RuntimeException(ClassName(this), "ConvertDaridoToCoreML", message);
    };
    const V version = network.GetNetworkVersion();
    const P::EltwiseOp op = layer.operation();
    // Below specification 2 neither the broadcastable nor the custom form is available, so a case
    // the original layers cannot express has to stop here.
    if (version < V::CoreMLSpecV2 && !useVersionOne)
        throw fail(ConditionMessage("useVersionOne", true));
    // opType tells the custom class which operation to run: 0 product, 1 sum, 2 difference, 3
    // quotient. These numbers end up in the written model, so changing one also changes what the
    // custom class must expect.
    auto custom = [&](int opType, const char* description) {
        Spec::CustomLayerParams* params = coreMLLayer.mutable_custom();
        params->set_classname("Eltwise");
        params->set_description(description);
        setInt(*params, "opType", opType);
    };
    const bool v4 = version >= V::CoreMLSpecV4;
    switch (op) {
        case P::PROD:
            // An alpha of 1 leaves a product unchanged, just as the 0 below leaves a sum
            // unchanged.
            if (useVersionOne)
                coreMLLayer.mutable_multiply()->set_alpha(1.0f);
            else if (v4)
                coreMLLayer.mutable_multiplybroadcastable();
            else
                custom(0, "Eltwise Mul Function");
            break;
        case P::SUM:
            if (useVersionOne)
                coreMLLayer.mutable_add()->set_alpha(0.0f);
            else if (v4)
                coreMLLayer.mutable_addbroadcastable();
            else
                custom(1, "Eltwise Sum Function");
            break;
        // useVersionOne plays no part here, because the original layer set has no subtraction or
        // division. Even equal shapes need the broadcastable layer or the custom one.
        case P::SUB:
        case P::DIV:
            if (version < V::CoreMLSpecV2)
                throw fail("Unsupported operation");
            if (v4 && op == P::SUB)
                coreMLLayer.mutable_subtractbroadcastable();
            else if (v4)
                coreMLLayer.mutable_dividebroadcastable();
            else if (op == P::SUB)
                custom(2, "Eltwise Sub Function");
            else
                custom(3, "Eltwise Div Function");
            break;
        case P::MAXLAYER:
        case P::MINLAYER:
            // Maximum and minimum have no custom form, so specifications 2 and 3 must refuse
            // shapes that need broadcasting.
            if (!useVersionOne && !v4)
                throw fail(ConditionMessage("useVersionOne", true));
            if (op == P::MAXLAYER) {
                if (useVersionOne)
                    coreMLLayer.mutable_max();
                else
                    coreMLLayer.mutable_maxbroadcastable();
            } else {
                if (useVersionOne)
                    coreMLLayer.mutable_min();
                else
                    coreMLLayer.mutable_minbroadcastable();
            }
            break;
        default: throw fail("Unsupported operation");
    }
}

// All checks run before the layer is touched, so a refusal leaves coreMLLayer as it was.
void GridSample::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type,
                                       Network::CoreML& network) const {
    if (network.GetNetworkVersion() < V::CoreMLSpecV2)
        throw RuntimeException(ClassName(this), "ConvertDaridoToCoreML",
                               ConditionMessage("coreMLVersion >= CoreMLVersion::CoreMLSpecV2", true));
    // The mode must be present as well as bilinear: a layer that leaves the field unset is refused
    // whatever its default is. Padding below follows the same rule.
    if (!layer.has_resize_mode() || layer.resize_mode() != P::BILINEAR)
        throw RuntimeException(ClassName(this), "ConvertDaridoToCoreML",
                               "Grid Sample in Core ML custom layer only supports bilinear interpolation");
    if (!layer.has_padding_type() || layer.padding_type() != P::CONSTANT)
        throw RuntimeException(ClassName(this), "ConvertDaridoToCoreML",
                               "Grid Sample in Core ML custom layer only supports constant padding");
    Spec::CustomLayerParams* custom = coreMLLayer.mutable_custom();
    custom->set_classname("GridSample");
    custom->set_description("Grid Sample Function");
    (*custom->mutable_parameters())["resize"].set_stringvalue("bilinear");
    (*custom->mutable_parameters())["padding"].set_stringvalue("constant");
}

// Takes the blob as a matrix with outputs as rows (height) and inputs as columns (width): 1000 by
// 2048 maps 2048 inputs to 1000 outputs.
void InnerProduct::ConvertDaridoToCoreML(Spec::NeuralNetworkLayer& coreMLLayer, const P& layer, Layer::Type,
                                         Network::CoreML&) const {
    Spec::InnerProductLayerParams* product = coreMLLayer.mutable_innerproduct();
    if (layer.blobs_size() == 0)
        throw UserVisibleException("The model's fully connected layer '" + layer.name() + "' has no weights");
    const protobuf_dnn::BlobProto& weights = layer.blobs(0);
    const int numOutputs = weights.height();
    // The output count is stored twice, in the layer and in the blob. A mismatch is refused, since
    // the sizes written below come from the blob alone.
    if (numOutputs != static_cast<int>(layer.num_output()))
        throw RuntimeException(ClassName(this), "ConvertDaridoToCoreML",
                               ConditionMessage("numOutputs == static_cast<int>(dnnLayer.num_output())", true));
    product->set_inputchannels(static_cast<std::uint64_t>(weights.width()));
    product->set_outputchannels(static_cast<std::uint64_t>(weights.height()));
    convertWeights(layer, weights, *product->mutable_weights());
    // As for convolutions, the presence of blob 1 is what signals a bias, and it is also what
    // convertBias relies on.
    if (layer.blobs_size() >= 2) {
        product->set_hasbias(true);
        convertBias(layer, *product->mutable_bias());
    }
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
