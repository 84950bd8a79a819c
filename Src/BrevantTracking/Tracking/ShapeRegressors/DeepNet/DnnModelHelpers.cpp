/*
 * Glue between BV code and the ZavaVid front end, made of free functions that keep no state
 * between calls. Layer names and dimensions become model parameters, and these become a loading
 * record, built either in the caller's storage or on the heap. The finished load is then taken
 * from its future, and single outputs are looked up by name. Missing outputs and unknown back-end
 * names come back as values, while failed loads and file errors throw.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DnnModelHelpers.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "Src/BrevantTracking/IO/FileStream.h"

namespace BV {

ZavaVid::ModelParams makeSingleInputDnnModel(ZavaVid::TensorShape const& inputDimensions,
                                             std::string const& inputLayerName,
                                             std::vector<std::string> const& outputLayerNames) {
    ZavaVid::ModelParams params;
    params.m_modelInputs.push_back({inputLayerName, inputDimensions});
    // Duplicate names are kept as separate outputs, and an empty list leaves the model with its
    // input alone.
    for (std::string const& name : outputLayerNames)
        params.m_modelOutputs.push_back({name, ZavaVid::TensorShape{}});
    return params;
}

void makeDnnModelConfig(ZavaVid::ModelManager::LoadingParams* place, ZavaVid::ModelParams const& params, int count,
                        ZavaVid::ModelManager::ModelSource const& source, ZavaVid::Options const& options, int backend,
                        std::uint8_t mode) {
    // Nothing is allocated here: `place` must point to raw storage of the record's size and
    // alignment, and the caller must later run its destructor.
    new (place) ZavaVid::ModelManager::LoadingParams(params, static_cast<ZavaVid::Backend::Type>(count), source,
                                                     options, static_cast<ZavaVid::Backend::Type>(backend),
                                                     static_cast<ZavaVid::ModelManager::LoadingMode>(mode));
}

std::shared_ptr<ZavaVid::ModelManager::LoadingParams> makeDnnModelConfig(
    ZavaVid::ModelParams const& params, int count, ZavaVid::ModelManager::ModelSource const& source,
    ZavaVid::Options const& options, int backend, std::uint8_t mode) {
    return std::make_shared<ZavaVid::ModelManager::LoadingParams>(
        params, static_cast<ZavaVid::Backend::Type>(count), source, options,
        static_cast<ZavaVid::Backend::Type>(backend), static_cast<ZavaVid::ModelManager::LoadingMode>(mode));
}

ZavaVid::ModelManager::LoadResult futureGetModel(std::future<ZavaVid::ModelManager::LoadResult>& future) {
    // get() empties the future, so a second call needs a new one; a stored load error leaves from
    // here, before the check below.
    ZavaVid::ModelManager::LoadResult result = future.get();
    if (!result.model)
        throw std::runtime_error("BV::futureGetModel: the network was not loaded");
    return result;
}

std::optional<ZavaVid::Tensor> unorderedMapFindByStringF(ZavaVid::TensorMap const& outputs, std::string const& name) {
    auto found = outputs.find(name);
    if (found == outputs.end())
        return std::nullopt;
    return found->second;
}

// The match is case-sensitive, so "coreml" gives 0.
int backendFromString(String const& name) {
    if (name.view() == "DARIDO")
        return ZavaVid::Backend::DarIDO;
    if (name.view() == "COREML")
        return ZavaVid::Backend::CoreML;
    if (name.view() == "HEXAGON")
        return ZavaVid::Backend::HEXAGON;
    return 0;
}

namespace Detail {

std::string embedFile(String const& path) {
    std::string text(path.view());
    // The deleter closes the file on each exit, the throws included.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(IO::FileStream::fileOpenReadFunction(text.c_str(), "rb"),
                                                         &std::fclose);
    if (!file)
        throw std::runtime_error("BV::Detail::embedFile: cannot open " + text);
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        throw std::runtime_error("BV::Detail::embedFile: cannot measure " + text);
    long size = std::ftell(file.get());
    // The sign is tested before the cast below, where -1 would become a huge size; without the
    // rewind the read would start at the end.
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        throw std::runtime_error("BV::Detail::embedFile: cannot measure " + text);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // An empty file passes as 0 == 0 and gives an empty string; one that shrank since it was
    // measured throws.
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        throw std::runtime_error("BV::Detail::embedFile: cannot read " + text);
    return bytes;
}

}  // namespace Detail

}  // namespace BV
