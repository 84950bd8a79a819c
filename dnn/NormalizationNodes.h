#pragma once
// Batch normalisation (folded scale and shift), layer normalisation over runs
// of consecutive values, per-channel mean-and-variance normalisation, and
// local response normalisation across channels.

#include <cstdint>
#include <memory>
#include <vector>

#include "dnn/BaseNode.h"

namespace dnn {

class BatchNormNode : public BaseNode {
public:
    BatchNormNode() { kindName = "BatchNorm"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    void setInPlace(bool allowed) override { inPlace = allowed; }

    std::shared_ptr<Buffer> scales;
    std::shared_ptr<Buffer> shifts;
    bool inPlace = true;
};

class LayerNormNode : public BaseNode {
public:
    LayerNormNode() { kindName = "LayerNorm"; }
    void run(const BufferList& inputs, BufferList* outputs) override;

    std::shared_ptr<Buffer> gamma;
    std::shared_ptr<Buffer> beta;
    std::vector<std::int32_t> normalizedShape;
    float epsilon = 0.0f;
};

class MVNNode : public BaseNode {
public:
    MVNNode() { kindName = "MVN"; }
    void run(const BufferList& inputs, BufferList* outputs) override;

    std::shared_ptr<Buffer> scales;
    std::shared_ptr<Buffer> biases;
    float epsilon = 1e-05f;
};

class NormalizeNode : public BaseNode {
public:
    NormalizeNode() { kindName = "NormalizeNode"; }
    void run(const BufferList& inputs, BufferList* outputs) override;

    std::int32_t localSize = 5;
    float k = 1.0f;
    float alpha = 1.0f;
    float beta = 0.75f;
    std::shared_ptr<Buffer> scales;
};

// Local response normalisation along the innermost of four sizes; the caller
// owns the result. A window whose values are all 0 under k = 0 gives 0.
Buffer* matrix_local_response(const Buffer* input, std::int32_t size, float k, float alpha, float beta);
// Mean and biased variance of x for every index along `axis` (-1: the last).
void matrix_mean_variance(const Buffer& x, std::int32_t axis, Buffer* mean, Buffer* variance, Workspace* workspace);

BaseNode* new_batchnormnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                       const std::shared_ptr<Workspace>& workspace);
BaseNode* new_layernormnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                       const std::shared_ptr<Workspace>& workspace);
BaseNode* new_mvnnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                 const std::shared_ptr<Workspace>& workspace);
BaseNode* new_normalizenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                       const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
