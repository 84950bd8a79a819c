/*
 * Finds, for every position, the channel with the largest or smallest value and writes its index
 * as a float. A node's run checks the input, makes an output with one channel and passes both to
 * its op, which picks the channel axis from the input's layout and calls the shared search in
 * Math. The two node kinds differ only in their op and kind name.
 */
#include "dnn/ArgmaxNode.h"

#include <stdexcept>

#include "dnn/Workspace.h"
#include "dnn/internal/NodeChecks.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

const std::string BufferArgmaxOp::kOpName = "Argmax";
const std::string BufferArgminOp::kOpName = "Argmin";

namespace Math {

// P is the number of values per batch item and S the number of positions in it. An empty batch
// returns before the division by N, and an empty channel axis gives S = 0, so nothing is searched.
template <>
void Argmax<float, float>(int axis, const Buffer* input, Buffer* output, bool findMaximum) {
    const std::int64_t N = input->dims.dim(0), E = input->elementCount(), C = input->dims.dim(axis);
    if (N <= 0)
        return;
    const std::int64_t P = E / N, S = C > 0 ? P / C : 0;
    const bool channelsLast = axis == input->dims.rank - 1;
    const float* x = input->as<const float>();
    float* out = output->as<float>();
    // Neighbouring channels of one position are adjacent when channels come last, and S values
    // apart when planar.
    const vDSP_Stride stride = channelsLast ? 1 : static_cast<vDSP_Stride>(S);
    for (std::int64_t b = 0; b < N; ++b)
        for (std::int64_t p = 0; p < S; ++p) {
            const float* start = x + b * P + (channelsLast ? p * C : p);
            float value = 0.0f;
            vDSP_Length offset = 0;
            if (findMaximum)
                vDSP_maxvi(start, stride, &value, &offset, static_cast<vDSP_Length>(C));
            else
                vDSP_minvi(start, stride, &value, &offset, static_cast<vDSP_Length>(C));
            // vDSP reports the offset in elements, already multiplied by the stride. With 3 planar
            // channels of 2x2, S is 4, so a maximum in channel 2 comes back as 8, and 8 / 4 = 2.
            out[b * S + p] = static_cast<float>(channelsLast ? offset % static_cast<vDSP_Length>(C)
                                                             : offset / static_cast<vDSP_Length>(S));
        }
}

}  // namespace Math

namespace {
int channelAxis(const Buffer* input) { return input->format == Buffer::NHWC ? 3 : 1; }
}  // namespace

void BufferArgmaxOp::operator()(const Buffer* input, Buffer* output) const {
    Math::Argmax<float, float>(channelAxis(input), input, output, true);
}

void BufferArgminOp::operator()(const Buffer* input, Buffer* output) const {
    Math::Argmax<float, float>(channelAxis(input), input, output, false);
}

template <>
ArgmaxNode<BufferArgmaxOp>::ArgmaxNode() {
    kindName = "Argmax";
}

template <>
ArgmaxNode<BufferArgminOp>::ArgmaxNode() {
    kindName = "Argmin";
}

template <class Op>
void ArgmaxNode<Op>::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, kindName + " node " + layerName, true);
    const bool nhwc = input->format == Buffer::NHWC;
    const int axis = channelAxis(input.get());
    // The rank is tested first so that sizes[axis] is read only for an axis the input has; NHWC
    // means axis 3 and so exactly rank 4.
    if ((nhwc ? input->dims.rank != 4 : input->dims.rank < 2) || input->dims.sizes[axis] < 1)
        throw std::runtime_error(kindName + " node " + layerName + ": the input needs a non-empty channel axis");
    keepOneOutput(outputs);
    Dimensions dims = input->dims;
    dims.sizes[axis] = 1;
    std::shared_ptr<Buffer> out = shareBuffer(workspace->createLayerOutputBuffer(dims, DataType::FLOAT));
    op(input.get(), out.get());
    // The output keeps the input's layout, which tells later readers where the single channel axis
    // lies.
    out->format = input->format;
    (*outputs)[0] = out;
}

// The body of run is in this source file, so both versions must be instantiated here for other
// files to link.
template class ArgmaxNode<BufferArgmaxOp>;
template class ArgmaxNode<BufferArgminOp>;

// The caller owns the returned node. Neither argument is used, so workspace must be set on the
// node before run, which dereferences it.
BaseNode* new_argmaxnode_from_proto(const protobuf_dnn::LayerParameter&, const std::shared_ptr<Workspace>&) {
    return new ArgmaxNode<BufferArgmaxOp>();
}

BaseNode* new_argminnode_from_proto(const protobuf_dnn::LayerParameter&, const std::shared_ptr<Workspace>&) {
    return new ArgmaxNode<BufferArgminOp>();
}

}  // namespace dnn
