#include "src/ZavaVid/ModelDescriptions.h"

namespace ZavaVid {

void makeSingleInputDnnModel(ModelParams& description, const TensorShape& inputShape, const std::string& inputName,
                             const std::vector<std::string>& outputNames) {
    description = ModelParams({inputName}, outputNames);
    description.m_modelInputs.front().shape = inputShape;
}

void makeDnnModelConfig(ModelManager::LoadingParams& config, const ModelParams& description, int sourceBackend,
                        const ModelManager::ModelSource& source, const Options& options, int targetBackend,
                        std::uint8_t fallbackMode) {
    config = ModelManager::LoadingParams(description, static_cast<Backend::Type>(sourceBackend), source, options,
                                         static_cast<Backend::Type>(targetBackend),
                                         static_cast<ModelManager::LoadingMode>(fallbackMode));
}

}  // namespace ZavaVid
