#include "src/ZavaVid/ZavaVidImplCPU.h"

#include <cxxabi.h>

#include <cstdlib>
#include <sstream>

#include "dnn/Buffer.h"
#include "dnn/Dnn.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/Logger.h"
#include "src/ZavaVid/ObfuscationUtils.h"

namespace ZavaVid {
namespace {
// "<type name>::<message>" of a caught engine failure.
std::string describe(const std::exception& error) { return std::string(typeid(error).name()) + "::" + error.what(); }

}  // namespace

TensorShape ZavaVidImplCPU::ShapeOfBuffer(const dnn::Dimensions& dims) {
    TensorShape shape{1, 1, 1, 1};
    if (dims.rank >= 1)
        shape.batch = dims.sizes[0];
    if (dims.rank >= 2)
        shape.height = dims.sizes[1];
    if (dims.rank >= 3)
        shape.width = dims.sizes[2];
    if (dims.rank >= 4)
        shape.channels = dims.sizes[3];
    return shape;
}

ZavaVidImplCPU::ZavaVidImplCPU(const Options& options) : ZavaVidImplBase(options, TensorFormat{Float32, NHWC}) {}

ZavaVidImplCPU::~ZavaVidImplCPU() = default;

void ZavaVidImplCPU::LoadModel(std::istream& stream, const ModelParams& params) {
    m_dnn = std::make_unique<dnn::Dnn>();
    try {
        if (ObfuscationUtils::CheckObfuscationHeader(stream)) {
            std::stringstream plain;
            ObfuscationUtils::Deobfuscate(stream, plain);
            m_dnn->new_dnn_from_stream(plain);
        } else {
            m_dnn->new_dnn_from_stream(stream);
        }
    } catch (const RuntimeException&) {
        throw;
    } catch (const std::exception& error) {
        throw RuntimeException(ClassName(this), "LoadModel", describe(error));
    }
    m_dnn->setAllConvNode4Caffe();
    if (&params != &m_modelParams)
        m_modelParams = params;
    m_outputNames = params.GetOutputNames();
}

std::shared_ptr<dnn::Buffer> ZavaVidImplCPU::dnnBufferFromTensor(Tensor& tensor, bool allowInPlaceInput) {
    const TensorShape& s = tensor.GetShape();
    Tensor::ByteSize(s, tensor.GetFormat());  // refuses shapes that overflow
    dnn::Dimensions dims{s.batch, s.height, s.width, s.channels};
    return std::make_shared<dnn::Buffer>(dims, reinterpret_cast<float*>(tensor.GetData()), !allowInPlaceInput);
}

TensorMap ZavaVidImplCPU::Predict(TensorMap& tensors, bool allowInPlaceInput) {
    if (tensors.empty())
        throw RuntimeException(ClassName(this), "Predict", ConditionMessage("tensorMap.empty()", false));
    if (!m_dnn)
        throw RuntimeException(ClassName(this), "Predict", ConditionMessage("m_dnn == nullptr", false));
    if (tensors.size() > 1)
        for (auto& entry : tensors)
            if (!(entry.second.GetFormat() == m_internalFormat))
                throw RuntimeException(ClassName(this), "Predict",
                                       ConditionMessage("tensor.GetFormat() != m_internalFormat", false));
    try {
        return run(tensors, allowInPlaceInput);
    } catch (const RuntimeException&) {
        throw;
    } catch (const std::exception& error) {
        throw RuntimeException(ClassName(this), "Predict", describe(error));
    }
}

std::shared_ptr<dnn::Buffer> ZavaVidImplCPU::inputBuffer(Tensor& tensor, bool allowInPlaceInput) {
    if (!allowInPlaceInput)
        return dnnBufferFromTensor(tensor, false);
    const TensorShape& s = tensor.GetShape();
    Tensor::ByteSize(s, tensor.GetFormat());  // refuses shapes that overflow
    const dnn::Dimensions dims{s.batch, s.height, s.width, s.channels};
    // The engine let go of the last one (a layer running in place may have
    // taken it over, so every field is set again); one that came to own
    // storage is not reused.
    if (!m_input || m_input.use_count() != 1 || m_input->ownsData)
        return m_input = std::make_shared<dnn::Buffer>(dims, reinterpret_cast<float*>(tensor.GetData()), false);
    dnn::checkedByteSize(dims, dnn::DataType::FLOAT);
    const dnn::Buffer fresh;
    m_input->dims = dims;
    m_input->data = tensor.GetData();
    m_input->dataType = dnn::DataType::FLOAT;
    m_input->format = dnn::Buffer::NHWC;
    m_input->minValue = fresh.minValue;
    m_input->maxValue = fresh.maxValue;
    m_input->scale = fresh.scale;
    m_input->zeroPoint = fresh.zeroPoint;
    return m_input;
}

void ZavaVidImplCPU::runSingle(Tensor& tensor, bool allowInPlaceInput) {
    std::vector<std::shared_ptr<dnn::Buffer>>& outputs = m_runOutputs;
    std::vector<std::string>& names = m_runNames;
    names = m_outputNames;  // keeps the strings' room between runs
    outputs.clear();
    const std::shared_ptr<dnn::Buffer> input = inputBuffer(tensor, allowInPlaceInput);
    const bool unknownSingle = names.size() == 1 && m_dnn->layerIndexByName.count(names[0]) == 0;
    if (names.empty() || unknownSingle) {
        std::shared_ptr<dnn::Buffer> last;
        m_dnn->runBuffer(input, &last);
        outputs.push_back(std::move(last));
        if (names.empty() && !m_dnn->topNames.empty() && !m_dnn->topNames.back().empty())
            names.push_back(m_dnn->topNames.back().front());  // the network's own name for it
    } else {
        m_dnn->runBuffer(input, names, &outputs);
    }
}

void ZavaVidImplCPU::collect(TensorMap& result) {
    for (std::size_t i = 0; i < m_runOutputs.size() && i < m_runNames.size(); ++i) {
        const std::shared_ptr<dnn::Buffer>& buffer = m_runOutputs[i];
        if (!buffer)
            throw RuntimeException(ClassName(this), "Predict", "No output '" + m_runNames[i] + "'");
        // Aliases the engine's result: the tensor keeps the buffer alive, no block of its own.
        Tensor tensor = Tensor::Share(ShapeOfBuffer(buffer->dims), m_internalFormat,
                                      std::shared_ptr<unsigned char>(buffer, buffer->as<unsigned char>()));
        const auto found = result.find(m_runNames[i]);
        if (found != result.end())
            found->second = std::move(tensor);
        else
            result.emplace(m_runNames[i], std::move(tensor));
    }
    m_runOutputs.clear();
}

TensorMap ZavaVidImplCPU::run(TensorMap& tensors, bool allowInPlaceInput) {
    TensorMap result;
    if (tensors.size() == 1) {
        runSingle(tensors.begin()->second, allowInPlaceInput);
    } else {
        m_runNames = m_outputNames;
        m_runOutputs.clear();
        dnn::Dnn::InputMap inputs;
        for (auto& [name, tensor] : tensors)
            inputs.emplace(name, dnnBufferFromTensor(tensor, allowInPlaceInput));
        m_dnn->runBuffers(inputs, m_runNames, &m_runOutputs);
    }
    collect(result);
    return result;
}

void ZavaVidImplCPU::PredictInto(Tensor& tensor, TensorMap& outputs, bool allowInPlaceInput) {
    if (m_modelParams.m_modelInputs.size() != 1)
        throw RuntimeException(ClassName(this), "Predict",
                               ConditionMessage("m_modelParams.m_modelInputs.size() != 1", false));
    if (!m_dnn)
        throw RuntimeException(ClassName(this), "Predict", ConditionMessage("m_dnn == nullptr", false));
    // The map's tensors from the last run let go of the engine's results, so
    // that the engine refills them instead of making new ones.
    for (const std::string& name : m_runNames)
        if (const auto found = outputs.find(name); found != outputs.end())
            found->second = Tensor();
    try {
        runSingle(tensor, allowInPlaceInput);
        collect(outputs);
    } catch (const RuntimeException&) {
        m_runOutputs.clear();
        throw;
    } catch (const std::exception& error) {
        m_runOutputs.clear();
        throw RuntimeException(ClassName(this), "Predict", describe(error));
    }
}

void ZavaVidImplCPU::Train(const Optimizer&, const LossFunction&, TensorMap&, const TensorMap&, bool) {}

}  // namespace ZavaVid
