/*
 * Copies float tensors between shapes in NCHW or NHWC order: padding, joining, splitting, slicing
 * and the conversions between images and convolution columns; joining also handles quantized
 * bytes. An operation gets its result buffer from makeOutput and then moves values in the longest
 * runs the layout leaves contiguous, through memcpy, copyRows or BLAS. Pad, Im2col and Col2im
 * merely pick a layout version by the buffer's format. Padding, joining and slicing check their
 * arguments before copying, while the column conversions rely on the sizes the caller passes. No
 * state is kept between calls.
 */
#include "dnn/Transform.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "dnn/Requantize.h"
#include "dnn/Workspace.h"
#include "dnn/internal/Blas.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

// With a dilation of 1 the pixels of a kernel row are adjacent in NHWC data, so the whole row of
// kw * c floats goes in a single copy.
CopyOneKernelRow<float, true>::CopyOneKernelRow(int d, int kw, int c)
    : dilation(d), kernelWidth(kw), channels(c), rowBytes(static_cast<std::size_t>(kw) * c * sizeof(float)) {}

void CopyOneKernelRow<float, true>::operator()(const float* source, float* destination) const {
    std::memcpy(destination, source, rowBytes);
}

// The span is the number of input pixels a dilated row covers: width 3 at dilation 2 gives (3 - 1)
// * 2 + 1 = 5. The step between sampled pixels is counted in floats, not bytes, because it
// advances a float pointer.
CopyOneKernelRow<float, false>::CopyOneKernelRow(int d, int kw, int c)
    : dilation(d),
      kernelWidth(kw),
      channels(c),
      span((kw - 1) * d + 1),
      pixelBytes(static_cast<std::size_t>(c) * sizeof(float)),
      sourceStep(c * d) {}

void CopyOneKernelRow<float, false>::operator()(const float* source, float* destination) const {
    // Runs once per kernel pixel: with span 5 and dilation 2, covered takes 0, 2 and 4. The
    // dilation must be at least 1 for the loop to advance. The target is packed, so it moves by
    // one pixel while the source skips the gaps.
    for (int covered = 0; covered < span; covered += dilation) {
        std::memcpy(destination, source, pixelBytes);
        destination += channels;
        source += sourceStep;
    }
}

namespace Transform {

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using StridedBlock = Eigen::Map<const RowMatrix, 0, Eigen::OuterStride<>>;
using StridedTarget = Eigen::Map<RowMatrix, 0, Eigen::OuterStride<>>;

// rows x cols floats, `fromStride` and `toStride` apart row to row.
void copyRows(const float* from, std::int64_t fromStride, float* to, std::int64_t toStride, std::int64_t rows,
              std::int64_t cols) {
    // Empty or negative extents leave before an Eigen map is built on them.
    if (rows <= 0 || cols <= 0)
        return;
    // Eigen assigns element by element with no temporary, so the two blocks must not overlap.
    // Strides count floats: taking 2 of 8 channels uses a source stride of 8 and a target stride
    // of 2.
    StridedTarget(to, rows, cols, Eigen::OuterStride<>(toStride)) =
        StridedBlock(from, rows, cols, Eigen::OuterStride<>(fromStride));
}

// The single place where results are allocated. With a workspace the buffer is obtained from it;
// without one it is a plain heap object that the returned handle owns.
BufferHandle makeOutput(const Dimensions& dims, DataType type, const std::shared_ptr<Workspace>& workspace) {
    if (workspace)
        return workspace->createLayerOutputBuffer(dims, type);
    return makeOwnedHandle(new Buffer(dims, type));
}

// Pads one image of `planes` interleaved values per pixel (NHWC: channels,
// NCHW: 1, called per plane).
void padImage(const float* in, float* out, int H, int W, int values, int t, int b, int l, int r, PaddingType type) {
    const int Wp = W + l + r;
    const std::size_t px = static_cast<std::size_t>(values) * sizeof(float);
    // Addresses a row of the padded output, not of the input. The cast to size_t comes first so
    // that the product is not computed in int.
    auto row = [&](int y) { return out + static_cast<std::size_t>(y) * Wp * values; };
    // The image goes into the middle of the output first, because the mirror modes below read
    // their source values from the output and not from the input.
    for (int y = 0; y < H; ++y)
        std::memcpy(row(t + y) + static_cast<std::size_t>(l) * values, in + static_cast<std::size_t>(y) * W * values,
                    px * W);
    if (type == PaddingType::CONSTANT) {
        for (int y = 0; y < t; ++y)
            std::fill(row(y), row(y) + static_cast<std::size_t>(Wp) * values, 0.0f);
        for (int y = t + H; y < t + H + b; ++y)
            std::fill(row(y), row(y) + static_cast<std::size_t>(Wp) * values, 0.0f);
        // Only the image rows still need their side margins cleared, since the top and bottom rows
        // were zeroed over their full width.
        for (int y = t; y < t + H; ++y) {
            std::fill(row(y), row(y) + static_cast<std::size_t>(l) * values, 0.0f);
            std::fill(row(y) + static_cast<std::size_t>(W + l) * values, row(y) + static_cast<std::size_t>(Wp) * values,
                      0.0f);
        }
        return;
    }
    // REFLECT leaves the edge value out of the mirror, the other mode repeats it. A row a b c
    // padded by 2 on both sides becomes c b a b c b a with REFLECT and b a a b c c b otherwise.
    const bool reflect = type == PaddingType::REFLECT;
    for (int y = 0; y < t; ++y) {
        // Source rows are counted from the first image row. With t = 2, REFLECT fills output rows
        // 0 and 1 from image rows 2 and 1, the other mode from image rows 1 and 0.
        const int src = reflect ? t - y : t - 1 - y;
        std::memcpy(row(y) + static_cast<std::size_t>(l) * values, row(t + src) + static_cast<std::size_t>(l) * values,
                    px * W);
    }
    for (int k = 0; k < b; ++k) {
        // Counts back from the last image row: for H = 5, k = 0 reads row 3 with REFLECT and row 4
        // otherwise.
        const int src = reflect ? H - 2 - k : H - 1 - k;
        std::memcpy(row(t + H + k) + static_cast<std::size_t>(l) * values,
                    row(t + src) + static_cast<std::size_t>(l) * values, px * W);
    }
    const int Hp = H + t + b;
    // This pass must follow the vertical one and cover all Hp rows: the mirrored rows above and
    // below have only their middle W pixels so far, and mirroring them sideways is what fills the
    // corners.
    for (int y = 0; y < Hp; ++y) {
        float* line = row(y);
        for (int x = 0; x < l; ++x) {
            // Here the index counts output pixels, where the image starts at l. For l = 2, pixel 0
            // takes pixel 4 with REFLECT and pixel 3 otherwise.
            const int src = reflect ? 2 * l - x : 2 * l - 1 - x;
            std::memcpy(line + static_cast<std::size_t>(x) * values, line + static_cast<std::size_t>(src) * values, px);
        }
        for (int k = 0; k < r; ++k) {
            const int src = reflect ? Wp - r - 2 - k : Wp - r - 1 - k;
            std::memcpy(line + static_cast<std::size_t>(Wp - r + k) * values,
                        line + static_cast<std::size_t>(src) * values, px);
        }
    }
}

void requantizeBlock(const unsigned char* in, unsigned char* out, std::size_t count, float sIn, std::int32_t zIn,
                     float sOut, std::int32_t zOut) {
    // The ratio of the scales is turned into a fixed-point multiplier once per block, so the loop
    // only handles integers. Each byte has the input's zero point removed before scaling, and the
    // output's zero point is passed on to requantize.
    const FixedPointMultiplier m = splitMultiplier(static_cast<double>(sIn) / static_cast<double>(sOut));
    for (std::size_t i = 0; i < count; ++i)
        out[i] = requantize(static_cast<std::int32_t>(in[i]) - zIn, m, zOut);
}

// The count is in elements, not bytes. Only the output's type is tested, so input and output must
// have the same type, which Concat checks beforehand. Bytes can be copied unchanged when both
// buffers use the same zero point and nearly the same scale; otherwise each one has to be
// re-expressed in the output's scale.
void copyBlock(const Buffer& input, const Buffer& output, const unsigned char* from, unsigned char* to,
               std::size_t elements) {
    if (output.dataType == DataType::FLOAT) {
        std::memcpy(to, from, elements * sizeof(float));
    } else if (input.zeroPoint == output.zeroPoint && std::fabs(input.scale - output.scale) < 1e-6f) {
        std::memcpy(to, from, elements);
    } else {
        requantizeBlock(from, to, elements, input.scale, input.zeroPoint, output.scale, output.zeroPoint);
    }
}

}  // namespace

// Works on float data in either layout. The layout fixes which dimensions are height, width and
// channels, and whether padImage handles a whole image of C-value pixels or one plane at a time.
template <Buffer::BufferFormat LAYOUT>
BufferHandle PadGeneric(const Buffer& input, const PadAmounts& pads, PaddingType type,
                        const std::shared_ptr<Workspace>& workspace) {
    const auto [t, b, l, r] = pads;
    constexpr bool nhwc = LAYOUT == Buffer::NHWC;
    const int N = input.dims.dim(0);
    const int H = nhwc ? input.dims.dim(1) : input.dims.dim(2);
    const int W = nhwc ? input.dims.dim(2) : input.dims.dim(3);
    const int C = nhwc ? input.dims.dim(3) : input.dims.dim(1);
    if (input.dims.rank != 4 || t < 0 || b < 0 || l < 0 || r < 0)
        throw std::runtime_error("Transform::Pad(): needs a rank-4 input and non-negative pads");
    // A mirror can't read past the opposite edge. REFLECT skips the edge row, so it has one row
    // fewer to offer: with H = 4 it allows a pad of 3, the repeating mode 4. Zero padding has no
    // such limit.
    const int limitH = type == PaddingType::REFLECT ? H - 1 : H;
    const int limitW = type == PaddingType::REFLECT ? W - 1 : W;
    if (type != PaddingType::CONSTANT && (t > limitH || b > limitH || l > limitW || r > limitW))
        throw std::runtime_error("Transform::Pad(): mirror padding larger than the image");
    const int Hp = H + t + b, Wp = W + l + r;
    BufferHandle out =
        makeOutput(nhwc ? Dimensions{N, Hp, Wp, C} : Dimensions{N, C, Hp, Wp}, DataType::FLOAT, workspace);
    out->format = LAYOUT;
    const float* in = input.as<const float>();
    float* o = out->as<float>();
    const std::size_t inImage = static_cast<std::size_t>(H) * W * C, outImage = static_cast<std::size_t>(Hp) * Wp * C;
    for (int n = 0; n < N; ++n) {
        if (nhwc) {
            padImage(in + n * inImage, o + n * outImage, H, W, C, t, b, l, r, type);
        } else {
            // In NCHW each channel is a separate H x W plane, so padding runs per plane with one
            // value per pixel; the source advances by H * W and the target by Hp * Wp.
            for (int c = 0; c < C; ++c)
                padImage(in + n * inImage + static_cast<std::size_t>(c) * H * W,
                         o + n * outImage + static_cast<std::size_t>(c) * Hp * Wp, H, W, 1, t, b, l, r, type);
        }
    }
    return out;
}

// The template body lives in this source file, so both layouts are instantiated here for other
// translation units to link against.
template BufferHandle PadGeneric<Buffer::NHWC>(const Buffer&, const PadAmounts&, PaddingType,
                                               const std::shared_ptr<Workspace>&);
template BufferHandle PadGeneric<Buffer::NCHW>(const Buffer&, const PadAmounts&, PaddingType,
                                               const std::shared_ptr<Workspace>&);

BufferHandle Pad(const Buffer& input, const PadAmounts& pads, PaddingType type,
                 const std::shared_ptr<Workspace>& workspace) {
    return input.format == Buffer::NHWC ? PadGeneric<Buffer::NHWC>(input, pads, type, workspace)
                                        : PadGeneric<Buffer::NCHW>(input, pads, type, workspace);
}

// Joins buffers of equal type and rank whose sizes agree off the chosen axis. The zero point and
// scale describe the result and are used for UINT8 only; inputs with other parameters are
// converted to them while being copied.
BufferHandle Concat(const std::vector<std::shared_ptr<Buffer>>& inputs, std::int32_t axis,
                    const std::shared_ptr<Workspace>& workspace, std::int32_t zeroPoint, float scale) {
    // An empty list gives a null handle and no exception, so the caller has to test the result
    // before using it.
    if (inputs.empty())
        return BufferHandle(nullptr, [](Buffer* b) { delete b; });
    const Buffer& first = *inputs[0];
    const int rank = first.dims.rank;
    const int along = axis == -1 ? rank - 1 : axis;
    if (along < 0 || along >= rank)
        throw std::runtime_error("Transform::Concat(): axis out of range");
    Dimensions dims = first.dims;
    // The joined axis starts at zero and adds up the inputs, including the first. All inputs are
    // checked in this loop, before anything is allocated.
    dims.sizes[along] = 0;
    for (const auto& in : inputs) {
        if (in->dataType != first.dataType || in->dims.rank != rank)
            throw std::runtime_error("Transform::Concat(): inputs differ in type or rank");
        for (int i = 0; i < rank; ++i)
            if (i != along && in->dims.sizes[i] != first.dims.sizes[i])
                throw std::runtime_error("Transform::Concat(): inputs differ off the concatenation axis");
        dims.sizes[along] += in->dims.sizes[along];
    }
    BufferHandle out = makeOutput(dims, first.dataType, workspace);
    if (first.dataType == DataType::UINT8) {
        // The scale and zero point must be set before the copies, because copyBlock reads them
        // from the output to decide whether to convert.
        out->scale = scale;
        out->zeroPoint = zeroPoint;
    } else if (first.dataType != DataType::FLOAT) {
        return out;
    }
    const std::size_t bytes = static_cast<std::size_t>(elementSize(first.dataType));
    unsigned char* o = out->data;
    // Along the first axis each input is one contiguous block, so they are simply appended. A
    // rank-1 tensor comes here too, as its only axis is also its last.
    if (along == 0) {
        for (const auto& in : inputs) {
            const auto count = static_cast<std::size_t>(in->elementCount());
            copyBlock(*in, *out, in->data, o, count);
            o += count * bytes;
        }
    } else if (along == rank - 1) {
        const std::int64_t L = dims.sizes[rank - 1];
        std::int64_t offset = 0;
        for (const auto& in : inputs) {
            const std::int64_t li = in->dims.sizes[rank - 1];
            // The test avoids dividing by zero when an input is empty along the last axis; it then
            // contributes no rows.
            const std::int64_t rows = li > 0 ? in->elementCount() / li : 0;
            // Each input fills a vertical strip of the output rows. Joining lengths 3 and 5 gives
            // L = 8, and the second input starts at offset 3 in every row. Floats go as one
            // strided block, bytes row by row since each row may need converting.
            if (first.dataType == DataType::FLOAT)
                copyRows(in->as<const float>(), li, out->as<float>() + offset, L, rows, li);
            else
                for (std::int64_t k = 0; k < rows; ++k)
                    copyBlock(*in, *out, in->data + k * li * bytes, o + (k * L + offset) * bytes,
                              static_cast<std::size_t>(li));
            offset += li;
        }
    } else {
        const std::int64_t N = first.dims.sizes[0];
        const std::int64_t outC = dims.sizes[1];
        // For axis 1, G is the number of values in one channel of one image. Joining 2x3x4x4 and
        // 2x5x4x4 gives outC = 8 and G = 16, so the second input's block for image 1 starts at 16
        // * (1 * 8 + 3) = 176.
        const std::int64_t G = N * outC > 0 ? out->elementCount() / (N * outC) : 0;
        for (std::int64_t n = 0; n < N; ++n) {
            std::int64_t channel = 0;
            for (const auto& in : inputs) {
                const std::int64_t block = in->dims.sizes[1] * G;
                copyBlock(*in, *out, in->data + n * (in->elementCount() / N) * bytes,
                          o + G * (n * outC + channel) * bytes, static_cast<std::size_t>(block));
                channel += in->dims.sizes[1];
            }
        }
    }
    return out;
}

void Split(const Buffer& input, std::int32_t axis, std::int32_t pieces, std::vector<std::shared_ptr<Buffer>>* outputs,
           const std::shared_ptr<Workspace>& workspace) {
    if (pieces < 1)
        throw std::length_error("Transform::Split(): fewer than one piece");
    // The division rounds down and only the inner points are listed, so the last piece takes the
    // remainder: 10 channels in 3 pieces give points 3 and 6 and sizes 3, 3 and 4. More pieces
    // than channels make s zero, and the overload below then refuses the points.
    const std::int32_t s = input.dims.dim(axis) / pieces;
    std::vector<std::int32_t> points;
    for (std::int32_t i = 1; i < pieces; ++i)
        points.push_back(i * s);
    Split(input, axis, points, outputs, workspace);
}

void Split(const Buffer& input, std::int32_t, const std::vector<std::int32_t>& points,
           std::vector<std::shared_ptr<Buffer>>* outputs, const std::shared_ptr<Workspace>& workspace) {
    const bool nchw = input.format == Buffer::NCHW;
    const int channelAxis = nchw ? 1 : 3;
    const int C = input.dims.dim(channelAxis);
    std::vector<std::int32_t> cuts = points;
    // The end of the channels closes the last piece, so n points give n + 1 pieces: 8 channels cut
    // at 3 and 5 become 3, 2 and 3.
    cuts.push_back(C);
    // The output list takes its length first, as a caller sees it also when the cut is refused.
    outputs->resize(cuts.size());
    if (input.dims.rank != 4)
        throw std::runtime_error("Transform::Split(): needs a rank-4 input");
    std::int32_t previous = 0;
    for (std::int32_t cut : cuts) {
        // Equal, zero or descending points would make an empty or negative piece. A point equal to
        // C is refused as well, because the closing cut then no longer increases.
        if (cut <= previous || cut > C)
            throw std::runtime_error("Transform::Split(): split points must increase inside the channels");
        previous = cut;
    }
    const int N = input.dims.sizes[0];
    const std::int64_t HW = nchw ? std::int64_t{input.dims.sizes[2]} * input.dims.sizes[3]
                                 : std::int64_t{input.dims.sizes[1]} * input.dims.sizes[2];
    const float* in = input.as<const float>();
    std::int32_t begin = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const std::int32_t count = cuts[i] - begin;
        Dimensions dims = input.dims;
        dims.sizes[channelAxis] = count;
        BufferHandle piece = makeOutput(dims, DataType::FLOAT, workspace);
        piece->format = input.format;
        float* o = piece->as<float>();
        for (int n = 0; n < N; ++n) {
            // An NCHW piece is one contiguous run of planes per image. In NHWC the wanted channels
            // recur in each pixel, so they are copied as HW short rows, C floats apart in the
            // source and packed in the target.
            if (nchw) {
                std::memcpy(o + n * count * HW, in + (n * std::int64_t{C} + begin) * HW,
                            static_cast<std::size_t>(count * HW) * sizeof(float));
            } else {
                copyRows(in + n * HW * C + begin, C, o + n * HW * count, count, HW, count);
            }
        }
        (*outputs)[i] = shareBuffer(std::move(piece));
        begin = cuts[i];
    }
}

// Cuts one channel range out of each image. Only the channel entry of begin is read, while size is
// used whole as the shape of the result.
BufferHandle Slice(const Buffer& input, const Dimensions& begin, const Dimensions& size,
                   const std::shared_ptr<Workspace>& workspace) {
    const bool nchw = input.format == Buffer::NCHW;
    const int channelAxis = nchw ? 1 : 3;
    const int b = begin.dim(channelAxis), k = size.dim(channelAxis);
    const int C = input.dims.dim(channelAxis);
    if (input.dims.rank != 4 || b < 0 || k < 0 || b + k > C)
        throw std::runtime_error("Transform::Slice(): channel range outside the input");
    BufferHandle out = makeOutput(size, DataType::FLOAT, workspace);
    out->format = input.format;
    const int N = input.dims.sizes[0];
    const std::int64_t HW = nchw ? std::int64_t{input.dims.sizes[2]} * input.dims.sizes[3]
                                 : std::int64_t{input.dims.sizes[1]} * input.dims.sizes[2];
    // This compares totals, so size has to carry the input's own batch, height and width.
    if (out->elementCount() != N * HW * k)
        throw std::runtime_error("Transform::Slice(): size does not match the input");
    const float* in = input.as<const float>();
    float* o = out->as<float>();
    for (int n = 0; n < N; ++n) {
        if (nchw) {
            std::memcpy(o + n * k * HW, in + (n * std::int64_t{C} + b) * HW, static_cast<std::size_t>(k * HW) * 4);
        } else {
            copyRows(in + n * HW * C + b, C, o + n * HW * k, k, HW, k);
        }
    }
    return out;
}

BufferHandle StridedSlice(const Buffer& input, const std::array<std::int32_t, 4>& begin,
                          const std::array<std::int32_t, 4>& end, const std::array<std::int32_t, 4>& stride,
                          const std::shared_ptr<Workspace>& workspace) {
    std::int32_t d[4];
    for (int j = 0; j < 4; ++j) {
        if (stride[j] == 0)
            throw std::runtime_error("Transform::StridedSlice(): zero stride");
        const std::int64_t s = std::abs(std::int64_t{stride[j]});
        // Rounds the distance up to whole steps, with end excluded: 1 to 8 by 3 gives (3 + 7 - 1)
        // / 3 = 3 indices, 1, 4 and 7. Going back from 7 to 1 by -2 also gives 3: 7, 5 and 3. The
        // 64-bit arithmetic keeps the difference and the absolute value from overflowing.
        d[j] = static_cast<std::int32_t>((s + std::abs(std::int64_t{end[j]} - begin[j]) - 1) / s);
    }
    const std::int64_t D1 = input.dims.dim(1), D2 = input.dims.dim(2), D3 = input.dims.dim(3);
    const std::int64_t D0 = input.dims.dim(0);
    auto inside = [](std::int64_t i, std::int64_t extent) { return i >= 0 && i < extent; };
    // Every index the copy visits must lie inside the input.
    for (int j = 0; j < 4; ++j) {
        const std::int64_t extent = input.dims.dim(j);
        // The visited indices move in one direction, so testing the first and the last covers
        // those between. An empty axis is not tested, since it has no last index.
        const std::int64_t last = begin[j] + std::int64_t{stride[j]} * (d[j] - 1);
        if (d[j] > 0 && (!inside(begin[j], extent) || !inside(last, extent)))
            throw std::runtime_error("Transform::StridedSlice(): range outside the input");
    }
    BufferHandle out = makeOutput(Dimensions{d[0], d[1], d[2], d[3]}, DataType::FLOAT, workspace);
    out->format = input.format;
    const float* in = input.as<const float>();
    float* o = out->as<float>();
    (void)D0;
    for (std::int64_t o0 = 0; o0 < d[0]; ++o0) {
        const std::int64_t i0 = begin[0] + o0 * stride[0];
        for (std::int64_t o1 = 0; o1 < d[1]; ++o1) {
            const std::int64_t i1 = begin[1] + o1 * stride[1];
            // Both offsets are row-major and follow the tensor's own axis order, so the ranges
            // apply to axes 0 to 3 as stored, whatever the format. A negative stride walks the
            // input backwards while the output still fills forwards.
            for (std::int64_t r = 0; r < d[2]; ++r)
                for (std::int64_t c = 0; c < d[3]; ++c)
                    o[((o0 * d[1] + o1) * d[2] + r) * d[3] + c] =
                        in[((i0 * D1 + i1) * D2 + begin[2] + r * stride[2]) * D3 + begin[3] + c * stride[3]];
        }
    }
    return out;
}

BufferHandle Im2col(const Buffer& input, int kh, int kw, int sh, int sw, int dh, int dw, int oh, int ow,
                    const std::shared_ptr<Workspace>& workspace) {
    // Anything but NCHW is read as NHWC; Col2im defaults the other way round.
    if (input.format == Buffer::NCHW)
        return Im2colNCHW(input, kh, kw, sh, sw, dh, dw, oh, ow, workspace);
    return Im2colNHWC(input, kh, kw, sh, sw, dh, dw, oh, ow, workspace);
}

// Lays windows out by column: each output row holds one channel and kernel position over all oh *
// ow windows. No padding is applied and no bounds are tested, so the input must already be padded,
// with (oh - 1) * sh + (kh - 1) * dh below H and the same for the width.
BufferHandle Im2colNCHW(const Buffer& input, int kh, int kw, int sh, int sw, int dh, int dw, int oh, int ow,
                        const std::shared_ptr<Workspace>& workspace) {
    const int N = input.dims.dim(0), C = input.dims.dim(1), H = input.dims.dim(2), W = input.dims.dim(3);
    BufferHandle out = makeOutput(Dimensions{N, C * kh * kw, oh * ow}, DataType::FLOAT, workspace);
    const float* in = input.as<const float>();
    float* o = out->as<float>();
    for (int n = 0; n < N; ++n)
        for (int c = 0; c < C; ++c)
            for (int u = 0; u < kh; ++u)
                for (int v = 0; v < kw; ++v)
                    for (int i = 0; i < oh; ++i) {
                        const std::int64_t src = ((std::int64_t{n} * C + c) * H + u * dh + i * sh) * W + v * dw;
                        // Stepping by sw collects one value from each window of a window row: with
                        // v * dw = 2, sw = 2 and ow = 3 it reads columns 2, 4 and 6. The output
                        // pointer just advances, so the loop nesting defines the result's order.
                        cblas_scopy(ow, in + src, sw, o, 1);
                        o += ow;
                    }
    return out;
}

// The transposed arrangement of the NCHW version: each output row is one complete window of kh *
// kw * C values. The same demands on an already padded input hold.
BufferHandle Im2colNHWC(const Buffer& input, int kh, int kw, int sh, int sw, int dh, int dw, int oh, int ow,
                        const std::shared_ptr<Workspace>& workspace) {
    const int N = input.dims.dim(0), H = input.dims.dim(1), W = input.dims.dim(2), C = input.dims.dim(3);
    BufferHandle out = makeOutput(Dimensions{N, oh * ow, kh * kw * C}, DataType::FLOAT, workspace);
    const std::function<void(const float*, float*)> table[2] = {CopyOneKernelRow<float, false>(dw, kw, C),
                                                                CopyOneKernelRow<float, true>(dw, kw, C)};
    // Undilated kernels take the single-copy version, others copy pixel by pixel. The choice is
    // made once, ahead of the loops.
    const auto& copyRow = table[dw == 1 ? 1 : 0];
    const float* in = input.as<const float>();
    float* o = out->as<float>();
    for (int n = 0; n < N; ++n)
        for (int i = 0; i < oh; ++i)
            for (int j = 0; j < ow; ++j)
                for (int u = 0; u < kh; ++u) {
                    copyRow(in + ((std::int64_t{n} * H + i * sh + u * dh) * W + j * sw) * C, o);
                    o += static_cast<std::ptrdiff_t>(kw) * C;
                }
    return out;
}

BufferHandle Col2im(const Buffer& columns, int kh, int kw, int sh, int sw, int padTop, int padLeft, int ph, int pw,
                    int oh, int ow, const std::shared_ptr<Workspace>& workspace, bool shift) {
    // The format must be right on the columns buffer, as it decides which dimension is divided by
    // kh * kw to recover the channels: 2 in NHWC, 1 in NCHW.
    if (columns.format == Buffer::NHWC)
        return Col2imNHWC(columns, kh, kw, sh, sw, padTop, padLeft, ph, pw, oh, ow, workspace, shift);
    return Col2imNCHW(columns, kh, kw, sh, sw, padTop, padLeft, ph, pw, oh, ow, workspace, shift);
}

BufferHandle Col2imNCHW(const Buffer& columns, int kh, int kw, int sh, int sw, int padTop, int padLeft, int ph, int pw,
                        int oh, int ow, const std::shared_ptr<Workspace>& workspace, bool /*shift*/) {
    const int N = columns.dims.dim(0), C = columns.dims.dim(1) / (kh * kw);
    BufferHandle out = makeOutput(Dimensions{N, C, oh, ow}, DataType::FLOAT, workspace);
    float* o = out->as<float>();
    // Overlapping windows are summed into the image, so it has to start at zero.
    std::fill(o, o + out->elementCount(), 0.0f);
    const float* col = columns.as<const float>();
    for (int n = 0; n < N; ++n)
        for (int c = 0; c < C; ++c)
            for (int u = 0; u < kh; ++u)
                for (int v = 0; v < kw; ++v)
                    for (int a = 0; a < ph; ++a)
                        for (int b = 0; b < pw; ++b) {
                            // The read pointer must advance even for values that fall outside the
                            // image and are dropped, or all later ones would shift. With padTop =
                            // 1, the first kernel row of the first window lands at y = -1 and is
                            // skipped.
                            const float value = *col++;
                            const int y = a * sh + u - padTop, x = b * sw + v - padLeft;
                            if (y >= 0 && y < oh && x >= 0 && x < ow)
                                o[((std::int64_t{n} * C + c) * oh + y) * ow + x] += value;
                        }
    return out;
}

BufferHandle Col2imNHWC(const Buffer& columns, int kh, int kw, int sh, int sw, int padTop, int padLeft, int ph, int pw,
                        int oh, int ow, const std::shared_ptr<Workspace>& workspace, bool shift) {
    const int N = columns.dims.dim(0), C = columns.dims.dim(2) / (kh * kw);
    BufferHandle out = makeOutput(Dimensions{N, oh, ow, C}, DataType::FLOAT, workspace);
    float* o = out->as<float>();
    std::fill(o, o + out->elementCount(), 0.0f);
    // With shift, positions move by the amount the full window extent exceeds the output: ph = 2,
    // sh = 2, kh = 3 and oh = 4 give 2 + 3 - 4 = 1, which cancels a padTop of 1.
    const int baseH = shift ? (ph - 1) * sh + kh - oh : 0;
    const int baseW = shift ? (pw - 1) * sw + kw - ow : 0;
    const float* col = columns.as<const float>();
    const std::int64_t rowLength = std::int64_t{kh} * kw * C;
    for (int n = 0; n < N; ++n)
        for (int a = 0; a < ph; ++a)
            for (int b = 0; b < pw; ++b)
                for (int u = 0; u < kh; ++u) {
                    const int y = a * sh + u + baseH - padTop;
                    const int s = b * sw + baseW - padLeft;
                    if (y < 0 || y >= oh || s >= ow || s + kw < 0)
                        continue;
                    // Clips the kernel row to the image: s = -1, kw = 3 and ow = 4 leave pixels 0
                    // to 1. The source then starts from - s = 1 pixel into the row, so values stay
                    // on their own pixels.
                    const int from = std::max(0, s), to = std::min(ow, s + kw);
                    if (to <= from)
                        continue;
                    // Computed from the loop indices and not advanced step by step, because rows
                    // outside the image are skipped above.
                    const float* source = col + ((std::int64_t{n} * ph + a) * pw + b) * rowLength +
                                          std::int64_t{u} * kw * C + std::int64_t{from - s} * C;
                    float* target = o + ((std::int64_t{n} * oh + y) * ow + from) * C;
                    const auto count = static_cast<vDSP_Length>(to - from) * static_cast<vDSP_Length>(C);
                    // Adds in place, with the target as both operand and result, so contributions
                    // from earlier windows are kept.
                    vDSP_vadd(source, 1, target, 1, target, 1, count);
                }
    return out;
}

}  // namespace Transform
}  // namespace dnn
