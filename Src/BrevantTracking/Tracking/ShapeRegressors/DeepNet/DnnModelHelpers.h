#pragma once
// How the face package describes, loads and reads networks of the inference front end:
// one-input model parameters, the loading record, waiting for a load, the output
// lookup, back-end names and embedding a network file.

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Data/Dynamic.h"
#include "src/ZavaVid/ModelManager.h"

namespace BV {

// One input (the name and dimensions) and one output per name, in order, each with
// all-zero (unspecified) dimensions.
ZavaVid::ModelParams makeSingleInputDnnModel(ZavaVid::TensorShape const& inputDimensions,
                                             std::string const& inputLayerName,
                                             std::vector<std::string> const& outputLayerNames);

// The loading record: the parameters' lists, the count (which the front end keeps as
// the record's `backend`), the source, the options, the one destination back end and
// the mode.
void makeDnnModelConfig(ZavaVid::ModelManager::LoadingParams* place, ZavaVid::ModelParams const& params, int count,
                        ZavaVid::ModelManager::ModelSource const& source, ZavaVid::Options const& options, int backend,
                        std::uint8_t mode);
std::shared_ptr<ZavaVid::ModelManager::LoadingParams> makeDnnModelConfig(
    ZavaVid::ModelParams const& params, int count, ZavaVid::ModelManager::ModelSource const& source,
    ZavaVid::Options const& options, int backend, std::uint8_t mode);

// Waits for the load, rethrows its error, else moves the result out. Throws
// std::runtime_error when the load finished without an instance.
ZavaVid::ModelManager::LoadResult futureGetModel(std::future<ZavaVid::ModelManager::LoadResult>& future);

// The output under `name`, or nothing.
std::optional<ZavaVid::Tensor> unorderedMapFindByStringF(ZavaVid::TensorMap const& outputs, std::string const& name);

// "DARIDO" 1, "COREML" 2, "HEXAGON" 16, anything else 0 (exact match).
int backendFromString(String const& name);

namespace Detail {
// The whole file's bytes; throws std::runtime_error when it cannot be opened or read.
std::string embedFile(String const& path);
}  // namespace Detail

}  // namespace BV
