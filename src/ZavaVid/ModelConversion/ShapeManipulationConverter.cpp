/*
 * Translates ONNX nodes that join, reorder or cut tensors into the parameters of an engine layer.
 * ConvertOnnxToDarido picks a helper by layer type, and that helper validates the node's
 * attributes and writes its fields into the layer message. Only reshape consults the network,
 * because its target shape may be stored in a separate constant tensor. The written fields are the
 * ones shape inference reads later, so axis numbering and list order have to agree with it. Nodes
 * the engine cannot express end in a UserVisibleException.
 */
#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"
#include "src/ZavaVid/OnnxTensorData.h"

namespace ZavaVid::ModelConversion::LayerConversion {
using P = protobuf_dnn::LayerParameter;

bool ShapeManipulation::CanConvert(Layer::Type type) const {
    switch (type) {
        case Layer::Concat:
        case Layer::Flat:
        case Layer::Reshape:
        case Layer::Permute:
        case Layer::SliceRange:
        case Layer::Slice: return true;
        default: return false;
    }
}

namespace {
// The single attribute must be the axis. ONNX tensors are ordered batch, channels, height, width,
// so 0 and 1 already mean the same as the engine's concat_dim and are stored unchanged.
void concat(P& layer, const onnx::NodeProto& node) {
    if (node.attribute_size() != 1)
        throw UserVisibleException("The ONNX model's concat layer must have exactly one attribute");
    const auto& a = node.attribute(0);
    if (a.name() != "axis")
        throw UserVisibleException("The ONNX model's concat layer attribute's name must be 'axis'");
    if (a.type() != onnx::AttributeProto::INT)
        throw UserVisibleException("The ONNX model's concat layer attribute's type must be integer");
    if (a.i() != 0 && a.i() != 1)
        throw UserVisibleException("Concatenation only along batch or channel axis is supported");
    layer.set_concat_dim(static_cast<std::uint32_t>(a.i()));
}

// The target comes from a 'shape' attribute when the node has fewer than two inputs, and otherwise
// from the constant tensor named by the second input. A missing attribute yields an empty list,
// which reshape reports as an error.
std::vector<std::int64_t> reshapeTarget(const onnx::NodeProto& node, const Network::Onnx& network) {
    if (node.input_size() < 2) {
        for (const auto& a : node.attribute())
            if (a.name() == "shape") {
                if (a.type() != onnx::AttributeProto::INTS)
                    throw UserVisibleException("The ONNX model's reshape layer shape type must be integers");
                return {a.ints().begin(), a.ints().end()};
            }
        return {};
    }
    const onnx::TensorProto& t = network.GetConstantTensor(node.input(1));
    if (t.dims_size() != 1)
        throw UserVisibleException("The ONNX model's shape dimensions must contain a single value");
    // int64_data is taken as it is; raw_data holds as many values as the dims give.
    if (t.int64_data_size() > 0)
        return {t.int64_data().begin(), t.int64_data().end()};
    const std::string missing = "Shape data is missing in tensor '" + t.name() + "'";
    const bool doubles = t.data_type() == onnx::TensorProto::DOUBLE;
    // Raw bytes are understood as 64-bit integers or doubles; both take eight bytes, which is why
    // one size check serves the two.
    if ((!doubles && t.data_type() != onnx::TensorProto::INT64) || t.raw_data().empty())
        throw UserVisibleException(missing);
    const auto count = static_cast<std::size_t>(OnnxTensorData::ElementCount(t));
    // Fewer bytes than the dims need would be read past their end.
    if (t.raw_data().size() < count * 8) {
        if (doubles)
            throw UserVisibleException(missing);
        throw UserVisibleException("The ONNX model's tensor '" + t.name() + "' holds " +
                                   std::to_string(t.raw_data().size()) + " bytes, its dims give " +
                                   std::to_string(count) + " integers");
    }
    if (!doubles) {
        std::vector<std::int64_t> values(count);
        std::memcpy(values.data(), t.raw_data().data(), count * 8);  // raw bytes carry no alignment
        return values;
    }
    std::vector<double> values(count);
    std::memcpy(values.data(), t.raw_data().data(), count * 8);
    // A NaN or a value past the 64-bit range has no integer to become.
    constexpr double LIMIT = 9223372036854775808.0;  // 2^63
    // The condition is negated so that NaN, for which both comparisons are false, is refused too.
    // The lower bound is inclusive because -2^63 fits the integer type, while 2^63 does not.
    for (double v : values)
        if (!(v >= -LIMIT && v < LIMIT))
            throw UserVisibleException("The ONNX model's tensor '" + t.name() +
                                       "' holds a shape value outside the integer range");
    // The iterator constructor converts the doubles one by one and drops fractions, so 2.0 becomes
    // 2.
    return {values.begin(), values.end()};
}

void reshape(P& layer, const onnx::NodeProto& node, const Network::Onnx& network) {
    const std::vector<std::int64_t> shape = reshapeTarget(node, network);
    if (shape.empty())
        throw UserVisibleException("The ONNX model's reshape layer must specify shape");
    // A single entry, or entries that lie between -1 and 1 throughout such as {1, -1}, turn the
    // layer into a Flat one, which needs no target. This has to come before the negative check, or
    // a plain {-1} would be refused.
    const bool flat =
        shape.size() == 1 || std::all_of(shape.begin(), shape.end(), [](std::int64_t v) { return v >= -1 && v <= 1; });
    if (flat) {
        layer.set_type(Converter::GetDaridoNameFromLayerType(Layer::Flat));
        return;
    }
    // The dimensions are stored unsigned, where -1 would become 4294967295.
    if (std::any_of(shape.begin(), shape.end(), [](std::int64_t v) { return v < 0; }))
        throw UserVisibleException("ONNX model reshape layer converter does not support negative reshape dimensions");
    auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
    // The ONNX order is batch, channels, height, width. Both lists are filled because shape
    // inference picks the one for its layout: {2, 8, 4, 6} is stored as {2, 4, 6, 8} for NHWC and
    // unchanged for NCHW.
    if (shape.size() == 4) {
        for (std::int64_t v : {shape[0], shape[2], shape[3], shape[1]})
            layer.add_reshape_dimensions_nhwc(u(v));
        for (std::int64_t v : shape)
            layer.add_reshape_dimensions_nchw(u(v));
    } else if (shape.size() == 2) {
        // Two entries are batch and channels, with height and width set to 1: {2, 10} gives {2, 1,
        // 1, 10} here and {2, 10, 1, 1} below.
        for (std::int64_t v : {shape[0], std::int64_t{1}, std::int64_t{1}, shape[1]})
            layer.add_reshape_dimensions_nhwc(u(v));
        for (std::int64_t v : {shape[0], shape[1], std::int64_t{1}, std::int64_t{1}})
            layer.add_reshape_dimensions_nchw(u(v));
    } else {
        throw UserVisibleException("ONNX model reshape layer converter does not support " +
                                   std::to_string(shape.size()) + "-D shape");
    }
}

// Clamps instead of truncating. An end of 2^63 - 1, a common way to say "to the end", becomes
// 2147483647 and is later cut to the extent; a plain cast would give -1, which counts from the
// end.
std::int32_t saturated(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Supports one axis with step 1. The two slice points written here make shape inference take its
// single-range path, with dims(0) as the axis.
void sliceRange(P& layer, const onnx::NodeProto& node) {
    std::int64_t axis = 0, begin = 0, end = 0;
    for (const auto& a : node.attribute()) {
        const std::string& name = a.name();
        if (a.type() != onnx::AttributeProto::INTS)
            throw UserVisibleException("Attribute type of slice layer '" + name + "' must be integers");
        if (a.ints_size() != 1)
            throw UserVisibleException("Slice layer '" + name + "' attribute supports one axis only");
        if (name == "axes")
            axis = a.ints(0);
        else if (name == "starts")
            begin = a.ints(0);
        else if (name == "ends")
            end = a.ints(0);
        else if (name == "steps") {
            if (a.ints(0) != 1)
                throw UserVisibleException("Slice layer only supports steps equal to 1");
        } else
            throw UserVisibleException("Slice layer does not support attribute '" + name + "'");
    }
    // Maps an ONNX axis to the engine's numbering of batch 0, height 1, width 2, channels 3, so
    // ONNX axis 1 becomes 3. The remainder arithmetic folds negative axes first: -1 becomes 3,
    // which is the width at position 2.
    static const std::uint32_t NHWC_POSITION[] = {0, 3, 1, 2};
    layer.add_dims(NHWC_POSITION[((axis % 4) + 4) % 4]);
    layer.add_slice_point(saturated(begin));
    layer.add_slice_point(saturated(end));
}

void split(P& layer, const onnx::NodeProto& node) {
    for (const auto& a : node.attribute()) {
        const std::string& name = a.name();
        if (name == "axis") {
            if (a.type() != onnx::AttributeProto::INT)
                throw UserVisibleException("Attribute type of split layer '" + name + "' must be integer");
            if (a.i() != 1)
                throw UserVisibleException("Only support split along channel axis");
        } else if (name == "split") {
            if (a.ints_size() > 1) {
                std::int64_t sum = 0;
                // Part sizes become running positions and the last size is left out, since shape
                // inference derives that part from the remaining channels: sizes {3, 4, 3} store
                // the points 3 and 7. A list with one size adds no point.
                for (int i = 0; i + 1 < a.ints_size(); ++i)
                    layer.add_slice_point(saturated(sum += a.ints(i)));
            }
        } else {
            throw UserVisibleException("Split layer does not support attribute '" + name + "'");
        }
    }
}
}  // namespace

// The fields are written into layer in place. Flat needs none, and a Reshape may leave here
// retyped as Flat.
void ShapeManipulation::ConvertOnnxToDarido(P& layer, const onnx::NodeProto& node, Layer::Type type,
                                            const Network::Onnx& network) const {
    switch (type) {
        case Layer::Concat: concat(layer, node); return;
        case Layer::Flat: return;
        case Layer::Reshape: reshape(layer, node, network); return;
        case Layer::SliceRange: sliceRange(layer, node); return;
        case Layer::Slice: split(layer, node); return;
        default: throw UserVisibleException("ONNX model '" + node.op_type() + "' layer is not supported");
    }
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
