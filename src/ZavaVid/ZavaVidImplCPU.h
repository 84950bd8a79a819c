#pragma once
// The CPU engine back end: reads engine models (plain or scrambled), feeds
// tensors to the engine without copying when allowed, and hands the engine's
// output buffers back as tensors sharing them.

#include <memory>
#include <string>
#include <vector>

#include "src/ZavaVid/ZavaVidImplBase.h"

namespace dnn {
class Buffer;
struct Dimensions;
class Dnn;
}  // namespace dnn

namespace ZavaVid {

class ZavaVidImplCPU : public ZavaVidImplBase {
public:
    explicit ZavaVidImplCPU(const Options& options);
    ~ZavaVidImplCPU() override;

    using ZavaVidImplBase::LoadModel;
    using ZavaVidImplBase::Predict;
    TensorMap Predict(TensorMap& tensors, bool allowInPlaceInput) override;
    void LoadModel(std::istream& stream, const ModelParams& params) override;
    void Train(const Optimizer& optimizer, const LossFunction& loss, TensorMap& inputs, const TensorMap& targets,
               bool allowInPlaceInput) override;
    void PredictInto(Tensor& tensor, TensorMap& outputs, bool allowInPlaceInput) override;

    std::shared_ptr<dnn::Buffer> dnnBufferFromTensor(Tensor& tensor, bool allowInPlaceInput);
    // The tensor shape of an engine output: batch, height, width, channels
    // from the dimensions in that order, 1 for those not given.
    static TensorShape ShapeOfBuffer(const dnn::Dimensions& dims);

private:
    TensorMap run(TensorMap& tensors, bool allowInPlaceInput);
    void runSingle(Tensor& tensor, bool allowInPlaceInput);
    // The last run's outputs into `result` under their names, its entries reused.
    void collect(TensorMap& result);
    std::shared_ptr<dnn::Buffer> inputBuffer(Tensor& tensor, bool allowInPlaceInput);

    std::unique_ptr<dnn::Dnn> m_dnn;
    std::vector<std::string> m_outputNames;
    // Kept between runs so that a run at a size met before allocates nothing:
    // the input's engine buffer over the caller's tensor, the names and outputs.
    std::shared_ptr<dnn::Buffer> m_input;
    std::vector<std::string> m_runNames;
    std::vector<std::shared_ptr<dnn::Buffer>> m_runOutputs;
};

}  // namespace ZavaVid
