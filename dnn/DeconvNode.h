#pragma once
// Transposed convolutions. "deconv": input x weights into columns, folded
// into the image by col2im; weights are Cin x (kernel row, kernel column,
// output channel). "depthdeconv": each channel spreads its own kernel;
// weights are (k x k, C).

#include <cstdint>
#include <memory>
#include <vector>

#include "dnn/ConvNode.h"

namespace dnn {

class DeconvNode : public ConvNodeBase {
public:
    DeconvNode() { kindName = "Deconv"; }
    void run(const BufferList& inputs, BufferList* outputs) override;

    std::int32_t pad = 0;
    bool requantizeOutput = false;

protected:
    // Output size along one direction by the TensorFlow-mode table.
    std::int32_t outputSize(std::int32_t in) const;
    // Replaces UINT8 weights and an INT bias by float copies, once.
    void dequantizeParameters();

private:
    // The K2 x Cin form the NCHW fold reads, rows ordered (output channel, kernel row, kernel column).
    const Buffer& nchwWeights();
    std::shared_ptr<Buffer> nchwWeights_;
};

class DepthDeconvNode : public DeconvNode {
public:
    DepthDeconvNode() { kindName = "DepthwiseDeconv"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    template <Buffer::BufferFormat Format>
    void ComputeHelper(const std::shared_ptr<Buffer>& input, int batch, int inHeight, int inWidth, int channels,
                       int outHeight, int outWidth, int padTop, int padLeft, Buffer* output);

    bool requantize = false;

private:
    void floatWeights();
};

template <>
void DepthDeconvNode::ComputeHelper<Buffer::NHWC>(const std::shared_ptr<Buffer>& input, int batch, int inHeight,
                                                  int inWidth, int channels, int outHeight, int outWidth, int padTop,
                                                  int padLeft, Buffer* output);
template <>
void DepthDeconvNode::ComputeHelper<Buffer::NCHW>(const std::shared_ptr<Buffer>& input, int batch, int inHeight,
                                                  int inWidth, int channels, int outHeight, int outWidth, int padTop,
                                                  int padLeft, Buffer* output);

BaseNode* new_deconvnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace);
BaseNode* new_depthdeconvnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                         const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
