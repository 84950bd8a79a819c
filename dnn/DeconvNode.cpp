/*
 * Runs transposed convolution in a dense and a per-channel form on rank-4 input, in either NHWC or
 * NCHW layout. Each factory checks the layer's fields, reads its weight and bias blobs and stores
 * the kernels in the order the run code indexes them. The dense run turns every input pixel into a
 * k x k patch through a matrix product and has Transform::Col2im sum the overlapping patches,
 * while the depth run adds each pixel's taps straight into a zeroed output. Arithmetic is in
 * float: 8-bit data is dequantised first and the result quantised again at the end. Quantised
 * weights are converted during a run and replace the node's own, so later runs find them ready.
 */
#include "dnn/DeconvNode.h"

#include <cstring>
#include <stdexcept>

#include "dnn/Gemm.h"
#include "dnn/Math.h"
#include "dnn/Workspace.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/VectorSteps.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

namespace {

// The range is tested while the value is still unsigned; after the cast, 4294967295 would be -1.
// Both ends, 1 and 65536, are accepted.
std::int32_t readPositive(std::uint32_t value, const std::string& layer, const char* what) {
    if (value < 1 || value > 65536)
        throw std::runtime_error(std::string("Layer ") + layer + ": " + what + " must be between 1 and 65536");
    return static_cast<std::int32_t>(value);
}

// One kernel size serves both axes, so every kernel built here is square. Pad may be zero, hence
// its separate check with an upper bound only.
void readWindow(DeconvNode& node, const protobuf_dnn::LayerParameter& layer) {
    node.kernelWidth = node.kernelHeight = readPositive(layer.kernelsize(), layer.name(), "kernel size");
    node.stride = readPositive(layer.stride(), layer.name(), "stride");
    if (layer.pad() > 65536)
        throw std::runtime_error("Layer " + layer.name() + ": pad must be at most 65536");
    node.pad = static_cast<std::int32_t>(layer.pad());
}

// The first blob must exist and carry a k x k kernel for at least one channel.
const protobuf_dnn::BlobProto& kernelBlob(const protobuf_dnn::LayerParameter& layer, std::int32_t k,
                                          const char* factory) {
    if (layer.blobs_size() < 1)
        throw std::runtime_error(std::string(factory) + ": layer " + layer.name() + " has no weight blob");
    const protobuf_dnn::BlobProto& b0 = layer.blobs(0);
    // num counts the input channels here, and the height and width must equal the kernel size
    // already read, since the factories lay the blob out with k alone.
    if (b0.num() < 1 || b0.num() > (1 << 20) || b0.height() != k || b0.width() != k)
        throw std::runtime_error(std::string(factory) + ": weight blob of layer " + layer.name() +
                                 " does not match its kernel");
    // The reference points into layer, so it is valid only as long as the caller's layer is.
    return b0;
}

}  // namespace

BaseNode* new_deconvnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<DeconvNode>();
    if (layer.num_output() < 1 || layer.num_output() > (1u << 20))
        throw std::runtime_error("new_deconvnode_from_proto: num_output must be at least 1");
    node->numOutput = static_cast<std::int32_t>(layer.num_output());
    readWindow(*node, layer);
    // Three storage forms pass: uncompressed, k-means codebook and linear 8-bit. The branches
    // further down rely on this, as their last else takes whatever remains to be linear 8-bit.
    if (layer.is_compressed() && layer.compression_method() != protobuf_dnn::LayerParameter::KMEANS_COMPRESSION &&
        layer.compression_method() != protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION)
        throw std::runtime_error(
            "new_deconvnode_from_proto: Couldn't find a factory fuction for deconv node using compression method "
            "other than kmeans");
    const std::int32_t k = node->kernelWidth, O = node->numOutput;
    const protobuf_dnn::BlobProto& b0 = kernelBlob(layer, k, "new_deconvnode_from_proto");
    // Blob order is (input channel, output channel, row, column), with the input channel first.
    const Dimensions D{b0.num(), O, k, k};
    node->hasBias = layer.blobs_size() >= 2;
    if (node->hasBias)
        node->bias = shareBuffer(biasBlobBuffer(layer.blobs(1), O, *workspace));
    // Exactly one of the three branches fills the handle before it is dereferenced. Only the
    // linear 8-bit one also records the output scale and zero point.
    BufferHandle w(nullptr, [](Buffer* b) { delete b; });
    if (!layer.is_compressed()) {
        w = halfBlobBuffer(b0, D, *workspace);
    } else if (layer.compression_method() == protobuf_dnn::LayerParameter::KMEANS_COMPRESSION) {
        w = codebookBuffer(layer.centers(), b0.quantized_data(), D, *workspace);
    } else {
        w = quantizedBlobBuffer(b0, D, *workspace);
        node->outputScale = layer.output_scale();
        node->outputZeroPoint = layer.output_zero_point();
    }
    // Scale and zero point are kept aside and put back after the layout change, because
    // dequantizeParameters() later hands this buffer on for conversion to float.
    const float scale = w->scale;
    const std::int32_t zeroPoint = w->zeroPoint;
    w->format = Buffer::NCHW;
    w->toNHWC();
    // After toNHWC the values run (input channel, row, column, output channel), so the buffer can
    // be viewed as a matrix with one row per input channel. With k = 4 and 32 outputs a row holds
    // 32 * 16 = 512 values.
    w->dims = Dimensions{b0.num(), O * k * k};
    w->scale = scale;
    w->zeroPoint = zeroPoint;
    node->weights = shareBuffer(std::move(w));
    // Ownership passes to the caller. Until this point the unique_ptr frees the node if a check or
    // a blob reader throws.
    return node.release();
}

// Computed in 64 bits so the range check sees the true size. For in = 8, kernel 4, stride 2, pad 1
// the usual rule gives 4 + 14 - 2 = 16. In tensorflowMode a pad below 1 gives the full 4 + 14 =
// 18, and any other pad gives in * stride = 16 whatever the kernel size.
std::int32_t DeconvNode::outputSize(std::int32_t in) const {
    std::int64_t out;
    if (!tensorflowMode)
        out = kernelWidth + std::int64_t{stride} * (in - 1) - 2 * std::int64_t{pad};
    else if (pad < 1)
        out = kernelWidth + std::int64_t{stride} * (in - 1);
    else
        out = std::int64_t{in} * stride;
    if (in < 1 || out < 1 || out > (1 << 24))
        throw std::runtime_error("DeconvNode::run(): layer " + layerName + " gives an empty or oversized output");
    return static_cast<std::int32_t>(out);
}

// Converts 8-bit weights and integer bias once: the float copies replace the members, so the type
// tests fail on later runs. The matrix dims are carried over by hand because run() and
// nchwWeights() read the channel count from sizes[0].
void DeconvNode::dequantizeParameters() {
    if (weights->dataType == DataType::UINT8) {
        const Dimensions dims = weights->dims;
        weights = shareBuffer(workspace->createDequantizedWeightBuffer(weights));
        weights->dims = dims;
    }
    if (hasBias && bias->dataType == DataType::INT)
        bias = shareBuffer(workspace->createDequantizedWeightBuffer(bias));
}

// Builds the transposed weights on first use and keeps them; nothing here rebuilds them if weights
// changes afterwards. It reads weights as float, so dequantizeParameters() has to come first.
const Buffer& DeconvNode::nchwWeights() {
    if (!nchwWeights_) {
        const std::int32_t C = weights->dims.sizes[0], k = kernelWidth, O = numOutput, K2 = O * k * k;
        nchwWeights_ = std::make_shared<Buffer>(Dimensions{K2, C}, DataType::FLOAT);
        const float* w = weights->as<const float>();
        float* t = nchwWeights_->as<float>();
        // Besides transposing, this moves the output channel from innermost to outermost within a
        // patch, to match channel-first columns. With k = 2 and O = 3, tap (1, 0) of output 1
        // moves from offset (1 * 2 + 0) * 3 + 1 = 7 in a row to row (1 * 2 + 1) * 2 + 0 = 6.
        for (std::int32_t c = 0; c < C; ++c)
            for (std::int32_t ky = 0; ky < k; ++ky)
                for (std::int32_t kx = 0; kx < k; ++kx)
                    for (std::int32_t o = 0; o < O; ++o)
                        t[std::int64_t{(o * k + ky) * k + kx} * C + c] =
                            w[std::int64_t{c} * K2 + (ky * k + kx) * O + o];
    }
    return *nchwWeights_;
}

void DeconvNode::run(const BufferList& inputs, BufferList* outputs) {
    keepOneOutput(outputs);
    if (inputs.empty() || !inputs[0] || inputs[0]->dims.rank != 4)
        throw std::runtime_error("DeconvNode::run(): layer " + layerName + " needs a rank-4 input");
    std::shared_ptr<Buffer> input = inputs[0];
    // Read before an 8-bit input is swapped for its dequantised copy, a pool
    // buffer that keeps the layout of whoever used it last.
    const Buffer::BufferFormat layout = input->format;
    const bool nhwc = layout == Buffer::NHWC;
    // This refers to the caller's buffer, which inputs keeps alive even after the local pointer is
    // swapped below.
    const Dimensions& d = input->dims;
    const std::int32_t N = d.sizes[0], H = nhwc ? d.sizes[1] : d.sizes[2], W = nhwc ? d.sizes[2] : d.sizes[3],
                       C = nhwc ? d.sizes[3] : d.sizes[1];
    if (C != weights->dims.sizes[0])
        throw std::runtime_error("DeconvNode::run(): input channels of layer " + layerName +
                                 " do not match its weights");
    if (input->dataType != DataType::FLOAT && input->dataType != DataType::UINT8)
        throw std::runtime_error("DeconvNode::run(): layer " + layerName + " needs a float or 8-bit input");
    const std::int32_t OH = outputSize(H), OW = outputSize(W);
    // The input type alone decides this: a float input with 8-bit weights still yields a float
    // output.
    requantizeOutput = input->dataType == DataType::UINT8;
    if (requantizeOutput)
        input = shareBuffer(workspace->createLayerOutputDequantizedBuffer(input));
    dequantizeParameters();
    const std::int32_t k = kernelWidth, K2 = numOutput * k * k, P = H * W;
    // Holds one patch of K2 values per input pixel: patches are rows in NHWC and columns in NCHW.
    // An 8 x 8 input with k = 4 and 32 outputs needs 64 x 512 floats per image.
    BufferHandle columns =
        workspace->createScratchBuffer(nhwc ? Dimensions{N, P, K2} : Dimensions{N, K2, P}, DataType::FLOAT);
    // Col2im gets no layout argument, so the format set here is what tells it how the patches are
    // arranged.
    columns->format = layout;
    for (std::int32_t n = 0; n < N; ++n) {
        float* in = input->as<float>() + std::int64_t{n} * C * P;
        float* col = columns->as<float>() + std::int64_t{n} * K2 * P;
        if (nhwc) {
            // (P x C) times (C x K2): each pixel's channels weight the kernel rows and sum into
            // that pixel's patch. No bias is passed, because patches overlap and an output pixel
            // would receive it once per patch covering it.
            Buffer a = floatView(in, Dimensions{P, C});
            Buffer c = floatView(col, Dimensions{P, K2});
            GEMMWithBiasAdd<float>(a, *weights, BLAS_ROW_MAJOR, BlasTranspose::NO_TRANS, BlasTranspose::NO_TRANS, &c, 3,
                                   workspace.get(), nullptr, false, true);
        } else {
            // The same product transposed, (K2 x C) times (C x P), so channel-first input is used
            // without reordering it.
            Buffer b = floatView(in, Dimensions{C, P});
            Buffer c = floatView(col, Dimensions{K2, P});
            GEMMWithBiasAdd<float>(nchwWeights(), b, BLAS_ROW_MAJOR, BlasTranspose::NO_TRANS, BlasTranspose::NO_TRANS,
                                   &c, 1, workspace.get(), nullptr, true, false);
        }
    }
    std::shared_ptr<Buffer> output = shareBuffer(
        Transform::Col2im(*columns, k, k, stride, stride, pad, pad, H, W, OH, OW, workspace, tensorflowMode));
    // Added once per output pixel, after the patches are summed and before any quantising, while
    // the values are still float.
    if (hasBias)
        Math::Plus<float>(*bias, nhwc ? 3 : 1, output.get(), workspace.get());
    if (requantizeOutput)
        output = shareBuffer(
            workspace->createLayerOutputQuantizedBuffer(output, outputScale, outputZeroPoint, DataType::UINT8));
    // Name and format are set last, since quantising may have put a different buffer in output.
    output->name = layerName;
    output->format = layout;
    (*outputs)[0] = output;
}

BaseNode* new_depthdeconvnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                         const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<DepthDeconvNode>();
    readWindow(*node, layer);
    if (layer.is_compressed() && layer.compression_method() != protobuf_dnn::LayerParameter::KMEANS_COMPRESSION &&
        layer.compression_method() != protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION)
        throw std::runtime_error(
            "new_depthdeconvnode_from_proto: Couldn't find a factory fuction for depthdeconv node using compression "
            "method other than kmeans");
    const std::int32_t k = node->kernelWidth;
    const protobuf_dnn::BlobProto& b0 = kernelBlob(layer, k, "new_depthdeconvnode_from_proto");
    // The channel count comes from the blob's num; num_output is not read for this kind of layer.
    const std::int32_t C = b0.num();
    const Dimensions D{1, C, k, k};
    node->hasBias = layer.blobs_size() >= 2;
    if (node->hasBias)
        node->bias = shareBuffer(biasBlobBuffer(layer.blobs(1), C, *workspace));
    if (!layer.is_compressed() || layer.compression_method() == protobuf_dnn::LayerParameter::KMEANS_COMPRESSION) {
        BufferHandle w = !layer.is_compressed() ? halfBlobBuffer(b0, D, *workspace)
                                                : codebookBuffer(layer.centers(), b0.quantized_data(), D, *workspace);
        w->format = Buffer::NCHW;
        w->toNHWC();
        // One row per tap and one column per channel, so the channels of a tap are adjacent, as
        // the NHWC helper's vector step needs.
        w->dims = Dimensions{k * k, C};
        node->weights = shareBuffer(std::move(w));
    } else {
        // Left as (1, C, k, k) bytes for now; floatWeights() reorders and converts them on the
        // first run.
        BufferHandle w = quantizedBlobBuffer(b0, D, *workspace);
        w->format = Buffer::NCHW;
        node->weights = shareBuffer(std::move(w));
        node->outputScale = layer.output_scale();
        node->outputZeroPoint = layer.output_zero_point();
        if (!node->hasBias)
            node->bias = shareBuffer(zeroIntBias(C));
    }
    return node.release();
}

// Brings 8-bit weights to the same (k * k, C) float form the factory gives the other kinds, and
// returns at once when they are float already. The reorder has to precede the conversion, because
// the last line takes the channel count from sizes[3] of a (1, k, k, C) shape. Scale and zero
// point are restored in between so that dequantising uses the stored values.
void DepthDeconvNode::floatWeights() {
    if (weights->dataType != DataType::UINT8)
        return;
    const float scale = weights->scale;
    const std::int32_t zeroPoint = weights->zeroPoint;
    weights->toNHWC();
    weights->scale = scale;
    weights->zeroPoint = zeroPoint;
    weights = shareBuffer(workspace->createDequantizedWeightBuffer(weights));
    weights->dims = Dimensions{kernelWidth * kernelHeight, weights->dims.sizes[3]};
}

void DepthDeconvNode::run(const BufferList& inputs, BufferList* outputs) {
    keepOneOutput(outputs);
    if (inputs.empty() || !inputs[0] || inputs[0]->dims.rank != 4)
        throw std::runtime_error("DepthDeconvNode::run(): layer " + layerName + " needs a rank-4 input");
    const std::shared_ptr<Buffer>& input = inputs[0];
    const bool nhwc = input->format == Buffer::NHWC;
    const Dimensions& d = input->dims;
    const std::int32_t N = d.sizes[0], H = nhwc ? d.sizes[1] : d.sizes[2], W = nhwc ? d.sizes[2] : d.sizes[3],
                       C = nhwc ? d.sizes[3] : d.sizes[1];
    // Index 1 is the channel count in both weight forms, (k * k, C) and the unconverted (1, C, k,
    // k), so this check works before floatWeights() has run.
    const std::int32_t weightChannels = weights->dims.sizes[1];
    if (C != weightChannels)
        throw std::runtime_error("DepthDeconvNode::run(): input channels of layer " + layerName +
                                 " do not match its weights");
    if (input->dataType != DataType::FLOAT && (input->dataType != DataType::UINT8 || !nhwc))
        throw std::runtime_error("DepthDeconvNode::run(): layer " + layerName +
                                 " needs a float input (8-bit only in NHWC)");
    const std::int32_t OH = outputSize(H), OW = outputSize(W);
    std::shared_ptr<Buffer> output = shareBuffer(workspace->createLayerOutputBuffer(
        nhwc ? Dimensions{N, OH, OW, C} : Dimensions{N, C, OH, OW}, DataType::FLOAT));
    // Both helpers only add into the output, and some pixels may get no tap at all, for instance
    // when the stride exceeds the kernel size. Stale values would otherwise end up in the result.
    std::memset(output->data, 0, static_cast<std::size_t>(output->byteSize()));
    if (nhwc)
        ComputeHelper<Buffer::NHWC>(input, N, H, W, C, OH, OW, pad, pad, output.get());
    else
        ComputeHelper<Buffer::NCHW>(input, N, H, W, C, OH, OW, pad, pad, output.get());
    if (hasBias) {
        // The float copy replaces the member, so the conversion happens on the first run only.
        if (bias->dataType == DataType::INT)
            bias = shareBuffer(workspace->createDequantizedWeightBuffer(bias));
        Math::Plus<float>(*bias, nhwc ? 3 : 1, output.get(), workspace.get());
    }
    // requantize is written only by the NHWC helper. Without the nhwc test, a flag left by an
    // earlier 8-bit run would quantise a later NCHW result.
    if (nhwc && requantize)
        output = shareBuffer(
            workspace->createLayerOutputQuantizedBuffer(output, outputScale, outputZeroPoint, DataType::UINT8));
    output->name = layerName;
    output->format = input->format;
    (*outputs)[0] = output;
}

template <>
void DepthDeconvNode::ComputeHelper<Buffer::NHWC>(const std::shared_ptr<Buffer>& input, int batch, int inHeight,
                                                  int inWidth, int channels, int outHeight, int outWidth, int padTop,
                                                  int padLeft, Buffer* output) {
    // The flag is a member that outlives the run, so it is cleared before the input type is looked
    // at.
    requantize = false;
    std::shared_ptr<Buffer> in = input;
    if (input->dataType == DataType::UINT8) {
        in = shareBuffer(workspace->createLayerOutputDequantizedBuffer(input));
        requantize = true;
    }
    floatWeights();
    const float* x = in->as<const float>();
    const float* w = weights->as<const float>();
    float* out = output->as<float>();
    const auto C = static_cast<vDSP_Length>(channels);
    for (int n = 0; n < batch; ++n)
        for (int iy = 0; iy < inHeight; ++iy)
            for (int ix = 0; ix < inWidth; ++ix) {
                const float* pixel = x + ((std::int64_t{n} * inHeight + iy) * inWidth + ix) * channels;
                for (int ky = 0; ky < kernelHeight; ++ky) {
                    // Taps that padding pushes outside the output are dropped. With stride 2 and
                    // pad 1, input row 0 sends tap 0 to row -1, which is skipped, and tap 1 to row
                    // 0.
                    const int oy = iy * stride - padTop + ky;
                    if (oy < 0 || oy >= outHeight)
                        continue;
                    for (int kx = 0; kx < kernelWidth; ++kx) {
                        const int ox = ix * stride - padLeft + kx;
                        if (ox < 0 || ox >= outWidth)
                            continue;
                        float* target = out + ((std::int64_t{n} * outHeight + oy) * outWidth + ox) * channels;
                        // Computes target = pixel * tap + target over all channels at once.
                        // Passing target as both addend and result is what accumulates overlapping
                        // taps.
                        vDSP_vma(pixel, 1, w + std::int64_t{ky * kernelWidth + kx} * channels, 1, target, 1, target, 1,
                                 C);
                    }
                }
            }
}

template <>
void DepthDeconvNode::ComputeHelper<Buffer::NCHW>(const std::shared_ptr<Buffer>& input, int batch, int inHeight,
                                                  int inWidth, int channels, int outHeight, int outWidth, int padTop,
                                                  int padLeft, Buffer* output) {
    floatWeights();
    // The weights are (k x k, C): tap (ky, kx) of channel c lies C values apart per tap.
    const float* x = input->as<const float>();
    // For k = 3 and 8 channels, tap (1, 0) of channel 2 is w[3 * 8 + 2] = w[26].
    const float* w = weights->as<const float>();
    float* out = output->as<float>();
    for (int n = 0; n < batch; ++n)
        for (int c = 0; c < channels; ++c) {
            // A channel's values form one contiguous plane here, so channels are handled one after
            // another with scalar additions. The 64-bit n widens the whole offset product.
            const float* plane = x + (std::int64_t{n} * channels + c) * inHeight * inWidth;
            float* target = out + (std::int64_t{n} * channels + c) * outHeight * outWidth;
            for (int iy = 0; iy < inHeight; ++iy)
                for (int ix = 0; ix < inWidth; ++ix) {
                    const float value = plane[iy * inWidth + ix];
                    for (int ky = 0; ky < kernelHeight; ++ky) {
                        // Same placement and clipping as in the NHWC helper, so both layouts
                        // produce the same output positions.
                        const int oy = iy * stride - padTop + ky;
                        if (oy < 0 || oy >= outHeight)
                            continue;
                        for (int kx = 0; kx < kernelWidth; ++kx) {
                            const int ox = ix * stride - padLeft + kx;
                            if (ox >= 0 && ox < outWidth)
                                target[oy * outWidth + ox] +=
                                    value * w[std::int64_t{ky * kernelWidth + kx} * channels + c];
                        }
                    }
                }
        }
}

}  // namespace dnn
