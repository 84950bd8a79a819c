/*
 * Translates ONNX reduce, resize, grid sample, pad and constant nodes into fields or blobs of the
 * engine's layer parameter. Each converter walks the node's attributes, which may come in any
 * order, and throws a message for the user when the engine layer has no matching setting. Reduce,
 * resize and grid sample collect values in locals and judge them after the loop, because their
 * checks depend on several attributes or on one being absent. Only resize looks up an initializer
 * through the network.
 */
#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cmath>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"
#include "src/ZavaVid/OnnxNodeType.h"

namespace ZavaVid::ModelConversion::LayerConversion {
namespace T = OnnxNodeType;
using P = protobuf_dnn::LayerParameter;

// The type check is wider than the ONNX path: ConvertOnnxToDarido handles just the sum and mean
// operators and throws for others.
bool Reduce::CanConvert(Layer::Type type) const {
    return type == Layer::Reduce || type == Layer::ArgMax || type == Layer::ArgMin;
}

// Accepts four axis sets of a four-dimensional N, C, H, W tensor: {0}, {1}, {2, 3} and {1, 2, 3}.
// Other sets are refused, among them {2} alone and an empty list, so a node without the axes
// attribute does not convert.
void Reduce::ConvertOnnxToDarido(P& layer, const onnx::NodeProto& node, Layer::Type, const Network::Onnx&) const {
    const std::string& op = node.op_type();
    if (op == T::REDUCE_SUM)
        layer.set_reduction_operation(P::SUM_REDUCTION);
    else if (op == T::REDUCE_MEAN)
        layer.set_reduction_operation(P::AVG_REDUCTION);
    else
        throw UserVisibleException("ONNX model reduce layer converter does not support operation type " + op);
    std::vector<std::int64_t> axes;
    for (const auto& a : node.attribute()) {
        if (a.name() == "axes") {
            if (a.type() != onnx::AttributeProto::INTS)
                throw UserVisibleException("The ONNX model's reduce layer axes type must be integers");
            if (a.ints_size() > 3)
                throw UserVisibleException(
                    "ONNX model reduce layer converter only supports reduction axis along B (batch), C (channel), HW "
                    "(height and width), and HWC (height width channel)");
            // Negative axes count from the end of four dimensions: -1 becomes (−1 + 4) % 4 = 3 and
            // -2 becomes 2, while 1 stays (1 + 4) % 4 = 1.
            for (std::int64_t v : a.ints())
                axes.push_back((v + 4) % 4);
        } else if (a.name() == "keepdims") {
            if (a.type() != onnx::AttributeProto::INT)
                throw UserVisibleException("The ONNX model's reduce layer keepdims type must be integer");
        } else {
            throw UserVisibleException("ONNX model reduce layer converter does not support attribute called " +
                                       a.name());
        }
    }
    // Sorting makes the comparisons below independent of the order given: axes -1, -2 arrive as 3,
    // 2 and match {2, 3}. A repeated axis is kept, so 2, 2 matches nothing.
    std::sort(axes.begin(), axes.end());
    using Axes = std::vector<std::int64_t>;
    if (axes == Axes{0})
        layer.set_reduction_axis(P::N);
    else if (axes == Axes{1})
        layer.set_reduction_axis(P::C);
    else if (axes == Axes{2, 3})
        layer.set_reduction_axis(P::HW);
    else if (axes == Axes{1, 2, 3})
        layer.set_reduction_axis(P::HWC);
    else
        throw UserVisibleException(
            "Onnx model reduce layer only supports reduction axis along B (batch), C (channel), HW (height and width), "
            "and HWC (height width and channel)");
}

bool Resize::CanConvert(Layer::Type type) const { return type == Layer::Resize; }

// Sets either a fixed output size or one ratio for both axes, then the interpolation mode. The
// size and scales may come from attributes, and scales also from the second input.
void Resize::ConvertOnnxToDarido(P& layer, const onnx::NodeProto& node, Layer::Type,
                                 const Network::Onnx& network) const {
    // Zero, or an empty string, stands for "not given" in these locals; the checks after the loop
    // rely on it.
    float heightScale = 0.0f, widthScale = 0.0f;
    std::string mode;
    bool alignCorners = false;
    std::string transformation;
    std::int64_t sizeHeight = 0, sizeWidth = 0;
    const std::string its = "The ONNX model's upsampling ";
    for (const auto& a : node.attribute()) {
        const std::string& name = a.name();
        if (name == "height_scale" || name == "width_scale") {
            if (a.type() != onnx::AttributeProto::FLOAT)
                throw UserVisibleException(its + (name == "height_scale" ? "height" : "width") +
                                           " scale type must be float");
            (name == "height_scale" ? heightScale : widthScale) = a.f();
        } else if (name == "mode") {
            if (a.type() != onnx::AttributeProto::STRING)
                throw UserVisibleException(its + "type must be string");
            mode = a.s();
        } else if (name == "coordinate_transformation_mode") {
            if (a.type() != onnx::AttributeProto::STRING)
                throw UserVisibleException("The ONNX model's coordinate transformation mode type must be string");
            // Kept in two forms: the flag drives the layer's field, while the raw text lets the
            // later check tell a missing mode from an unsupported one.
            alignCorners = a.s() == "align_corners";
            transformation = a.s();
        } else if (name == "scales") {
            if (a.type() != onnx::AttributeProto::FLOATS)
                throw UserVisibleException(its + "scales type must be floats");
            if (a.floats_size() != 4)
                throw UserVisibleException(its + "scales must have four scales");
            // Scales follow the N, C, H, W order, so height is entry 2 and width entry 3.
            heightScale = a.floats(2);
            widthScale = a.floats(3);
        } else if (name == "sizes") {
            if (a.type() != onnx::AttributeProto::INTS)
                throw UserVisibleException(its + "sizes type must be integers");
            if (a.ints_size() != 2)
                throw UserVisibleException(its + "sizes must have two integers");
            // Refusing zero here keeps 0 free to mean that no size was given, and ensures that a
            // set height always comes with a valid width.
            if (a.ints(0) <= 0 || a.ints(1) <= 0)
                throw UserVisibleException(its + "sizes must be larger than 0");
            sizeHeight = a.ints(0);
            sizeWidth = a.ints(1);
        } else {
            throw UserVisibleException("ONNX model upsampling layer converter does not support attribute called " +
                                       name);
        }
    }
    // ONNX marks an omitted optional input with an empty name, which must not be looked up. Scales
    // found here replace those from the attributes, and they must be an initializer, or
    // GetConstantTensor throws.
    if (node.input_size() > 1 && !node.input(1).empty()) {
        const std::vector<float> scales = Blob::Converter::GetOnnxData(network.GetConstantTensor(node.input(1)));
        if (scales.size() != 4)
            throw UserVisibleException(its + "scales must have four scales");
        heightScale = scales[2];
        widthScale = scales[3];
    }
    // A size takes precedence over scales: once it is set, the scales are neither checked nor
    // written.
    if (sizeHeight >= 1) {
        layer.set_outputs_x(static_cast<std::uint32_t>(sizeWidth));
        layer.set_outputs_y(static_cast<std::uint32_t>(sizeHeight));
    } else {
        // The width scale is still at its initial zero when neither a size nor scales were given.
        if (std::fabs(widthScale) <= 0.001f)
            throw UserVisibleException("ONNX model upsampling layer must specify either upscale factor or size");
        // The layer takes a single ratio, so the two may differ only by rounding. Heights of 2.0
        // and widths of 2.0005 pass and 2.0005 is written; 2 and 3 are refused, as is a width
        // scale without a height scale.
        if (std::fabs(heightScale - widthScale) >= 0.001f)
            throw UserVisibleException("Only equal spatial upsampling scales for upsampling layers are supported");
        layer.set_resize_ratio(widthScale);
    }
    // Both spellings of linear give the same engine mode. A node without a mode is refused, since
    // no default is assumed.
    if (mode == "bilinear" || mode == "linear")
        layer.set_resize_mode(P::BILINEAR);
    else if (mode == "nearest")
        layer.set_resize_mode(P::NEAREST_NEIGHBOUR);
    else
        throw UserVisibleException("Only bilinear or nearest neighbor resize mode for upsampling layer is supported");
    // The engine's bilinear resize samples at x / scale (or at aligned corners);
    // a Resize without a mode samples at half-pixel centres, which it cannot.
    if (layer.resize_mode() == P::BILINEAR && node.op_type() == T::RESIZE && transformation != "align_corners" &&
        transformation != "asymmetric")
        throw UserVisibleException(
            "ONNX model's upsampling layer converter supports linear resizing only with align_corners or asymmetric "
            "coordinates");
    // Upsample nodes are exempt from the coordinate check above, but this one applies to them as
    // well.
    if (alignCorners) {
        if (layer.resize_mode() == P::NEAREST_NEIGHBOUR)
            throw UserVisibleException(
                "ONNX model's upsampling layer converter supports align_corners only for bilinear resize mode");
        layer.set_align_corners(true);
    }
}

bool GridSample::CanConvert(Layer::Type type) const { return type == Layer::GridSample; }

// Both modes must be spelled out: a node that leaves one to ONNX's default is refused, because the
// empty local matches neither accepted value. An align_corners attribute is also refused, even
// when it is zero.
void GridSample::ConvertOnnxToDarido(P& layer, const onnx::NodeProto& node, Layer::Type, const Network::Onnx&) const {
    std::string mode, padding;
    for (const auto& a : node.attribute()) {
        if (a.name() == "mode") {
            if (a.type() != onnx::AttributeProto::STRING)
                throw UserVisibleException("The ONNX model's grid sample layer mode type must be string");
            mode = a.s();
        } else if (a.name() == "padding_mode") {
            if (a.type() != onnx::AttributeProto::STRING)
                throw UserVisibleException("The ONNX model's grid sample layer padding_mode type must be string");
            padding = a.s();
        } else {
            throw UserVisibleException("ONNX model grid sample layer converter does not support attribute called " +
                                       a.name());
        }
    }
    if (mode != "bilinear")
        throw UserVisibleException("ONNX model grid sample layer converter only supports bilinear mode");
    if (padding != "zeros")
        throw UserVisibleException("ONNX model grid sample layer converter only supports zeros padding mode");
    layer.set_resize_mode(P::BILINEAR);
    // Zeros padding maps to the constant type; no fill value is set here.
    layer.set_padding_type(P::CONSTANT);
}

bool Pad::CanConvert(Layer::Type type) const { return type == Layer::Pad; }

// Writes the four spatial paddings and the padding type straight into the layer while walking the
// attributes, so a throw midway leaves the layer partly filled.
void Pad::ConvertOnnxToDarido(P& layer, const onnx::NodeProto& node, Layer::Type, const Network::Onnx&) const {
    // Amounts given as inputs are not read here: padding nothing would be a wrong result.
    bool hasPads = false;
    // Needs a pass of its own: that pads is missing is known only after the whole list has been
    // seen, and this way the node is refused before the layer is touched.
    for (const auto& a : node.attribute())
        hasPads = hasPads || a.name() == "pads";
    if (!hasPads || node.input_size() > 1)
        throw UserVisibleException("The ONNX model's padding layer must give its pads as an attribute");
    for (const auto& a : node.attribute()) {
        const std::string& name = a.name();
        if (name == "mode") {
            if (a.type() != onnx::AttributeProto::STRING)
                throw UserVisibleException("The ONNX model's padding layer mode type must be string");
            if (a.s() == "reflect")
                layer.set_padding_type(P::REFLECT);
            else if (a.s() == "constant")
                layer.set_padding_type(P::CONSTANT);
            else
                throw UserVisibleException("ONNX model padding layer converter does not support '" + a.s() + "' mode");
        } else if (name == "pads") {
            if (a.type() != onnx::AttributeProto::INTS)
                throw UserVisibleException("The ONNX model's padding layer padding type must be integers");
            if (a.ints_size() != 8)
                throw UserVisibleException("The ONNX model's padding layer pads must hold eight values");
            // Checked before the casts below, which would turn a negative pad, ONNX's way of
            // cropping, into a huge unsigned amount.
            for (std::int64_t v : a.ints())
                if (v < 0 || v > 0x7fffffff)
                    throw UserVisibleException("ONNX model padding layer converter only supports non-negative padding");
            // Batch and channel entries must pad nothing: the engine pads height and width only.
            if (a.ints(0) || a.ints(1) || a.ints(4) || a.ints(5))
                throw UserVisibleException("ONNX model padding layer converter only supports height and width padding");
            // The eight values are the starts for N, C, H, W followed by the ends. Pads 0, 0, 1,
            // 2, 0, 0, 3, 4 give top 1, left 2, bottom 3 and right 4.
            layer.set_top_padding(static_cast<std::uint32_t>(a.ints(2)));
            layer.set_left_padding(static_cast<std::uint32_t>(a.ints(3)));
            layer.set_bottom_padding(static_cast<std::uint32_t>(a.ints(6)));
            layer.set_right_padding(static_cast<std::uint32_t>(a.ints(7)));
        } else if (name == "value") {
            if (a.type() != onnx::AttributeProto::FLOAT)
                throw UserVisibleException("The ONNX model's padding layer value type must be float");
            // The fill value is only checked, never stored, so anything further than 0.001 from
            // zero is refused, whatever the mode.
            if (std::fabs(a.f()) > 0.001f)
                throw UserVisibleException("ONNX model padding layer converter only supports zero constant value");
        } else {
            throw UserVisibleException("ONNX model padding layer converter does not support attribute called " + name);
        }
    }
}

bool Const::CanConvert(Layer::Type type) const { return type == Layer::Constant; }

// Picks attributes by tensor type, not by name, and adds one blob for each.
void Const::ConvertOnnxToDarido(P& layer, const onnx::NodeProto& node, Layer::Type, const Network::Onnx&) const {
    for (const auto& a : node.attribute())
        if (a.type() == onnx::AttributeProto::TENSOR)
            Blob::Converter::ConvertOnnxToDarido(a.t(), *layer.add_blobs(), 4, Float16, false);
    // Constants given in another form, such as a single float or a list of integers, add no blob
    // and end here.
    if (layer.blobs_size() == 0)
        throw UserVisibleException("Onnx model constant layer must contain tensor");
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
