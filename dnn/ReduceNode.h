#pragma once
// Sum, mean, maximum or minimum of a rank-4 float tensor over one axis group
// (HWC, C, HW or N); reduced sizes stay as 1.

#include <cstdint>

#include "dnn/BaseNode.h"

namespace dnn {

class ReduceNode : public BaseNode {
public:
    enum ReduceMode : std::int32_t { REDUCE_SUM = 0, REDUCE_AVG = 1, REDUCE_MAX = 2, REDUCE_MIN = 3 };

    ReduceNode() { kindName = "ReduceNode"; }
    void run(const BufferList& inputs, BufferList* outputs) override;

    // Output i reduces the L contiguous input values from i * L, for i < R.
    template <ReduceMode Mode>
    static void ReduceFromLast(const std::shared_ptr<Buffer>& input, Buffer* output, int L, int R);
    // The input as A x M x B (B fastest): output i * B + j reduces the M values (i * M + k) * B + j.
    template <ReduceMode Mode>
    static void ReduceInMiddle(const std::shared_ptr<Buffer>& input, Buffer* output, int A, int B, int M);

    std::int32_t reductionAxis = 0;
    ReduceMode reduceMode = REDUCE_SUM;
};

BaseNode* new_reducenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
