/*
 * Pools rank-4 buffers by maximum, average or whole-plane average, in either layout for floats and
 * in NHWC for 8-bit codes. run() validates the input, then computeGeometry() derives the output
 * size, the pads and the first window position from the plane size, unless the layer gave its own
 * start and output size. Floats go to PoolHelper(), which takes a vector path or walks the patch
 * helpers value by value. 8-bit codes go to QNNPACKPool(), which keeps its operator between runs.
 * Geometry must come first, because it sets members that are read afterwards.
 */
#include "dnn/PoolNode.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dnn/Workspace.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/Qnnpack.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

namespace {
// Starting value of each maximum and the lowest finite float. Neither a NaN nor negative infinity
// compares greater, so a window holding nothing else yields this number.
constexpr float LOWEST = -3.4028235e38f;

// NHWC max pooling a pixel at a time over all channels, window positions
// clamped into the plane in the same row-then-column order as the patch walk.
// Each lane keeps v > best ? v : best (maxps with v first): the first of equal
// values wins and a NaN never does, as in the patch walk.
void maxPoolNhwc(const float* x, float* o, int N, int H, int W, int C, int outH, int outW, int kernel, int stride,
                 int start) {
    // Bounds the pointer array on the stack: an 8 x 8 kernel fills it exactly once, and a 9 x 9
    // one has 81 pixels, taken as 64 and then 17.
    constexpr int MAX_WINDOW = 64;
    const std::int64_t image = std::int64_t{H} * W * C, row = std::int64_t{W} * C;
    for (int n = 0; n < N; ++n)
        for (int oy = 0; oy < outH; ++oy) {
            const int r0 = start + stride * oy;
            for (int ox = 0; ox < outW; ++ox) {
                float* px = o + ((std::int64_t{n} * outH + oy) * outW + ox) * C;
                const int c0 = start + stride * ox;
                // The window's source pixels, row by row; large windows go in parts of at most MAX_WINDOW.
                const float* taps[MAX_WINDOW];
                int count = 0;
                bool first = true;
                // Folds the collected pixels into px. The first part starts from LOWEST, as px
                // holds no result yet; later parts resume from the maxima stored there by the
                // previous one.
                const auto flush = [&] {
                    int c = 0;
#if defined(__SSE2__)
                    // Channels go in blocks of 8, then 4, then singly, so C = 15 splits as 8 + 4 +
                    // 3. Each block visits all the collected pixels before its one store.
                    for (; c + 8 <= C; c += 8) {
                        __m128 a = first ? _mm_set1_ps(LOWEST) : _mm_loadu_ps(px + c);
                        __m128 b = first ? _mm_set1_ps(LOWEST) : _mm_loadu_ps(px + c + 4);
                        for (int i = 0; i < count; ++i) {
                            a = _mm_max_ps(_mm_loadu_ps(taps[i] + c), a);
                            b = _mm_max_ps(_mm_loadu_ps(taps[i] + c + 4), b);
                        }
                        _mm_storeu_ps(px + c, a);
                        _mm_storeu_ps(px + c + 4, b);
                    }
                    for (; c + 4 <= C; c += 4) {
                        __m128 a = first ? _mm_set1_ps(LOWEST) : _mm_loadu_ps(px + c);
                        for (int i = 0; i < count; ++i)
                            a = _mm_max_ps(_mm_loadu_ps(taps[i] + c), a);
                        _mm_storeu_ps(px + c, a);
                    }
#endif
                    for (; c < C; ++c) {
                        float best = first ? LOWEST : px[c];
                        for (int i = 0; i < count; ++i)
                            best = taps[i][c] > best ? taps[i][c] : best;
                        px[c] = best;
                    }
                    count = 0;
                    first = false;
                };
                for (int r = r0; r < r0 + kernel; ++r) {
                    // Positions outside the plane repeat its edge pixel. For a window that
                    // overlaps the plane this cannot change the maximum, because that edge pixel
                    // is inside the window already.
                    const float* line = x + n * image + std::clamp(r, 0, H - 1) * row;
                    for (int k = 0; k < kernel; ++k) {
                        taps[count++] = line + std::int64_t{std::clamp(c0 + k, 0, W - 1)} * C;
                        if (count == MAX_WINDOW)
                            flush();
                    }
                }
                // An empty window still writes its pixel: the lowest float.
                if (count > 0 || first)
                    flush();
            }
        }
}
}  // namespace

// Takes the geometry in one of two ways: a layer with a start gives it together with a single
// output size for both axes; otherwise only the pad and its mode are kept, and computeGeometry()
// works out the rest on each run.
BaseNode* new_poolnode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<PoolNode>();
    if (layer.kernelsize() > 65536 || layer.stride() > 65536 || layer.pad() > 65536)
        throw std::runtime_error("new_poolnode_from_proto: window of layer " + layer.name() + " out of range");
    node->kernelSize = static_cast<std::int32_t>(layer.kernelsize());
    node->stride = static_cast<std::int32_t>(layer.stride());
    if (layer.has_start()) {
        node->derivedGeometry = false;
        node->start = static_cast<std::int32_t>(layer.start());
        if (layer.outputsx() > 65536)
            throw std::runtime_error("new_poolnode_from_proto: output size of layer " + layer.name() + " out of range");
        node->outputWidth = node->outputHeight = static_cast<std::int32_t>(layer.outputsx());
    } else {
        node->derivedGeometry = true;
        node->pad = layer.has_pad() ? static_cast<std::int32_t>(layer.pad()) : 0;
        node->padMode = static_cast<std::uint8_t>(readPadMode(layer));
    }
    switch (static_cast<int>(layer.pool())) {
        case protobuf_dnn::LayerParameter::MAX: node->poolMode = PoolNode::POOL_MAX; break;
        case protobuf_dnn::LayerParameter::AVE: node->poolMode = PoolNode::POOL_AVE; break;
        case protobuf_dnn::LayerParameter::GLOBAL: node->poolMode = PoolNode::POOL_GLOBAL; break;
        default: throw std::runtime_error("Unknown pooling method!");
    }
    // The derived size rules divide by the stride. Under the given start and
    // output size a stride of 0 only puts every window at the start.
    if (node->derivedGeometry && node->poolMode != PoolNode::POOL_GLOBAL && node->stride < 1)
        throw std::runtime_error("new_poolnode_from_proto: stride of layer " + layer.name() + " must be at least 1");
    if (layer.is_compressed()) {
        validate_compression_method(layer.compression_method());
        // Used by the two average modes; max pooling keeps the quantisation of its input.
        node->outputScale = layer.output_scale();
        node->outputZeroPoint = layer.output_zero_point();
    }
    node->includeLastPixel = layer.include_last_pixel();
    return node.release();
}

// Stores the output size and start in the node and returns the pads, so each run replaces what the
// last one derived and the input size may change between runs. A given geometry is left as it is.
PoolNode::Pads PoolNode::computeGeometry(int H, int W) {
    Pads p;
    if (!derivedGeometry)
        return p;
    int lead = 0;
    if (poolMode == POOL_GLOBAL) {
        outputHeight = outputWidth = 1;
    }
    switch (padMode) {
        case 0:
        case 1: {
            if (poolMode != POOL_GLOBAL) {
                // With includeLastPixel the division rounds up instead of down, so a partial last
                // window gets an output. X = 7, pad = 0, kernel 2 and stride 2 give 5 / 2 + 1 = 3
                // without it and 6 / 2 + 1 = 4 with it.
                const int e = includeLastPixel ? stride - 1 : 0;
                auto size = [&](int X) {
                    const int n = X + 2 * pad - kernelSize + e;
                    // A kernel larger than the padded extent still gives one window; the plain
                    // formula could drop to 0 or below.
                    return n < 0 ? 1 : n / stride + 1;
                };
                outputHeight = size(H);
                outputWidth = size(W);
            }
            lead = pad;
            p.top = p.left = pad;
            if (includeLastPixel) {
                // The trailing pad is stretched to the end of the last window: for extent 7,
                // kernel 2 and stride 2, 4 outputs need 2 + 3 * 2 = 8 positions, so the pad is 1.
                // QNNPACK is given no output size and works it out from the pads, so they must
                // agree with outputHeight and outputWidth.
                p.bottom = kernelSize + (outputHeight - 1) * stride - H - pad;
                p.right = kernelSize + (outputWidth - 1) * stride - W - pad;
            } else {
                p.bottom = p.right = pad;
            }
            break;
        }
        case 2: {
            if (poolMode != POOL_GLOBAL) {
                // The output is the extent divided by the stride, rounded up: W = 6 with stride 2
                // gives 3. Three windows of kernel 3 need 2 * 2 + 3 = 7 columns, so tw is 1, split
                // as left 0 and right 1; an odd total puts the extra one on the right or bottom.
                outputHeight = std::max(1, (H + stride - 1) / stride);
                outputWidth = std::max(1, (W + stride - 1) / stride);
            }
            // Each axis takes its pads from its own extent, so that a height that
            // differs from the width still gets every output row.
            const int tw = std::max(0, (outputWidth - 1) * stride + kernelSize - W);
            const int th = std::max(0, (outputHeight - 1) * stride + kernelSize - H);
            p.left = tw / 2;
            p.right = tw - p.left;
            p.top = th / 2;
            p.bottom = th - p.top;
            lead = p.left;
            break;
        }
        default: throw std::runtime_error("Unsupported padding mode");
    }
    // Window 0 begins lead positions before the plane, so pad 1 puts it at row -1 and column -1.
    // The patch walks clamp or skip such positions.
    start = -lead;
    return p;
}

// offset picks the sample and channel, and step is the distance between neighbouring pixels: C in
// NHWC, 1 in NCHW. With offset 1, step 4 and w = 5, row 2, column 3 is element 1 + 4 * (10 + 3) =
// 53.
float PoolNode::MaxPoolPatchHelper(const std::shared_ptr<Buffer>& input, int h, int w, int row0, int col0, int kernel,
                                   std::int64_t offset, int step) {
    const float* x = input->as<const float>();
    float best = LOWEST;
    for (int r = row0; r < row0 + kernel; ++r)
        for (int c = col0; c < col0 + kernel; ++c) {
            const int rr = std::clamp(r, 0, h - 1), cc = std::clamp(c, 0, w - 1);
            const float v = x[offset + std::int64_t{step} * (std::int64_t{w} * rr + cc)];
            if (v > best)
                best = v;
        }
    return best;
}

// Averages only the pixels inside the plane, so padding does not pull the mean towards zero: a 3 x
// 3 window at (-1, -1) on a 5 x 5 plane sums 4 pixels and divides by 4, not 9.
float PoolNode::AveragePoolPatchHelper(const std::shared_ptr<Buffer>& input, int h, int w, int row0, int col0, int kh,
                                       int kw, std::int64_t offset, int step) {
    const float* x = input->as<const float>();
    float sum = 0.0f;
    int count = 0;
    for (int r = std::max(row0, 0); r < std::min(row0 + kh, h); ++r)
        for (int c = std::max(col0, 0); c < std::min(col0 + kw, w); ++c) {
            sum += x[offset + std::int64_t{step} * (std::int64_t{w} * r + c)];
            ++count;
        }
    // A window wholly outside the plane has no pixels and gives 0 instead of 0 / 0.
    return count ? sum / static_cast<float>(count) : 0.0f;
}

template <PoolNode::PoolMode Mode, Buffer::BufferFormat Format>
void PoolNode::PoolHelper(const std::shared_ptr<Buffer>& input, int N, int H, int W, int C, int outH, int outW,
                          int kernel, int strideArg, int startArg, Buffer* output) {
    const float* x = input->as<const float>();
    float* o = output->as<float>();
    const std::int64_t image = std::int64_t{H} * W * C;
    if constexpr (Mode == POOL_GLOBAL) {
        const float inv = 1.0f / static_cast<float>(H * W);
        for (int n = 0; n < N; ++n) {
            if constexpr (Format == Buffer::NHWC) {
                // Whole pixels are added, C channels at a time, in memory order. The sum builds up
                // in the output itself, which must therefore be cleared first.
                float* px = o + std::int64_t{n} * C;
                std::fill(px, px + C, 0.0f);
                for (std::int64_t p = 0; p < std::int64_t{H} * W; ++p)
                    vDSP_vadd(x + n * image + p * C, 1, px, 1, px, 1, static_cast<vDSP_Length>(C));
                vDSP_vsmul(px, 1, &inv, px, 1, static_cast<vDSP_Length>(C));
            } else {
                for (int c = 0; c < C; ++c) {
                    const float* plane = x + n * image + std::int64_t{c} * H * W;
                    float sum = 0.0f;
                    for (std::int64_t p = 0; p < std::int64_t{H} * W; ++p)
                        sum += plane[p];
                    o[std::int64_t{n} * C + c] = sum / static_cast<float>(H * W);
                }
            }
        }
        return;
    }
    if constexpr (Mode == POOL_MAX && Format == Buffer::NHWC) {
        maxPoolNhwc(x, o, N, H, W, C, outH, outW, kernel, strideArg, startArg);
        return;
    }
    // What gets here is average pooling in both layouts and max pooling in NCHW, since the other
    // cases have returned.
    for (int n = 0; n < N; ++n)
        for (int oy = 0; oy < outH; ++oy)
            for (int ox = 0; ox < outW; ++ox) {
                const int r0 = startArg + strideArg * oy, c0 = startArg + strideArg * ox;
                if constexpr (Format == Buffer::NHWC) {
                    float* px = o + ((std::int64_t{n} * outH + oy) * outW + ox) * C;
                    for (int c = 0; c < C; ++c)
                        px[c] = Mode == POOL_MAX ? MaxPoolPatchHelper(input, H, W, r0, c0, kernel, n * image + c, C)
                                                 : AveragePoolPatchHelper(input, H, W, r0, c0, std::min(kernel, H),
                                                                          std::min(kernel, W), n * image + c, C);
                } else {
                    for (int c = 0; c < C; ++c) {
                        const std::int64_t plane = n * image + std::int64_t{c} * H * W;
                        o[((std::int64_t{n} * C + c) * outH + oy) * outW + ox] =
                            Mode == POOL_MAX ? MaxPoolPatchHelper(input, H, W, r0, c0, kernel, plane, 1)
                                             : AveragePoolPatchHelper(input, H, W, r0, c0, std::min(kernel, H),
                                                                      std::min(kernel, W), plane, 1);
                    }
                }
            }
}

// Creates the operator once and then only sets it up and runs it, as long as the input's
// quantisation, channel count and pads stay the same. Batch, height and width are given at setup,
// so they are not compared. Neither are kernel, stride and output quantisation, so changing those
// on a live node needs a reset of the operator.
template <PoolNode::PoolMode Mode>
bool PoolNode::QNNPACKPool(const std::shared_ptr<Buffer>& input, Buffer& output, int padLeft, int padTop, int padRight,
                           int padBottom) {
    const int N = input->dims.sizes[0], H = input->dims.sizes[1], W = input->dims.sizes[2], C = input->dims.sizes[3];
    const int pads[4] = {padLeft, padTop, padRight, padBottom};
    // The pads are cast to unsigned below, where -1 would become 4294967295.
    for (int p : pads)
        if (p < 0)
            return false;
    if (qnnpackOperator.op && (created_.inputScale != input->scale || created_.inputZeroPoint != input->zeroPoint ||
                               created_.channels != C || !std::equal(pads, pads + 4, created_.pads)))
        qnnpackOperator.reset();
    if (!qnnpackOperator.op) {
        qnnp_operator_t op = nullptr;
        qnnp_status status;
        const auto u = [](int v) { return static_cast<uint32_t>(v); };
        // QNNPACK takes the pads as top, right, bottom, left, unlike the order in pads[]. Max
        // pooling gets no scale or zero point, as it only compares codes.
        if constexpr (Mode == POOL_MAX)
            status = qnnp_create_max_pooling2d_nhwc_u8(u(padTop), u(padRight), u(padBottom), u(padLeft), u(kernelSize),
                                                       u(kernelSize), u(stride), u(stride), 1, 1,
                                                       static_cast<size_t>(C), 0, 255, 0, &op);
        else if constexpr (Mode == POOL_AVE)
            status = qnnp_create_average_pooling2d_nhwc_q8(
                u(padTop), u(padRight), u(padBottom), u(padLeft), u(kernelSize), u(kernelSize), u(stride), u(stride),
                static_cast<size_t>(C), static_cast<uint8_t>(input->zeroPoint & 0xff), input->scale,
                static_cast<uint8_t>(outputZeroPoint & 0xff), outputScale, 0, 255, 0, &op);
        else
            status = qnnp_create_global_average_pooling_nwc_q8(
                static_cast<size_t>(C), static_cast<uint8_t>(input->zeroPoint & 0xff), input->scale,
                static_cast<uint8_t>(outputZeroPoint & 0xff), outputScale, 0, 255, 0, &op);
        if (status != qnnp_status_success || !op)
            return false;
        // created_ is filled only after success; a failed attempt leaves op null and the next run
        // tries again.
        qnnpackOperator.op = op;
        created_.inputScale = input->scale;
        created_.inputZeroPoint = input->zeroPoint;
        created_.channels = C;
        std::copy(pads, pads + 4, created_.pads);
    }
    // Global pooling has no notion of rows, so its plane is passed as one line of H * W pixels.
    // The pixel strides of C mean that pixels are tightly packed.
    qnnp_status status;
    if constexpr (Mode == POOL_MAX)
        status = qnnp_setup_max_pooling2d_nhwc_u8(qnnpackOperator.op, static_cast<size_t>(N), static_cast<size_t>(H),
                                                  static_cast<size_t>(W), input->data, static_cast<size_t>(C),
                                                  output.data, static_cast<size_t>(C), nullptr);
    else if constexpr (Mode == POOL_AVE)
        status = qnnp_setup_average_pooling2d_nhwc_q8(
            qnnpackOperator.op, static_cast<size_t>(N), static_cast<size_t>(H), static_cast<size_t>(W), input->data,
            static_cast<size_t>(C), output.data, static_cast<size_t>(C), nullptr);
    else
        status = qnnp_setup_global_average_pooling_nwc_q8(qnnpackOperator.op, static_cast<size_t>(N),
                                                          static_cast<size_t>(H) * static_cast<size_t>(W), input->data,
                                                          static_cast<size_t>(C), output.data, static_cast<size_t>(C));
    if (status != qnnp_status_success || qnnp_run_operator(qnnpackOperator.op, nullptr) != qnnp_status_success)
        return false;
    output.name = layerName;
    // A maximum is one of the input's codes and so keeps the input's scale and zero point;
    // averages were requantised by the operator.
    if constexpr (Mode == POOL_MAX) {
        output.scale = input->scale;
        output.zeroPoint = input->zeroPoint;
    } else {
        output.scale = outputScale;
        output.zeroPoint = outputZeroPoint;
    }
    return true;
}

void PoolNode::run(const BufferList& inputs, BufferList* outputs) {
    keepOneOutput(outputs);
    if (inputs.empty() || !inputs[0] || inputs[0]->dims.rank != 4)
        throw std::runtime_error("PoolNode::run(): layer " + layerName + " needs a rank-4 input");
    if (poolMode != POOL_MAX && poolMode != POOL_AVE && poolMode != POOL_GLOBAL)
        throw std::runtime_error("PoolNode::run(): pool mode not supported!");
    const std::shared_ptr<Buffer>& input = inputs[0];
    const bool nhwc = input->format == Buffer::NHWC;
    const Dimensions& d = input->dims;
    const int N = d.sizes[0], H = nhwc ? d.sizes[1] : d.sizes[2], W = nhwc ? d.sizes[2] : d.sizes[3],
              C = nhwc ? d.sizes[3] : d.sizes[1];
    // With an empty plane the global mean would divide by 0 and std::clamp would get an upper
    // bound of -1.
    if (H < 1 || W < 1)
        throw std::runtime_error("PoolNode::run(): layer " + layerName + " has an empty input plane");
    const Pads pads = computeGeometry(H, W);
    const int outH = poolMode == POOL_GLOBAL ? 1 : outputHeight, outW = poolMode == POOL_GLOBAL ? 1 : outputWidth;
    Dimensions outDims = d;
    if (nhwc) {
        outDims.sizes[1] = outH;
        outDims.sizes[2] = outW;
    } else {
        outDims.sizes[2] = outH;
        outDims.sizes[3] = outW;
    }
    const bool quantized = input->dataType == DataType::UINT8;
    // The QNNPACK calls are the nhwc and nwc ones, so 8-bit input has no channel-major route.
    if (quantized && !nhwc)
        throw std::runtime_error("PoolNode::run(): quantised input of layer " + layerName + " must be NHWC");
    if (!quantized && input->dataType != DataType::FLOAT)
        throw std::runtime_error("PoolNode::run(): layer " + layerName + " needs float or 8-bit input");
    std::shared_ptr<Buffer>& out = (*outputs)[0];
    if (quantized) {
        initQNNPACK();
        out = shareBuffer(workspace->createLayerOutputBuffer(outDims, DataType::UINT8));
        bool ok;
        // Global pooling passes zero pads rather than the computed ones, which can be negative:
        // kernel 2 on H = 7 with includeLastPixel and no pad gives 2 - 7 = -5, and QNNPACKPool()
        // refuses negative pads.
        if (poolMode == POOL_MAX)
            ok = QNNPACKPool<POOL_MAX>(input, *out, pads.left, pads.top, pads.right, pads.bottom);
        else if (poolMode == POOL_AVE)
            ok = QNNPACKPool<POOL_AVE>(input, *out, pads.left, pads.top, pads.right, pads.bottom);
        else
            ok = QNNPACKPool<POOL_GLOBAL>(input, *out, 0, 0, 0, 0);
        if (!ok)
            throw std::runtime_error("PoolNode::QNNPACKPool(): QNNPACKPool has run time error!");
    } else {
        out = shareBuffer(workspace->createLayerOutputBuffer(outDims, DataType::FLOAT));
        Buffer* o = out.get();
        const int k = kernelSize, s = stride, st = start;
        switch (poolMode) {
            case POOL_MAX:
                nhwc ? PoolHelper<POOL_MAX, Buffer::NHWC>(input, N, H, W, C, outH, outW, k, s, st, o)
                     : PoolHelper<POOL_MAX, Buffer::NCHW>(input, N, H, W, C, outH, outW, k, s, st, o);
                break;
            case POOL_AVE:
                nhwc ? PoolHelper<POOL_AVE, Buffer::NHWC>(input, N, H, W, C, outH, outW, k, s, st, o)
                     : PoolHelper<POOL_AVE, Buffer::NCHW>(input, N, H, W, C, outH, outW, k, s, st, o);
                break;
            case POOL_GLOBAL:
                nhwc ? PoolHelper<POOL_GLOBAL, Buffer::NHWC>(input, N, H, W, C, 1, 1, k, s, st, o)
                     : PoolHelper<POOL_GLOBAL, Buffer::NCHW>(input, N, H, W, C, 1, 1, k, s, st, o);
                break;
        }
    }
    out->format = input->format;
}

}  // namespace dnn
