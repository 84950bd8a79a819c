/*
 * Computes the output shapes of one engine layer from its parameters and its input shapes.
 * InferShapes unwraps the layer's protobuf message, checks the number of inputs and then switches
 * on the layer type, handing the longer cases to the helpers in the unnamed namespace. A
 * TensorShape is built in the order width, height, channels, batch, while dimension lists follow
 * the memory order of the data layout, so much of the indexing here converts between the two. The
 * Utils functions turn slice and permute parameters into checked axis numbers for those helpers.
 * No state is kept between calls, and a layer that does not fit ends in a UserVisibleException.
 */
#include "src/ZavaVid/ModelConversion/ShapeInference.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/Converters.h"

namespace ZavaVid::ModelConversion {
namespace {
using P = protobuf_dnn::LayerParameter;

// The default case answers for 3 and for whatever else arrives, so the axis has to be
// range-checked before the call. Returning a reference lets sliceRange overwrite one side in
// place.
int& axisOf(TensorShape& s, int axis) {
    switch (axis) {
        case 0: return s.batch;
        case 1: return s.height;
        case 2: return s.width;
        default: return s.channels;
    }
}

// Starts from the first input and adds the joined side of the others, so the list must not be
// empty; InferShapes refuses an empty one beforehand. A concat_dim of 0 joins batches and other
// values join channels: inputs of 8 and 16 channels with the same width, height and batch give 24
// channels.
TensorShape concat(const P& p, const std::vector<TensorShape>& in) {
    TensorShape out = in[0];
    for (std::size_t i = 1; i < in.size(); ++i) {
        const TensorShape& x = in[i];
        const bool fits = p.concat_dim() == 0
                              ? x.width == out.width && x.height == out.height && x.channels == out.channels
                              : x.width == out.width && x.height == out.height && x.batch == out.batch;
        if (!fits)
            throw UserVisibleException("Shape mismatch in concat layer '" + p.name() + "'");
        if (p.concat_dim() == 0)
            out.batch += x.batch;
        else
            out.channels += x.channels;
    }
    return out;
}

// The first input fixes the result, and later inputs have to match it or broadcast to it; the
// first is not stretched to fit a later one. Maximum and minimum do not broadcast and need equal
// shapes.
TensorShape eltwise(const P& p, const std::vector<TensorShape>& in) {
    const TensorShape& a = in[0];
    for (std::size_t i = 1; i < in.size(); ++i) {
        const TensorShape& x = in[i];
        if (p.operation() == P::MAXLAYER || p.operation() == P::MINLAYER) {
            if (!(x == a))
                throw UserVisibleException("Shape mismatch in max/min element-wise layer '" + p.name() + "'");
            continue;
        }
        // With a first input of width 6, height 4 and 8 channels, a later one may be 6x4x8, 6x4x1
        // (one value per position) or 1x1x8 (one value per channel). A 1x1x1 input meets neither
        // test and is refused.
        const bool perPosition =
            x.height == a.height && x.width == a.width && (x.channels == a.channels || x.channels == 1);
        const bool perChannel = x.height == 1 && x.width == 1 && x.channels == a.channels;
        if (x.batch != a.batch || !(perPosition || perChannel))
            throw UserVisibleException("Shape mismatch in element-wise layer '" + p.name() + "'");
    }
    return a;
}

// The list written for the current layout wins; the generic dims, with four or three entries in
// the same layout order, are the fallback. Whatever the source, the result must hold as many
// elements as the input.
TensorShape reshape(const P& p, const TensorShape& in, DataLayout layout) {
    // Takes the final four entries, so a longer list loses its leading ones. The callers check for
    // at least four first, because a shorter list would make the index n - 4 negative.
    auto last4 = [](const auto& list) {
        std::array<int, 4> v{};
        const int n = list.size();
        for (int i = 0; i < 4; ++i)
            v[static_cast<std::size_t>(i)] = static_cast<int>(list.Get(n - 4 + i));
        return v;
    };
    TensorShape out;
    if (layout == NHWC && p.reshape_dimensions_nhwc_size() > 0) {
        if (p.reshape_dimensions_nhwc_size() < 4)
            throw UserVisibleException("Shape mismatch in reshape layer '" + p.name() + "'");
        auto v = last4(p.reshape_dimensions_nhwc());
        // The entries are batch, height, width, channels, so {1, 4, 6, 8} becomes width 6, height
        // 4, channels 8, batch 1.
        out = {v[2], v[1], v[3], v[0]};
    } else if (layout == NCHW && p.reshape_dimensions_nchw_size() > 0) {
        if (p.reshape_dimensions_nchw_size() < 4)
            throw UserVisibleException("Shape mismatch in reshape layer '" + p.name() + "'");
        auto v = last4(p.reshape_dimensions_nchw());
        out = {v[3], v[2], v[1], v[0]};
    } else if (p.dims_size() == 4) {
        std::vector<int> d;
        for (auto v : p.dims())
            d.push_back(static_cast<int>(v));
        out = layout == NHWC ? TensorShape{d[2], d[1], d[3], d[0]} : TensorShape{d[3], d[2], d[1], d[0]};
    } else if (p.dims_size() == 3) {
        std::vector<int> d;
        for (auto v : p.dims())
            d.push_back(static_cast<int>(v));
        // Three entries leave no room for a batch, which is taken as 1.
        out = layout == NHWC ? TensorShape{d[1], d[0], d[2], 1} : TensorShape{d[2], d[1], d[0], 1};
    } else {
        throw UserVisibleException("Shape mismatch in reshape layer '" + p.name() + "'");
    }
    // Four 32-bit sides can hold more elements than 64 bits count.
    const auto count = [&p](const TensorShape& s) {
        long long n = 1;
        for (long long side : {s.width, s.height, s.channels, s.batch})
            if (__builtin_mul_overflow(n, side, &n))
                throw UserVisibleException("Reshape layer '" + p.name() + "' has more elements than a tensor holds");
        return n;
    };
    // An input of 6 x 4 x 8 x 1 counts 192 elements and may become 1 x 1 x 192 x 1, but not 6 x 4
    // x 4 x 1.
    const long long before = count(in);
    const long long after = count(out);
    if (before != after)
        throw UserVisibleException("Shape mismatch in reshape layer '" + p.name() + "'");
    return out;
}

// An explicit axis order takes precedence over the named permute types, and a type that is not
// handled for the layout leaves the shape as it is.
TensorShape permute(const P& p, const TensorShape& in, DataLayout layout) {
    if (layout == NHWC) {
        if (p.axis_order_nhwc_size() > 0) {
            const auto o = Utils::GetPermuteAxisOrder(p, NHWC);
            const int axes[4] = {in.batch, in.height, in.width, in.channels};
            // Output position k takes the input side axes[o[k]], and the positions are then put in
            // TensorShape order. With order {0, 3, 1, 2} and batch 1, height 4, width 6, channels
            // 8, the result is width 4, height 8, channels 6, batch 1, the same as NativeToCHW
            // gives below.
            return {axes[o[2]], axes[o[1]], axes[o[3]], axes[o[0]]};
        }
        if (p.permute_type() == P::NativeToCHW)
            return {in.height, in.channels, in.width, in.batch};
        // This undoes NativeToCHW: width 4, height 8, channels 6 goes back to width 6, height 4,
        // channels 8.
        if (p.permute_type() == P::CHWToNative)
            return {in.channels, in.width, in.height, in.batch};
        return in;
    }
    if (layout == NCHW) {
        if (p.axis_order_nchw_size() > 0) {
            const auto o = Utils::GetPermuteAxisOrder(p, NCHW);
            const int axes[4] = {in.batch, in.channels, in.height, in.width};
            // Here the positions are batch, channels, height, width, so width comes from o[3] and
            // channels from o[1].
            return {axes[o[3]], axes[o[2]], axes[o[1]], axes[o[0]]};
        }
        if (p.permute_type() == P::HWCToNative)
            return {in.height, in.channels, in.width, in.batch};
        if (p.permute_type() == P::NativeToHWC)
            return {in.channels, in.width, in.height, in.batch};
        return in;
    }
    throw UserVisibleException("Permute layer only supports data layout NHWC and NCHW");
}

TensorShape resize(const P& p, const TensorShape& in) {
    TensorShape out = in;
    if (p.has_resize_ratio()) {
        // The cast drops the fraction: a width of 5 with ratio 1.5 is 7.5 and becomes 7. A ratio
        // also takes precedence over explicit output sizes.
        out.width = static_cast<int>(static_cast<float>(in.width) * p.resize_ratio());
        out.height = static_cast<int>(static_cast<float>(in.height) * p.resize_ratio());
    } else if (p.has_outputs_x() && p.has_outputs_y()) {
        out.width = static_cast<int>(p.outputs_x());
        out.height = static_cast<int>(p.outputs_y());
    } else {
        throw UserVisibleException("Upsampling layer needs either resize scale or size");
    }
    return out;
}

// Exactly two slice points mean one range on one axis; otherwise four begins, ends and strides are
// read in the order batch, height, width, channels.
TensorShape sliceRange(const P& p, const TensorShape& in) {
    if (p.slice_point_size() == 2) {
        const auto [axis, begin, end] = Utils::GetNormalizedSliceRange(p, in);
        TensorShape out = in;
        // A range that ends before it begins yields an extent of 0 instead of a negative one.
        axisOf(out, axis) = std::max(0, end - begin);
        return out;
    }
    if (p.slice_begin_size() < 4 || p.slice_end_size() < 4 || p.slice_stride_size() < 4)
        throw UserVisibleException("Slice range of layer '" + p.name() + "' needs four begins, ends and strides");
    int extent[4];
    for (int i = 0; i < 4; ++i) {
        const int span = std::abs(p.slice_end(i) - p.slice_begin(i));
        const int stride = std::abs(p.slice_stride(i));
        if (stride == 0)
            throw UserVisibleException("Slice range of layer '" + p.name() + "' has a zero stride");
        // Rounds up, since a last partial step still selects an element: 0 to 7 with stride 2
        // picks 0, 2, 4 and 6, and (7 + 1) / 2 is 4. The absolute values let a range run
        // backwards, and the zero check above keeps this division defined.
        extent[i] = (span + stride - 1) / stride;
    }
    return {extent[2], extent[1], extent[3], extent[0]};
}
}  // namespace

namespace Utils {
std::array<int, 3> GetNormalizedSliceRange(const protobuf_dnn::LayerParameter& p, const TensorShape& shape) {
    // Without dims the range applies to channels.
    const int axis = p.dims_size() > 0 ? static_cast<int>(p.dims(0)) : 3;
    if (axis < 0 || axis > 3 || p.slice_point_size() < 2)
        throw UserVisibleException("Slice range must have format [begin; end)");
    // axisOf needs a shape it may modify, hence the copy of the const argument.
    TensorShape s = shape;
    const int e = axisOf(s, axis);
    // With an extent of 8, a position of 12 is cut to 8 and -3 counts from the end to give 5. An
    // extent of 0 is answered separately because the remainder would divide by zero.
    auto normalise = [e](int v) {
        if (v >= 0)
            return std::min(v, e);
        return e == 0 ? 0 : (e + (v % e)) % e;
    };
    return {axis, normalise(p.slice_point(0)), normalise(p.slice_point(1))};
}

std::array<int, 4> GetPermuteAxisOrder(const protobuf_dnn::LayerParameter& p, DataLayout layout) {
    const auto& list = layout == NHWC ? p.axis_order_nhwc() : p.axis_order_nchw();
    std::array<std::uint32_t, 4> order{};
    if (list.size() == 4) {
        order = {list[0], list[1], list[2], list[3]};
    } else if (list.size() == 5 && list[0] == 0) {
        // Five entries with a leading 0 are reduced to four by dropping that 0 and moving the
        // smallest of the rest to 0: {0, 1, 4, 2, 3} becomes {0, 3, 1, 2}.
        const unsigned low = std::min({list[1], list[2], list[3], list[4]});
        order = {list[1] - low, list[2] - low, list[3] - low, list[4] - low};
    } else {
        throw UserVisibleException("Permute layer only supports 4D axes");
    }
    // Each entry indexes a four-axis array.
    for (std::uint32_t o : order)
        if (o > 3)
            throw UserVisibleException("Permute layer only supports 4D axes");
    return {static_cast<int>(order[0]), static_cast<int>(order[1]), static_cast<int>(order[2]),
            static_cast<int>(order[3])};
}
}  // namespace Utils

// The layer's parameters and its bottoms must be filled in before this call, as both the checks
// and the results are read from them. A layer that is not a ProtoLayer fails in the reference
// dynamic_cast with std::bad_cast.
std::vector<TensorShape> ShapeInference::InferShapes(const Layer& layer, const std::vector<TensorShape>& inputs,
                                                     DataLayout layout) {
    const auto& proto = dynamic_cast<const ProtoLayer&>(layer);
    const auto* connection = proto.GetProtoConst<protobuf_dnn::LayerConnection>();
    if (!connection)
        throw RuntimeException("ShapeInference", "InferShapes", "Layer is not an engine layer");
    const P& p = connection->layer();
    const Layer::Type type = layer.m_layerType;

    // Concat and element-wise layers accept as many inputs as they have bottoms; the other types
    // have a fixed number. The shapes passed in and the bottoms must both agree with it.
    std::size_t expected = 1;
    if (type == Layer::Concat || type == Layer::Eltwise)
        expected = static_cast<std::size_t>(connection->bottom_size());
    else if (type == Layer::Constant)
        expected = 0;
    else if (type == Layer::GridSample)
        expected = 2;
    if (inputs.size() != expected || static_cast<std::size_t>(connection->bottom_size()) != expected)
        throw UserVisibleException("'" + p.type() + "' layer must have " + std::to_string(expected) + " inputs");
    // A concat or element-wise layer without bottoms would pass the comparison above with zero
    // inputs, yet its helper reads in[0].
    if (expected == 0 && type != Layer::Constant)
        throw UserVisibleException("'" + p.type() + "' layer must have 1 inputs");
    const TensorShape in = inputs.empty() ? TensorShape{} : inputs[0];

    switch (type) {
        case Layer::Concat: return {concat(p, inputs)};
        case Layer::InnerProduct: return {{1, 1, static_cast<int>(p.num_output()), in.batch}};
        case Layer::Eltwise: return {eltwise(p, inputs)};
        case Layer::Flat: return {{1, 1, in.width * in.height * in.channels, in.batch}};
        case Layer::Constant: {
            if (p.blobs_size() != 1)
                throw UserVisibleException("'" + p.type() + "' layer must store a single tensor");
            const auto& b = p.blobs(0);
            return {{b.width(), b.height(), b.channels(), b.num()}};
        }
        case Layer::Reshape: return {reshape(p, in, layout)};
        case Layer::Permute: return {permute(p, in, layout)};
        case Layer::Resize: return {resize(p, in)};
        case Layer::Pad:
            return {{static_cast<int>(p.left_padding() + static_cast<unsigned>(in.width) + p.right_padding()),
                     static_cast<int>(p.top_padding() + static_cast<unsigned>(in.height) + p.bottom_padding()),
                     in.channels, in.batch}};
        case Layer::Reduce:
        case Layer::ArgMax:
        case Layer::ArgMin:
            switch (p.reduction_axis()) {
                case P::HWC: return {{1, 1, 1, in.batch}};
                case P::C: return {{in.width, in.height, 1, in.batch}};
                case P::HW: return {{1, 1, in.channels, in.batch}};
                case P::N: return {{in.width, in.height, in.channels, 1}};
                default: throw UserVisibleException("Unsupported axes in reduce layer '" + p.name() + "'");
            }
        case Layer::SliceRange: return {sliceRange(p, in)};
        case Layer::GridSample: {
            const TensorShape& grid = inputs[1];
            if (grid.channels != 2)
                throw UserVisibleException("Shape mismatch in grid sample layer '" + p.name() +
                                           "' grid's channel must be 2");
            if (grid.batch != in.batch)
                throw UserVisibleException("Shape mismatch in grid sample layer '" + p.name() +
                                           "' input and grid must have same batch");
            // The grid decides the width and height of the result and the sampled input its
            // channels: a 10 x 5 grid over 6 x 4 x 8 gives 10 x 5 x 8.
            return {{grid.width, grid.height, in.channels, in.batch}};
        }
        // Slice points are running channel positions, so a part is the distance to the previous
        // point and the last part takes what remains. Ten channels with points 3 and 7 give parts
        // of 3, 4 and 3; without points there is one output equal to the input.
        case Layer::Slice: {
            std::vector<TensorShape> outs;
            int previous = 0;
            for (int point : p.slice_point()) {
                TensorShape part = in;
                part.channels = point - previous;
                outs.push_back(part);
                previous = point;
            }
            TensorShape last = in;
            last.channels = in.channels - previous;
            outs.push_back(last);
            return outs;
        }
        // These types work value by value or normalise in place, so the single input shape passes
        // through.
        case Layer::PRelu:
        case Layer::Relu:
        case Layer::Relu6:
        case Layer::Tanh:
        case Layer::Softmax:
        case Layer::Sigmoid:
        case Layer::Linear:
        case Layer::Elu:
        case Layer::ThresholdedRelu:
        case Layer::Softsign:
        case Layer::Softplus:
        case Layer::BatchNorm:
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
        case Layer::Cos: return inputs;
        case Layer::Pool: {
            using LayerConversion::Pool;
            // The pooling parameters depend on the input shape as well as on the layer, whereas
            // the convolution parameters below need only the layer and its type.
            return {Pool::ComputeOutputShape(in, Pool::GetDaridoPoolParams(p, in))};
        }
        case Layer::Conv:
        case Layer::Deconv:
        case Layer::DepthDeconv: {
            using LayerConversion::Conv;
            return {Conv::ComputeOutputShape(in, Conv::GetDaridoConvParams(p, type))};
        }
        default: throw UserVisibleException("'" + p.type() + "' layer type is not supported in shape inference");
    }
}

}  // namespace ZavaVid::ModelConversion
