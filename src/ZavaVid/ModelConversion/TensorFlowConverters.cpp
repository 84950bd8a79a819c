// The TensorFlow-to-engine direction of the activation, pooling, unary and
// convolution converters.

#include <cmath>
#include <unordered_map>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/ShapeInference.h"
#include "src/ZavaVid/ModelConversion/TensorFlowNetwork.h"
#include "src/ZavaVid/TensorFlowUtils.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid::ModelConversion::LayerConversion {
using P = protobuf_dnn::LayerParameter;
using TensorFlowUtils::GetAttr;

namespace {
// The reference points into output, so writes through it change the layer directly. The pointer is
// not checked, so output has to hold a LayerConnection.
P& layerOf(ProtoLayer& output) { return *output.GetProtoMutable<protobuf_dnn::LayerConnection>()->mutable_layer(); }

// The returned name is a reference into node and lives no longer than node does.
const std::string& firstInput(const tensorflow::NodeDef& node) {
    if (node.input_size() < 1)
        throw UserVisibleException("TensorFlow model " + node.op() + " layer must have an input");
    return node.input(0);
}

// Call this last, after the layer's fields are written, because InferShapes derives the result
// from them. Passing one shape also means that, for the layer types using it, the connection must
// have exactly one bottom, even where the TensorFlow node has further constant inputs.
std::vector<TensorShape> shapesFromFirstInput(const tensorflow::NodeDef& node, const ProtoLayer& output,
                                              const Network::TensorFlow& network) {
    return ShapeInference::InferShapes(output, {network.GetShape(firstInput(node))}, NHWC);
}

// An attribute that does not hold a string is treated as giving no format.
std::string dataFormat(const tensorflow::NodeDef& node) {
    const auto& format = GetAttr(node, "data_format", nullptr);
    return format.value_case() == tensorflow::AttrValue::kS ? format.s() : std::string();
}
}  // namespace

// Prelu and LeakyRelu store their slopes in a blob, while the other accepted activations have no
// parameters and are recognised by the layer type alone. Shape inference returns the input shape
// for these types.
std::vector<TensorShape> Activation::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                               Network::TensorFlow& network) const {
    const std::string& op = node.op();
    if (op == "Prelu") {
        // One slope per channel (stored as [1, 1, C] or [C]), or one for all.
        if (node.input_size() < 2)
            throw UserVisibleException("TensorFlow model Prelu layer '" + node.name() + "' has no slopes");
        const TensorFlowUtils::TensorView<float> slopes(network.GetConstantNode(node.input(1)));
        // The loop stops before the last dimension, so [1, 1, 16] passes with 16 slopes and [4, 1,
        // 16] is refused. A tensor of rank 0 skips the loop and counts as one slope for all
        // channels.
        for (int i = 0; i + 1 < slopes.rank(); ++i)
            if (slopes.dims()[static_cast<std::size_t>(i)] != 1)
                throw UserVisibleException("TensorFlow model Prelu layer '" + node.name() +
                                           "' must have its slopes along the channel axis");
        if (slopes.size() < 1)
            throw UserVisibleException("TensorFlow model Prelu layer '" + node.name() + "' has no slopes");
        auto* blob = layerOf(output).add_blobs();
        blob->set_num(1);
        blob->set_channels(slopes.size());
        blob->set_height(1);
        blob->set_width(1);
        std::vector<float> values(static_cast<std::size_t>(slopes.size()));
        for (int i = 0; i < slopes.size(); ++i)
            values[static_cast<std::size_t>(i)] = slopes[i];
        // The converter receives a bare pointer without a length, so the blob's four dimensions
        // are set beforehand to describe the buffer.
        Blob::Converter::ConvertRawToDarido(values.data(), *blob, Float32, false);
    } else if (op == "LeakyRelu") {
        // The two attributes are T and alpha, both read below.
        if (node.attr_size() != 2)
            throw UserVisibleException("TensorFlow model leaky_relu layer must have two attributes");
        if (GetAttr(node, "T", nullptr).type() != tensorflow::DT_FLOAT)
            throw UserVisibleException(
                "TensorFlow model leaky relu op must have attribute 'T' and the type must be float");
        // The predicate accepts alpha when it is a float other than zero.
        const float alpha = GetAttr(node, "alpha", [](const tensorflow::AttrValue& v) {
                                return v.value_case() == tensorflow::AttrValue::kF && v.f() != 0.0f;
                            }).f();
        // One channel means one slope shared by all channels; the single value is added to the
        // blob directly, without a conversion.
        auto* blob = layerOf(output).add_blobs();
        blob->set_num(1);
        blob->set_channels(1);
        blob->set_height(1);
        blob->set_width(1);
        blob->add_data(alpha);
    } else if (output.m_layerType != Layer::Relu && output.m_layerType != Layer::Relu6 &&
               output.m_layerType != Layer::Tanh && output.m_layerType != Layer::Sigmoid) {
        throw UserVisibleException("The TensorFlow model has unsupported activation '" + op + "'");
    }
    return shapesFromFirstInput(node, output, network);
}

// Except for Power these functions have no parameters, so accepting the type is enough. The
// exponent of Power must be a constant, as it becomes a fixed field of the layer and is not read
// from a tensor at run time.
std::vector<TensorShape> Unary::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                          Network::TensorFlow& network) const {
    switch (output.m_layerType) {
        case Layer::Sqrt:
        case Layer::Rsqrt:
        case Layer::Inverse:
        case Layer::Exp:
        case Layer::Log:
        case Layer::Abs:
        case Layer::Sin:
        case Layer::Cos: break;
        case Layer::Power: {
            if (node.input_size() < 2)
                throw UserVisibleException("TensorFlow model power layer's alpha tensor must have rank 0");
            const TensorFlowUtils::TensorView<float> alpha(network.GetConstantNode(node.input(1)));
            // Rank 0 means a single number. A tensor with one exponent per element has no
            // counterpart in the alpha field.
            if (alpha.rank() != 0)
                throw UserVisibleException("TensorFlow model power layer's alpha tensor must have rank 0");
            layerOf(output).set_alpha(alpha[0]);
            break;
        }
        default: throw UserVisibleException("TensorFlow model '" + node.op() + "' layer is not supported");
    }
    return shapesFromFirstInput(node, output, network);
}

// Goes through the node's attributes and refuses those it does not know, so that a setting which
// would change the result is not dropped unnoticed. Map iteration has no fixed order, so the
// branches in the loop do not rely on one another.
std::vector<TensorShape> Pool::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                         Network::TensorFlow& network) const {
    P& layer = layerOf(output);
    layer.set_include_last_pixel(false);
    const std::string& op = node.op();
    if (op == "MaxPool")
        layer.set_pool(P::MAX);
    else if (op == "AvgPool")
        layer.set_pool(P::AVE);
    else
        throw UserVisibleException("TensorFlow model pooling layer converter does not support pooling method '" + op +
                                   "'");
    // Gives the places of batch, height, width and channels, in that order, within the four-entry
    // lists, so one set of checks serves both channel orders.
    const auto axes = TensorFlowUtils::GetNHWCIndices(dataFormat(node));
    for (const auto& [name, value] : node.attr()) {
        if (name == "data_format" || name == "T" || name == "_output_shapes")
            continue;
        // TensorFlow 2 writes an empty list for pools without explicit padding;
        // any amount in it would be padding the layer does not do.
        if (name == "explicit_paddings" && value.value_case() == tensorflow::AttrValue::kList &&
            value.list().ByteSizeLong() == 0)
            continue;
        if (name == "ksize" || name == "strides") {
            if (value.value_case() != tensorflow::AttrValue::kList)
                throw UserVisibleException("TensorFlow model pooling layer '" + name + "' must be a list of integers");
            const auto& v = value.list().i();
            if (v.size() != 4)
                throw UserVisibleException("TensorFlow model pooling layer '" + name + "' must have 4 integers");
            // The engine layer gets one kernel size and one stride for both directions, and it
            // does not pool across batch or channels. With channels last, {1, 3, 3, 1} passes as
            // 3, while {1, 3, 2, 1} is refused.
            if (v[axes[0]] != 1 || v[axes[3]] != 1 || v[axes[1]] != v[axes[2]])
                throw UserVisibleException("TensorFlow model pooling layer converter only supports the same '" + name +
                                           "' in height and width, and " + name + " must be 1 in batch and channel");
            // The list holds 64-bit integers, so the range is checked before the cast to 32 bits
            // can cut a value.
            if (v[axes[1]] < 1 || v[axes[1]] > 0x7fffffff)
                throw UserVisibleException("TensorFlow model pooling layer '" + name + "' must be positive");
            if (name == "ksize")
                layer.set_kernelsize(static_cast<std::uint32_t>(v[axes[1]]));
            else
                layer.set_stride(static_cast<std::uint32_t>(v[axes[1]]));
        } else if (name == "padding") {
            if (value.s() == "VALID") {
                layer.set_pad(0);
                layer.set_pad_mode(P::VALID);
            } else if (value.s() == "SAME") {
                // When SAME needs an odd amount of padding, TensorFlow puts the extra row and
                // column at the bottom and right, which this mode stands for. No amount is stored
                // here, unlike VALID with its pad of 0.
                layer.set_pad_mode(P::SAME_BOTTOM_RIGHT_HEAVY);
            } else {
                throw UserVisibleException("TensorFlow model pooling layer converter does not support padding mode " +
                                           value.s());
            }
        } else {
            throw UserVisibleException("TensorFLow model pooling layer converter does not support attribute '" + name +
                                       "'");
        }
    }
    // An average over the whole picture at the graph's input size stays one at
    // any other size, so the network runs on pictures of other shapes too.
    const TensorShape input = network.GetShape(firstInput(node));
    // The pad mode and kernel size are known only after the loop, so this test has to follow it
    // and precede shape inference. A 7 x 7 input with a kernel of 7 and no padding becomes global.
    // The width is checked to be positive before the casts to unsigned.
    if (op == "AvgPool" && layer.pad_mode() == P::VALID && input.width > 0 &&
        layer.kernelsize() == static_cast<std::uint32_t>(input.width) &&
        layer.kernelsize() == static_cast<std::uint32_t>(input.height))
        layer.set_pool(P::GLOBAL);
    return shapesFromFirstInput(node, output, network);
}

// Works out the padding for one direction. VALID needs none, and modes other than SAME are
// refused, including the LEGACY value with which the convolution converter starts.
std::uint32_t ConvPaddingSize(std::uint32_t input, std::uint32_t kernel, std::uint32_t dilation, std::uint32_t stride,
                              int padMode) {
    if (padMode == P::VALID)
        return 0;
    if (padMode != P::SAME)
        throw UserVisibleException("TensorFlow model conv layer converter does not support pad_mode '" +
                                   std::to_string(padMode) + "'");
    // SAME produces one output per started stride, and the total is what the dilated kernel needs
    // beyond the input to reach the last one. Input 224, kernel 3, dilation 1 and stride 2 give
    // 112 outputs and a total of 111 * 2 + 2 + 1 - 224 = 1.
    const float out = std::ceil(static_cast<float>(input) / static_cast<float>(stride));
    const float total = (out - 1) * static_cast<float>(stride) +
                        static_cast<float>(dilation) * (static_cast<float>(kernel) - 1) + 1 - static_cast<float>(input);
    // Returns half the total, rounded up: a total of 1 gives 1, and so does 2. A kernel of 1 with
    // stride 2 on 224 gives a total of -1, which must become 0 before the cast, since converting a
    // negative float to unsigned is undefined.
    return total < 0 ? 0u : static_cast<std::uint32_t>(std::floor((total + 1) / 2));
}

// Stores the filter as the first blob, reads the stride, dilation and padding, and then fills the
// fields that suit the kind of convolution. The filter must be a constant, as its values are
// copied into the layer. Attributes other than strides, dilations and padding are passed over
// here.
std::vector<TensorShape> Conv::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                         Network::TensorFlow& network) const {
    const std::string& op = node.op();
    const Layer::Type type = output.m_layerType;
    if (type != Layer::Conv && type != Layer::Deconv && type != Layer::DepthDeconv)
        throw UserVisibleException("TensorFlow model " + op + " layer is not supported");
    if (node.input_size() < 2)
        throw UserVisibleException("TensorFlow model " + op + " layer filter tensor dimension must be 4");
    const TensorFlowUtils::TensorView<float> filter(network.GetConstantNode(node.input(1)));
    if (filter.rank() != 4)
        throw UserVisibleException("TensorFlow model " + op + " layer filter tensor dimension must be 4");
    const auto& s = filter.dims();
    // A plain convolution orders its filter height, width, input channels, output channels. In a
    // transposed one the last two change roles, and in a depthwise one the last is the channel
    // multiplier.
    const int kh = s[0], kw = s[1], cin = s[2], cout = s[3];
    P& layer = layerOf(output);
    auto* blob = layer.add_blobs();
    blob->set_num(cout);
    blob->set_channels(cin);
    blob->set_height(kh);
    blob->set_width(kw);
    // The filter goes from height, width, cin, cout to cout, cin, height, width, with the last
    // axis running fastest. For a 3 x 3 filter with cin 2 and cout 4, the value at h 1, w 2, c 1,
    // n 3 moves from index ((3 + 2) * 2 + 1) * 4 + 3 = 47 to ((3 * 2 + 1) * 3 + 1) * 3 + 2 = 68.
    std::vector<float> reordered(static_cast<std::size_t>(filter.size()));
    for (int n = 0; n < cout; ++n)
        for (int c = 0; c < cin; ++c)
            for (int h = 0; h < kh; ++h)
                for (int w = 0; w < kw; ++w)
                    reordered[static_cast<std::size_t>(((n * cin + c) * kh + h) * kw + w)] =
                        filter[((h * kw + w) * cin + c) * cout + n];
    Blob::Converter::ConvertRawToDarido(reordered.data(), *blob, Float16, false);
    // A transposed convolution takes (output sizes, filter, picture): the picture is its third input.
    const bool backprop = op == "Conv2DBackpropInput";
    if (backprop && node.input_size() < 3)
        throw UserVisibleException("TensorFlow model " + op + " layer must have three inputs");
    // The output sizes in the first input of a transposed convolution are not read; the result
    // follows from the picture, kernel, stride and pad.
    const TensorShape input = network.GetShape(node.input(backprop ? 2 : 0));
    const auto axes = TensorFlowUtils::GetNHWCIndices(dataFormat(node));
    // Absent dilations and strides mean 1, the TensorFlow defaults.
    std::uint32_t dilation = 1, stride = 1;
    // LEGACY marks that no padding attribute was seen. For plain and depthwise convolutions
    // ConvPaddingSize then throws.
    int padMode = P::LEGACY;
    for (const auto& [name, value] : node.attr()) {
        if (name == "dilations" || name == "strides") {
            // Reading the list before checking the kind of value is fine with protobuf, which
            // hands out an empty default list when another kind is set; the check below then
            // throws.
            const auto& v = value.list().i();
            if (value.value_case() != tensorflow::AttrValue::kList || v.size() != 4)
                throw UserVisibleException("TensorFlow model " + op + " layer '" + name + "' must have four integers");
            if (v[axes[0]] != 1 || v[axes[3]] != 1)
                throw UserVisibleException("TensorFlow model " + op + " layer '" + name +
                                           "' must be 1 in the batch and channels dimension");
            if (v[axes[1]] != v[axes[2]])
                throw UserVisibleException("TensorFlow model " + op + " layer converter only supports same " + name +
                                           " in height and width");
            if (v[axes[1]] < 1 || v[axes[1]] > 0x7fffffff)
                throw UserVisibleException("TensorFlow model " + op + " layer '" + name + "' must be positive");
            (name == "dilations" ? dilation : stride) = static_cast<std::uint32_t>(v[axes[1]]);
        } else if (name == "padding") {
            if (value.s() == "VALID")
                padMode = P::VALID;
            else if (value.s() == "SAME")
                padMode = P::SAME;
            else
                throw UserVisibleException("TensorFlow model " + op + " layer padding mode " + value.s() +
                                           " is not supported");
        }
    }
    // One bias value per output channel (a transposed convolution's outputs are the filter's s[2]).
    const int outputs = type == Layer::Deconv ? cin : op == "Conv2D" ? cout : cin * cout;
    // Adds the bias as a further blob, so it must run after the filter blob has been added. The
    // values belong to a separate node that the network associates with this one by name, and they
    // are the second input of that node. Having no bias is normal and adds nothing.
    const auto addBias = [&] {
        if (!network.HasBias(node.name()))
            return;
        const tensorflow::NodeDef& add = network.GetBiasNode(node.name());
        if (add.input_size() < 2)
            throw UserVisibleException("TensorFlow model bias of '" + node.name() + "' has no values");
        const TensorFlowUtils::TensorView<float> bias(network.GetConstantNode(add.input(1)));
        if (bias.rank() != 1 || bias.size() != outputs)
            throw UserVisibleException("TensorFlow model bias of '" + node.name() + "' must hold one value per output");
        auto* b = layer.add_blobs();
        b->set_num(1);
        b->set_channels(bias.size());
        b->set_height(1);
        b->set_width(1);
        std::vector<float> values(static_cast<std::size_t>(bias.size()));
        for (int i = 0; i < bias.size(); ++i)
            values[static_cast<std::size_t>(i)] = bias[i];
        Blob::Converter::ConvertRawToDarido(values.data(), *b, Float16, false);
    };
    if (type == Layer::DepthDeconv)
        return ShapeInference::InferShapes(output, {input}, NHWC);
    // The fields for this case hold one kernel size for both directions, so the kernel must be
    // square.
    if (type == Layer::Deconv) {
        if (kw != kh)
            throw UserVisibleException(
                "TensorFlow model " + op +
                " layer converter is only supported for the same kernel shape in height and width");
        if (dilation != 1)
            throw UserVisibleException("TensorFlow model " + op +
                                       " layer converter is only supported for dilation as 1 in both height and width");
        layer.set_kernelsize(static_cast<std::uint32_t>(kh));
        layer.set_stride(stride);
        layer.set_dilation(dilation);
        // VALID is set for both TensorFlow modes; SAME is expressed through the pad amount below.
        layer.set_pad_mode(P::VALID);
        // SAME makes the output stride times the input, cutting kernel -
        // stride rows of the full result, the smaller half at the top. The
        // engine's TensorFlow mode starts the cut at pad - (kernel - stride)
        // and keeps in x stride rows when pad is set; without pad it keeps
        // all, which is the same when kernel and stride are equal.
        if (padMode == P::SAME) {
            // Kernel 5 with stride 2 gives a cut of 3 and a pad of 3 + 1 = 4, so the cut starts at
            // 4 - 3 = 1: one row goes at the top and two at the bottom. With kernel and stride
            // equal, both cut and pad are 0.
            const int cut = kh - static_cast<int>(stride);
            if (cut < 0)
                throw UserVisibleException("TensorFlow model " + op +
                                           " layer with SAME padding needs a kernel of at "
                                           "least the stride, has kernel " +
                                           std::to_string(kh) + " and stride " + std::to_string(stride));
            layer.set_pad(static_cast<std::uint32_t>(cut + cut / 2));
        } else if (padMode == P::VALID)
            layer.set_pad(0);
        // In a transposed convolution the third filter dimension counts the outputs.
        layer.set_num_output(static_cast<std::uint32_t>(cin));
        addBias();
        return ShapeInference::InferShapes(output, {input}, NHWC);
    }
    // Width and height have their own kernel and padding fields here, so a 3 x 5 kernel is
    // possible; stride and dilation are shared by both directions.
    layer.set_kernelsizex(static_cast<std::uint32_t>(kw));
    layer.set_kernelsizey(static_cast<std::uint32_t>(kh));
    layer.set_stride(stride);
    layer.set_dilation(dilation);
    layer.set_pad_mode(static_cast<P::PadMode>(padMode));
    // The padding is computed from the input size known at conversion and stored as a fixed
    // amount, so it fits that size and those that need the same total.
    layer.set_padx(ConvPaddingSize(static_cast<std::uint32_t>(input.width), static_cast<std::uint32_t>(kw), dilation,
                                   stride, padMode));
    layer.set_pady(ConvPaddingSize(static_cast<std::uint32_t>(input.height), static_cast<std::uint32_t>(kh), dilation,
                                   stride, padMode));
    if (op == "Conv2D") {
        layer.set_num_output(static_cast<std::uint32_t>(cout));
    } else if (op == "DepthwiseConv2dNative") {
        // With a multiplier of 1 the filter holds one kernel per input channel, and the groups map
        // channels one to one.
        if (cout != 1)
            throw UserVisibleException(
                "TensorFlow model depthwise conv layer converter only supports channel_multiplier = 1");
        // Only the labels change, from one filter with cin channels to cin filters with one
        // channel. The values converted earlier stay valid, because with cout equal to 1 they are
        // already ordered channel by channel.
        blob->set_num(cin * cout);
        blob->set_channels(1);
        layer.set_group(static_cast<std::uint32_t>(cin));
        layer.set_num_output(static_cast<std::uint32_t>(cin * cout));
    } else {
        throw UserVisibleException("TensorFlow model " + op + " layer is not supported");
    }
    addBias();
    return ShapeInference::InferShapes(output, {input}, NHWC);
}

// The tensor is stored in the layer's blob, and shape inference reads the result from that blob,
// so it has to be filled first. The layer takes no inputs and its connection must have no bottoms.
std::vector<TensorShape> Const::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                          Network::TensorFlow&) const {
    auto* blob = layerOf(output).add_blobs();
    const TensorFlowUtils::TensorView<float> view(node);
    // A tensor with one element is passed with rank 0 whatever its own rank, so [1] and [1, 1, 1]
    // are treated as a plain number.
    Blob::Converter::ConvertTensorFlowToDarido(view, *blob, view.size() == 1 ? 0 : view.rank(), Float16);
    return ShapeInference::InferShapes(output, {}, NHWC);
}

// Orders the operands so that x is the larger one, since a result has the shape of its first
// operand. A constant holding one value then becomes a Linear layer, and other pairs become an
// element-wise layer with two inputs.
std::vector<TensorShape> Eltwise::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                            Network::TensorFlow& network) const {
    const std::string& op = node.op();
    if (node.input_size() < 2)
        throw UserVisibleException("TensorFlow model " + op + " layer must have two inputs");
    std::string x = node.input(0), y = node.input(1);
    TensorShape xs = network.GetShape(x), ys = network.GetShape(y);
    // Converting the sides to unsigned 32 bits and multiplying in 64 keeps ordinary products from
    // overflowing an int.
    auto count = [](const TensorShape& s) {
        return std::uint64_t{static_cast<std::uint32_t>(s.width)} * static_cast<std::uint32_t>(s.height) *
               static_cast<std::uint32_t>(s.channels) * static_cast<std::uint32_t>(s.batch);
    };
    bool exchanged = false;
    // Equal counts keep the order of the node. Division cannot trade places with its operands, and
    // subtraction is let through only when x is a single value, a case the linear form below can
    // express by negating the tensor.
    if (count(xs) < count(ys)) {
        if (op == "RealDiv")
            throw UserVisibleException("'RealDiv' is not supported if shape of input x is smaller than input y");
        if (op == "Sub" && count(xs) > 1)
            throw UserVisibleException("'Sub' is not supported if shape of input x is smaller than input y");
        std::swap(x, y);
        std::swap(xs, ys);
        exchanged = true;
    }
    P& layer = layerOf(output);
    const tensorflow::NodeDef* yNode = network.GetNode(y);
    // After the exchange a one-value operand is in y, whichever side it had in the node.
    if (yNode && yNode->op() == "Const" && count(ys) == 1) {
        const TensorFlowUtils::TensorView<float> v(*yNode);
        if (v.size() < 1)
            throw UserVisibleException("TensorFlow model constant '" + y + "' holds no value");
        const float value = v[0];
        float alpha = 0, beta = 0;
        if (op == "AddV2" || op == "Add") {
            alpha = 1;
            beta = value;
        } else if (op == "Sub") {
            // The linear form scales by alpha and adds beta. For 5 - t the operands were
            // exchanged, so alpha is -1 and beta is 5, and t = 2 gives 3; for t - 5 alpha is 1 and
            // beta is -5.
            alpha = exchanged ? -1.0f : 1.0f;
            beta = exchanged ? value : -value;
        } else if (op == "Mul") {
            alpha = value;
        } else if (op == "RealDiv") {
            // Dividing by a constant becomes multiplying by its reciprocal, so t / 4 is stored
            // with alpha 0.25.
            alpha = 1 / value;
        } else {
            throw UserVisibleException("Unsupported element-wise operation between one scalar and one tensor '" + op +
                                       "'");
        }
        layer.set_type(GetDaridoNameFromLayerType(Layer::Linear));
        layer.set_alpha(alpha);
        layer.set_beta(beta);
        // A single value leaves the larger operand's shape as it is, so no shape inference is
        // needed.
        return {xs};
    }
    static const std::unordered_map<std::string, P::EltwiseOp> operations = {
        {"Add", P::SUM},     {"AddV2", P::SUM},        {"Sub", P::SUB},         {"Mul", P::PROD},
        {"RealDiv", P::DIV}, {"Maximum", P::MAXLAYER}, {"Minimum", P::MINLAYER}};
    const auto found = operations.find(op);
    if (found == operations.end())
        throw UserVisibleException("Unsupported element-wise operation among tensors: '" + op + "'");
    layer.set_operation(found->second);
    // The engine broadcasts the second operand only: a sum or product whose
    // larger operand came second reads its bottoms the other way round.
    auto* connection = output.GetProtoMutable<protobuf_dnn::LayerConnection>();
    // The bottoms must end up in the order of xs and ys, which are passed to InferShapes below.
    // Maximum and Minimum need no exchange: it would mean that the counts differ, and InferShapes
    // refuses unequal shapes for them.
    if (exchanged && (op == "Add" || op == "AddV2" || op == "Mul") && connection->bottom_size() == 2)
        connection->mutable_bottom()->SwapElements(0, 1);
    return ShapeInference::InferShapes(output, {xs, ys}, NHWC);
}

// Stores the weights with one row per output, which decides whether they are copied or transposed.
// The first operand may not be transposed, as the layer has no setting for it.
std::vector<TensorShape> InnerProduct::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                                 Network::TensorFlow& network) const {
    const auto& transposeA = GetAttr(node, "transpose_a", nullptr);
    const auto& transposeB = GetAttr(node, "transpose_b", nullptr);
    if (transposeA.value_case() == tensorflow::AttrValue::kB && transposeA.b())
        throw UserVisibleException(
            "Tensorflow model fully connected layer converter only supports transA equal to false");
    if (node.input_size() < 2)
        throw UserVisibleException(
            "Tensorflow model fully connected layer converter only supports weight rank equal to 2");
    const TensorFlowUtils::TensorView<float> w(network.GetConstantNode(node.input(1)));
    if (w.rank() != 2)
        throw UserVisibleException(
            "Tensorflow model fully connected layer converter only supports weight rank equal to 2");
    // An attribute that is not a boolean counts as not transposed.
    const bool transposed = transposeB.value_case() == tensorflow::AttrValue::kB && transposeB.b();
    P& layer = layerOf(output);
    auto* blob = layer.add_blobs();
    const int rows = w.dims()[0], cols = w.dims()[1];
    if (transposed) {
        // Transposed weights already have their outputs as rows, so they are converted in the
        // order they come.
        Blob::Converter::ConvertTensorFlowToDarido(w, *blob, 2, Float16);
    } else {
        // Otherwise the rows are inputs and the columns outputs, and the matrix is turned. With 3
        // inputs and 2 outputs, the weight of input 1 for output 0 moves from index 1 * 2 + 0 = 2
        // to 0 * 3 + 1 = 1.
        blob->set_num(1);
        blob->set_channels(1);
        blob->set_height(cols);
        blob->set_width(rows);
        std::vector<float> values(static_cast<std::size_t>(w.size()));
        for (int o = 0; o < cols; ++o)
            for (int i = 0; i < rows; ++i)
                values[static_cast<std::size_t>(o * rows + i)] = w[i * cols + o];
        Blob::Converter::ConvertRawToDarido(values.data(), *blob, Float16, false);
    }
    // The bias becomes the second blob, so this has to stay after the weights.
    if (network.HasBias(node.name())) {
        const tensorflow::NodeDef& add = network.GetBiasNode(node.name());
        if (add.input_size() < 2)
            throw UserVisibleException("TensorFlow model bias of '" + node.name() + "' has no values");
        const TensorFlowUtils::TensorView<float> bias(network.GetConstantNode(add.input(1)));
        Blob::Converter::ConvertTensorFlowToDarido(bias, *layer.add_blobs(), 1, Float16);
    }
    // Shape inference takes the channels of the result from num_output, so it is set before the
    // call below.
    layer.set_num_output(static_cast<std::uint32_t>(transposed ? rows : cols));
    return shapesFromFirstInput(node, output, network);
}

// Folds the four batch normalisation tensors into one factor and one offset per channel. Softmax
// has no parameters to write, and other layer types are refused.
std::vector<TensorShape> Normalization::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                                  Network::TensorFlow& network) const {
    if (output.m_layerType == Layer::BatchNorm) {
        if (node.input_size() != 5)
            throw UserVisibleException("TensorFlow model Batch Normalization layer must have five input nodes.");
        // After the data input come scale, offset, mean and variance, so these are v[0] to v[3].
        std::vector<float> v[4];
        for (int i = 0; i < 4; ++i) {
            const TensorFlowUtils::TensorView<float> view(network.GetConstantNode(node.input(i + 1)));
            if (view.rank() != 1)
                throw UserVisibleException(
                    "TensorFlow model batch normalization layer scale, offset, mean, and variance tensors must be "
                    "1-dimensional.");
            for (int k = 0; k < view.size(); ++k)
                v[i].push_back(view[k]);
        }
        // The loop below indexes the four lists with the same channel number, so a shorter list
        // would be read past its end.
        for (const auto& list : v)
            if (list.size() != v[0].size())
                throw UserVisibleException(
                    "TensorFlow model batch normalization layer scale, offset, mean, and variance tensors must have same "
                    "number of channels.");
        const float epsilon = GetAttr(node, "epsilon", [](const tensorflow::AttrValue& a) {
                                  return a.value_case() == tensorflow::AttrValue::kF && a.f() != 0.0f;
                              }).f();
        std::vector<float> scale(v[0].size()), shift(v[0].size());
        for (std::size_t c = 0; c < scale.size(); ++c) {
            // Rewrites scale * (x - mean) / sqrt(variance + epsilon) + offset as x * factor +
            // shift. With scale 2, offset 1, mean 3, variance 4 and a negligible epsilon, the
            // factor is 1 and the shift 1 - 3 = -2; x = 5 gives 3 either way. The shift uses the
            // new factor, so the factor has to be computed first.
            scale[c] = v[0][c] / std::sqrt(v[3][c] + epsilon);
            shift[c] = v[1][c] - v[2][c] * scale[c];
        }
        P& layer = layerOf(output);
        // The blob order carries the meaning: the factors come first and the shifts second.
        for (const auto* values : {&scale, &shift}) {
            auto* blob = layer.add_blobs();
            blob->set_num(1);
            blob->set_channels(static_cast<std::int32_t>(values->size()));
            blob->set_height(1);
            blob->set_width(1);
            Blob::Converter::ConvertRawToDarido(values->data(), *blob, Float32, false);
        }
    } else if (output.m_layerType != Layer::Softmax) {
        throw UserVisibleException("TensorFlow model '" + node.op() + "' layer is not supported");
    }
    return shapesFromFirstInput(node, output, network);
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
