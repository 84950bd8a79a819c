#pragma once
// Dense and group convolution. Float weights are held as a K x numOutput
// matrix whose rows run over (kernel row, kernel column, input channel);
// quantised weights as numOutput x K bytes in the same order.

#include <cstdint>
#include <memory>
#include <vector>

#include "dnn/BaseNode.h"
#include "dnn/FusedPRelu.h"
#include "dnn/Transform.h"

namespace dnn {

class ConvNodeBase : public BaseNode {
public:
    std::int32_t numOutput = 0;
    std::int32_t kernelWidth = 0;
    std::int32_t kernelHeight = 0;
    std::int32_t stride = 1;
    std::int32_t dilationWidth = 1;
    std::int32_t dilationHeight = 1;
    std::shared_ptr<Buffer> weights;
    bool hasBias = false;
    std::shared_ptr<Buffer> bias;
    std::int32_t padX = 0;
    std::int32_t padY = 0;
    PaddingType paddingType = PaddingType::CONSTANT;
    std::uint8_t padMode = 0;  // legacy 0, valid 1, same 2
};

class ConvNode : public ConvNodeBase {
public:
    ConvNode() { kindName = "Conv"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    bool QNNPACKConv(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>& output);

    template <Buffer::BufferFormat Format>
    static int get_im2col_max_buffer_size();

    // The PReLU the float NHWC runs apply with the bias (set by the network).
    std::shared_ptr<FusedPRelu> fusedPRelu;

private:
    struct Geometry {
        std::int32_t batch = 0, height = 0, width = 0, channels = 0;
        std::int32_t outHeight = 0, outWidth = 0, extentHeight = 0, extentWidth = 0;
        std::int32_t padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    };
    struct QnnpackSetup {
        std::int32_t batch = 0, height = 0, width = 0;
        const void* input = nullptr;
        void* output = nullptr;
    };
    struct QnnpackCreation {
        float inputScale = 0.0f;
        std::int32_t inputZeroPoint = -1;
        std::int32_t channels = -1;
        std::int32_t pads[4] = {-1, -1, -1, -1};
    };

    void computeGeometry(const Buffer& input);
    void run1x1(const Buffer& input, std::shared_ptr<Buffer>& output);
    void runGeneralNHWC(const Buffer& input, std::shared_ptr<Buffer>& output);
    void runGeneralNCHW(const Buffer& input, std::shared_ptr<Buffer>& output);
    // out = rows x weights, then the bias, and the fused PReLU when `fuse`.
    void multiplyNHWC(const Buffer& rows, Buffer& out, bool fuse);
    bool fusesPRelu() const;

    Geometry g_;
    QnnpackSetup setup_;
    QnnpackCreation created_;
};

class GConvNode : public BaseNode {
public:
    GConvNode() { kindName = "GroupConv"; }
    void run(const BufferList& inputs, BufferList* outputs) override;

    std::int32_t group = 0;
    std::int32_t numOutput = 0;
    std::shared_ptr<Buffer> bias;
    std::vector<std::shared_ptr<ConvNode>> groupNodes;
};

BaseNode* new_convnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                  const std::shared_ptr<Workspace>& workspace);
BaseNode* new_gconvnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                   const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
