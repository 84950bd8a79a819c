/*
 * Depthwise convolution: one function builds a node from a layer message, and run() applies it to
 * one rank-4 input. run() works out the padding and output size, then chooses by layout and
 * element type: NHWC bytes go to QNNPACK, NHWC floats to XNNPACK, and NCHW floats to plain loops
 * or vDSP. The two library paths read the pads from the node's members, so run() must set these
 * first. They also keep their operator between runs, with shared records of what it was created
 * for and which sizes and addresses it was last set up with. The NCHW path works on an input
 * padded beforehand and gets its bias added at the end.
 */
#include "dnn/DepthConvNode.h"

#include <xnnpack.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "dnn/Math.h"
#include "dnn/Workspace.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/Qnnpack.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

namespace {

namespace DepthConvLimits {
// Inputs with fewer channels than this go to QNNPACK through a copy.
constexpr int DIRECT_INPUT_MIN_CHANNELS = 8;
// The copied input starts this many bytes into its scratch buffer, so the bytes just before it
// belong to the same allocation.
constexpr int COPY_OFFSET_BYTES = 8;
}  // namespace DepthConvLimits

const char* const COMPRESSION_MESSAGE =
    "new_depthconvnode_from_proto: Couldn't find a factory fuction for depthconv node using compression method other "
    "than kmeans";

// (1, C, kh, kw) -> memory (kh, kw, C), sizes (kh, kw, C).
std::shared_ptr<Buffer> depthwiseFloatKernel(BufferHandle w, std::int32_t kh, std::int32_t kw, std::int32_t C) {
    w->format = Buffer::NCHW;
    w->toNHWC();
    // Dropping the leading 1 moves no element: value (c, ky, kx) sits at (ky * kw + kx) * C + c.
    // With C = 2 and kw = 3, channel 1 at ky = 0, kx = 2 is element 5.
    w->dims = Dimensions{kh, kw, C};
    return shareBuffer(std::move(w));
}

}  // namespace

// The caller owns the returned raw pointer. Until the final release the node is held by a
// unique_ptr, so a throw on a bad layer frees it.
BaseNode* new_depthconvnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                       const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<DepthConvNode>();
    const ConvSettings s = readConvSettings(layer);
    node->kernelWidth = s.kernelWidth;
    node->kernelHeight = s.kernelHeight;
    node->stride = s.stride;
    node->dilationWidth = s.dilationWidth;
    node->dilationHeight = s.dilationHeight;
    node->padX = s.padX;
    node->padY = s.padY;
    node->paddingType = s.paddingType;
    node->padMode = static_cast<std::uint8_t>(s.padMode);
    // The method is looked at only for layers marked as compressed. K-means and linear unsigned
    // codes pass; the branches further down rely on there being no third kind.
    if (layer.is_compressed() && layer.compression_method() != protobuf_dnn::LayerParameter::KMEANS_COMPRESSION &&
        layer.compression_method() != protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION)
        throw std::runtime_error(COMPRESSION_MESSAGE);
    if (layer.blobs_size() < 1)
        throw std::runtime_error("new_depthconvnode_from_proto: layer " + layer.name() + " has no weight blob");
    const protobuf_dnn::BlobProto& b0 = layer.blobs(0);
    const std::int32_t kh = node->kernelHeight, kw = node->kernelWidth;
    // The product is taken in 64 bits before it is narrowed to C, and a count above 1048576 is
    // refused. The kernel sides must equal the settings because later loops index the weights by
    // kernelHeight and kernelWidth.
    if (b0.height() != kh || b0.width() != kw || b0.num() < 1 || b0.channels() < 1 ||
        std::int64_t{b0.num()} * b0.channels() > (1 << 20))
        throw std::runtime_error("new_depthconvnode_from_proto: weight blob of layer " + layer.name() +
                                 " does not match its kernel");
    // Either blob order gives the same count: (C, 1, kh, kw) and (1, C, kh, kw) both multiply to
    // C.
    const std::int32_t C = b0.num() * b0.channels();
    const Dimensions D{1, C, kh, kw};
    node->hasBias = layer.blobs_size() >= 2;
    if (node->hasBias)
        node->bias = shareBuffer(biasBlobBuffer(layer.blobs(1), C, *workspace));
    if (!layer.is_compressed()) {
        node->weights = depthwiseFloatKernel(halfBlobBuffer(b0, D, *workspace), kh, kw, C);
    } else if (layer.compression_method() == protobuf_dnn::LayerParameter::KMEANS_COMPRESSION) {
        node->weights =
            depthwiseFloatKernel(codebookBuffer(layer.centers(), b0.quantized_data(), D, *workspace), kh, kw, C);
    } else {
        BufferHandle w = quantizedBlobBuffer(b0, D, *workspace);
        // Only the label changes here. The bytes stay channel by channel and the sizes stay (1, C,
        // kh, kw), which is why run() reads the channel count of quantised weights from another
        // position than that of float ones.
        w->format = Buffer::NHWC;
        node->weights = shareBuffer(std::move(w));
        node->outputScale = layer.output_scale();
        node->outputZeroPoint = layer.output_zero_point();
        // QNNPACKDepthConv() dereferences the bias without asking hasBias, so a quantised layer
        // without one gets C integer zeros. hasBias itself stays false.
        if (!node->hasBias)
            node->bias = shareBuffer(zeroIntBias(C));
        // QNNPACK reads the bias as int32_t values; the bits of a float bias would be taken for
        // huge integers.
        if (node->bias->dataType != DataType::INT)
            throw std::runtime_error("new_depthconvnode_from_proto: quantised layer " + layer.name() +
                                     " needs a 32-bit integer bias");
    }
    return node.release();
}

// Throws on a missing input, a wrong rank, a channel mismatch, mixed element types or a failed
// library call. The output buffer is created anew from the workspace on each run, with the layout
// of the input.
void DepthConvNode::run(const BufferList& inputs, BufferList* outputs) {
    keepOneOutput(outputs);
    if (inputs.empty() || !inputs[0] || inputs[0]->dims.rank != 4)
        throw std::runtime_error("DepthConvNode::run(): layer " + layerName + " needs a rank-4 input");
    const std::shared_ptr<Buffer>& input = inputs[0];
    // Any format other than NHWC is read as NCHW.
    const bool nhwc = input->format == Buffer::NHWC;
    const Dimensions& d = input->dims;
    const std::int32_t N = d.sizes[0], H = nhwc ? d.sizes[1] : d.sizes[2], W = nhwc ? d.sizes[2] : d.sizes[3],
                       C = nhwc ? d.sizes[3] : d.sizes[1];
    const bool quantizedWeights = weights->dataType == DataType::UINT8;
    // Float weights are (kh, kw, C), quantised ones (1, C, kh, kw).
    const std::int32_t weightChannels = quantizedWeights ? weights->dims.sizes[1] : weights->dims.sizes[2];
    if (C != weightChannels)
        throw std::runtime_error("DepthConvNode::run(): input channels of layer " + layerName +
                                 " do not match its weights");
    const bool quantizedInput = input->dataType == DataType::UINT8;
    // Past this check the input is either bytes with byte weights or floats with weights that are
    // not bytes, so the branches below need to test the input alone.
    if (quantizedInput != quantizedWeights || (!quantizedInput && input->dataType != DataType::FLOAT))
        throw std::runtime_error("DepthConvNode::run(): input and weights of layer " + layerName +
                                 " are of different kinds");
    const auto mode = static_cast<PadMode>(padMode);
    const WindowAxis v = windowGeometry(H, kernelHeight, dilationHeight, padY, stride, mode, caffeMode, tensorflowMode);
    const WindowAxis h = windowGeometry(W, kernelWidth, dilationWidth, padX, stride, mode, caffeMode, tensorflowMode);
    // Kept in members because both library paths take their pads from there, for creating the
    // operator and for deciding whether the old one still fits.
    padTop_ = v.begin;
    padBottom_ = v.end;
    padLeft_ = h.begin;
    padRight_ = h.end;
    std::shared_ptr<Buffer>& output = (*outputs)[0];
    const bool padded = padTop_ || padBottom_ || padLeft_ || padRight_;
    if (nhwc) {
        // XNNPACK pads with zeros: the other padding types are refused on
        // codes and made by the transform for floats.
        if (padded && paddingType != PaddingType::CONSTANT && quantizedInput)
            throw std::runtime_error("DepthConvNode::run(): quantised layer " + layerName +
                                     " supports constant padding only");
        if (quantizedInput) {
            // QNNPACK must be initialised before an operator can be created.
            initQNNPACK();
            output = shareBuffer(workspace->createLayerOutputBuffer(Dimensions{N, v.out, h.out, C}, DataType::UINT8));
            if (!QNNPACKDepthConv(input, *output))
                throw std::runtime_error("DepthConvNode::QNNPACKDepthConv(): QNNPACKDepthConv has run time error!");
        } else {
            output = shareBuffer(workspace->createLayerOutputBuffer(Dimensions{N, v.out, h.out, C}, DataType::FLOAT));
            initXNNPACK();
            std::shared_ptr<Buffer> source = input;
            if (padded && paddingType != PaddingType::CONSTANT) {
                source = shareBuffer(Transform::Pad(*input, PadAmounts{padTop_, padBottom_, padLeft_, padRight_},
                                                    paddingType, workspace));
                // The border is now part of the source, so XNNPACK must not pad again. With pads
                // of 1 and 1, a height of 5 has become 7 and is convolved with pads of 0, which
                // gives the v.out rows already allocated.
                padTop_ = padBottom_ = padLeft_ = padRight_ = 0;
            }
            if (!XNNPACKDepthConvNHWC(source, *output))
                throw std::runtime_error(
                    "DepthConvNode::XNNPACKDepthConvNHWC(): XNNPACKDepthConvNHWC has run time error!");
        }
    } else {
        if (quantizedInput)
            throw std::runtime_error("DepthConvNode::run(): quantised input of layer " + layerName + " must be NHWC");
        output = shareBuffer(workspace->createLayerOutputBuffer(Dimensions{N, C, v.out, h.out}, DataType::FLOAT));
        // The general loops in ComputeHelper() add to what the output holds, so it has to start at
        // zero.
        std::memset(output->data, 0, static_cast<std::size_t>(output->byteSize()));
        // Neither NCHW kernel routine handles borders, so constant padding is also made by the
        // transform here, unlike in the NHWC branch.
        std::shared_ptr<Buffer> source = input;
        if (padded)
            source = shareBuffer(
                Transform::Pad(*input, PadAmounts{padTop_, padBottom_, padLeft_, padRight_}, paddingType, workspace));
        ComputeHelper<Buffer::NCHW>(source, N, v.out, h.out, C, output.get());
        // The NCHW kernel routines leave the bias out, whereas XNNPACK receives it when its
        // operator is created. A bias that is not float is replaced in the node by its dequantized
        // copy, which later runs reuse.
        if (hasBias) {
            if (bias->dataType != DataType::FLOAT)
                bias = shareBuffer(workspace->createDequantizedWeightBuffer(bias));
            Math::Plus<float>(*bias, 1, output.get(), workspace.get());
        }
    }
    output->name = layerName;
    output->format = input->format;
}

// Compares what may change from run to run. Kernel size, stride, dilation, weights, bias and
// output quantisation are not compared, so they must stay fixed once an operator exists. The scale
// comparison is exact: any change of input scale rebuilds the operator.
bool DepthConvNode::needsNewOperator(const Creation& wanted) const {
    return created_.channels != wanted.channels || !std::equal(wanted.pads, wanted.pads + 4, created_.pads) ||
           created_.inputScale != wanted.inputScale || created_.inputZeroPoint != wanted.inputZeroPoint;
}

// Creates, sets up and runs the float operator, skipping the first two steps when nothing they
// depend on has changed. Returns false when a library call fails, which run() turns into an
// exception. The scale 0 and zero point -1 in the wanted record are constants here, so only
// channels and pads can differ.
bool DepthConvNode::XNNPACKDepthConvNHWC(const std::shared_ptr<Buffer>& input, Buffer& output) {
    const std::int32_t N = input->dims.sizes[0], H = input->dims.sizes[1], W = input->dims.sizes[2],
                       C = input->dims.sizes[3];
    // Another channel count or other pads (a new input size) need a new operator.
    const Creation wanted{C, {padTop_, padRight_, padBottom_, padLeft_}, 0.0f, -1};
    if (!xnnpackOperator.op || needsNewOperator(wanted)) {
        // The old operator goes first, so a failed creation leaves none behind and the next run
        // tries again. The set-up record is cleared too: a new operator needs its own set-up even
        // if sizes and addresses are the same.
        xnnpackOperator.reset();
        setup_ = SetupCache{};
        if (hasBias && bias->dataType != DataType::FLOAT)
            bias = shareBuffer(workspace->createDequantizedWeightBuffer(bias));
        xnn_operator_t op = nullptr;
        // C groups of one input and one output channel make the convolution depthwise. The flag
        // tells XNNPACK that the kernel is ordered (kh, kw, C) instead of group first, and the
        // infinite bounds switch clamping off. XNNPACK packs its own copy of weights and bias
        // here, so later edits to them have no effect on this operator.
        const xnn_status status = xnn_create_convolution2d_nhwc_f32(
            static_cast<uint32_t>(padTop_), static_cast<uint32_t>(padRight_), static_cast<uint32_t>(padBottom_),
            static_cast<uint32_t>(padLeft_), static_cast<uint32_t>(kernelHeight), static_cast<uint32_t>(kernelWidth),
            static_cast<uint32_t>(stride), static_cast<uint32_t>(stride), static_cast<uint32_t>(dilationHeight),
            static_cast<uint32_t>(dilationWidth), static_cast<uint32_t>(C), 1, 1, static_cast<size_t>(C),
            static_cast<size_t>(C), weights->as<const float>(), hasBias ? bias->as<const float>() : nullptr, -INFINITY,
            INFINITY, XNN_FLAG_DEPTHWISE_CONVOLUTION, &op);
        if (status != xnn_status_success)
            return false;
        xnnpackOperator.op = op;
        // Recorded only after success, so the record describes the operator actually held.
        created_ = wanted;
        ++operatorCreations;
    }
    // The operator keeps the raw addresses, so a moved buffer needs a new set-up just as a new
    // size does. New values at the same address do not, since the data is read when the operator
    // runs.
    if (setup_.batch != N || setup_.height != H || setup_.width != W || setup_.input != input->data ||
        setup_.output != output.data) {
        if (xnn_setup_convolution2d_nhwc_f32(xnnpackOperator.op, static_cast<size_t>(N), static_cast<size_t>(H),
                                             static_cast<size_t>(W), input->as<const float>(), output.as<float>(),
                                             nullptr) != xnn_status_success)
            return false;
        setup_ = SetupCache{N, H, W, input->data, output.data};
        ++operatorSetups;
    }
    return xnn_run_operator(xnnpackOperator.op, nullptr) == xnn_status_success;
}

// The byte counterpart of XNNPACKDepthConvNHWC(), with the same reuse of operator and set-up. Here
// the input's scale and zero point count as well, because they are built into the operator. The
// bias must be a non-null INT buffer.
bool DepthConvNode::QNNPACKDepthConv(const std::shared_ptr<Buffer>& input, Buffer& output) {
    const std::int32_t N = input->dims.sizes[0], H = input->dims.sizes[1], W = input->dims.sizes[2],
                       C = input->dims.sizes[3];
    // The first operator would give wrong codes for another quantisation, channel count or pads.
    const Creation wanted{C, {padTop_, padRight_, padBottom_, padLeft_}, input->scale, input->zeroPoint};
    if (!qnnpackOperator.op || needsNewOperator(wanted)) {
        qnnpackOperator.reset();
        setup_ = SetupCache{};
        qnnp_operator_t op = nullptr;
        // The limits 0 and 255 cover the whole byte range, so nothing is clamped beyond normal
        // saturation. Zero points are cut to their low byte, as the library takes them as uint8_t.
        const qnnp_status status = qnnp_create_convolution2d_nhwc_q8(
            static_cast<uint32_t>(padTop_), static_cast<uint32_t>(padRight_), static_cast<uint32_t>(padBottom_),
            static_cast<uint32_t>(padLeft_), static_cast<uint32_t>(kernelHeight), static_cast<uint32_t>(kernelWidth),
            static_cast<uint32_t>(stride), static_cast<uint32_t>(stride), static_cast<uint32_t>(dilationHeight),
            static_cast<uint32_t>(dilationWidth), static_cast<uint32_t>(C), 1, 1,
            static_cast<uint8_t>(input->zeroPoint & 0xff), input->scale,
            static_cast<uint8_t>(weights->zeroPoint & 0xff), weights->scale, weights->as<const uint8_t>(),
            bias->as<const int32_t>(), static_cast<uint8_t>(outputZeroPoint & 0xff), outputScale, 0, 255, 0, &op);
        if (status != qnnp_status_success || !op)
            return false;
        qnnpackOperator.op = op;
        created_ = wanted;
        ++operatorCreations;
    }
    // The caller's buffer is used as it is only with at least 8 channels, 9 kernel taps and no
    // horizontal dilation. A 3 x 3 kernel on 16 channels goes direct; on 4 channels, or as 5 x 5,
    // it is copied.
    const bool direct =
        C >= DepthConvLimits::DIRECT_INPUT_MIN_CHANNELS && kernelWidth * kernelHeight == 9 && dilationWidth == 1;
    lastRunCopiedInput = !direct;
    // Declared outside the branch so that the scratch memory lives until the operator has run. The
    // assignment below also replaces this deleter with the one the workspace supplies.
    BufferHandle copy(nullptr, [](Buffer* b) { delete b; });
    const unsigned char* source = input->data;
    if (!direct) {
        const std::int64_t n = input->elementCount();
        // A 1 x 4 x 4 x 2 input has 32 codes: the buffer takes 40 bytes and the codes fill bytes 8
        // to 39. The first 8 bytes are left unwritten.
        copy = workspace->createScratchBuffer(
            Dimensions{static_cast<std::int32_t>(n + DepthConvLimits::COPY_OFFSET_BYTES)}, DataType::UINT8);
        std::memcpy(copy->data + DepthConvLimits::COPY_OFFSET_BYTES, input->data, static_cast<std::size_t>(n));
        source = copy->data + DepthConvLimits::COPY_OFFSET_BYTES;
    }
    // QNNPACK reads the input only while it runs, so a set-up on an earlier copy serves any later
    // copy that the scratch pool hands back at the same address.
    if (setup_.batch != N || setup_.height != H || setup_.width != W || setup_.input != source ||
        setup_.output != output.data) {
        // The stride of C on both sides means that pixels follow each other without gaps.
        if (qnnp_setup_convolution2d_nhwc_q8(qnnpackOperator.op, static_cast<size_t>(N), static_cast<size_t>(H),
                                             static_cast<size_t>(W), source, static_cast<size_t>(C), output.data,
                                             static_cast<size_t>(C), nullptr) != qnnp_status_success)
            return false;
        setup_ = SetupCache{N, H, W, source, output.data};
        ++operatorSetups;
    }
    if (qnnp_run_operator(qnnpackOperator.op, nullptr) != qnnp_status_success)
        return false;
    output.name = layerName;
    // The codes have meaning only together with these two values, so they must travel with the
    // output.
    output.scale = outputScale;
    output.zeroPoint = outputZeroPoint;
    return true;
}

// Turns float weights from (tap, channel) to (channel, tap) order, so that each channel's kernel
// is contiguous as vDSP and the loops need it. Built once and kept: weights changed after the
// first NCHW run are not picked up.
const std::vector<float>& DepthConvNode::channelMajorKernel() {
    if (channelMajor_.empty()) {
        const std::int32_t C = weights->dims.sizes[2], taps = kernelHeight * kernelWidth;
        channelMajor_.resize(static_cast<std::size_t>(C) * static_cast<std::size_t>(taps));
        const float* w = weights->as<const float>();
        // With C = 2 and 9 taps, tap 4 of channel 1 moves from element 4 * 2 + 1 = 9 to element 1
        // * 9 + 4 = 13.
        for (std::int32_t c = 0; c < C; ++c)
            for (std::int32_t t = 0; t < taps; ++t)
                channelMajor_[static_cast<std::size_t>(c * taps + t)] = w[std::int64_t{t} * C + c];
    }
    return channelMajor_;
}

// Expects an input that already contains its border and an output set to zero. The kernel is
// applied without flipping, and channels never mix.
template <>
void DepthConvNode::ComputeHelper<Buffer::NCHW>(const std::shared_ptr<Buffer>& padded, int batch, int outHeight,
                                                int outWidth, int channels, Buffer* output) {
    // vDSP's image filters need odd kernel sides and know neither stride nor dilation; other
    // settings take the loops below.
    if (kernelHeight % 2 == 1 && kernelWidth % 2 == 1 && stride == 1 && dilationWidth == 1 && dilationHeight == 1) {
        ConvOddFilterNCHWS1D1(padded, batch, outHeight, outWidth, channels, output);
        return;
    }
    const std::vector<float>& K = channelMajorKernel();
    const std::int32_t Hp = padded->dims.sizes[2], Wp = padded->dims.sizes[3];
    const float* in = padded->as<const float>();
    float* out = output->as<float>();
    for (int n = 0; n < batch; ++n)
        for (int c = 0; c < channels; ++c) {
            const float* plane = in + (std::int64_t{n} * channels + c) * Hp * Wp;
            const float* kernel = K.data() + std::int64_t{c} * kernelHeight * kernelWidth;
            float* target = out + (std::int64_t{n} * channels + c) * outHeight * outWidth;
            // There is no bounds check: (outHeight - 1) * stride + (kernelHeight - 1) *
            // dilationHeight must stay below Hp, and likewise for columns. With Hp = 7, a kernel
            // of 3, stride 2 and 3 output rows, the last row read is 2 * 2 + 2 = 6.
            for (int oy = 0; oy < outHeight; ++oy)
                for (int ox = 0; ox < outWidth; ++ox) {
                    float sum = target[oy * outWidth + ox];
                    for (int ky = 0; ky < kernelHeight; ++ky)
                        for (int kx = 0; kx < kernelWidth; ++kx)
                            sum += plane[std::int64_t{oy * stride + ky * dilationHeight} * Wp + ox * stride +
                                         kx * dilationWidth] *
                                   kernel[ky * kernelWidth + kx];
                    target[oy * outWidth + ox] = sum;
                }
        }
}

// Filters each whole padded plane into a scratch plane of the same size, then copies out the part
// where the kernel lay fully inside. Unlike the general loops it overwrites the output instead of
// adding to it.
void DepthConvNode::ConvOddFilterNCHWS1D1(const std::shared_ptr<Buffer>& padded, int batch, int outHeight, int outWidth,
                                          int channels, Buffer* output) {
    const std::vector<float>& K = channelMajorKernel();
    const std::int32_t Hp = padded->dims.sizes[2], Wp = padded->dims.sizes[3];
    const auto rows = static_cast<vDSP_Length>(Hp), cols = static_cast<vDSP_Length>(Wp);
    const float* in = padded->as<const float>();
    float* out = output->as<float>();
    // One plane serves all channels, since each result is copied out before the next is computed.
    std::vector<float> filtered(static_cast<std::size_t>(Hp) * static_cast<std::size_t>(Wp));
    // vDSP stores a result at the position of the kernel's centre, so the first complete window
    // lies half a kernel in from the top and left. For 3 x 3 and Wp = 7 the copy starts at element
    // 1 * 7 + 1 = 8.
    const std::int64_t top = (kernelHeight - 1) / 2, left = (kernelWidth - 1) / 2;
    for (int n = 0; n < batch; ++n)
        for (int c = 0; c < channels; ++c) {
            const float* plane = in + (std::int64_t{n} * channels + c) * Hp * Wp;
            const float* kernel = K.data() + std::int64_t{c} * kernelHeight * kernelWidth;
            // The fixed-size routines have minimum plane sizes; smaller planes, and other odd
            // kernels, go to the general filter.
            if (kernelHeight == 3 && kernelWidth == 3 && Wp > 3 && Hp > 2)
                vDSP_f3x3(plane, rows, cols, kernel, filtered.data());
            else if (kernelHeight == 5 && kernelWidth == 5 && Wp > 5 && Hp > 4)
                vDSP_f5x5(plane, rows, cols, kernel, filtered.data());
            else
                vDSP_imgfir(plane, rows, cols, kernel, filtered.data(), static_cast<vDSP_Length>(kernelHeight),
                            static_cast<vDSP_Length>(kernelWidth));
            // vDSP_mmov takes the column count before the row count, then the row strides of
            // source and target. Source rows are Wp apart and target rows outWidth apart, which
            // drops the border columns.
            vDSP_mmov(filtered.data() + top * Wp + left, out + (std::int64_t{n} * channels + c) * outHeight * outWidth,
                      static_cast<vDSP_Length>(outWidth), static_cast<vDSP_Length>(outHeight), cols,
                      static_cast<vDSP_Length>(outWidth));
        }
}

}  // namespace dnn
