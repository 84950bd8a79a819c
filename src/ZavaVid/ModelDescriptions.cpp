/*
 * Fills in the descriptions and loading parameters for a network, wraps a stream as a model source
 * and collects the result of an asynchronous load.
 */
#include "src/ZavaVid/ModelDescriptions.h"

#include <utility>

namespace ZavaVid {

void makeSingleInputDnnModel(ModelParams& description, const TensorShape& inputShape, const std::string& inputName,
                             const std::vector<std::string>& outputNames) {
    // Replaces the whole description, so whatever the caller had set in it before is lost.
    description = ModelParams({inputName}, outputNames);
    // front() relies on the one input entry made from the name just above.
    description.m_modelInputs.front().shape = inputShape;
}

void makeDnnModelConfig(ModelManager::LoadingParams& config, const ModelParams& description, int sourceBackend,
                        const ModelManager::ModelSource& source, const Options& options, int targetBackend,
                        std::uint8_t fallbackMode) {
    config = ModelManager::LoadingParams(description, static_cast<Backend::Type>(sourceBackend), source, options,
                                         static_cast<Backend::Type>(targetBackend),
                                         static_cast<ModelManager::LoadingMode>(fallbackMode));
}

ModelManager::ModelSource makeModelSourceFromStream(std::unique_ptr<std::istream> stream) {
    return ModelManager::ModelSource(std::shared_ptr<std::istream>(std::move(stream)));
}

std::unique_ptr<ZavaVid> futureGetModel(std::future<ModelManager::LoadResult>& load) {
    // get() uses up the future, so a load can be collected only once.
    ModelManager::LoadResult result = load.get();
    return std::move(result.model);
}

}  // namespace ZavaVid
