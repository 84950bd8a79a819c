#pragma once
// The Core ML back end: loads a scrambled compiled model (unscrambled into a
// private temporary copy that never outlives the load), maps NCHW float
// tensors onto Core ML arrays and back, and compiles model files. This
// platform cannot load a Core ML model: loading reports Core ML's refusal.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/ZavaVid/CoreMLVersion.h"
#include "src/ZavaVid/ZavaVidImplBase.h"

namespace ZavaVid {

// An input array over a tensor's memory (borrowed, never freed by the array).
struct CoreMLInputArray {
    std::string name;
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> strides;  // in elements
    const float* data = nullptr;
};

class ZavaVidImplCoreML : public ZavaVidImplBase {
public:
    explicit ZavaVidImplCoreML(const Options& options);
    ~ZavaVidImplCoreML() override;

    TensorMap Predict(TensorMap& tensors, bool allowInPlaceInput) override;
    void LoadModel(const std::string& path, const ModelParams& params) override;
    using ZavaVidImplBase::LoadModel;
    using ZavaVidImplBase::Predict;

    // The compute units the model is loaded with: 0 CPU only, 2 all.
    int Hardware() const { return m_options.useCPUOnly ? 0 : 2; }

    // Every input in the internal format, shaped for the system's version.
    void CreateMultiArrayDictionaryFromTensorMap(const TensorMap& inputs);
    const std::vector<CoreMLInputArray>& GetInputDictionary() const { return m_inputDictionary; }

    static CoreMLInputArray MultiArrayOfTensor(const std::string& name, const Tensor& tensor, CoreMLVersion version);
    // The tensor shape of an output array: W, H, C from the last three axes,
    // the batch from the fifth last on version 4 (1 below it).
    static TensorShape TensorShapeOfOutputArray(const std::vector<std::int64_t>& shape, CoreMLVersion version);

    // Compiles a Core ML model file into the folder `compiledPath`.
    static void CompileModel(const std::string& modelPath, const std::string& compiledPath);

private:
    std::vector<CoreMLInputArray> m_inputDictionary;
    bool m_loaded = false;
};

}  // namespace ZavaVid
