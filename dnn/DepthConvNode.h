#pragma once
// Depthwise convolution: channel c of the input with its own kernel into
// channel c of the output. Float weights are (kernel height, kernel width, C),
// XNNPACK's depthwise layout; quantised weights (1, C, kh, kw) bytes.

#include <cstdint>
#include <memory>
#include <vector>

#include "dnn/ConvNode.h"

namespace dnn {

class DepthConvNode : public ConvNodeBase {
public:
    DepthConvNode() { kindName = "DepthConvNode"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    bool QNNPACKDepthConv(const std::shared_ptr<Buffer>& input, Buffer& output);
    bool XNNPACKDepthConvNHWC(const std::shared_ptr<Buffer>& input, Buffer& output);
    template <Buffer::BufferFormat Format>
    void ComputeHelper(const std::shared_ptr<Buffer>& padded, int batch, int outHeight, int outWidth, int channels,
                       Buffer* output);
    void ConvOddFilterNCHWS1D1(const std::shared_ptr<Buffer>& padded, int batch, int outHeight, int outWidth,
                               int channels, Buffer* output);

    // How often each library operator was made and set up.
    int operatorCreations = 0;
    int operatorSetups = 0;
    // Whether the last quantised run handed QNNPACK a padded copy of the input.
    bool lastRunCopiedInput = false;

private:
    struct SetupCache {
        std::int32_t batch = 0, height = 0, width = 0;
        const void* input = nullptr;
        void* output = nullptr;
    };
    struct Creation {
        std::int32_t channels = 0;
        std::int32_t pads[4] = {-1, -1, -1, -1};
        float inputScale = 0.0f;
        std::int32_t inputZeroPoint = -1;
    };

    bool needsNewOperator(const Creation& wanted) const;
    // Channel-major float kernel K[c][ky][kx], made from the weights on the first NCHW run.
    const std::vector<float>& channelMajorKernel();

    SetupCache setup_;
    Creation created_;
    std::int32_t padTop_ = 0, padBottom_ = 0, padLeft_ = 0, padRight_ = 0;
    std::vector<float> channelMajor_;
};

template <>
void DepthConvNode::ComputeHelper<Buffer::NCHW>(const std::shared_ptr<Buffer>& padded, int batch, int outHeight,
                                                int outWidth, int channels, Buffer* output);

BaseNode* new_depthconvnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                       const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
