#pragma once
// Max, average and global average pooling over the two spatial axes of a
// rank-4 buffer in either layout; 8-bit NHWC input runs through QNNPACK.

#include <cstdint>

#include "dnn/BaseNode.h"

namespace dnn {

class PoolNode : public BaseNode {
public:
    enum PoolMode : std::int32_t { POOL_MAX = 0, POOL_AVE = 1, POOL_GLOBAL = 2 };

    PoolNode() { kindName = "PoolNode"; }
    void run(const BufferList& inputs, BufferList* outputs) override;

    template <PoolMode Mode>
    bool QNNPACKPool(const std::shared_ptr<Buffer>& input, Buffer& output, int padLeft, int padTop, int padRight,
                     int padBottom);
    template <PoolMode Mode, Buffer::BufferFormat Format>
    void PoolHelper(const std::shared_ptr<Buffer>& input, int N, int H, int W, int C, int outH, int outW, int kernel,
                    int stride, int start, Buffer* output);
    static float MaxPoolPatchHelper(const std::shared_ptr<Buffer>& input, int h, int w, int row0, int col0, int kernel,
                                    std::int64_t offset, int step);
    static float AveragePoolPatchHelper(const std::shared_ptr<Buffer>& input, int h, int w, int row0, int col0, int kh,
                                        int kw, std::int64_t offset, int step);

    std::int32_t kernelSize = 0;
    std::int32_t stride = 1;
    bool derivedGeometry = true;
    std::int32_t pad = 0;
    std::int32_t start = 0;
    std::int32_t outputWidth = 0;
    std::int32_t outputHeight = 0;
    PoolMode poolMode = POOL_MAX;
    bool includeLastPixel = true;
    std::uint8_t padMode = 0;

private:
    struct Pads {
        int top = 0, bottom = 0, left = 0, right = 0;
    };
    Pads computeGeometry(int H, int W);
    struct Creation {
        float inputScale = 0.0f;
        std::int32_t inputZeroPoint = -1;
        std::int32_t channels = -1;
        int pads[4] = {-1, -1, -1, -1};
    } created_;
};

BaseNode* new_poolnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                  const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
