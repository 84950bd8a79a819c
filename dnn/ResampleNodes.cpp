#include "dnn/ResampleNodes.h"

#include <xnnpack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "dnn/Workspace.h"
#include "dnn/internal/Blas.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/NodeChecks.h"

namespace dnn {

namespace {

namespace ResizeLimits {
constexpr float SCALE_TOLERANCE = 0.000001f;
constexpr float MAX_RATIO = 4096.0f;
constexpr std::int64_t MAX_OUTPUT_SIZE = 1 << 20;
// XNNPACK's bilinear set-up keeps four source pointers and two weights per
// output pixel: a bound on the pixels keeps that table within reason.
constexpr std::int64_t MAX_OUTPUT_PIXELS = 1 << 24;
}  // namespace ResizeLimits

void buildTable(std::vector<InterpolationEntry>& table, std::int64_t n, std::int64_t m, bool alignCorners,
                bool halfPixelCenters, float ratio) {
    table.assign(static_cast<std::size_t>(m + 1), InterpolationEntry{});
    const float sigma =
        alignCorners && n >= 2 && m >= 2 ? static_cast<float>(n - 1) / static_cast<float>(m - 1) : 1.0f / ratio;
    for (std::int64_t i = m - 1; i >= 0; --i) {
        const float x = halfPixelCenters ? std::max(0.0f, (static_cast<float>(i) + 0.5f) * sigma - 0.5f)
                                         : static_cast<float>(i) * sigma;
        InterpolationEntry& e = table[static_cast<std::size_t>(i)];
        e.lower = static_cast<std::int32_t>(x);
        e.upper = static_cast<std::int32_t>(std::min<std::int64_t>(e.lower + 1, n - 1));
        e.weight = x - static_cast<float>(e.lower);
    }
}

// Fixed-point multiplier and shifts of a real multiplier, as the 8-bit kernels use them.
struct FixedPoint {
    std::int32_t multiplier = 0;
    int leftShift = 0;
    int rightShift = 0;
};

FixedPoint fixedPoint(float m) {
    FixedPoint f;
    if (m == 0.0f)
        return f;
    int e = 0;
    const double fraction = std::frexp(static_cast<double>(m), &e);
    std::int64_t q = std::llround(fraction * 2147483648.0);
    if (q == 2147483648LL) {
        q = 1073741824LL;
        ++e;
    }
    if (e < -31) {
        q = 0;
        e = 0;
    }
    f.multiplier = static_cast<std::int32_t>(q);
    f.leftShift = e > 0 ? e : 0;
    f.rightShift = e <= 0 ? -e : 0;
    return f;
}

std::uint8_t requantize(std::int32_t a, const FixedPoint& f, std::int32_t zeroPoint) {
    const std::int64_t x = std::int64_t{a} * (std::int64_t{1} << f.leftShift);
    std::int32_t v;
    if (static_cast<std::int32_t>(x) == f.multiplier && f.multiplier == std::numeric_limits<std::int32_t>::min()) {
        v = std::numeric_limits<std::int32_t>::max();
    } else {
        std::int64_t p = x * f.multiplier;
        p += p >= 0 ? (std::int64_t{1} << 30) : (1 - (std::int64_t{1} << 30));
        v = static_cast<std::int32_t>(p / (std::int64_t{1} << 31));
    }
    const std::int32_t mask = static_cast<std::int32_t>((std::int64_t{1} << f.rightShift) - 1);
    const std::int32_t threshold = (mask >> 1) + (v < 0 ? 1 : 0);
    const std::int32_t shifted = (v >> f.rightShift) + ((v & mask) > threshold ? 1 : 0);
    const std::int32_t out = shifted + zeroPoint;
    return static_cast<std::uint8_t>(out < 0 ? 0 : (out > 255 ? 255 : out));
}

}  // namespace

BaseNode* new_resizenode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<ResizeNode>();
    node->resizeRatio = layer.resize_ratio();
    // A ratio of 0 (the field's default) or below makes an empty image.
    if (!(node->resizeRatio > 0.0f) || node->resizeRatio > ResizeLimits::MAX_RATIO)
        throw std::runtime_error("new_resizenode_from_proto: layer " + layer.name() + " needs a resize ratio above 0");
    node->inputWidth = node->inputHeight = -1;
    if (layer.has_resize_mode())
        node->interpolationMode = layer.resize_mode() == protobuf_dnn::LayerParameter::NEAREST_NEIGHBOUR ? 0 : 1;
    node->alignCorners = layer.align_corners();
    if (node->alignCorners && node->interpolationMode != 1)
        throw std::runtime_error(
            "new_resizenode_from_proto: Couldn't find a factory fuction for resize node with align corners as true "
            "other than bilinear mode");
    node->halfPixelCenters = layer.half_pixel_centers();
    if (node->halfPixelCenters && (node->alignCorners || node->interpolationMode != 1))
        throw std::runtime_error("new_resizenode_from_proto: layer " + layer.name() +
                                 " samples at half-pixel centres, which only bilinear resizing without aligned "
                                 "corners does");
    if (layer.is_compressed()) {
        validate_compression_method(layer.compression_method());
        node->outputScale = layer.output_scale();
        node->outputZeroPoint = layer.output_zero_point();
    }
    return node.release();
}

void ResizeNode::Reset(int width, int height) {
    inputWidth = width;
    inputHeight = height;
    outputWidth = static_cast<std::int64_t>(static_cast<float>(width) * resizeRatio);
    outputHeight = static_cast<std::int64_t>(static_cast<float>(height) * resizeRatio);
    if (outputWidth < 1 || outputHeight < 1 || outputWidth > ResizeLimits::MAX_OUTPUT_SIZE ||
        outputHeight > ResizeLimits::MAX_OUTPUT_SIZE || outputWidth * outputHeight > ResizeLimits::MAX_OUTPUT_PIXELS) {
        inputWidth = inputHeight = -1;
        throw std::runtime_error("ResizeNode: layer " + layerName + " would make an empty or oversized image");
    }
    if (interpolationMode == 1) {
        buildTable(rowTable, height, outputHeight, alignCorners, halfPixelCenters, resizeRatio);
        buildTable(columnTable, width, outputWidth, alignCorners, halfPixelCenters, resizeRatio);
    }
}

void ResizeNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "ResizeNode::run(): ", layerName, false);
    if (input->format == Buffer::NCHW)
        throw std::runtime_error("ResizeNode::run(): NCHW not implemented!");
    if (input->dims.rank != 4 || input->dims.sizes[1] < 1 || input->dims.sizes[2] < 1)
        throw std::runtime_error("ResizeNode::run(): layer " + layerName + " needs a non-empty rank-4 image");
    const std::int32_t H = input->dims.sizes[1], W = input->dims.sizes[2];
    if (W != inputWidth || H != inputHeight)
        Reset(W, H);
    keepOneOutput(outputs);
    Dimensions dims = input->dims;
    dims.sizes[1] = static_cast<std::int32_t>(outputHeight);
    dims.sizes[2] = static_cast<std::int32_t>(outputWidth);
    std::shared_ptr<Buffer>& out = (*outputs)[0];
    out = shareBuffer(workspace->createLayerOutputBuffer(dims, input->dataType));
    out->name = layerName;
    out->format = input->format;
    if (interpolationMode == 0) {
        NearestNeighbourResize(input, &out);
    } else if (interpolationMode == 1) {
        if (input->dataType == DataType::UINT8)
            BilinearResize<DataType::UINT8>(input, &out);
        else if (input->dataType == DataType::FLOAT)
            BilinearResize<DataType::FLOAT>(input, &out);
        else
            throw std::runtime_error(
                "ResizeNode::run(): Bilinear interpolation mode only support data type float and uint8");
    } else {
        throw std::runtime_error("ResizeNode::run(): Unrecognized interpolation mode '" +
                                 std::to_string(interpolationMode) + "'");
    }
    if (out->dataType == DataType::UINT8) {
        out->zeroPoint = outputZeroPoint;
        out->scale = outputScale;
    }
}

void ResizeNode::NearestNeighbourResize(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>* output) {
    const std::size_t bytes = static_cast<std::size_t>(elementSize(input->dataType));
    if (input->dataType == DataType::UINT8 &&
        (input->zeroPoint != outputZeroPoint ||
         !(std::fabs(input->scale - outputScale) < ResizeLimits::SCALE_TOLERANCE)))
        throw std::runtime_error(
            "ResizeNode::NearestNeighborResize(): input zero point and scale must match output zero point and scale!");
    const std::int32_t N = input->dims.sizes[0], H = input->dims.sizes[1], W = input->dims.sizes[2],
                       C = input->dims.sizes[3];
    const float sy = static_cast<float>(H) / static_cast<float>(outputHeight);
    const float sx = static_cast<float>(W) / static_cast<float>(outputWidth);
    const std::size_t pixel = bytes * static_cast<std::size_t>(C);
    const unsigned char* in = input->data;
    unsigned char* out = (*output)->data;
    for (std::int32_t n = 0; n < N; ++n)
        for (std::int64_t i = 0; i < outputHeight; ++i) {
            const std::int64_t r = std::min<std::int64_t>(static_cast<std::int64_t>(static_cast<float>(i) * sy), H - 1);
            for (std::int64_t j = 0; j < outputWidth; ++j) {
                const std::int64_t c =
                    std::min<std::int64_t>(static_cast<std::int64_t>(static_cast<float>(j) * sx), W - 1);
                std::memcpy(out, in + ((std::int64_t{n} * H + r) * W + c) * static_cast<std::int64_t>(pixel), pixel);
                out += pixel;
            }
        }
}

template <>
void ResizeNode::BilinearResize<DataType::FLOAT>(const std::shared_ptr<Buffer>& input,
                                                 std::shared_ptr<Buffer>* output) {
    initXNNPACK();
    if (!XNNBilinearResizeNHWC(input, *output))
        throw std::runtime_error("ResizeNode::XNNBilinearResizeNHWC(): XNNBilinearResizeNHWC has run time error!");
}

bool ResizeNode::XNNBilinearResizeNHWC(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>& output) {
    const std::int32_t N = input->dims.sizes[0], H = input->dims.sizes[1], W = input->dims.sizes[2],
                       C = input->dims.sizes[3];
    const auto OH = static_cast<std::int32_t>(outputHeight), OW = static_cast<std::int32_t>(outputWidth);
    if (!xnnpackOperator.op || C != operatorChannels) {
        xnnpackOperator.reset();
        setupInput = nullptr;
        setupOutput = nullptr;
        // XNNPACK samples at half-pixel centres unless told the legacy mode; align corners maps the
        // corners onto each other.
        const uint32_t flags =
            halfPixelCenters ? 0u : XNN_FLAG_TENSORFLOW_LEGACY_MODE | (alignCorners ? XNN_FLAG_ALIGN_CORNERS : 0u);
        xnn_operator_t op = nullptr;
        if (xnn_create_resize_bilinear2d_nhwc_f32(static_cast<size_t>(C), static_cast<size_t>(C),
                                                  static_cast<size_t>(C), flags, &op) != xnn_status_success)
            return false;
        xnnpackOperator.op = op;
        operatorChannels = C;
    }
    if (N != setupBatch || H != setupInputHeight || W != setupInputWidth || OH != setupOutputHeight ||
        OW != setupOutputWidth || input->data != setupInput || output->data != setupOutput) {
        if (xnn_setup_resize_bilinear2d_nhwc_f32(xnnpackOperator.op, static_cast<size_t>(N), static_cast<size_t>(H),
                                                 static_cast<size_t>(W), static_cast<size_t>(OH),
                                                 static_cast<size_t>(OW), input->as<const float>(), output->as<float>(),
                                                 nullptr) != xnn_status_success)
            return false;
        setupBatch = N;
        setupInputHeight = H;
        setupInputWidth = W;
        setupOutputHeight = OH;
        setupOutputWidth = OW;
        setupInput = input->data;
        setupOutput = output->data;
    }
    return xnn_run_operator(xnnpackOperator.op, nullptr) == xnn_status_success;
}

template <>
void ResizeNode::BilinearResize<DataType::UINT8>(const std::shared_ptr<Buffer>& input,
                                                 std::shared_ptr<Buffer>* output) {
    const FixedPoint f = fixedPoint(input->scale / (outputScale * 255.0f));
    const auto Z = static_cast<std::int32_t>(static_cast<float>(input->zeroPoint) * 255.0f);
    const std::int32_t N = input->dims.sizes[0], H = input->dims.sizes[1], W = input->dims.sizes[2],
                       C = input->dims.sizes[3];
    BufferHandle accumulators = workspace->createScratchBuffer(Dimensions{C}, DataType::INT);
    std::int32_t* acc = accumulators->as<std::int32_t>();
    const std::uint8_t* in = input->as<const std::uint8_t>();
    std::uint8_t* out = (*output)->as<std::uint8_t>();
    const auto pixel = [&](std::int32_t n, std::int32_t r, std::int32_t c) {
        return in + ((std::int64_t{n} * H + r) * W + c) * C;
    };
    for (std::int32_t n = 0; n < N; ++n)
        for (std::int64_t i = 0; i < outputHeight; ++i) {
            const InterpolationEntry& row = rowTable[static_cast<std::size_t>(i)];
            const float fy = row.weight;
            for (std::int64_t j = 0; j < outputWidth; ++j) {
                const InterpolationEntry& col = columnTable[static_cast<std::size_t>(j)];
                const float fx = col.weight;
                const auto w00 = static_cast<std::int32_t>(std::nearbyint((1.0f - fy) * (1.0f - fx) * 255.0f));
                const auto w01 = static_cast<std::int32_t>(std::nearbyint((1.0f - fy) * fx * 255.0f));
                const auto w10 = static_cast<std::int32_t>(std::nearbyint((1.0f - fx) * fy * 255.0f));
                const auto w11 = static_cast<std::int32_t>(std::nearbyint(fx * fy * 255.0f));
                const std::uint8_t* p00 = pixel(n, row.lower, col.lower);
                const std::uint8_t* p01 = pixel(n, row.lower, col.upper);
                const std::uint8_t* p10 = pixel(n, row.upper, col.lower);
                const std::uint8_t* p11 = pixel(n, row.upper, col.upper);
                for (std::int32_t k = 0; k < C; ++k)
                    acc[k] = w00 * p00[k] + w01 * p01[k] + w10 * p10[k] + w11 * p11[k] - Z;
                for (std::int32_t k = 0; k < C; ++k)
                    *out++ = requantize(acc[k], f, outputZeroPoint);
            }
        }
}

BaseNode* new_gridsamplenode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<GridSampleNode>();
    if (!layer.has_resize_mode() || layer.resize_mode() != protobuf_dnn::LayerParameter::BILINEAR)
        throw std::runtime_error("new_gridsamplenode_from_proto(): Only support bilinear interpolation");
    if (layer.has_padding_type() && layer.padding_type() != protobuf_dnn::LayerParameter::CONSTANT) {
        const int type = static_cast<int>(layer.padding_type());
        if (type >= 1 && type <= 3)
            throw std::runtime_error("new_gridsamplenode_from_proto(): Only support constant padding");
        throw std::runtime_error("Unknow padding type. Support only CONSTANT, REFLECT, SYMMETRIC, and BORDER.");
    }
    node->interpolationMode = 1;
    node->paddingType = 0;
    return node.release();
}

void GridSampleNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& image = requireInput(inputs, 0, "GridSampleNode::run(): ", layerName, true);
    const std::shared_ptr<Buffer>& grid = requireInput(inputs, 1, "GridSampleNode::run(): ", layerName, true);
    if (image->format != Buffer::NHWC || grid->format != Buffer::NHWC)
        throw std::runtime_error("GridSampleNode::run(): GridSampleNode only supports NHWC format!");
    if (grid->dims.dim(3) != 2)
        throw std::runtime_error("GridSampleNode::run(): Grid's channel must be 2!");
    if (image->dims.rank != 4 || grid->dims.rank != 4 || grid->dims.sizes[0] != image->dims.sizes[0])
        throw std::runtime_error("GridSampleNode::run(): the grid of layer " + layerName +
                                 " must hold one position per output pixel of every image");
    keepOneOutput(outputs);
    (*outputs)[0] = RunHelper(image, grid);
}

void GridSampleNode::UpdateDataPtr(int row, int column, int batch, int height, int width,
                                   const std::shared_ptr<Buffer>& image, const float*& pointer) {
    if (row >= 0 && row < height && column >= 0 && column < width)
        pointer =
            image->as<const float>() + ((std::int64_t{batch} * height + row) * width + column) * image->dims.sizes[3];
}

std::shared_ptr<Buffer> GridSampleNode::RunHelper(const std::shared_ptr<Buffer>& image,
                                                  const std::shared_ptr<Buffer>& grid) {
    if (interpolationMode != 1)
        throw std::runtime_error(
            "GridSampleNode::RunHelper(): GridSampleNode only supports bilinear interpoliation mode!");
    if (paddingType != 0)
        throw std::runtime_error("GridSampleNode::RunHelper(): GridSampleNode only supports constant padding mode!");
    const std::int32_t N = image->dims.sizes[0], H = image->dims.sizes[1], W = image->dims.sizes[2],
                       C = image->dims.sizes[3], Hg = grid->dims.sizes[1], Wg = grid->dims.sizes[2];
    std::shared_ptr<Buffer> out =
        shareBuffer(workspace->createLayerOutputBuffer(Dimensions{N, Hg, Wg, C}, DataType::FLOAT));
    std::memset(out->data, 0, static_cast<std::size_t>(out->byteSize()));
    BufferHandle zeros = workspace->createScratchBuffer(Dimensions{C}, DataType::FLOAT);
    std::memset(zeros->data, 0, static_cast<std::size_t>(zeros->byteSize()));
    const float* g = grid->as<const float>();
    float* o = out->as<float>();
    for (std::int32_t n = 0; n < N; ++n)
        for (std::int32_t i = 0; i < Hg; ++i)
            for (std::int32_t j = 0; j < Wg; ++j, g += 2, o += C) {
                const float x = ((g[0] + 1.0f) * 0.5f) * static_cast<float>(W - 1);
                const float y = ((g[1] + 1.0f) * 0.5f) * static_cast<float>(H - 1);
                // Far outside (or not a number) every corner is outside the image.
                if (!(std::fabs(x) < 1e9f) || !(std::fabs(y) < 1e9f))
                    continue;
                const auto x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
                const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
                const float* a = zeros->as<const float>();
                const float* b = a;
                const float* d0 = a;
                const float* d1 = a;
                UpdateDataPtr(y0, x0, n, H, W, image, a);
                UpdateDataPtr(y0, x0 + 1, n, H, W, image, b);
                UpdateDataPtr(y0 + 1, x0, n, H, W, image, d0);
                UpdateDataPtr(y0 + 1, x0 + 1, n, H, W, image, d1);
                cblas_saxpy(C, fx * (1.0f - fy), b, 1, o, 1);
                cblas_saxpy(C, fx * fy, d1, 1, o, 1);
                cblas_saxpy(C, (1.0f - fy) * (1.0f - fx), a, 1, o, 1);
                cblas_saxpy(C, (1.0f - fx) * fy, d0, 1, o, 1);
            }
    out->format = image->format;
    return out;
}

}  // namespace dnn
