#pragma once
// Builders of the network descriptions the perception systems hand to the
// model converter and the model manager before they load or convert a model.

#include <cstdint>
#include <future>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "src/ZavaVid/ModelManager.h"
#include "src/ZavaVid/ModelParams.h"

namespace ZavaVid {

// One named input of `inputShape` (all zero: the shape of the input given at
// prediction time) and one output per name, in the order given.
void makeSingleInputDnnModel(ModelParams& description, const TensorShape& inputShape, const std::string& inputName,
                             const std::vector<std::string>& outputNames);

// Loading parameters of `description` in the source back end's format from
// `source`, with `options`, for the one target back end and the fallback mode.
void makeDnnModelConfig(ModelManager::LoadingParams& config, const ModelParams& description, int sourceBackend,
                        const ModelManager::ModelSource& source, const Options& options, int targetBackend,
                        std::uint8_t fallbackMode);

// A model source sharing the stream, which it takes over.
ModelManager::ModelSource makeModelSourceFromStream(std::unique_ptr<std::istream> stream);

// Waits for the load and moves the loaded network out (null when the load
// gave only a converted file); an error stored by the load is thrown here.
std::unique_ptr<ZavaVid> futureGetModel(std::future<ModelManager::LoadResult>& load);

}  // namespace ZavaVid
