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

TensorMap ZavaVidImplCPU::run(TensorMap& tensors, bool allowInPlaceInput) {
    std::vector<std::shared_ptr<dnn::Buffer>> outputs;
    std::vector<std::string> names = m_outputNames;
    if (tensors.size() == 1) {
        auto input = dnnBufferFromTensor(tensors.begin()->second, allowInPlaceInput);
        const bool unknownSingle = names.size() == 1 && m_dnn->layerIndexByName.count(names[0]) == 0;
        if (names.empty() || unknownSingle) {
            if (unknownSingle && Logger::isLevelEnabled(LogLevel::WARNING))
                Logger::log(LogLevel::WARNING, "src/ZavaVid/ZavaVidImplCPU", "Predict", __LINE__,
                            "Output '%s' is not in the network; returning the last layer's output under it",
                            names[0].c_str());
            std::shared_ptr<dnn::Buffer> last;
            m_dnn->runBuffer(input, &last);
            outputs.push_back(std::move(last));
            if (names.empty() && !m_dnn->topNames.empty() && !m_dnn->topNames.back().empty())
                names.push_back(m_dnn->topNames.back().front());  // the network's own name for it
        } else {
            m_dnn->runBuffer(input, names, &outputs);
        }
    } else {
        dnn::Dnn::InputMap inputs;
        for (auto& [name, tensor] : tensors)
            inputs.emplace(name, dnnBufferFromTensor(tensor, allowInPlaceInput));
        m_dnn->runBuffers(inputs, names, &outputs);
    }

    TensorMap result;
    for (std::size_t i = 0; i < outputs.size() && i < names.size(); ++i) {
        std::shared_ptr<dnn::Buffer> buffer = outputs[i];
        if (!buffer)
            throw RuntimeException(ClassName(this), "Predict", "No output '" + names[i] + "'");
        Tensor tensor = Tensor::Manage(ShapeOfBuffer(buffer->dims), m_internalFormat, buffer->as<unsigned char>(),
                                       [buffer](unsigned char*) {});
        result.insert_or_assign(names[i], std::move(tensor));
    }
    return result;
}

void ZavaVidImplCPU::Train(const Optimizer&, const LossFunction&, TensorMap&, const TensorMap&, bool) {}

}  // namespace ZavaVid
