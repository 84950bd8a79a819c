// The TensorFlow-to-engine direction of the padding, reduction, resize and
// shape-manipulation converters. TensorFlow tensors are channel-last (NHWC).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/ShapeInference.h"
#include "src/ZavaVid/ModelConversion/TensorFlowNetwork.h"
#include "src/ZavaVid/TensorFlowUtils.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid::ModelConversion::LayerConversion {
using P = protobuf_dnn::LayerParameter;
using TensorFlowUtils::GetAttr;
using IntView = TensorFlowUtils::TensorView<int>;

namespace {
// Returns a reference into the message held by output, so the setters called on it write straight
// into the converted layer. The protobuf mutable_ accessor creates the sub-message if it was not
// set yet.
P& layerOf(ProtoLayer& output) { return *output.GetProtoMutable<protobuf_dnn::LayerConnection>()->mutable_layer(); }

// Turns a missing input into a user-facing error instead of an out-of-range protobuf access. Only
// the upper bound is tested, so index must not be negative. The result refers to the string inside
// node and lives as long as node does.
const std::string& inputOf(const tensorflow::NodeDef& node, int index) {
    if (node.input_size() <= index)
        throw UserVisibleException("TensorFlow model " + node.op() + " layer has too few inputs");
    return node.input(index);
}

// An attribute holding another kind of value reads as 0. For the slice masks that means no bit is
// set; for num_split it leads to the refusal of counts below 1.
std::int64_t intAttr(const tensorflow::NodeDef& node, const char* name) {
    const auto& value = GetAttr(node, name, nullptr);
    return value.value_case() == tensorflow::AttrValue::kI ? value.i() : 0;
}

// Extents in NHWC order.
std::int64_t extent(const TensorShape& shape, int axis) {
    // Axis numbers 0 to 3 match the bit positions of the slice masks and the element order of
    // begin, end and strides. Anything outside 0 to 2 falls through to channels, so callers must
    // stay within 0 to 3.
    switch (axis) {
        case 0: return shape.batch;
        case 1: return shape.height;
        case 2: return shape.width;
        default: return shape.channels;
    }
}

// Inference is handed the converted layer together with the input shapes, so the converters call
// this last, once the layer's parameters are written. NHWC tells it how the shapes are laid out.
std::vector<TensorShape> inferFrom(const ProtoLayer& output, std::vector<TensorShape> inputs) {
    return ShapeInference::InferShapes(output, inputs, NHWC);
}
}  // namespace

// ---- padding ----

std::vector<TensorShape> Pad::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                        Network::TensorFlow& network) const {
    // The amounts have to be known at conversion time, so they are read from a constant node
    // rather than from a computed tensor.
    const IntView paddings(network.GetConstantNode(inputOf(node, 1)));
    // dims()[1] is meaningful only for a rank-2 tensor, which is why the rank is tested first.
    if (paddings.rank() != 2 || paddings.dims()[1] != 2)
        throw UserVisibleException(
            "TensorFlow model padding layer's paddings input is an integer tensor with shape [n, 2]");
    // Rows batch, height, width, channels, each (before, after).
    if (paddings.size() < 8)
        throw UserVisibleException(
            "TensorFlow model padding layer's paddings input is an integer tensor with shape [n, 2]");
    // The view is read flat, so row r, column c sits at 2 * r + c: entries 0 and 1 belong to
    // batch, 6 and 7 to channels. The layer receives four spatial amounts only, so padding on the
    // other two axes cannot be expressed.
    if (paddings[0] != 0 || paddings[1] != 0 || paddings[6] != 0 || paddings[7] != 0)
        throw UserVisibleException("TensorFlow model padding layer's padding on batch and channel axises should be 0");
    // Entries 2 to 5 are cast to unsigned below, where -1 would turn into 4294967295, so negatives
    // have to be stopped here.
    for (int i = 2; i < 6; ++i)
        if (paddings[i] < 0)
            throw UserVisibleException("TensorFlow model padding layer's paddings must not be negative");
    P& layer = layerOf(output);
    // For paddings [[0,0],[1,2],[3,4],[0,0]] this gives top 1, bottom 2, left 3 and right 4.
    layer.set_top_padding(static_cast<std::uint32_t>(paddings[2]));
    layer.set_bottom_padding(static_cast<std::uint32_t>(paddings[3]));
    layer.set_left_padding(static_cast<std::uint32_t>(paddings[4]));
    layer.set_right_padding(static_cast<std::uint32_t>(paddings[5]));
    const std::string& op = node.op();
    if (op == "Pad") {
        layer.set_padding_type(P::CONSTANT);
    } else if (op == "MirrorPad") {
        // The predicate demands a non-empty string value, so the comparison below works on a real
        // mode name.
        const std::string& mode = GetAttr(node, "mode", [](const tensorflow::AttrValue& value) {
                                      return value.value_case() == tensorflow::AttrValue::kS && !value.s().empty();
                                  }).s();
        if (mode == "REFLECT")
            layer.set_padding_type(P::REFLECT);
        else if (mode == "SYMMETRIC")
            layer.set_padding_type(P::SYMMETRIC);
        else
            throw UserVisibleException("TensorFlow model padding layer converter does not support '" + mode + "' mode");
    } else {
        throw UserVisibleException("TensorFlow model padding layer converter does not support '" + op + "' op");
    }
    return inferFrom(output, {network.GetShape(inputOf(node, 0))});
}

// ---- reduction ----

std::vector<TensorShape> Reduce::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                           Network::TensorFlow& network) const {
    // Tidx is the type of the axes tensor, not of the data being reduced.
    const auto& index = GetAttr(node, "Tidx", nullptr);
    if (index.value_case() != tensorflow::AttrValue::kType ||
        (index.type() != tensorflow::DT_INT32 && index.type() != tensorflow::DT_INT64))
        throw UserVisibleException("TensorFlow model reduce layer axes must be type of integers");
    const IntView view(network.GetConstantNode(inputOf(node, 1)));
    // The longest supported combination is height, width and channels, so more than three axes can
    // be refused before they are examined.
    if (view.size() > 3)
        throw UserVisibleException(
            "TensorFlow model reduce layer only supports reduction axis along B (batch), C (channel), HW (height and "
            "width), and HWC (height width channel)");
    std::vector<int> axes;
    // Maps negative axes, which count from the end, onto 0 to 3: -1 becomes 3 and -3 becomes 1.
    for (int i = 0; i < view.size(); ++i)
        axes.push_back((view[i] + 4) % 4);
    // Sorting makes the comparisons below independent of the order in the model: [2, 1] and [-2,
    // -3] both end up as {1, 2}. A repeated axis stays repeated, so {1, 1} matches no supported
    // set and is refused, as is an empty list.
    std::sort(axes.begin(), axes.end());
    const TensorShape input = network.GetShape(inputOf(node, 0));
    P& layer = layerOf(output);
    const std::string& op = node.op();
    if (op == "Sum" || op == "Mean") {
        layer.set_reduction_operation(op == "Sum" ? P::SUM_REDUCTION : P::AVG_REDUCTION);
        using Axes = std::vector<int>;
        if (axes == Axes{0})
            layer.set_reduction_axis(P::N);
        else if (axes == Axes{3})
            layer.set_reduction_axis(P::C);
        else if (axes == Axes{1, 2})
            layer.set_reduction_axis(P::HW);
        else if (axes == Axes{1, 2, 3})
            layer.set_reduction_axis(P::HWC);
        else
            throw UserVisibleException(
                "TensorFlow model reduce layer only supports reduction axis along B (batch), C (channel), HW (height "
                "and width), and HWC (height width and channel)");
    } else if (op == "ArgMax" || op == "ArgMin") {
        // Axis 1 is also accepted when height and width are both 1. A 2-D [n, c] tensor takes that
        // form, as the reshape converter lays it out as n x 1 x 1 x c, and its axis 1 is then
        // really the channels.
        const bool channelAxis =
            axes.size() == 1 && (axes[0] == 3 || (axes[0] == 1 && input.width == 1 && input.height == 1));
        if (!channelAxis)
            throw UserVisibleException(
                "TensorFlow model argmax/argmin layer only supports reduction across channel dimension");
        layer.set_reduction_axis(P::C);
        layer.set_reduction_operation(op == "ArgMax" ? P::ARGMAX_REDUCTION : P::ARGMIN_REDUCTION);
    } else {
        throw UserVisibleException("TensorFlow model reduce layer converter does not support operation type " + op);
    }
    return inferFrom(output, {input});
}

// ---- resize ----

std::vector<TensorShape> Resize::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                           Network::TensorFlow& network) const {
    const std::string& op = node.op();
    P& layer = layerOf(output);
    if (op == "ResizeBilinear")
        layer.set_resize_mode(P::BILINEAR);
    else if (op == "ResizeNearestNeighbor")
        layer.set_resize_mode(P::NEAREST_NEIGHBOUR);
    else
        throw UserVisibleException("Only supports bilinear or nearest neighbor resize mode for upsampling layer");
    // The elements are new height, then new width; both the scales and the whole-factor test below
    // depend on that order.
    const IntView size(network.GetConstantNode(inputOf(node, 1)));
    if (size.rank() != 1 || size.size() != 2)
        throw UserVisibleException(
            "TensorFlow model '" + op +
            "' layer size input must be a 1-D int32 Tensor of 2 elements: new_height, new_width");
    const TensorShape input = network.GetShape(inputOf(node, 0));
    // Guards the divisions and remainders below against a zero input extent, and keeps the ratio
    // above zero.
    if (input.height <= 0 || input.width <= 0 || size[0] <= 0 || size[1] <= 0)
        throw UserVisibleException("TensorFlow model '" + op + "' layer sizes must be positive");
    const float heightScale = static_cast<float>(size[0]) / static_cast<float>(input.height);
    const float widthScale = static_cast<float>(size[1]) / static_cast<float>(input.width);
    // The layer stores a single ratio, so both directions must agree. The tolerance absorbs
    // rounding: 100x200 to 150x300 gives 1.5 twice and passes, while 150x301 gives 1.5 against
    // 1.505 and is refused.
    if (std::fabs(heightScale - widthScale) > 0.001f)
        throw UserVisibleException("Only supports equal spatial upsampling scales for upsampling layers");
    layer.set_resize_ratio(widthScale);
    // These flags are optional: a node without the attribute counts as having it off, so it is
    // looked up directly in the map.
    const auto flag = [&node](const char* name) {
        const auto found = node.attr().find(name);
        return found != node.attr().end() && found->second.b();
    };
    // Must be handled before half_pixel_centers, whose check reads align_corners back from the
    // layer.
    if (flag("align_corners")) {
        if (op != "ResizeBilinear")
            throw UserVisibleException("TensorFlow model '" + op + "' layer supports align_corners only for bilinear");
        layer.set_align_corners(true);
    }
    if (flag("half_pixel_centers")) {
        if (op == "ResizeBilinear") {
            if (layer.align_corners())
                throw UserVisibleException(
                    "TensorFlow model '" + op +
                    "' layer supports half_pixel_centers only for bilinear without align_corners");
            // Reached for bilinear only. The nearest-neighbour branch records nothing, because for
            // the ratios it lets through both formulas pick the same source row.
            layer.set_half_pixel_centers(true);
        } else {
            // The nearest row at a half-pixel centre, floor((i + 0.5) * in / out), is the engine's
            // floor(i * in / out) when out is a whole multiple of in; at any other ratio it is another
            // row, and the picture would come out shifted.
            const bool wholeEnlargement = size[0] % input.height == 0 && size[1] % input.width == 0 &&
                                          size[0] / input.height == size[1] / input.width;
            if (!wholeEnlargement)
                throw UserVisibleException(
                    "TensorFlow model '" + op +
                    "' layer supports half_pixel_centers only for an enlargement by a whole factor");
        }
    }
    return inferFrom(output, {input});
}

// ---- shape manipulation ----

std::vector<TensorShape> ShapeManipulation::ConvertTensorFlowToDarido(const tensorflow::NodeDef& node,
                                                                      ProtoLayer& output,
                                                                      Network::TensorFlow& network) const {
    // Used in error texts only. The conversion is chosen by output.m_layerType, which must
    // therefore be set before this is called.
    const std::string& op = node.op();
    P& layer = layerOf(output);
    // Every input's shape is asked for first, in order: an input without one is
    // refused before any type's own checks.
    std::vector<TensorShape> shapes;
    // This covers the constant inputs too (axis, shape, begin, end), so positions in shapes match
    // positions in node.input().
    for (const std::string& name : node.input())
        shapes.push_back(network.GetShape(name));
    const auto shapeOf = [&](int index) {
        // Called for its exception alone: shapes holds one entry per input, so an index that
        // passes here is also valid for shapes.
        inputOf(node, index);
        return shapes[static_cast<std::size_t>(index)];
    };
    switch (output.m_layerType) {
        case Layer::Concat: {
            // The axis is the last input and the tensors to join come before it, so two inputs is
            // the least that leaves something to concatenate.
            if (node.input_size() < 2)
                throw UserVisibleException("TensorFlow model '" + op + "' layer needs inputs and an axis");
            const IntView axis(network.GetConstantNode(node.input(node.input_size() - 1)));
            if (axis.rank() != 0)
                throw UserVisibleException("TensorFlow model '" + op + "' layer's axis tensor must be 0-D");
            // Accepts 3 and -1, the two ways to name the channel axis of a 4-D NHWC tensor.
            if ((axis[0] + 4) % 4 != 3)
                throw UserVisibleException(
                    "TensorFlow model concat layer converter only supports concatenation along channel axis.");
            // Channels are axis 3 in NHWC but position 1 in N, C, H, W order.
            layer.set_concat_dim(1);
            // Left in, the axis tensor's shape would be passed to inference as one more tensor to
            // concatenate.
            shapes.pop_back();  // the axis
            return inferFrom(output, shapes);
        }
        case Layer::Reshape: {
            const TensorShape input = shapeOf(0);
            const IntView shape(network.GetConstantNode(inputOf(node, 1)));
            if (shape.rank() != 1)
                throw UserVisibleException("TensorFlow model reshape layer shape input must be 1-D");
            const int k = shape.size();
            std::vector<std::int64_t> v(static_cast<std::size_t>(k));
            // Starts as the input's element count and is divided by each known size, so what
            // remains is the size for a -1 entry. An input of 1x4x4x8 has 128 elements; with shape
            // [-1, 64] the rest is 2, giving n = 2 and c = 64.
            std::uint32_t rest = static_cast<std::uint32_t>(input.batch) * static_cast<std::uint32_t>(input.height) *
                                 static_cast<std::uint32_t>(input.width) * static_cast<std::uint32_t>(input.channels);
            int unknown = -1;
            for (int i = 0; i < k; ++i) {
                v[static_cast<std::size_t>(i)] = shape[i];
                // Has to come before the test for sizes of zero or less, which -1 would also meet.
                if (shape[i] == -1) {
                    if (unknown >= 0)
                        throw UserVisibleException("TensorFlow model reshape layer may have only one -1 input size");
                    unknown = i;
                } else if (shape[i] <= 0) {
                    throw UserVisibleException("TensorFlow model reshape layer sizes must be positive or -1");
                } else {
                    rest /= static_cast<std::uint32_t>(shape[i]);
                }
            }
            if (unknown >= 0)
                v[static_cast<std::size_t>(unknown)] = rest;
            // Axes that the requested shape does not mention stay 1.
            std::int64_t n = 1, h = 1, w = 1, c = 1;
            // [n, c] becomes n x 1 x 1 x c, so a flattened tensor carries its features in the
            // channels.
            if (k == 2) {
                n = v[0];
                c = v[1];
            } else if (k == 1) {
                // All elements go into the channels: 1x2x3x4 becomes 1x1x1x24. The count is taken
                // from the input with 64-bit multiplication.
                c = static_cast<std::int64_t>(input.batch) * input.height * input.width * input.channels;
            } else if (k == 3) {
                // [n, a, b] keeps the row-major order as n x 1 x a x b.
                n = v[0];
                w = v[1];
                c = v[2];
            } else if (k == 4) {
                n = v[0];
                h = v[1];
                w = v[2];
                c = v[3];
            } else {
                // Shapes with no dimensions, or with more than four, end here.
                throw UserVisibleException("Tensorflow model reshape layer converter does not support " +
                                           std::to_string(k) + "-D shape");
            }
            // The same four sizes are stored in both layouts. The add_ calls append, so the order
            // of each list gives its entries their meaning, and converting twice into one layer
            // would leave eight entries in each.
            for (std::int64_t d : {n, h, w, c})
                layer.add_reshape_dimensions_nhwc(static_cast<std::uint32_t>(d));
            for (std::int64_t d : {n, c, h, w})
                layer.add_reshape_dimensions_nchw(static_cast<std::uint32_t>(d));
            return inferFrom(output, {input});
        }
        case Layer::SliceRange: {
            const TensorShape input = shapeOf(0);
            const IntView begin(network.GetConstantNode(inputOf(node, 1)));
            const IntView end(network.GetConstantNode(inputOf(node, 2)));
            if (begin.rank() != 1 || end.rank() != 1)
                throw UserVisibleException(
                    "TensorFlow model 'StridedSlice' layer input 'begin' and 'end' must be 1-D tensor.");
            // Without a fourth input the slice takes consecutive elements on all axes.
            std::vector<int> strides{1, 1, 1, 1};
            if (node.input_size() >= 4) {
                const IntView given(network.GetConstantNode(node.input(3)));
                if (given.rank() != 1)
                    throw UserVisibleException(
                        "TensorFlow model 'StridedSlice' layer input 'strides' must be 1-D tensor.");
                if (given.size() < 4)
                    throw UserVisibleException(
                        "TensorFlow model 'StridedSlice' layer input 'strides' must have four values.");
                for (int i = 0; i < 4; ++i)
                    strides[static_cast<std::size_t>(i)] = given[i];
            }
            if (begin.size() < 4 || end.size() < 4)
                throw UserVisibleException(
                    "TensorFlow model 'StridedSlice' layer input 'begin' and 'end' must have "
                    "four values.");
            // The sign of a stride selects the clamping range and the mask defaults below, and a
            // step of zero would never advance.
            if (std::find(strides.begin(), strides.end(), 0) != strides.end())
                throw UserVisibleException(
                    "TensorFlow model 'StridedSlice' layer input 'strides' must have non-zero strides.");
            // Bit i of begin_mask or end_mask says that the given value for axis i is ignored and
            // the slice runs from, or to, the edge of that axis.
            const std::int64_t beginMask = intAttr(node, "begin_mask");
            const std::int64_t endMask = intAttr(node, "end_mask");
            // Every mask is required, so each is read before any is judged.
            const std::int64_t ellipsisMask = intAttr(node, "ellipsis_mask");
            const std::int64_t newAxisMask = intAttr(node, "new_axis_mask");
            const std::int64_t shrinkAxisMask = intAttr(node, "shrink_axis_mask");
            // These masks change the number or position of the axes, while the code below pairs
            // entry i of begin, end and strides directly with NHWC axis i.
            if (ellipsisMask || newAxisMask || shrinkAxisMask)
                throw UserVisibleException(
                    "TensorFlow model 'StridedSlice' layer 'ellipsis_mask', 'new_axis_mask' and 'shrink_axis_mask' are "
                    "not supported.");
            // The zero channels of a split channel padding must be exactly as many as asked.
            const auto exact = node.attr().find("_exact_extent");
            // Normally an end past the extent is quietly clamped, giving fewer elements than
            // requested. With this attribute set it is an error: an end of 8 on an axis of 6
            // throws instead of becoming 6. Axes whose end_mask bit is set are exempt, since their
            // end value is not used.
            if (exact != node.attr().end() && exact->second.b())
                for (int i = 0; i < 4; ++i)
                    if (!((endMask >> i) & 1) && end[i] > extent(input, i))
                        throw UserVisibleException("TensorFlow model channel padding '" + node.name() + "' adds " +
                                                   std::to_string(end[i]) + " channels to an input of " +
                                                   std::to_string(extent(input, i)) +
                                                   ": at most as many as the input has are supported");
            for (int i = 0; i < 4; ++i) {
                const std::int64_t d = extent(input, i);
                const int s = strides[static_cast<std::size_t>(i)];
                // Negative values count from the end, so with d = 10 a value of -3 becomes 7.
                // Forward slices are then limited to 0..10. Backward ones are limited to -1..9,
                // because their exclusive end has to be able to sit one before index 0.
                const auto clamp = [&](std::int64_t value) {
                    if (value < 0)
                        value += d;
                    return s > 0 ? std::clamp<std::int64_t>(value, 0, d) : std::clamp<std::int64_t>(value, -1, d - 1);
                };
                // With stride -1, d = 10 and both mask bits set, this yields begin 9 and end -1,
                // the whole axis reversed. An explicit end of -1 instead resolves to 9, so the two
                // are not interchangeable.
                const std::int64_t b = (beginMask >> i) & 1 ? (s > 0 ? 0 : d - 1) : clamp(begin[i]);
                const std::int64_t e = (endMask >> i) & 1 ? (s > 0 ? d : -1) : clamp(end[i]);
                // The stored positions are already resolved against the input's extent, so a
                // stored end of -1 means before index 0 and not the last element.
                layer.add_slice_begin(static_cast<std::int32_t>(b));
                layer.add_slice_end(static_cast<std::int32_t>(e));
                layer.add_slice_stride(s);
            }
            return inferFrom(output, {input});
        }
        case Layer::Slice: {
            if (node.input_size() != 2)
                throw UserVisibleException("TensorFlow model 'Split' layer must have 2 inputs");
            // Split takes its axis as the first input and the data as the second, the reverse of
            // the other cases here. The check for exactly two inputs is what makes node.input(0)
            // and shapes[1] valid.
            const IntView dimension(network.GetConstantNode(node.input(0)));
            // The axis is compared as written, without the wrap used for concat, so -1 is refused
            // here.
            if (dimension.size() < 1 || dimension[0] != 3)
                throw UserVisibleException("Only support split along channel axis");
            const std::int64_t parts = intAttr(node, "num_split");
            const TensorShape input = shapes[1];
            // Testing parts < 1 first also keeps the remainder from dividing by zero when
            // num_split is absent as an integer.
            if (parts < 1 || input.channels % parts != 0)
                throw UserVisibleException("Size of split dimension should be divisible by number of split");
            // Writes the interior boundaries only, one fewer than the parts: 12 channels in 3
            // parts give 4 and 8, and a single part gives none. Divisibility was checked above, so
            // the division is exact.
            for (std::int64_t i = 1; i < parts; ++i)
                layer.add_slice_point(static_cast<std::int32_t>(i * input.channels / parts));
            return inferFrom(output, {input});
        }
        default: throw UserVisibleException("TensorFlow model '" + op + "' layer is not supported");
    }
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
