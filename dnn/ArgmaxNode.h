#pragma once
// "argmax" and "argmin": every position's channel vector becomes the index
// (as a float) of its largest, respectively smallest, channel; ties go to the
// lowest channel.

#include <string>

#include "dnn/BaseNode.h"

namespace dnn {

namespace Math {
// Channel indices along `axis` (3 for NHWC, 1 for NCHW) into `output`, which has one value per position.
template <class In, class Out>
void Argmax(int axis, const Buffer* input, Buffer* output, bool findMaximum);
}  // namespace Math

// Applied to (input, output), an op writes the channel index of every
// position's largest (respectively smallest) value; the channel axis follows
// the input's layout.
struct BufferArgmaxOp {
    static const std::string kOpName;
    void operator()(const Buffer* input, Buffer* output) const;
};
struct BufferArgminOp {
    static const std::string kOpName;
    void operator()(const Buffer* input, Buffer* output) const;
};

template <class Op>
class ArgmaxNode : public BaseNode {
public:
    ArgmaxNode();
    void run(const BufferList& inputs, BufferList* outputs) override;
    Op op;
};

template <>
ArgmaxNode<BufferArgmaxOp>::ArgmaxNode();
template <>
ArgmaxNode<BufferArgminOp>::ArgmaxNode();

BaseNode* new_argmaxnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace);
BaseNode* new_argminnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
