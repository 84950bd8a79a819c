#pragma once
// Rewrites an ONNX model's graph in place so that the readers meet only node
// kinds they convert: identity-like nodes go, constant inputs become
// initializers or attributes, three arithmetic patterns become activations.
// Refuses graphs it cannot bring into that form (UserVisibleException).

namespace onnx {
class ModelProto;
}

namespace ZavaVid {

class OnnxModelOptimizer {
public:
    explicit OnnxModelOptimizer(bool fuseBatchNorm) : m_fuseBatchNorm(fuseBatchNorm) {}
    void Optimize(onnx::ModelProto& model);

private:
    bool m_fuseBatchNorm;
};

}  // namespace ZavaVid
