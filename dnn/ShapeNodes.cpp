/*
 * Implements layers that join, cut, pad, reorder or relabel tensors, emit a stored constant, or
 * take the larger of two halves. Factories translate layer parameters into node fields and refuse
 * malformed ones early; run() then checks what depends on the actual input, such as its rank,
 * layout and sizes. Layout drives much of the work: the channel axis is looked up from the
 * buffer's format, and reshape and permute keep separate targets per format. Flattening and
 * reshaping do not requantise, so 8-bit input must already carry the node's output scale and zero
 * point. Concatenation, padding and most slicing hand the copying to Transform, while permutation
 * and the halves' maximum loop over the elements here.
 */
#include "dnn/ShapeNodes.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "dnn/Workspace.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/NodeChecks.h"

namespace dnn {

namespace {

namespace ShapeLimits {
// An absolute difference between two scales, not one relative to their size.
constexpr float SCALE_TOLERANCE = 1e-6f;
// Small enough that an accepted size converts to a signed 32-bit value unchanged.
constexpr std::int32_t MAX_SIZE = 1 << 24;
}  // namespace ShapeLimits

// Leaves the node's scale and zero point at their defaults when the layer is not compressed. The
// compression method is validated before either value is taken.
void takeOutputQuantization(BaseNode& node, const protobuf_dnn::LayerParameter& layer) {
    if (!layer.is_compressed())
        return;
    validate_compression_method(layer.compression_method());
    node.outputScale = layer.output_scale();
    node.outputZeroPoint = layer.output_zero_point();
}

// An 8-bit code has a meaning only together with its scale and zero point, so a node that passes
// codes through unchanged cannot announce different ones. Zero points must be equal and scales may
// differ by less than the tolerance. Other element types pass without a check.
void checkSameQuantization(const Buffer& input, const BaseNode& node, const char* message) {
    if (input.dataType == DataType::UINT8 &&
        (input.zeroPoint != node.outputZeroPoint ||
         std::fabs(input.scale - node.outputScale) >= ShapeLimits::SCALE_TOLERANCE))
        throw std::runtime_error(message);
}

// Any format other than NCHW counts as channels-last. The result depends on the rank there: 3 for
// a rank-4 buffer, 2 for a rank-3 one.
std::int32_t channelAxis(const Buffer& b) { return b.format == Buffer::NCHW ? 1 : b.dims.rank - 1; }

// Takes the first count values as sizes. The caller must make sure that the list has that many and
// that they fit a Dimensions. A size of zero is accepted.
Dimensions dimensionsOf(const google::protobuf::RepeatedField<std::uint32_t>& values, int count,
                        const std::string& name) {
    Dimensions d;
    for (int i = 0; i < count; ++i) {
        if (values.Get(i) > static_cast<std::uint32_t>(ShapeLimits::MAX_SIZE))
            throw std::runtime_error("new_reshapenode_from_proto: target size of layer " + name + " out of range");
        d.sizes[d.rank++] = static_cast<std::int32_t>(values.Get(i));
    }
    return d;
}

// A permutation of 0 .. length - 1, or the layer is refused.
std::vector<std::int32_t> axisOrder(const google::protobuf::RepeatedField<std::uint32_t>& values,
                                    const std::string& name) {
    std::vector<std::int32_t> order;
    // The list's own length sets the range, and n distinct values below n must cover 0 to n - 1.
    // So {0, 2, 2} fails at the repeated 2, and {0, 1, 3} fails because 3 is not below 3.
    std::vector<bool> seen(static_cast<std::size_t>(values.size()), false);
    for (std::uint32_t axis : values) {
        if (axis >= seen.size() || seen[axis])
            throw std::runtime_error("new_permutenode_from_proto: axis order of layer " + name +
                                     " is not a permutation");
        seen[axis] = true;
        order.push_back(static_cast<std::int32_t>(axis));
    }
    return order;
}

// Shared by both constant factories. In either mode the dimensions are read from the blob as num,
// channels, height, width, and the result is labelled NHWC; only the half variant moves the data
// to that order.
BaseNode* makeConst(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>& workspace, bool half) {
    auto node = std::make_unique<ConstNode>();
    if (layer.blobs_size() < 1)
        throw std::runtime_error("new_constnode_from_proto: layer " + layer.name() + " has no blob");
    const protobuf_dnn::BlobProto& b = layer.blobs(0);
    blobElementCount(b);
    const Dimensions dims{b.num(), b.channels(), b.height(), b.width()};
    // The last argument is the blob's size in bytes, four per stored float, whichever element type
    // the buffer gets.
    BufferHandle c =
        workspace->createWeightBuffer(dims, reinterpret_cast<const unsigned char*>(b.data().data()),
                                      half ? DataType::HALF : DataType::FLOAT, std::int64_t{b.data_size()} * 4);
    if (half) {
        // The label must be set before the conversion, since it declares the order the values are
        // in at this point.
        c->format = Buffer::NCHW;
        c->toNHWC();
    }
    // For the float variant this is a label only: the blob's four sizes are taken as being in NHWC
    // order already.
    c->format = Buffer::NHWC;
    node->constant = shareBuffer(std::move(c));
    return node.release();
}

}  // namespace

BaseNode* new_concatnode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<ConcatNode>();
    takeOutputQuantization(*node, layer);
    node->concatAxis = static_cast<std::int32_t>(layer.concat_dim());
    return node.release();
}

void ConcatNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& first = requireInput(inputs, 0, "ConcatNode::run(): ", layerName, false);
    for (const auto& input : inputs)
        if (!input || (input->dataType != DataType::FLOAT && input->dataType != DataType::UINT8))
            throw std::runtime_error("ConcatNode::run(): layer " + layerName + " joins float or 8-bit tensors only");
    keepOneOutput(outputs);
    // Only 0 selects the first axis. Any other stored value means "channels", whose position
    // follows the first input's layout: a concat_dim of 2 joins rank-4 NHWC inputs along axis 3
    // and NCHW inputs along axis 1.
    const std::int32_t axis = concatAxis == 0 ? 0 : channelAxis(*first);
    (*outputs)[0] = shareBuffer(Transform::Concat(inputs, axis, workspace, outputZeroPoint, outputScale));
    (*outputs)[0]->format = first->format;
}

BaseNode* new_constnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                   const std::shared_ptr<Workspace>& workspace) {
    return makeConst(layer, workspace, false);
}

// Differs from the first factory only in the flag, which selects half storage and the reordering
// from NCHW.
BaseNode* new_constnode_from_proto_v2(const protobuf_dnn::LayerParameter& layer,
                                      const std::shared_ptr<Workspace>& workspace) {
    return makeConst(layer, workspace, true);
}

// Inputs are ignored; the output is made from the buffer built by the factory.
void ConstNode::run(const BufferList&, BufferList* outputs) {
    keepOneOutput(outputs);
    (*outputs)[0] = shareBuffer(workspace->createLayerOutputBuffer(constant));
}

BaseNode* new_flatnode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<FlatNode>();
    takeOutputQuantization(*node, layer);
    return node.release();
}

// Folds everything after the first axis into the channel axis and leaves the element order alone.
// An NHWC input of 2 x 4 x 4 x 3 becomes 2 x 1 x 1 x 48, and an NCHW input of 2 x 3 x 4 x 4
// becomes 2 x 48 x 1 x 1. Inputs of rank 0 or 1 keep their dimensions.
void FlatNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "FlatNode::run(): ", layerName, false);
    keepOneOutput(outputs);
    Dimensions dims = input->dims;
    if (dims.rank >= 2) {
        const std::int32_t N = dims.sizes[0];
        // The test avoids a division by zero for an empty batch, which gets a remaining size of 0.
        const auto rest = static_cast<std::int32_t>(N > 0 ? input->elementCount() / N : 0);
        dims = input->format == Buffer::NCHW ? Dimensions{N, rest, 1, 1} : Dimensions{N, 1, 1, rest};
    }
    std::shared_ptr<Buffer> out = shareBuffer(workspace->createLayerOutputBuffer(input));
    out->dims = dims;
    out->format = input->format;
    out->scale = outputScale;
    out->zeroPoint = outputZeroPoint;
    (*outputs)[0] = out;
    checkSameQuantization(*input, *this,
                          "FlatNode: input zero point and scale must match output zero point and scale!");
}

// Reads either explicit target sizes for both layouts or, when the NCHW list is empty, the legacy
// dims field. The legacy form fills only the NHWC entry, so such a node throws in run() when given
// an NCHW input. Three legacy sizes get a leading batch of 1.
BaseNode* new_reshapenode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<ReshapeNode>();
    if (layer.dims_size() >= 6)
        throw std::runtime_error("Layer's dimension sizes are not supported by reshape node");
    const int n = layer.reshape_dimensions_nchw_size();
    if (n == 0) {
        if (layer.dims_size() == 4)
            node->targetDims[Buffer::NHWC] = dimensionsOf(layer.dims(), 4, layer.name());
        else if (layer.dims_size() == 3)
            node->targetDims[Buffer::NHWC] =
                Dimensions{1, static_cast<std::int32_t>(layer.dims(0)), static_cast<std::int32_t>(layer.dims(1)),
                           static_cast<std::int32_t>(layer.dims(2))};
        else
            throw std::runtime_error("For legacy reshape, layer's dimensions sizes must be 3 or 4");
        // The three-size form was cast without a range check. An unsigned value too large for the
        // signed type, such as 3000000000, shows up here as -1294967296 and is caught by the test
        // for negatives.
        for (std::int32_t size : node->targetDims[Buffer::NHWC].sizes)
            if (size < 0 || size > ShapeLimits::MAX_SIZE)
                throw std::runtime_error("new_reshapenode_from_proto: target size of layer " + layer.name() +
                                         " out of range");
    } else {
        // The NHWC list may be longer than n, but its surplus entries are not read, so both
        // targets end up with the same rank.
        if (n > DimensionLimits::MAX_RANK || layer.reshape_dimensions_nhwc_size() < n)
            throw std::runtime_error("new_reshapenode_from_proto: layer " + layer.name() +
                                     " needs at most 5 target sizes for each layout");
        node->targetDims[Buffer::NCHW] = dimensionsOf(layer.reshape_dimensions_nchw(), n, layer.name());
        node->targetDims[Buffer::NHWC] = dimensionsOf(layer.reshape_dimensions_nhwc(), n, layer.name());
    }
    takeOutputQuantization(*node, layer);
    return node.release();
}

// Replaces the dimensions without reordering elements. The target is chosen by the input's format
// and has to hold exactly as many elements: 1 x 2 x 2 x 12 can become 1 x 4 x 4 x 3, since both
// hold 48.
void ReshapeNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "ReshapeNode::run(): ", layerName, false);
    keepOneOutput(outputs);
    std::shared_ptr<Buffer> out = shareBuffer(workspace->createLayerOutputBuffer(input));
    (*outputs)[0] = out;
    const auto target = targetDims.find(input->format);
    if (target == targetDims.end())
        throw std::out_of_range("unordered_map::at: key not found");
    if (target->second.elementCount() != input->elementCount())
        throw std::runtime_error("ReshapeNode: target sizes of layer " + layerName +
                                 " do not hold the input's element count");
    out->dims = target->second;
    out->format = input->format;
    out->scale = outputScale;
    out->zeroPoint = outputZeroPoint;
    checkSameQuantization(*input, *this,
                          "ReshapeNode: input zero point and scale must match output zero point and scale!");
}

// Entry i of an order names the input axis that becomes output axis i. The legacy types define an
// order for NHWC-labelled input only: {0, 2, 3, 1} turns sizes N, C, H, W into N, H, W, C, and {0,
// 3, 1, 2} does the reverse. Another legacy type leaves the map empty, which run() treats as "no
// change".
BaseNode* new_permutenode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<PermuteNode>();
    if (layer.axis_order_nchw_size() == 0) {
        if (layer.permute_type() == protobuf_dnn::LayerParameter::CHWToNative)
            node->axisOrders[Buffer::NHWC] = {0, 2, 3, 1};
        else if (layer.permute_type() == protobuf_dnn::LayerParameter::NativeToCHW)
            node->axisOrders[Buffer::NHWC] = {0, 3, 1, 2};
    } else {
        node->axisOrders[Buffer::NCHW] = axisOrder(layer.axis_order_nchw(), layer.name());
        node->axisOrders[Buffer::NHWC] = axisOrder(layer.axis_order_nhwc(), layer.name());
    }
    return node.release();
}

void PermuteNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "PermuteNode::run(): ", layerName, false);
    keepOneOutput(outputs);
    // Without orders the output is the very same buffer as the input, not a copy, so writing to
    // one changes the other. Its name and format stay as they were.
    if (axisOrders.empty()) {
        (*outputs)[0] = input;
        return;
    }
    GenericPermute(input, &(*outputs)[0]);
}

// Permutes up to five axes with one loop over the output elements. The order must have as many
// entries as the input has axes; the factory has already made sure that it is a permutation.
void PermuteNode::GenericPermute(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>* output) {
    const auto found = axisOrders.find(input->format);
    if (found == axisOrders.end())
        throw std::out_of_range("unordered_map::at: key not found");
    const std::vector<std::int32_t>& order = found->second;
    const int rank = input->dims.rank;
    if (static_cast<std::size_t>(rank) != order.size())
        throw std::runtime_error("Input dimension length and axisOrder dimension length are not the same");
    // A Dimensions holds at most five sizes, so the order's entries index the input's sizes.
    Dimensions sizes;
    sizes.rank = rank;
    for (int i = 0; i < rank; ++i)
        sizes.sizes[i] = input->dims.sizes[order[static_cast<std::size_t>(i)]];
    *output = shareBuffer(workspace->createLayerOutputBuffer(sizes, input->dataType));
    if (rank < 1 || rank > 5)
        throw std::runtime_error("Permute node only support layer's dimension sizes from 1 to 5");
    // Elements are moved as 32-bit words, so their bits arrive unchanged whether they hold floats
    // or integers. Other element widths are refused.
    if (elementSize(input->dataType) != 4)
        throw std::runtime_error("PermuteNode: layer " + layerName + " moves 4-byte elements only");
    // Output axis i walks input axis order[i]: the output is written in order
    // while an offset steps through the input.
    std::int64_t inStride[5] = {1, 1, 1, 1, 1};
    // A stride is the distance in elements between neighbours along an axis. Input sizes {1, 2, 4,
    // 3} give strides {24, 12, 3, 1}; order {0, 3, 1, 2} then gives output sizes {1, 3, 2, 4} and
    // steps {24, 1, 12, 3}.
    for (int k = rank - 2; k >= 0; --k)
        inStride[k] = inStride[k + 1] * input->dims.sizes[k + 1];
    std::int64_t step[5];
    for (int i = 0; i < rank; ++i)
        step[i] = inStride[order[static_cast<std::size_t>(i)]];
    const auto* src = input->as<const std::uint32_t>();
    auto* dst = (*output)->as<std::uint32_t>();
    const std::int64_t total = sizes.elementCount();
    std::int64_t index[5] = {0, 0, 0, 0, 0};
    std::int64_t offset = 0;
    for (std::int64_t e = 0; e < total; ++e) {
        dst[e] = src[offset];
        // Counts like an odometer, last axis first. An axis that reaches its size is rewound and
        // the carry moves to the axis before it. With the steps above, the offsets run 0, 3, 6, 9;
        // the next step reaches 12, is rewound to 0, and the carry adds 12, so the second row
        // reads 12, 15, 18, 21.
        for (int i = rank - 1; i >= 0; --i) {
            offset += step[i];
            if (++index[i] < sizes.sizes[i])
                break;
            offset -= step[i] * sizes.sizes[i];
            index[i] = 0;
        }
    }
    (*output)->name = layerName;
    (*output)->format = input->format;
}

// An absent padding type keeps the node's default. A present one is range-checked before the cast,
// so the enum cannot receive a value outside 0 to 3.
BaseNode* new_padnode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<PadNode>();
    if (layer.has_padding_type()) {
        const int type = static_cast<int>(layer.padding_type());
        if (type < 0 || type > 3)
            throw std::runtime_error("Unknow padding type. Support only CONSTANT, REFLECT, SYMMETRIC, and BORDER.");
        node->paddingType = static_cast<PaddingType>(type);
    }
    // The limit applies to each side separately and keeps the signed casts below from overflowing.
    for (std::uint32_t p : {layer.top_padding(), layer.bottom_padding(), layer.left_padding(), layer.right_padding()})
        if (p > 65536)
            throw std::runtime_error("new_padnode_from_proto: pad of layer " + layer.name() + " out of range");
    node->pads =
        PadAmounts{static_cast<std::int32_t>(layer.top_padding()), static_cast<std::int32_t>(layer.bottom_padding()),
                   static_cast<std::int32_t>(layer.left_padding()), static_cast<std::int32_t>(layer.right_padding())};
    return node.release();
}

void PadNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "PadNode::run(): ", layerName, true);
    keepOneOutput(outputs);
    (*outputs)[0] = shareBuffer(Transform::Pad(*input, pads, paddingType, workspace));
    (*outputs)[0]->format = input->format;
}

// Strictly increasing points starting at 1 or more mean that no piece before the last is empty.
// The upper limit depends on the input's channel count and is checked in run().
BaseNode* new_slicenode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<SliceNode>();
    node->slicePoints.assign(layer.slice_point().begin(), layer.slice_point().end());
    for (std::size_t i = 0; i < node->slicePoints.size(); ++i)
        if (node->slicePoints[i] < 1 || (i > 0 && node->slicePoints[i] <= node->slicePoints[i - 1]))
            throw std::runtime_error("new_slicenode_from_proto: slice points of layer " + layer.name() +
                                     " must be positive and increasing");
    return node.release();
}

void SliceNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "SliceNode::run(): ", layerName, true);
    // As the points increase, testing the last one covers them all. It must lie below the channel
    // count so that the final piece is not empty: points {2, 5} on 8 channels give pieces of 2, 3
    // and 3. The rank is tested first because the channel axis relies on it.
    if (input->dims.rank != 4 || (!slicePoints.empty() && slicePoints.back() >= input->dims.sizes[channelAxis(*input)]))
        throw std::runtime_error("SliceNode::run(): slice points of layer " + layerName +
                                 " lie outside the input's channels");
    Transform::Split(*input, channelAxis(*input), slicePoints, outputs, workspace);
    for (auto& out : *outputs)
        out->format = input->format;
}

// Exactly two slice points select the channel-range mode, and the begin, end and stride lists are
// then not read. Otherwise those lists are copied entry by entry, and positions they leave out
// keep the node's defaults.
BaseNode* new_slicerangenode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<SliceRangeNode>();
    if (layer.slice_point_size() == 2) {
        node->rangeBegin = layer.slice_point(0);
        node->rangeEnd = layer.slice_point(1);
        node->useChannelRange = true;
        if (node->rangeBegin < 0 || node->rangeEnd <= node->rangeBegin)
            throw std::runtime_error("new_slicerangenode_from_proto: channel range of layer " + layer.name() +
                                     " is empty or negative");
        return node.release();
    }
    if (layer.slice_begin_size() > 4 || layer.slice_end_size() > 4 || layer.slice_stride_size() > 4)
        throw std::runtime_error("new_slicerangenode_from_proto: layer " + layer.name() +
                                 " has more than 4 bounds per axis list");
    for (int i = 0; i < layer.slice_begin_size(); ++i)
        node->sliceBegin[static_cast<std::size_t>(i)] = layer.slice_begin(i);
    for (int i = 0; i < layer.slice_end_size(); ++i)
        node->sliceEnd[static_cast<std::size_t>(i)] = layer.slice_end(i);
    for (int i = 0; i < layer.slice_stride_size(); ++i)
        node->sliceStride[static_cast<std::size_t>(i)] = layer.slice_stride(i);
    return node.release();
}

void SliceRangeNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "SliceRangeNode::run(): ", layerName, true);
    if (input->dims.rank != 4)
        throw std::runtime_error("SliceRangeNode::run(): layer " + layerName + " needs a rank-4 input");
    const bool nchw = input->format == Buffer::NCHW;
    std::shared_ptr<Buffer> out;
    if (useChannelRange) {
        const std::int32_t c = channelAxis(*input);
        if (rangeEnd > input->dims.sizes[c])
            throw std::runtime_error("SliceRangeNode::run(): channel range of layer " + layerName +
                                     " lies outside the input");
        // Starts from the full extent of the input and narrows the channel axis alone. A range
        // from 4 to 10 becomes begin 4 and size 6.
        Dimensions begin{0, 0, 0, 0};
        Dimensions size = input->dims;
        begin.sizes[c] = rangeBegin;
        size.sizes[c] = rangeEnd - rangeBegin;
        out = shareBuffer(Transform::Slice(*input, begin, size, workspace));
    } else {
        // Stored in (N, H, W, C) order; an NCHW input takes them as (N, C, H, W).
        const auto reorder = [nchw](const std::array<std::int32_t, 4>& v) {
            return nchw ? std::array<std::int32_t, 4>{v[0], v[3], v[1], v[2]} : v;
        };
        const auto begin = reorder(sliceBegin), end = reorder(sliceEnd), stride = reorder(sliceStride);
        for (int j = 0; j < 4; ++j) {
            const std::int32_t n = input->dims.sizes[j];
            const bool forward = stride[static_cast<std::size_t>(j)] > 0;
            const std::int32_t b = begin[static_cast<std::size_t>(j)], e = end[static_cast<std::size_t>(j)];
            // The end is exclusive in both directions. Going backwards it may be -1, since index 0
            // could not be included otherwise: with n = 5, begin 4, end -1 and stride -2 visit 4,
            // 2, 0. Equal begin and end pass as an empty range, and a zero stride is refused.
            const bool inside = stride[static_cast<std::size_t>(j)] != 0 &&
                                (forward ? (b >= 0 && b <= e && e <= n) : (b < n && e >= -1 && e <= b));
            if (!inside)
                throw std::runtime_error("SliceRangeNode::run(): strided bounds of layer " + layerName +
                                         " lie outside the input");
        }
        out = shareBuffer(Transform::StridedSlice(*input, begin, end, stride, workspace));
    }
    out->format = input->format;
    outputs->push_back(out);
}

// Splits the last axis into two halves and keeps the larger value of each pair. The row {1, 5, 2,
// 4, 3, 9} has f = 3 and gives {4, 5, 9}. The result is a new buffer that the caller must own.
Buffer* matrix_slice_max(const Buffer* x) {
    if (!x || x->dataType != DataType::FLOAT || x->dims.rank < 1)
        throw std::runtime_error("matrix_slice_max(): needs a float tensor");
    Dimensions dims = x->dims;
    const std::int64_t L = dims.sizes[dims.rank - 1], f = L / 2;
    dims.sizes[dims.rank - 1] = static_cast<std::int32_t>(f);
    auto* out = new Buffer(dims, DataType::FLOAT);
    // R counts the rows of length L over the leading axes. The inner test avoids dividing by zero
    // when the last axis is empty.
    const std::int64_t R = dims.rank <= 1 ? 1 : x->elementCount() / (L > 0 ? L : 1);
    // With fewer than two values per row there is no pair to compare, and the result has a last
    // size of 0.
    if (R < 1 || L < 2)
        return out;
    const float* in = x->as<const float>();
    float* o = out->as<float>();
    // Rows lie L apart (with an odd L the last value of a row takes no part).
    for (std::int64_t r = 0; r < R; ++r)
        for (std::int64_t j = 0; j < f; ++j) {
            // A comparison with NaN is false, so the value from the first half is kept if either
            // one is NaN.
            const float a = in[r * L + j], b = in[r * L + f + j];
            o[r * f + j] = b > a ? b : a;
        }
    return out;
}

BaseNode* new_slicemaxnode_from_proto(const protobuf_dnn::LayerParameter&, const std::shared_ptr<Workspace>&) {
    return new SliceMaxNode();
}

// The shared pointer takes over the buffer allocated by matrix_slice_max(), which does not come
// from the workspace.
void SliceMaxNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "SliceMaxNode::run(): ", layerName, true);
    keepOneOutput(outputs);
    (*outputs)[0] = std::shared_ptr<Buffer>(matrix_slice_max(input.get()));
}

}  // namespace dnn
