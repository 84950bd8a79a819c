/*
 * Declares a family of tensor nodes behind one interface: each class derives from BaseNode, stores
 * its kind name in its constructor and overrides run(), which reads a list of input buffers and
 * fills an output list. Settings are plain public fields, so they have to hold their final values
 * before run() is called. The free functions at the end take a layer description with a workspace
 * and return a node as a BaseNode pointer, which keeps callers independent of the concrete
 * classes.
 */
#pragma once
// Nodes that move, copy or reshape tensors: concatenation, constants,
// flatten, reshape, permute, pad, slices and the half-maximum of the last axis.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dnn/BaseNode.h"
#include "dnn/Transform.h"

namespace dnn {

class ConcatNode : public BaseNode {
public:
    ConcatNode() { kindName = "Concat"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    // Axis 3 is the last one of a rank-4 tensor, which holds the channels in NHWC order.
    // Transform::Concat also takes -1 for the last axis and refuses any other value outside the
    // rank.
    std::int32_t concatAxis = 3;
};

class ConstNode : public BaseNode {
public:
    ConstNode() { kindName = "Const"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    // Ownership is shared, so the tensor lives on while the node or another holder still refers to
    // it.
    std::shared_ptr<Buffer> constant;
};

class FlatNode : public BaseNode {
public:
    FlatNode() { kindName = "Flatten"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
};

class ReshapeNode : public BaseNode {
public:
    ReshapeNode() { kindName = "Reshape"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    // Look shapes up with find(): operator[] would insert an entry for a missing format.
    std::unordered_map<std::int32_t, Dimensions> targetDims;  // by Buffer::BufferFormat
};

class PermuteNode : public BaseNode {
public:
    PermuteNode() { kindName = "Permute"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    // The pointer to a shared_ptr lets the method replace the caller's buffer, not just write into
    // it.
    void GenericPermute(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>* output);
    // One order cannot serve both layouts, as axis 1 is channels in NCHW but height in NHWC.
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> axisOrders;  // by Buffer::BufferFormat
};

class PadNode : public BaseNode {
public:
    PadNode() { kindName = "Pad"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    // PadGeneric unpacks the four amounts as top, bottom, left, right and refuses negative ones.
    PadAmounts pads{0, 0, 0, 0};
    PaddingType paddingType = PaddingType::CONSTANT;
};

class SliceNode : public BaseNode {
public:
    SliceNode() { kindName = "Slice"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    std::vector<std::int32_t> slicePoints;
};

class SliceRangeNode : public BaseNode {
public:
    SliceRangeNode() { kindName = "SliceRange"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    std::int32_t rangeBegin = 0, rangeEnd = 0;
    bool useChannelRange = false;
    // The braces zero all entries, and Transform::StridedSlice refuses a zero stride, so strides
    // need setting before they reach it.
    std::array<std::int32_t, 4> sliceBegin{}, sliceEnd{}, sliceStride{};  // (N, H, W, C) order
};

class SliceMaxNode : public BaseNode {
public:
    SliceMaxNode() { kindName = "SliceMaxNode"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
};

// Element-wise maximum of the two halves of every row of the last axis (the
// last value of an odd row takes no part); the caller owns the result.
Buffer* matrix_slice_max(const Buffer* input);

BaseNode* new_concatnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace);
BaseNode* new_constnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                   const std::shared_ptr<Workspace>& workspace);
BaseNode* new_constnode_from_proto_v2(const protobuf_dnn::LayerParameter& layer,
                                      const std::shared_ptr<Workspace>& workspace);
BaseNode* new_flatnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                  const std::shared_ptr<Workspace>& workspace);
BaseNode* new_reshapenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                     const std::shared_ptr<Workspace>& workspace);
BaseNode* new_permutenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                     const std::shared_ptr<Workspace>& workspace);
BaseNode* new_padnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                 const std::shared_ptr<Workspace>& workspace);
BaseNode* new_slicenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                   const std::shared_ptr<Workspace>& workspace);
BaseNode* new_slicerangenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                        const std::shared_ptr<Workspace>& workspace);
BaseNode* new_slicemaxnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                      const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
