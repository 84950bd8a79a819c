#pragma once
// The inference facade: owns one back end, loads a model for a chosen back
// end and predicts on one tensor or a map of named tensors.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ModelParams.h"
#include "src/ZavaVid/Tensor.h"
#include "src/ZavaVid/ZavaVidImplBase.h"

namespace ZavaVid {

class NetworkDefinition;

class ZavaVid {
public:
    explicit ZavaVid(const Options& options = {});
    ~ZavaVid();
    ZavaVid(const ZavaVid&) = delete;
    ZavaVid& operator=(const ZavaVid&) = delete;

    void SetBackend(Backend::Type type);

    void LoadModel(const std::string& path, Backend::Type type, const ModelParams& params);
    void LoadModel(std::istream& stream, Backend::Type type, const ModelParams& params);
    void LoadModel(const std::string& path, Backend::Type type, const std::vector<std::string>& inputs,
                   const std::vector<std::string>& outputs);
    void LoadModel(std::istream& stream, Backend::Type type, const std::vector<std::string>& inputs,
                   const std::vector<std::string>& outputs);
    void LoadModel(const std::string& path, Backend::Type type, const std::string& input,
                   const std::vector<std::string>& outputs);
    void LoadModel(std::istream& stream, Backend::Type type, const std::string& input,
                   const std::vector<std::string>& outputs);

    TensorMap Predict(Tensor& tensor, bool allowInPlaceInput);
    TensorMap Predict(TensorMap& tensors, bool allowInPlaceInput);
    // The results into `outputs`, whose entries a run at a size met before
    // reuses (the CPU back end then allocates nothing). The tensors share the
    // engine's result buffers until the next run.
    void PredictInto(Tensor& tensor, TensorMap& outputs, bool allowInPlaceInput);

    void SetOptions(const Options& options);
    Backend::Type GetBackend() const { return m_backend; }
    TensorFormat GetInternalTensorFormat() const;

private:
    void checkInputsAgainstOptions(const ModelParams& params);
    ZavaVidImplBase& impl();

    Options m_options;
    std::unique_ptr<ZavaVidImplBase> m_impl;
    Backend::Type m_backend = static_cast<Backend::Type>(0);
};

// Path of the model compiled for `target` (Core ML only; MACE is not built).
std::string CompileModelFromDarido(std::istream& stream, const ModelParams& params, Backend::Type target,
                                   const std::string& directory);
std::shared_ptr<NetworkDefinition> LoadNetworkDefinition(std::istream& stream, Backend::Type format, bool flag);
void SetAppSpecificDynamicLibrariesPath(const std::string& path);
std::string GetSupportedHexagonNNLibraryVersion();

}  // namespace ZavaVid
