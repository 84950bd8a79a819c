#include "src/ZavaVid/ZavaVidImplCoreML.h"

#include <filesystem>
#include <stdexcept>

#include "platform/coreml/CoreMLCompiler.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/FileUtils.h"
#include "src/ZavaVid/PlatformSpecifics.h"

namespace ZavaVid {

ZavaVidImplCoreML::ZavaVidImplCoreML(const Options& options) : ZavaVidImplBase(options, TensorFormat{Float32, NCHW}) {}

ZavaVidImplCoreML::~ZavaVidImplCoreML() = default;

void ZavaVidImplCoreML::LoadModel(const std::string& path, const ModelParams& params) {
    if (&params != &m_modelParams)
        m_modelParams = params;
    m_loaded = false;
    std::string copy;
    if (!FileUtils::DeobfuscateDirectoryRecursive(path, copy))
        throw RuntimeException(ClassName(this), "LoadModel", "Could not deobfuscate");
    std::string failure;
    try {
        quor::coreml::LoadCompiledModel(copy);
        m_loaded = true;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    FileUtils::DeletePathRecursive(copy);  // the plain copy never outlives the load
    if (!m_loaded)
        throw RuntimeException(ClassName(this), "LoadModel", failure);
}

CoreMLInputArray ZavaVidImplCoreML::MultiArrayOfTensor(const std::string& name, const Tensor& tensor,
                                                       CoreMLVersion version) {
    const TensorShape s = tensor.GetShape();
    const std::int64_t W = s.width, H = s.height, C = s.channels, N = s.batch;
    CoreMLInputArray array{name, {}, {}, reinterpret_cast<const float*>(tensor.GetData())};
    if (version >= CoreMLVersion::CoreMLSpecV4) {
        array.shape = {N, 1, C, H, W};
        array.strides = {C * H * W, H * W, H * W, W, 1};
    } else {
        array.shape = {C, H, W};  // the first image only
        array.strides = {H * W, W, 1};
    }
    return array;
}

void ZavaVidImplCoreML::CreateMultiArrayDictionaryFromTensorMap(const TensorMap& inputs) {
    m_inputDictionary.clear();
    m_inputDictionary.reserve(inputs.size());
    const CoreMLVersion version = PlatformSpecifics::GetCoreMLVersion();
    for (const auto& [name, tensor] : inputs) {
        const TensorFormat format = tensor.GetFormat();
        if (format.dataType != m_internalFormat.dataType || format.layout != m_internalFormat.layout)
            throw RuntimeException(ClassName(this), "CreateMultiArrayDictionaryFromTensorMap",
                                   ConditionMessage("tensorFormat != m_internalFormat", false));
        m_inputDictionary.push_back(MultiArrayOfTensor(name, tensor, version));
    }
}

TensorShape ZavaVidImplCoreML::TensorShapeOfOutputArray(const std::vector<std::int64_t>& shape, CoreMLVersion version) {
    const std::size_t n = shape.size();
    const bool rank5 = version >= CoreMLVersion::CoreMLSpecV4;
    if (n < (rank5 ? 5u : 3u))
        throw RuntimeException("ZavaVidImplCoreML", "Predict", "Core ML output array has too few axes");
    auto axis = [&](std::size_t fromEnd) { return static_cast<std::int32_t>(shape[n - fromEnd]); };
    return TensorShape{axis(1), axis(2), axis(3), rank5 ? axis(5) : 1};
}

TensorMap ZavaVidImplCoreML::Predict(TensorMap& tensors, bool) {
    if (!m_loaded)
        throw RuntimeException(ClassName(this), "Predict", "No Core ML model is loaded");
    CreateMultiArrayDictionaryFromTensorMap(tensors);
    // A loaded model would be run here; no model loads on this platform.
    throw RuntimeException(ClassName(this), "Predict", "Core ML is not available");
}

void ZavaVidImplCoreML::CompileModel(const std::string& modelPath, const std::string& compiledPath) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path parent = fs::path(compiledPath).parent_path();
    if (!fs::is_directory(parent.empty() ? fs::path(".") : parent, error))
        throw InvalidArgumentException("CoreMLWrapper",
                                       "compileModelAtPath:toPath:", "Destination directory does not exist");
    if (!fs::exists(modelPath, error))
        throw InvalidArgumentException("CoreMLWrapper", "compileModelAtPath:toPath:", "Model path is invalid");
    try {
        quor::coreml::CompileModel(modelPath, compiledPath);
    } catch (const std::runtime_error& e) {
        throw RuntimeException("CoreMLWrapper", "compileModelAtPath:toPath:", e.what());
    }
}

}  // namespace ZavaVid
