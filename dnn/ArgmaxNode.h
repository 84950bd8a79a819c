#pragma once
// "argmax" and "argmin": every position's channel vector becomes the index
// (as a float) of its largest, respectively smallest, channel; ties go to the
// lowest channel.

#include <string>

#include "dnn/BaseNode.h"

namespace dnn {

struct BufferArgmaxOp {
    static const std::string kOpName;
    static constexpr bool FIND_MAXIMUM = true;
};
struct BufferArgminOp {
    static const std::string kOpName;
    static constexpr bool FIND_MAXIMUM = false;
};

template <class Op>
class ArgmaxNode : public BaseNode {
public:
    ArgmaxNode() { kindName = Op::kOpName; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    Op op;
};

namespace Math {
// Channel indices along `axis` (3 for NHWC, 1 for NCHW) into `output`, which has one value per position.
template <class In, class Out>
void Argmax(int axis, const Buffer* input, Buffer* output, bool findMaximum);
}  // namespace Math

BaseNode* new_argmaxnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace);
BaseNode* new_argminnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
