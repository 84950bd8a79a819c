/*
 * Builds and runs four normalisation layers over float buffers. Each factory checks the layer's
 * values and hands the caller a raw node, whose run() later validates the input and fills one
 * output. Layer normalisation and MVN take their statistics from matrix_mean_variance(), one group
 * or one sample at a time, and then rewrite the output buffer in place. Local response
 * normalisation goes through matrix_local_response(), which wants the channels innermost, so
 * channel-major input is turned before and after. Batch normalisation computes no statistics: it
 * applies a stored scale and shift.
 */
#include "dnn/NormalizationNodes.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "dnn/Math.h"
#include "dnn/Workspace.h"
#include "dnn/internal/Blas.h"
#include "dnn/internal/NodeChecks.h"
#include "dnn/internal/ScaleShift.h"
#include "dnn/internal/VectorSteps.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

namespace {

// Channels sit last under NHWC, whatever the rank, and at index 1 otherwise: rank-2 NHWC and
// rank-4 NCHW both give 1.
std::int32_t channelAxis(const Buffer& b) { return b.format == Buffer::NHWC ? b.dims.rank - 1 : 1; }

}  // namespace

BaseNode* new_batchnormnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                       const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<BatchNormNode>();
    const auto& b0 = requireFloatBlob(layer, 0, 1, "new_batchnormnode_from_proto");
    const std::int32_t n = b0.data_size();
    const auto& b1 = requireFloatBlob(layer, 1, n, "new_batchnormnode_from_proto");
    node->scales = shareBuffer(floatBlobVector(b0, n, *workspace));
    node->shifts = shareBuffer(floatBlobVector(b1, n, *workspace));
    return node.release();
}

// Computes y = x * scale + shift. If there are as many scales as elements, each element has its
// own pair and the shape is not looked at; otherwise there is one pair per channel. With inPlace
// set, the input buffer itself is overwritten, renamed to this layer and handed on.
void BatchNormNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "BatchNormNode::run(): ", layerName, true);
    keepOneOutput(outputs);
    // The output is computed from the input in one pass, not copied first.
    std::shared_ptr<Buffer> target = input;
    if (!inPlace) {
        target = shareBuffer(workspace->createLayerOutputBuffer(input->dims, input->dataType));
        target->scale = input->scale;
        target->zeroPoint = input->zeroPoint;
    }
    const std::int64_t E = target->elementCount(), m = scales->elementCount();
    const float* x = input->as<const float>();
    float* y = target->as<float>();
    const float* s = scales->as<const float>();
    const float* t = shifts->as<const float>();
    if (E == m) {
        vDSP_vma(x, 1, s, 1, t, 1, y, 1, static_cast<vDSP_Length>(E));
    } else {
        const std::int32_t a = input->format == Buffer::NHWC ? 3 : 1;
        if (target->dims.dim(a) != m)
            throw std::runtime_error("BatchNormNode::run(): channels of the input of layer " + layerName +
                                     " do not match its scales");
        if (a == target->dims.rank - 1) {
            scaleShiftRows(x, y, s, t, E / m, m);
        } else {
            // P is the length of one channel plane. Sizes {2, 3, 4, 5} give E = 120, m = 3 and P =
            // 120 / 6 = 20, so sample 1, channel 2 starts at 1 * 60 + 2 * 20 = 100.
            const std::int64_t N = target->dims.sizes[0], P = E / (m * N);
            for (std::int64_t b = 0; b < N; ++b)
                for (std::int64_t c = 0; c < m; ++c) {
                    const std::int64_t plane = b * (E / N) + c * P;
                    vDSP_vsmsa(x + plane, 1, s + c, t + c, y + plane, 1, static_cast<vDSP_Length>(P));
                }
        }
    }
    target->format = input->format;
    target->name = layerName;
    (*outputs)[0] = target;
}

// Sees x as b series of g values, where b is the size of the axis. Values 1, 2, 3 and 6 have mean
// 3 and squared differences 4 + 1 + 0 + 9 = 14, so the variance is 14 / 4 = 3.5. Axis 1 expects
// each series to be contiguous, so the size before it must be 1. Another axis is read as rows of b
// values, so nothing but sizes of 1 may follow it.
void matrix_mean_variance(const Buffer& x, std::int32_t axis, Buffer* mean, Buffer* variance, Workspace* workspace) {
    if (axis == -1)
        axis = x.dims.rank - 1;
    const std::int64_t b = x.dims.dim(axis), count = x.elementCount();
    if (b <= 0 || count <= 0 || x.dataType != DataType::FLOAT)
        throw std::runtime_error("matrix_mean_variance(): needs a non-empty float tensor with that axis");
    const std::int64_t g = count / b;
    mean->resize(Dimensions{static_cast<std::int32_t>(b)}, DataType::FLOAT);
    variance->resize(Dimensions{static_cast<std::int32_t>(b)}, DataType::FLOAT);
    float* mu = mean->as<float>();
    float* var = variance->as<float>();
    // The row branches below add into var, so it must start at zero; the axis 1 branch overwrites
    // it.
    std::fill(var, var + b, 0.0f);
    BufferHandle ones = workspace
                            ? workspace->createScratchBuffer(Dimensions{static_cast<std::int32_t>(g)}, DataType::FLOAT)
                            : makeOwnedHandle(new Buffer(Dimensions{static_cast<std::int32_t>(g)}, DataType::FLOAT));
    const float share = 1.0f / static_cast<float>(g);
    std::fill(ones->as<float>(), ones->as<float>() + g, share);
    const float* v = x.as<const float>();
    const int B = static_cast<int>(b), G = static_cast<int>(g);
    // The means are a 1 x G row of weights 1 / g times a G x B matrix. Column-major order makes
    // column j the run starting at v + j * G; row-major order makes it every B-th value from v +
    // j.
    if (axis == 1)
        internal::sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, 1, B, G, 1.0f, ones->as<float>(), 1, v, G, 0.0f, mu,
                        1);
    else
        internal::sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, 1, B, G, 1.0f, ones->as<float>(), G, v, B, 0.0f, mu,
                        B);
    const auto tmpSize = static_cast<std::int32_t>(axis == 1 || b == 1 ? g : b);
    BufferHandle tmpBuffer = workspace ? workspace->createScratchBuffer(Dimensions{tmpSize}, DataType::FLOAT)
                                       : makeOwnedHandle(new Buffer(Dimensions{tmpSize}, DataType::FLOAT));
    float* tmp = tmpBuffer->as<float>();
    if (axis == 1) {
        for (std::int64_t j = 0; j < b; ++j) {
            const float minus = -mu[j];
            vDSP_vsadd(v + j * g, 1, &minus, tmp, 1, static_cast<vDSP_Length>(g));
            vDSP_vsq(tmp, 1, tmp, 1, static_cast<vDSP_Length>(g));
            vDSP_sve(tmp, 1, var + j, static_cast<vDSP_Length>(g));
        }
    } else if (b == 1) {
        // One value per row (a layer-norm group): the g rows' differences and the running sum of
        // their squares, in row order, as single strided calls rather than g calls of one element.
        vDSP_vsub(mu, 0, v, 1, tmp, 1, static_cast<vDSP_Length>(g));
        vDSP_vma(tmp, 1, tmp, 1, var, 0, var, 0, static_cast<vDSP_Length>(g));
    } else {
        for (std::int64_t r = 0; r < g; ++r) {
            vDSP_vsub(mu, 1, v + r * b, 1, tmp, 1, static_cast<vDSP_Length>(b));
            vDSP_vma(tmp, 1, tmp, 1, var, 1, var, 1, static_cast<vDSP_Length>(b));
        }
    }
    vDSP_vsmul(var, 1, &share, var, 1, static_cast<vDSP_Length>(b));
}

BaseNode* new_layernormnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                       const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<LayerNormNode>();
    std::int64_t d = 1;
    for (std::int32_t size : layer.normalized_shape()) {
        node->normalizedShape.push_back(size);
        d *= size;
        // The product is tested after every factor, so sizes -2 and -3 fail at the first instead
        // of passing as 6. As d is at most 2^24 before each 32-bit factor, the 64-bit product
        // cannot overflow.
        if (d < 1 || d > (1 << 24))
            throw std::runtime_error("new_layernormnode_from_proto: normalized shape of layer " + layer.name() +
                                     " is empty or too large");
    }
    if (layer.blobs_size() < 1 || d != layer.blobs(0).data_size())
        throw std::runtime_error(
            "new_layernormnode_from_proto: layernorm node must have the same size in normalized shape and gamma");
    const auto n = static_cast<std::int32_t>(d);
    const auto& b1 = requireFloatBlob(layer, 1, n, "new_layernormnode_from_proto");
    node->gamma = shareBuffer(floatBlobVector(layer.blobs(0), n, *workspace));
    node->beta = shareBuffer(floatBlobVector(b1, n, *workspace));
    node->epsilon = layer.epsilon();
    return node.release();
}

// Normalises each run of d consecutive values, then applies the gamma and beta of the position in
// the run. Input {2, 5, 8} with d = 8 makes G = 80 / 8 = 10 groups.
void LayerNormNode::run(const BufferList& inputs, BufferList* outputs) {
    if (!inputs.empty() && inputs[0] && inputs[0]->format != Buffer::NHWC)
        throw std::runtime_error("LayerNormNode::run(): LayerNormNode only supports NHWC format!");
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "LayerNormNode::run(): ", layerName, true);
    keepOneOutput(outputs);
    // The loop reads and writes only out, so it relies on this overload giving a buffer that
    // already holds the input's values.
    std::shared_ptr<Buffer> out = shareBuffer(workspace->createLayerOutputBuffer(input));
    (*outputs)[0] = out;
    const std::int64_t d = gamma->elementCount(), G = out->elementCount() / d;
    const float* gm = gamma->as<const float>();
    const float* bt = beta->as<const float>();
    // One statistic over each group of d values: the group seen as (1, 1, d, 1) on its last axis.
    const Dimensions groupDims{1, 1, static_cast<std::int32_t>(d), 1};
    Buffer mean, variance;
    for (std::int64_t group = 0; group < G; ++group) {
        float* x = out->as<float>() + group * d;
        // Axis 3 of the view has size 1, so b is 1 and g is d: one mean and one variance come
        // back, taken before the loop below overwrites x.
        matrix_mean_variance(floatView(x, groupDims), 3, &mean, &variance, workspace.get());
        const float mu = mean.as<const float>()[0];
        // A group of equal values has variance 0; a positive epsilon keeps r finite, and as x - mu
        // is then 0 the group comes out as beta, up to rounding.
        const float r = 1.0f / sqrtf(variance.as<const float>()[0] + epsilon);
        for (std::int64_t k = 0; k < d; ++k)
            x[k] = (x[k] + -mu) * r * gm[k] + bt[k];
    }
    out->format = input->format;
}

BaseNode* new_mvnnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                 const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<MVNNode>();
    const auto& b0 = requireFloatBlob(layer, 0, 1, "new_mvnnode_from_proto");
    const std::int32_t n = b0.data_size();
    const auto& b1 = requireFloatBlob(layer, 1, n, "new_mvnnode_from_proto");
    node->scales = shareBuffer(floatBlobVector(b0, n, *workspace));
    node->biases = shareBuffer(floatBlobVector(b1, n, *workspace));
    node->epsilon = layer.mvn_eps();
    return node.release();
}

void MVNNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "MVNNode::run(): ", layerName, true);
    const std::int32_t a = channelAxis(*input);
    if (input->dims.rank < 2 || input->dims.sizes[0] < 1 || input->dims.dim(a) != scales->elementCount())
        throw std::runtime_error("MVNNode::run(): channels of the input of layer " + layerName +
                                 " do not match its scales");
    keepOneOutput(outputs);
    std::shared_ptr<Buffer> out = shareBuffer(workspace->createLayerOutputBuffer(input));
    (*outputs)[0] = out;
    const std::int64_t N = input->dims.sizes[0], S = input->elementCount() / N;
    const std::int64_t C = input->dims.dim(a);
    Dimensions sample = input->dims;
    // matrix_mean_variance() expects a channel's values to be contiguous on axis 1, which holds
    // only when the leading size is 1, hence the view of a single sample.
    sample.sizes[0] = 1;
    Buffer mean, variance;
    BufferHandle factors = workspace->createScratchBuffer(Dimensions{static_cast<std::int32_t>(C)}, DataType::FLOAT);
    const int channels = static_cast<int>(C);
    for (std::int64_t i = 0; i < N; ++i) {
        Buffer x = floatView(out->as<float>() + i * S, sample);
        matrix_mean_variance(x, a, &mean, &variance, workspace.get());
        // s = 1 / sqrt(variance + epsilon) x scale, then mean x s - bias.
        vDSP_vsadd(variance.as<const float>(), 1, &epsilon, factors->as<float>(), 1, static_cast<vDSP_Length>(C));
        vvrsqrtf(factors->as<float>(), factors->as<const float>(), &channels);
        // With s = 0.5, mean = 3 and bias = 1 the mean buffer becomes 3 * 0.5 - 1 = 0.5; x = 5
        // then gives 5 * 0.5 - 0.5 = 2, the same as (5 - 3) * 0.5 + 1. The mean must be scaled
        // before the bias is taken off.
        Math::Dot<float>(*scales, -1, factors.get(), workspace.get());
        Math::Dot<float>(*factors, -1, &mean, workspace.get());
        Math::Minus<float>(*biases, -1, &mean, workspace.get());
        // y = x x s - (mean x s - bias), per channel along the channel axis.
        Math::Dot<float>(*factors, a, &x, workspace.get());
        Math::Minus<float>(mean, a, &x, workspace.get());
    }
    out->format = input->format;
}

BaseNode* new_normalizenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                       const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<NormalizeNode>();
    if (layer.local_size() < 1 || layer.local_size() > 65536)
        throw std::runtime_error("new_normalizenode_from_proto: local size of layer " + layer.name() +
                                 " must be between 1 and 65536");
    node->localSize = static_cast<std::int32_t>(layer.local_size());
    node->alpha = layer.alpha();
    node->beta = layer.beta();
    node->k = layer.k();
    if (layer.blobs_size() >= 1) {
        const auto& b0 = requireFloatBlob(layer, 0, 1, "new_normalizenode_from_proto");
        const std::int32_t n = b0.data_size();
        node->scales = shareBuffer(floatBlobVector(b0, n, *workspace));
        // A window of 2n reaches n channels to each side and so covers all n from every position,
        // and alpha / size is 1. With k = 0 and beta = 0.5 each value is divided by the root of
        // the sum of squares: channels 3 and 4 become 3 / 5 and 4 / 5 before scaling. The layer's
        // own window settings are replaced.
        node->localSize = 2 * n;
        node->k = 0.0f;
        node->alpha = static_cast<float>(2 * n);
        node->beta = 0.5f;
    }
    return node.release();
}

// Gives x / (k + coef * sum of squares in the window) ^ beta. The window reaches size / 2 channels
// to each side of the current one and is cut off at the ends of the row.
Buffer* matrix_local_response(const Buffer* x, std::int32_t size, float k, float alpha, float beta) {
    if (!x || x->dims.rank != 4 || x->dataType != DataType::FLOAT || size < 1)
        throw std::runtime_error("matrix_local_response(): needs a rank-4 float tensor and a window of 1 or more");
    const std::int64_t C = x->dims.sizes[3], E = x->elementCount();
    auto* result = new Buffer(x->dims, DataType::FLOAT);
    if (C <= 0 || E <= 0) {
        result->format = Buffer::NHWC;
        return result;
    }
    const float coef = alpha / static_cast<float>(size);
    const std::int64_t half = size / 2;
    const float* in = x->as<const float>();
    float* denominator = result->as<float>();
    std::vector<float> q(static_cast<std::size_t>(C));
    for (std::int64_t row = 0; row < E / C; ++row) {
        const float* v = in + row * C;
        float* den = denominator + row * C;
        for (std::int64_t j = 0; j < C; ++j)
            q[static_cast<std::size_t>(j)] = v[j] * v[j] * coef;
        // s slides along the row. With C = 4 and half = 1 it starts as q0; h = 0 adds q1 and uses
        // q0 + q1, h = 1 adds q2, uses q0 + q1 + q2 and then drops q0, and h = 3 uses q2 + q3.
        // Dropping after the store keeps the left end of the window included.
        float s = 0.0f;
        if (size >= 2)
            for (std::int64_t j = 0; j < half && j < C; ++j)
                s += q[static_cast<std::size_t>(j)];
        for (std::int64_t h = 0; h < C; ++h) {
            if (h + half < C)
                s += q[static_cast<std::size_t>(h + half)];
            den[h] = s + k;
            if (h - half >= 0)
                s -= q[static_cast<std::size_t>(h - half)];
        }
    }
    const int n = static_cast<int>(E);
    std::vector<float> exponents(static_cast<std::size_t>(E), -beta);
    std::vector<float> zeroWindow(static_cast<std::size_t>(E));
    // Has to be recorded before vvpowf overwrites the sums in the same buffer.
    for (std::int64_t i = 0; i < E; ++i)
        zeroWindow[static_cast<std::size_t>(i)] = denominator[i] == 0.0f ? 1.0f : 0.0f;
    // vvpowf takes the exponents before the bases, so this is denominator ^ -beta; the product
    // with the input then completes the division.
    vvpowf(denominator, exponents.data(), denominator, &n);
    vDSP_vmul(denominator, 1, in, 1, denominator, 1, static_cast<vDSP_Length>(E));
    // 0 x infinity would be NaN: a window of zeros (possible only with k = 0) normalises to 0.
    for (std::int64_t i = 0; i < E; ++i)
        if (zeroWindow[static_cast<std::size_t>(i)] != 0.0f)
            denominator[i] = 0.0f;
    result->format = Buffer::NHWC;
    return result;
}

void NormalizeNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "NormalizeNode::run(): ", layerName, true);
    if (input->dims.rank != 4)
        throw std::runtime_error("NormalizeNode::run(): layer " + layerName + " needs a rank-4 input");
    const bool nchw = input->format == Buffer::NCHW;
    const std::int64_t C = input->dims.sizes[nchw ? 1 : 3];
    if (scales && scales->elementCount() != C)
        throw std::runtime_error("NormalizeNode::run(): channels of the input of layer " + layerName +
                                 " do not match its scales");
    keepOneOutput(outputs);
    // The window runs along the innermost size: a channel-major input is
    // normalised in channel-last order and turned back.
    std::unique_ptr<Buffer> channelLast;
    const Buffer* source = input.get();
    if (nchw) {
        // toNHWC() is called on a separate Buffer, since input is shared and its format is still
        // read below.
        channelLast = std::make_unique<Buffer>(*input);
        channelLast->toNHWC();
        source = channelLast.get();
    }
    std::shared_ptr<Buffer> out(matrix_local_response(source, localSize, k, alpha, beta));
    if (nchw)
        out->toNCHW();
    if (scales && out->elementCount() > 0)
        Math::Dot<float>(*scales, nchw ? 1 : 3, out.get(), workspace.get());
    out->format = input->format;
    (*outputs)[0] = out;
}

}  // namespace dnn
