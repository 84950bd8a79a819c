#pragma once
// The base of every back end: validated options, the loaded model's names,
// the internal tensor format, a hold on the tensor pool, and the input
// preprocessing (format conversion, then (x - mean[c]) * scale).

#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>

#include "Src/Common/Base/BlockRecycler.h"
#include "src/ZavaVid/ModelParams.h"
#include "src/ZavaVid/Tensor.h"

namespace ZavaVid {

// Nodes and buckets from the block recyclers: a prediction makes its maps afresh and a
// steady run then allocates none.
using TensorMap = std::unordered_map<std::string, Tensor, std::hash<std::string>, std::equal_to<std::string>,
                                     BV::ListArrayAllocator<std::pair<const std::string, Tensor>>>;
class Optimizer;
class LossFunction;

class ZavaVidImplBase {
public:
    ZavaVidImplBase(const Options& options, const TensorFormat& internalFormat);
    virtual ~ZavaVidImplBase();
    ZavaVidImplBase(const ZavaVidImplBase&) = delete;
    ZavaVidImplBase& operator=(const ZavaVidImplBase&) = delete;

    virtual TensorMap Predict(Tensor& tensor, bool allowInPlaceInput);
    virtual TensorMap Predict(TensorMap& tensors, bool allowInPlaceInput) = 0;
    virtual void LoadModel(const std::string& path, const ModelParams& params);
    virtual void LoadModel(std::istream& stream, const ModelParams& params);
    virtual void Train(const Optimizer& optimizer, const LossFunction& loss, TensorMap& inputs,
                       const TensorMap& targets, bool allowInPlaceInput);
    // As Predict on one tensor, the results into `outputs` (other entries kept):
    // a back end that can reuses the map's entries and its own buffers.
    virtual void PredictInto(Tensor& tensor, TensorMap& outputs, bool allowInPlaceInput);

    void SetOptions(const Options& options);
    Tensor Preprocess(Tensor& tensor, bool& allowInPlaceInput);
    TensorMap Preprocess(TensorMap& tensors, bool& allowInPlaceInput);
    TensorFormat GetInternalTensorFormat() const { return m_internalFormat; }

protected:
    Options m_options;
    ModelParams m_modelParams;
    TensorFormat m_internalFormat;
    std::unique_ptr<Tensor::PoolGuard> m_poolGuard;
};

}  // namespace ZavaVid
