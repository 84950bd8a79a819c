/*
 * Builds convolution nodes from layer parameters and runs them as matrix products. The factories
 * bring float weights into a matrix of K rows (kernel row, kernel column, channel) by output
 * count, while 8-bit weights keep the output axis first for QNNPACK. A run first computes sizes
 * and pads into g_, which the paths then read. It goes on to QNNPACK, to a direct product for
 * plain 1x1 kernels, or to a product over windows gathered block by block in scratch memory.
 * Grouped convolution slices the channels, runs one ConvNode per group and joins the results.
 */
#include "dnn/ConvNode.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "dnn/Gemm.h"
#include "dnn/Workspace.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/Qnnpack.h"

namespace dnn {

namespace {

namespace ConvLimits {
// Upper bounds for the scratch matrix of gathered windows. An image with more windows than fit is
// processed in several blocks, though a block holds at least one window however large the kernel
// is.
constexpr int NHWC_COLUMN_BLOCK_BYTES = 1048576;
constexpr int NCHW_COLUMN_BLOCK_BYTES = 2097152;
// Quantised inputs with fewer channels than this are copied first, so that COPY_OFFSET_BYTES of
// addressable memory lie in front of the first code given to QNNPACK.
constexpr int DIRECT_INPUT_MIN_CHANNELS = 8;
constexpr int COPY_OFFSET_BYTES = 8;
}  // namespace ConvLimits

// A non-owning rank-2 float view.
Buffer matrixView(float* data, std::int32_t rows, std::int32_t cols) {
    // The view borrows `data` and must not outlive it. Writing through it is how the products
    // below land directly in a part of a larger buffer.
    Buffer v;
    v.dims = Dimensions{rows, cols};
    v.data = reinterpret_cast<unsigned char*>(data);
    v.dataType = DataType::FLOAT;
    return v;
}

void setLayerGeometry(ConvNodeBase& node, const ConvSettings& s) {
    node.kernelWidth = s.kernelWidth;
    node.kernelHeight = s.kernelHeight;
    node.stride = s.stride;
    node.dilationWidth = s.dilationWidth;
    node.dilationHeight = s.dilationHeight;
    node.padX = s.padX;
    node.padY = s.padY;
    node.paddingType = s.paddingType;
    // Stored as a byte here and cast back to PadMode in computeGeometry.
    node.padMode = static_cast<std::uint8_t>(s.padMode);
}

std::int32_t readNumOutput(const protobuf_dnn::LayerParameter& layer) {
    // The range of 1 to 1048576 lets the unsigned field fit the signed type and keeps later
    // divisions by the output count away from zero.
    if (layer.num_output() < 1 || layer.num_output() > (1u << 20))
        throw std::runtime_error("new_convnode_from_proto: num_output must be at least 1");
    return static_cast<std::int32_t>(layer.num_output());
}

const protobuf_dnn::BlobProto& weightBlob(const protobuf_dnn::LayerParameter& layer, std::int32_t kh, std::int32_t kw) {
    // The blob's height and width must equal the kernel's, because callers compute K from its
    // channel count and the kernel size. The returned reference points into `layer` and lives no
    // longer than it.
    if (layer.blobs_size() < 1)
        throw std::runtime_error("new_convnode_from_proto: layer " + layer.name() + " has no weight blob");
    const protobuf_dnn::BlobProto& b0 = layer.blobs(0);
    if (b0.channels() < 1 || b0.height() != kh || b0.width() != kw)
        throw std::runtime_error("new_convnode_from_proto: weight blob of layer " + layer.name() +
                                 " does not match its kernel");
    return b0;
}

// (numOutput, C, kh, kw) float weights -> K x numOutput.
std::shared_ptr<Buffer> floatKernelMatrix(BufferHandle w, std::int32_t numOutput, std::int32_t K) {
    // The blob stores channels before height and width, so that layout is declared before the
    // conversion. With channels last, the three inner axes can be flattened into K in the order in
    // which windows are gathered. The transpose then puts K first: 16 outputs, 3 channels and a 5
    // x 5 kernel go from 16 x 75 to 75 x 16.
    w->format = Buffer::NCHW;
    w->toNHWC();
    w->dims = Dimensions{numOutput, K};
    w->transpose();
    return shareBuffer(std::move(w));
}

}  // namespace

template <Buffer::BufferFormat Format>
int ConvNode::get_im2col_max_buffer_size() {
    // Each Format instantiation has its own static value and flag, so the two layouts keep
    // separate limits.
    static int max_buffer_size = 0;
    static std::once_flag max_buffer_size_once_flag;
    std::call_once(max_buffer_size_once_flag, [] {
        max_buffer_size =
            Format == Buffer::NHWC ? ConvLimits::NHWC_COLUMN_BLOCK_BYTES : ConvLimits::NCHW_COLUMN_BLOCK_BYTES;
    });
    return max_buffer_size;
}
// The template is defined in this source file, so both layouts are instantiated here for users
// elsewhere to link against.
template int ConvNode::get_im2col_max_buffer_size<Buffer::NHWC>();
template int ConvNode::get_im2col_max_buffer_size<Buffer::NCHW>();

BaseNode* new_convnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                  const std::shared_ptr<Workspace>& workspace) {
    // The unique_ptr frees the half-built node if a check below throws. On success the caller
    // takes ownership of the raw pointer.
    auto node = std::make_unique<ConvNode>();
    const ConvSettings settings = readConvSettings(layer);
    setLayerGeometry(*node, settings);
    node->numOutput = readNumOutput(layer);
    const std::int32_t kh = node->kernelHeight, kw = node->kernelWidth, O = node->numOutput;

    if (!layer.is_compressed()) {
        const auto& b0 = weightBlob(layer, kh, kw);
        const std::int32_t K = b0.channels() * kh * kw;
        node->weights = floatKernelMatrix(halfBlobBuffer(b0, Dimensions{O, b0.channels(), kh, kw}, *workspace), O, K);
        // A second blob means a bias here. The legacy format below keeps its bias in the first
        // blob instead.
        node->hasBias = layer.blobs_size() >= 2;
        if (node->hasBias)
            node->bias = shareBuffer(biasBlobBuffer(layer.blobs(1), O, *workspace));
    } else {
        switch (layer.compression_method()) {
            // Differs from the uncompressed case in the source of the weights alone: the blob's
            // bytes are indices into the layer's table of centres. The bias is read the same way.
            case protobuf_dnn::LayerParameter::KMEANS_COMPRESSION: {
                const auto& b0 = weightBlob(layer, kh, kw);
                const std::int32_t K = b0.channels() * kh * kw;
                node->weights = floatKernelMatrix(codebookBuffer(layer.centers(), b0.quantized_data(),
                                                                 Dimensions{O, b0.channels(), kh, kw}, *workspace),
                                                  O, K);
                node->hasBias = layer.blobs_size() >= 2;
                if (node->hasBias)
                    node->bias = shareBuffer(biasBlobBuffer(layer.blobs(1), O, *workspace));
                break;
            }
            case protobuf_dnn::LayerParameter::LEGACY_COMPRESSION: {
                // This format has its indices on the layer and no weight blob, so the channel
                // count must follow from the index count. With 32 outputs and a 3 x 3 kernel,
                // 18432 indices give K = 576, that is 64 channels. A count that does not divide
                // evenly is refused.
                const auto count = static_cast<std::int64_t>(layer.indices().size());
                if (count == 0 || count % O != 0 || (count / O) % (std::int64_t{kh} * kw) != 0)
                    throw std::runtime_error("new_convnode_from_proto: index count of layer " + layer.name() +
                                             " does not fit num_output and the kernel");
                const auto K = static_cast<std::int32_t>(count / O);
                BufferHandle w = codebookBuffer(layer.centers(), layer.indices(), Dimensions{O, K}, *workspace);
                // The indices already have the channel innermost, so a transpose is enough and no
                // layout conversion takes place.
                w->transpose();
                node->weights = shareBuffer(std::move(w));
                node->hasBias = layer.blobs_size() >= 1;
                if (node->hasBias)
                    node->bias = shareBuffer(biasBlobBuffer(layer.blobs(0), O, *workspace));
                break;
            }
            case protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION: {
                const auto& b0 = weightBlob(layer, kh, kw);
                const std::int32_t K = b0.channels() * kh * kw;
                BufferHandle w = quantizedBlobBuffer(b0, Dimensions{O, b0.channels(), kh, kw}, *workspace);
                w->format = Buffer::NCHW;
                w->toNHWC();
                // These weights stay numOutput x K, without the transpose of the float cases,
                // because QNNPACK takes kernels with the output axis first. This is why run()
                // reads K from the second size for 8-bit weights.
                w->dims = Dimensions{O, K};
                node->weights = shareBuffer(std::move(w));
                node->outputScale = layer.output_scale();
                node->outputZeroPoint = layer.output_zero_point();
                node->hasBias = layer.blobs_size() >= 2;
                // QNNPACKConv passes the bias pointer on without looking at hasBias, so a layer
                // without a bias gets a buffer of integer zeros.
                node->bias =
                    shareBuffer(node->hasBias ? biasBlobBuffer(layer.blobs(1), O, *workspace) : zeroIntBias(O));
                // The bias will be read as int32_t, so another element type would be misread.
                if (node->bias->dataType != DataType::INT)
                    throw std::runtime_error("new_convnode_from_proto: quantised layer " + layer.name() +
                                             " needs a 32-bit integer bias");
                break;
            }
            default:
                throw std::runtime_error(
                    "new_convnode_from_proto: Couldn't find a factory fuction for conv node using compression method "
                    "other than legacy and kmeans");
        }
    }
    return node.release();
}

void ConvNode::computeGeometry(const Buffer& input) {
    if (input.dims.rank != 4)
        throw std::runtime_error("ConvNode::run(): input of layer " + layerName + " is not rank 4");
    // The layout decides which sizes are height, width and channels; from here on the code uses
    // the named fields of g_. Both axes go through the same window calculation, whose begin and
    // end become the top and bottom or the left and right pads. These can differ, so they are kept
    // apart.
    const bool nhwc = input.format == Buffer::NHWC;
    g_.batch = input.dims.sizes[0];
    g_.height = nhwc ? input.dims.sizes[1] : input.dims.sizes[2];
    g_.width = nhwc ? input.dims.sizes[2] : input.dims.sizes[3];
    g_.channels = nhwc ? input.dims.sizes[3] : input.dims.sizes[1];
    const auto mode = static_cast<PadMode>(padMode);
    const WindowAxis v =
        windowGeometry(g_.height, kernelHeight, dilationHeight, padY, stride, mode, caffeMode, tensorflowMode);
    const WindowAxis h =
        windowGeometry(g_.width, kernelWidth, dilationWidth, padX, stride, mode, caffeMode, tensorflowMode);
    g_.extentHeight = v.extent;
    g_.extentWidth = h.extent;
    g_.outHeight = v.out;
    g_.outWidth = h.out;
    g_.padTop = v.begin;
    g_.padBottom = v.end;
    g_.padLeft = h.begin;
    g_.padRight = h.end;
}

// Checks that input and weights belong together, then chooses a path by element type, layout and
// kernel shape. The order matters: the geometry must be known before the channel check and before
// the pads can rule out the direct 1x1 path.
void ConvNode::run(const BufferList& inputs, BufferList* outputs) {
    keepOneOutput(outputs);
    if (inputs.empty() || !inputs[0])
        throw std::runtime_error("ConvNode::run(): layer " + layerName + " has no input");
    const std::shared_ptr<Buffer>& input = inputs[0];
    computeGeometry(*input);
    // Codes and floats cannot be mixed: 8-bit input needs 8-bit weights, and float input needs
    // weights that are not 8-bit.
    const bool quantizedInput = input->dataType == DataType::UINT8;
    const bool quantizedWeights = weights->dataType == DataType::UINT8;
    if (quantizedInput != quantizedWeights || (!quantizedInput && input->dataType != DataType::FLOAT))
        throw std::runtime_error("ConvNode::run(): input and weights of layer " + layerName +
                                 " are of different kinds");
    const std::int32_t K = quantizedWeights ? weights->dims.sizes[1] : weights->dims.sizes[0];
    // The products index weights and windows by K, so a different channel count would pair values
    // with the wrong weights. For example, 64 channels and a 3 x 3 kernel need K = 576.
    if (g_.channels * kernelHeight * kernelWidth != K)
        throw std::runtime_error("ConvNode::run(): input channels of layer " + layerName + " do not match its weights");
    std::shared_ptr<Buffer>& output = (*outputs)[0];
    // Cleared before a path is chosen and set again just by the paths that applied the PReLU, so a
    // flag from an earlier run cannot make the activation be skipped.
    if (fusedPRelu)
        fusedPRelu->applied = false;
    // With stride 1 and no pads, output positions match input pixels one to one, so the input can
    // serve as the matrix without gathering. Dilation is not tested because it has no effect on a
    // single-pixel kernel.
    const bool pointwise = kernelHeight == 1 && kernelWidth == 1 && stride == 1 && g_.padTop == 0 &&
                           g_.padBottom == 0 && g_.padLeft == 0 && g_.padRight == 0;
    if (input->format == Buffer::NHWC) {
        if (quantizedInput) {
            if (initQNNPACK() && !QNNPACKConv(input, output))
                throw std::runtime_error("ConvNode::QNNPACKConv(): QNNPACKConv has run time error!");
        } else if (pointwise) {
            run1x1(*input, output);
        } else {
            runGeneralNHWC(*input, output);
        }
    } else {
        if (quantizedInput)
            throw std::runtime_error("ConvNode::run(): quantised input of layer " + layerName + " must be NHWC");
        if (pointwise)
            run1x1(*input, output);
        else
            runGeneralNCHW(*input, output);
    }
    // Set last, once the path has created the output; the paths have already arranged the sizes in
    // the input's layout.
    output->format = input->format;
}

// Returns false when a QNNPACK call fails, which run() turns into an exception. The operator is
// kept between runs, and created_ and setup_ remember the values it was built and set up with, so
// unchanged runs skip both steps.
bool ConvNode::QNNPACKConv(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>& output) {
    output = shareBuffer(workspace->createLayerOutputBuffer(Dimensions{g_.batch, g_.outHeight, g_.outWidth, numOutput},
                                                            DataType::UINT8));
    // A later run with another quantisation, channel count or pads needs a new
    // operator: the one made first would produce wrong codes.
    const std::int32_t pads[4] = {g_.padTop, g_.padRight, g_.padBottom, g_.padLeft};
    if (qnnpackOperator.op && (created_.inputScale != input->scale || created_.inputZeroPoint != input->zeroPoint ||
                               created_.channels != g_.channels || !std::equal(pads, pads + 4, created_.pads))) {
        qnnpackOperator.reset();
        // The remembered setup belonged to the operator just dropped. Without the reset, a new
        // operator could run without being set up when the sizes and addresses happen to match.
        setup_ = QnnpackSetup{};
    }
    if (!qnnpackOperator.op) {
        // One group is passed, since grouping is handled by GConvNode. The output limits 0 and 255
        // span the whole code range, so no activation is clamped in.
        qnnp_operator_t op = nullptr;
        const qnnp_status status = qnnp_create_convolution2d_nhwc_q8(
            static_cast<uint32_t>(g_.padTop), static_cast<uint32_t>(g_.padRight), static_cast<uint32_t>(g_.padBottom),
            static_cast<uint32_t>(g_.padLeft), static_cast<uint32_t>(kernelHeight), static_cast<uint32_t>(kernelWidth),
            static_cast<uint32_t>(stride), static_cast<uint32_t>(stride), static_cast<uint32_t>(dilationHeight),
            static_cast<uint32_t>(dilationWidth), 1, static_cast<size_t>(g_.channels), static_cast<size_t>(numOutput),
            static_cast<uint8_t>(input->zeroPoint & 0xff), input->scale,
            static_cast<uint8_t>(weights->zeroPoint & 0xff), weights->scale, weights->as<const uint8_t>(),
            bias->as<const int32_t>(), static_cast<uint8_t>(outputZeroPoint & 0xff), outputScale, 0, 255, 0, &op);
        if (status != qnnp_status_success || !op)
            return false;
        // Ownership and the remembered values are stored after the success check, so a failed
        // creation is tried again on the next run.
        qnnpackOperator.op = op;
        created_.inputScale = input->scale;
        created_.inputZeroPoint = input->zeroPoint;
        created_.channels = g_.channels;
        std::copy(pads, pads + 4, created_.pads);
    }
    // `copy` is declared outside the block because `source` may point into it until the operator
    // has run.
    std::shared_ptr<Buffer> copy;
    const unsigned char* source = input->data;
    if (g_.channels < ConvLimits::DIRECT_INPUT_MIN_CHANNELS) {
        const auto n = static_cast<std::int32_t>(input->elementCount());
        copy =
            shareBuffer(workspace->createScratchBuffer(Dimensions{n + ConvLimits::COPY_OFFSET_BYTES}, DataType::UINT8));
        std::memcpy(copy->data + ConvLimits::COPY_OFFSET_BYTES, input->data, static_cast<std::size_t>(n));
        source = copy->data + ConvLimits::COPY_OFFSET_BYTES;
    }
    // The run call receives no addresses, so the ones given at setup must be the current ones.
    // Buffers handed out for another run may lie elsewhere, hence the pointers are compared along
    // with the sizes.
    if (setup_.batch != g_.batch || setup_.height != g_.height || setup_.width != g_.width || setup_.input != source ||
        setup_.output != output->data) {
        if (qnnp_setup_convolution2d_nhwc_q8(qnnpackOperator.op, static_cast<size_t>(g_.batch),
                                             static_cast<size_t>(g_.height), static_cast<size_t>(g_.width), source,
                                             static_cast<size_t>(g_.channels), output->data,
                                             static_cast<size_t>(numOutput), nullptr) != qnnp_status_success)
            return false;
        setup_ = QnnpackSetup{g_.batch, g_.height, g_.width, source, output->data};
    }
    if (qnnp_run_operator(qnnpackOperator.op, nullptr) != qnnp_status_success)
        return false;
    output->name = layerName;
    // The output carries its scale and zero point, without which the codes cannot be turned back
    // into values.
    output->scale = outputScale;
    output->zeroPoint = outputZeroPoint;
    return true;
}

// Treats each image as one matrix. In NHWC the pixels are rows, so HW x C times the C x numOutput
// weights gives HW x numOutput. In NCHW the pixels are columns, and the transposed weights
// multiply from the left to give numOutput x HW.
void ConvNode::run1x1(const Buffer& input, std::shared_ptr<Buffer>& output) {
    const bool nhwc = input.format == Buffer::NHWC;
    const std::int32_t N = g_.batch, HW = g_.height * g_.width, C = g_.channels;
    output = shareBuffer(workspace->createLayerOutputBuffer(
        nhwc ? Dimensions{N, HW, numOutput} : Dimensions{N, numOutput, HW}, DataType::FLOAT));
    Buffer* biasBuffer = hasBias ? bias.get() : nullptr;
    // The fused pass expects one row per pixel and one column per output, which NCHW results do
    // not have.
    const bool fuse = nhwc && fusesPRelu();
    for (std::int32_t n = 0; n < N; ++n) {
        // Widening before the multiplication keeps the offset of a late image from overflowing 32
        // bits.
        float* in = input.as<float>() + std::int64_t{n} * HW * C;
        float* out = output->as<float>() + std::int64_t{n} * HW * numOutput;
        if (nhwc) {
            Buffer a = matrixView(in, HW, C), c = matrixView(out, HW, numOutput);
            multiplyNHWC(a, c, fuse);
        } else {
            Buffer b = matrixView(in, C, HW), c = matrixView(out, numOutput, HW);
            GEMMWithBiasAdd<float>(*weights, b, BLAS_ROW_MAJOR, BlasTranspose::TRANS, BlasTranspose::NO_TRANS, &c, 1,
                                   workspace.get(), biasBuffer, true, false);
        }
    }
    // Only the shape changes, not the data: an 8 x 8 image with 16 outputs is computed as 64 x 16
    // and then described as 8 x 8 x 16.
    output->dims = nhwc ? Dimensions{N, g_.height, g_.width, numOutput} : Dimensions{N, numOutput, g_.height, g_.width};
    output->name = layerName;
    if (fuse)
        fusedPRelu->applied = true;
}

// The fused pass reads the bias as raw floats, one per output, so a bias of another type or length
// rules fusion out. Without a bias the slopes alone decide.
bool ConvNode::fusesPRelu() const {
    return fusedPRelu && fusedPRelu->enabled && fusedPRelu->fits(numOutput) &&
           (!hasBias || (bias && bias->dataType == DataType::FLOAT && bias->elementCount() == numOutput));
}

// Both NHWC paths multiply through here, so they treat bias and activation alike. `rows` has one
// gathered window or pixel per row, and the result overwrites the memory behind `out`.
void ConvNode::multiplyNHWC(const Buffer& rows, Buffer& out, bool fuse) {
    if (!fuse) {
        GEMMWithBiasAdd<float>(rows, *weights, BLAS_ROW_MAJOR, BlasTranspose::NO_TRANS, BlasTranspose::NO_TRANS, &out,
                               3, workspace.get(), hasBias ? bias.get() : nullptr, false, true);
        return;
    }
    // The bias and the PReLU in one pass over the block the product has just written.
    GEMMWithBiasAdd<float>(rows, *weights, BLAS_ROW_MAJOR, BlasTranspose::NO_TRANS, BlasTranspose::NO_TRANS, &out, 3,
                           workspace.get(), nullptr, false, true);
    // The product above was given no bias, because this pass adds it; passing it in both places
    // would count it twice. The bias has to go in before the slopes, since the activation depends
    // on the sign of the complete sum.
    addBiasApplyPRelu(out.as<float>(), out.dims.dim(0), out.dims.dim(1), hasBias ? bias->as<const float>() : nullptr,
                      fusedPRelu->slopes.data(), fusedPRelu->perChannel());
}

void ConvNode::runGeneralNHWC(const Buffer& input, std::shared_ptr<Buffer>& output) {
    // Stays null when there are no pads, in which case `src` is the input itself. It must remain
    // alive as long as `src` is used.
    BufferHandle padded(nullptr, [](Buffer* b) { delete b; });
    if (g_.padTop || g_.padBottom || g_.padLeft || g_.padRight)
        padded =
            Transform::Pad(input, PadAmounts{g_.padTop, g_.padBottom, g_.padLeft, g_.padRight}, paddingType, workspace);
    const Buffer& src = padded ? *padded : input;
    // Height and width come from the padded image, so the gathering loops need no border tests.
    // The output sizes were computed with the pads included.
    const std::int32_t N = g_.batch, C = g_.channels, Hp = src.dims.sizes[1], Wp = src.dims.sizes[2];
    const std::int32_t oh = g_.outHeight, ow = g_.outWidth;
    const std::int32_t K = kernelHeight * kernelWidth * C, P = oh * ow;
    output = shareBuffer(workspace->createLayerOutputBuffer(Dimensions{N, P, numOutput}, DataType::FLOAT));
    // K x 4 fits: the weights (K x numOutput floats) passed the storage limit.
    const std::int32_t R = std::max(1, get_im2col_max_buffer_size<Buffer::NHWC>() / (K * 4));
    // R is the number of windows per block. A 3 x 3 kernel over 64 channels has K = 576, or 2304
    // bytes per window, so 1048576 bytes hold 455 windows. An image with fewer windows gets a
    // scratch matrix of just P rows.
    const std::int32_t blockRows = std::min(P, R);
    BufferHandle scratch = workspace->createScratchBuffer(Dimensions{blockRows, K}, DataType::FLOAT);
    const bool fuse = fusesPRelu();
    // The row copier by dilation, as a template: a std::function of it would allocate.
    const auto im2colAndMultiply = [&](const auto& copyRow) {
        // The scratch matrix is refilled for each block and image, so its memory stays bounded
        // whatever the batch size.
        for (std::int32_t n = 0; n < N; ++n) {
            const float* image = src.as<const float>() + std::int64_t{n} * Hp * Wp * C;
            for (std::int32_t p0 = 0; p0 < P; p0 += R) {
                const std::int32_t rows = std::min(P, p0 + R) - p0;
                for (std::int32_t r = 0; r < rows; ++r) {
                    // Windows are numbered row by row over the output. With ow = 10, window 23 is
                    // output row 2, column 3, and at stride 2 its top left corner is source row 4,
                    // column 6.
                    const std::int32_t p = p0 + r, oy = p / ow, ox = p % ow;
                    float* dst = scratch->as<float>() + std::int64_t{r} * K;
                    for (std::int32_t ky = 0; ky < kernelHeight; ++ky)
                        copyRow(image + (std::int64_t{oy * stride + ky * dilationHeight} * Wp + ox * stride) * C,
                                dst + std::int64_t{ky} * kernelWidth * C);
                }
                Buffer a = matrixView(scratch->as<float>(), rows, K);
                // Windows are rows in this layout, so a block's results are contiguous and can be
                // written straight into the output at row p0.
                Buffer c = matrixView(output->as<float>() + (std::int64_t{n} * P + p0) * numOutput, rows, numOutput);
                multiplyNHWC(a, c, fuse);
            }
        }
    };
    // With dilation 1 the pixels of a kernel row are adjacent in NHWC memory, which the `true`
    // variant is for. The choice is made once here rather than inside the loops.
    if (dilationWidth == 1)
        im2colAndMultiply(CopyOneKernelRow<float, true>(dilationWidth, kernelWidth, C));
    else
        im2colAndMultiply(CopyOneKernelRow<float, false>(dilationWidth, kernelWidth, C));
    output->dims = Dimensions{N, oh, ow, numOutput};
    output->name = layerName;
    if (fuse)
        fusedPRelu->applied = true;
}

// The transposed counterpart of runGeneralNHWC: the scratch matrix has one column per window and
// one row per kernel position and channel. The bias is added with the product, and a fused PReLU
// is left unapplied.
void ConvNode::runGeneralNCHW(const Buffer& input, std::shared_ptr<Buffer>& output) {
    BufferHandle padded(nullptr, [](Buffer* b) { delete b; });
    if (g_.padTop || g_.padBottom || g_.padLeft || g_.padRight)
        padded =
            Transform::Pad(input, PadAmounts{g_.padTop, g_.padBottom, g_.padLeft, g_.padRight}, paddingType, workspace);
    const Buffer& src = padded ? *padded : input;
    const std::int32_t N = g_.batch, C = g_.channels, Hp = src.dims.sizes[2], Wp = src.dims.sizes[3];
    const std::int32_t oh = g_.outHeight, ow = g_.outWidth;
    const std::int32_t K = kernelHeight * kernelWidth * C, P = oh * ow;
    output = shareBuffer(workspace->createLayerOutputBuffer(Dimensions{N, numOutput, P}, DataType::FLOAT));
    const std::int32_t Q = std::max(1, get_im2col_max_buffer_size<Buffer::NCHW>() / (K * 4));
    // Q is the number of windows per block, here scratch columns. With K = 576 a window takes 2304
    // bytes, so 2097152 bytes hold 910 of them.
    const std::int32_t blockCols = std::min(P, Q);
    BufferHandle scratch = workspace->createScratchBuffer(Dimensions{K, blockCols}, DataType::FLOAT);
    Buffer* biasBuffer = hasBias ? bias.get() : nullptr;
    for (std::int32_t n = 0; n < N; ++n) {
        const float* image = src.as<const float>() + std::int64_t{n} * C * Hp * Wp;
        float* outItem = output->as<float>() + std::int64_t{n} * numOutput * P;
        for (std::int32_t p0 = 0; p0 < P; p0 += Q) {
            const std::int32_t count = std::min(P, p0 + Q) - p0;
            // Rows follow the factory's weight order (kernel row, kernel column, channel).
            for (std::int32_t ky = 0; ky < kernelHeight; ++ky)
                for (std::int32_t kx = 0; kx < kernelWidth; ++kx)
                    for (std::int32_t c = 0; c < C; ++c) {
                        // The row number must match the weight order. With a 3 x 3 kernel and 4
                        // channels, kernel row 1, column 2, channel 3 is row (1 * 3 + 2) * 4 + 3 =
                        // 23. The row length is `count`, so a short last block is packed tightly.
                        float* dst = scratch->as<float>() + std::int64_t{(ky * kernelWidth + kx) * C + c} * count;
                        const float* plane = image + std::int64_t{c} * Hp * Wp;
                        for (std::int32_t j = 0; j < count; ++j) {
                            const std::int32_t p = p0 + j, oy = p / ow, ox = p % ow;
                            // The first part finds the window's corner plus the kernel row, and
                            // the last term adds the dilated kernel column, all within one
                            // channel's plane.
                            dst[j] = plane[std::int64_t{oy * stride + ky * dilationHeight} * Wp + ox * stride +
                                           kx * dilationWidth];
                        }
                    }
            Buffer b = matrixView(scratch->as<float>(), K, count);
            // A block that covers the whole image can be written directly to the output.
            if (count == P) {
                Buffer c = matrixView(outItem, numOutput, P);
                GEMMWithBiasAdd<float>(*weights, b, BLAS_ROW_MAJOR, BlasTranspose::TRANS, BlasTranspose::NO_TRANS, &c,
                                       1, workspace.get(), biasBuffer, true, false);
            } else {
                // A partial block makes up some columns of the output matrix, which are not
                // contiguous. The product therefore goes to a temporary buffer, and each output
                // channel's piece is copied to position p0 of its row. With P = 1000 and Q = 910,
                // the second block fills columns 910 to 999.
                BufferHandle part = workspace->createLayerOutputBuffer(Dimensions{numOutput, count}, DataType::FLOAT);
                Buffer c = matrixView(part->as<float>(), numOutput, count);
                GEMMWithBiasAdd<float>(*weights, b, BLAS_ROW_MAJOR, BlasTranspose::TRANS, BlasTranspose::NO_TRANS, &c,
                                       1, workspace.get(), biasBuffer, true, false);
                for (std::int32_t o = 0; o < numOutput; ++o)
                    std::memcpy(outItem + std::int64_t{o} * P + p0, part->as<float>() + std::int64_t{o} * count,
                                static_cast<std::size_t>(count) * sizeof(float));
            }
        }
    }
    output->dims = Dimensions{N, numOutput, oh, ow};
    output->name = layerName;
}

// Splits one weight blob into an independent ConvNode per group. The whole blob is decoded first
// and then cut up, so both storage methods share the code that follows.
BaseNode* new_gconvnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                   const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<GConvNode>();
    // Excluding 0 makes the remainder and the division by group below valid.
    if (layer.group() < 1 || layer.group() > (1u << 16))
        throw std::runtime_error("new_gconvnode_from_proto: group must be at least 1");
    node->group = static_cast<std::int32_t>(layer.group());
    node->numOutput = readNumOutput(layer);
    const ConvSettings settings = readConvSettings(layer);
    if (node->numOutput % node->group != 0)
        throw std::runtime_error("new_gconvnode_from_proto: num_output of layer " + layer.name() +
                                 " is not a multiple of its group");
    const std::int32_t G = node->numOutput / node->group;
    const std::int32_t kh = settings.kernelHeight, kw = settings.kernelWidth;
    const auto& b0 = weightBlob(layer, kh, kw);
    // The blob's channel count is that of one group, not of the whole input; run() gets the same
    // number by dividing the input's channels by the group count.
    const std::int32_t Cg = b0.channels();
    const Dimensions full{node->numOutput, Cg, kh, kw};
    BufferHandle weights(nullptr, [](Buffer* b) { delete b; });
    if (!layer.is_compressed())
        weights = halfBlobBuffer(b0, full, *workspace);
    else if (layer.compression_method() == protobuf_dnn::LayerParameter::KMEANS_COMPRESSION)
        weights = codebookBuffer(layer.centers(), b0.quantized_data(), full, *workspace);
    else
        throw std::runtime_error(
            "new_gconvnode_from_proto: Couldn't find a factory fuction for group conv node using compression method "
            "other than kmeans");
    const bool hasBias = layer.blobs_size() >= 2;
    if (hasBias)
        node->bias = shareBuffer(biasBlobBuffer(layer.blobs(1), node->numOutput, *workspace));
    // The output axis is outermost, so a group's kernels form one contiguous stretch. With 64
    // outputs in 4 groups, 8 channels per group and a 3 x 3 kernel, that is 16 * 8 * 9 = 1152
    // floats.
    const std::int64_t groupElements = std::int64_t{G} * Cg * kh * kw;
    for (std::int32_t g = 0; g < node->group; ++g) {
        auto conv = std::make_shared<ConvNode>();
        conv->layerName = layer.name();
        conv->numOutput = G;
        setLayerGeometry(*conv, settings);
        conv->hasBias = hasBias;
        // Each group gets a copy of its own because floatKernelMatrix reorders and reshapes the
        // buffer it is given.
        BufferHandle part = makeOwnedHandle(new Buffer(Dimensions{G, Cg, kh, kw}, DataType::FLOAT));
        std::memcpy(part->data, weights->as<float>() + g * groupElements,
                    static_cast<std::size_t>(groupElements) * sizeof(float));
        conv->weights = floatKernelMatrix(std::move(part), G, Cg * kh * kw);
        if (hasBias) {
            // The bias is not copied: each group looks at its G values inside node->bias, which
            // must stay alive and in place for as long as the group nodes are used. The element
            // size follows the bias's own type.
            Buffer* v = node->bias->view();
            v->dims = Dimensions{1, G, 1, 1};
            v->data = node->bias->data + std::int64_t{g} * G * elementSize(node->bias->dataType);
            // Deleting this pointer frees the view object, while the storage stays with
            // node->bias.
            conv->bias = std::shared_ptr<Buffer>(v);
        }
        node->groupNodes.push_back(conv);
    }
    return node.release();
}

// Cuts the input into equal channel ranges, runs the group nodes in order and joins their outputs
// along the same axis. The order must be kept, since group g holds the kernels for channel range
// g.
void GConvNode::run(const BufferList& inputs, BufferList* outputs) {
    if (inputs.empty() || !inputs[0] || inputs[0]->dims.rank != 4)
        throw std::runtime_error("GConvNode::run(): layer " + layerName + " needs a rank-4 input");
    const Buffer& input = *inputs[0];
    const bool nhwc = input.format == Buffer::NHWC;
    const int channelAxis = nhwc ? 3 : 1;
    const std::int32_t C = input.dims.sizes[channelAxis];
    // A remainder would leave the last channels out of every slice.
    if (C % group != 0)
        throw std::runtime_error("GConvNode::run(): input channels of layer " + layerName +
                                 " are not a multiple of its group");
    const std::int32_t Cg = C / group;
    BufferList groupOutputs;
    for (std::int32_t g = 0; g < group; ++g) {
        Dimensions begin{0, 0, 0, 0};
        Dimensions size = input.dims;
        // Only the channel axis is restricted. With 32 channels in 4 groups, group 2 starts at
        // channel 16 and takes 8.
        begin.sizes[channelAxis] = g * Cg;
        size.sizes[channelAxis] = Cg;
        auto slice = shareBuffer(Transform::Slice(input, begin, size, workspace));
        ConvNode& conv = *groupNodes[static_cast<std::size_t>(g)];
        // The factory does not give the group nodes a workspace, so they take this node's on their
        // first run.
        if (!conv.workspace)
            conv.workspace = workspace;
        BufferList out;
        conv.run({slice}, &out);
        groupOutputs.push_back(out[0]);
    }
    // The pieces are joined in group order, so 4 groups with 16 outputs each give 64 channels. The
    // result is then marked with the input's layout, which tells its reader where the channel axis
    // is.
    keepOneOutput(outputs);
    (*outputs)[0] = shareBuffer(Transform::Concat(groupOutputs, channelAxis, workspace, 0, 1.0f));
    (*outputs)[0]->format = input.format;
}

}  // namespace dnn
