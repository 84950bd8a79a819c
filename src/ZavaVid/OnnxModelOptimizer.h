#pragma once
// Rewrites an ONNX model's graph so that the readers meet only node kinds
// they convert. For now it passes graphs through unchanged.

namespace onnx {
class ModelProto;
}

namespace ZavaVid {

class OnnxModelOptimizer {
public:
    explicit OnnxModelOptimizer(bool fuseBatchNormalization) : m_fuseBatchNormalization(fuseBatchNormalization) {}
    void Optimize(onnx::ModelProto& model);
    bool FusesBatchNormalization() const { return m_fuseBatchNormalization; }

private:
    bool m_fuseBatchNormalization;
};

}  // namespace ZavaVid
