/*
 * Turns a NetworkRequest into a ready network and checks what it puts out. Both public loaders run
 * the same internal function, which first tries the converter for an accelerated back end and
 * otherwise loads the model file on the DarIDO engine. A conversion that answers too late for the
 * return value goes into a ParkedNetwork, whose mutex lets the converter's thread and the owner's
 * thread exchange it. CheckNetworkOutputs is a separate step for the caller, to be run on the
 * loaded network before its outputs are read.
 */
#include "src/OE/ObjectTracker2D/Core/NeuralNetwork.h"

#include <exception>
#include <sstream>
#include <stdexcept>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"

namespace OE::ObjectTracker2D {

namespace {
constexpr int CONVERTER_LOAD_FLAG = 1;
}

// A network still parked from before is destroyed and replaced, so only the latest one waits.
void ParkedNetwork::Park(std::unique_ptr<ZavaVid::ZavaVid> network) {
    std::lock_guard guard(mutex_);
    network_ = std::move(network);
}

// The move leaves the slot null, so a second Take gives null until something is parked again.
std::unique_ptr<ZavaVid::ZavaVid> ParkedNetwork::Take() {
    std::lock_guard guard(mutex_);
    return std::move(network_);
}

ZavaVid::Options MakeNetworkOptions(const std::vector<float>& mean, float scale, IConfig::CoreMLMode mode) {
    ZavaVid::Options options;
    options.mean = mean;
    options.scale = scale;
    options.enableMeanSubtraction = true;
    options.enableScale = true;
    options.useCPUOnly = mode == IConfig::CPU;
    return options;
}

// Order in the list is priority. An empty list, or one without a supported entry, gives DarIDO,
// which makes loadNetwork skip the conversion.
ZavaVid::Backend::Type ChooseBackend(const std::vector<ZavaVid::Backend::Type>& backends) {
    for (const ZavaVid::Backend::Type backend : backends)
        if (ZavaVid::DoesSupportBackend(backend))
            return backend;
    return ZavaVid::Backend::DarIDO;
}

namespace {

// Failures throw when `rethrow`, else they are logged and give null.
std::unique_ptr<ZavaVid::ZavaVid> loadNetwork(FileFactory& files, const NetworkRequest& request,
                                              const std::shared_ptr<Utility::ZavaVidModelConverter>& converter,
                                              const std::shared_ptr<ParkedNetwork>& late, const char* owner,
                                              bool rethrow) {
    std::shared_ptr<File> model = files.CreateFile(request.modelFile);
    if (!model || !model->Exists()) {
        if (rethrow)
            throw std::runtime_error(formatToString("[%s] model file '%s' not found", owner, request.modelFile));
        OT2D_LOG(LogLevel::ERROR, "[%s] model file '%s' not found", owner, request.modelFile);
        return nullptr;
    }
    const ZavaVid::Backend::Type backend = ChooseBackend(request.backends);
    // A failed or unfinished conversion is not fatal, even with `rethrow`: control falls through
    // to the DarIDO load below.
    if (backend != ZavaVid::Backend::DarIDO && converter) {
        // A synchronous converter answers inside Convert; an asynchronous one
        // answers later, and the network then waits in `late`.
        auto state = std::make_shared<std::pair<std::mutex, std::unique_ptr<ZavaVid::ZavaVid>>>();
        // Guarded by the mutex in `state`. Both are shared pointers captured by value because the
        // callback may run after this function's locals are gone.
        auto returned = std::make_shared<bool>(false);
        ZavaVid::ModelParams params({request.inputName}, request.outputNames);
        params.m_modelInputs.front().shape = {request.inputWidth, request.inputHeight, request.inputChannels, 1};
        try {
            converter->Convert(
                Utility::ZavaVidModelConverter::Params(params, backend, model, CONVERTER_LOAD_FLAG, request.options),
                [state, returned, late](const std::string&, std::unique_ptr<ZavaVid::ZavaVid> network,
                                        const Utility::ZavaVidModelConverter::Params&,
                                        Utility::ConversionStatus status) {
                    if (status != Utility::ConversionStatus::Converted || !network)
                        return;
                    // Park takes its own mutex while this one is held. Take locks only the parked
                    // slot, so the two cannot deadlock. Without `late`, a network that arrives
                    // after the hand-over is destroyed.
                    std::lock_guard guard(state->first);
                    if (*returned) {
                        if (late)
                            late->Park(std::move(network));
                    } else {
                        state->second = std::move(network);
                    }
                });
        } catch (const std::exception& error) {
            OT2D_LOG(LogLevel::ERROR, "[%s] conversion failed: %s", owner, error.what());
        }
        // Setting the flag and looking for a result happen under one lock, so a network is either
        // returned here or left to the late path, never both or neither. The lock ends with this
        // block and is not held during the slower load below.
        std::lock_guard guard(state->first);
        *returned = true;
        if (state->second)
            return std::move(state->second);
    }
    try {
        auto network = std::make_unique<ZavaVid::ZavaVid>(request.options);
        std::unique_ptr<std::istream> stream = model->OpenStream();
        // Thrown inside the try so that an unreadable file follows the same log-or-rethrow choice
        // as a failed LoadModel.
        if (!stream)
            throw std::runtime_error(formatToString("[%s] model file '%s' cannot be read", owner, request.modelFile));
        network->LoadModel(*stream, ZavaVid::Backend::DarIDO, request.inputName, request.outputNames);
        return network;
    } catch (const std::exception& error) {
        if (rethrow)
            throw;
        OT2D_LOG(LogLevel::ERROR, "[%s] model '%s' does not load: %s", owner, request.modelFile, error.what());
        return nullptr;
    }
}

}  // namespace

std::unique_ptr<ZavaVid::ZavaVid> LoadNetwork(FileFactory& files, const NetworkRequest& request,
                                              const std::shared_ptr<Utility::ZavaVidModelConverter>& converter,
                                              const std::shared_ptr<ParkedNetwork>& late, const char* owner) {
    return loadNetwork(files, request, converter, late, owner, false);
}

// Passes no ParkedNetwork, so a conversion that finishes after the return is discarded and the
// caller keeps the DarIDO network.
std::unique_ptr<ZavaVid::ZavaVid> LoadNetworkOrThrow(FileFactory& files, const NetworkRequest& request,
                                                     const std::shared_ptr<Utility::ZavaVidModelConverter>& converter,
                                                     const char* owner) {
    return loadNetwork(files, request, converter, nullptr, owner, true);
}

std::size_t ElementCount(const ZavaVid::Tensor& tensor) {
    const ZavaVid::TensorShape& s = tensor.GetShape();
    // A tensor without data or with an empty dimension counts as 0, whatever its other dimensions
    // say.
    if (!tensor.GetData() || s.width <= 0 || s.height <= 0 || s.channels <= 0 || s.batch <= 0)
        return 0;
    // Each factor is widened before multiplying, so a large shape does not overflow int. A 20 x 20
    // x 85 x 1 tensor gives 34000.
    return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) *
           static_cast<std::size_t>(s.channels) * static_cast<std::size_t>(s.batch);
}

bool CheckNetworkOutputs(ZavaVid::ZavaVid& network, int inputWidth, int inputHeight,
                         const std::vector<OutputNeed>& needs, const char* owner, int inputChannels) {
    // Must come before the allocation: a negative int cast to std::size_t would become a huge
    // length.
    if (inputWidth <= 0 || inputHeight <= 0 || inputChannels <= 0) {
        OT2D_LOG(LogLevel::ERROR, "[%s] input size %dx%d is empty", owner, inputWidth, inputHeight);
        return false;
    }
    // 224 x 224 x 3 takes 150528 floats. The buffer lives until the function returns, so it
    // outlasts both the prediction and the reading of its outputs.
    std::vector<float> zeros(static_cast<std::size_t>(inputWidth) * static_cast<std::size_t>(inputHeight) *
                                 static_cast<std::size_t>(inputChannels),
                             0.0f);
    ZavaVid::Tensor input = ZavaVid::Tensor::Wrap({inputWidth, inputHeight, inputChannels, 1},
                                                  {ZavaVid::Float32, ZavaVid::NHWC}, zeros.data());
    ZavaVid::TensorMap outputs;
    try {
        outputs = network.Predict(input, true);
    } catch (const std::exception& error) {
        OT2D_LOG(LogLevel::ERROR, "[%s] warm-up prediction failed: %s", owner, error.what());
        return false;
    }
    for (const OutputNeed& need : needs) {
        const auto found = outputs.find(need.name);
        const std::size_t count = found == outputs.end() ? 0 : ElementCount(found->second);
        // The lookup is tested apart from the size because a need of 0 elements, the default,
        // would otherwise accept a missing output: 0 < 0 is false. Larger outputs pass, and the
        // first failing need ends the check.
        if (found == outputs.end() || count < need.elements) {
            OT2D_LOG(LogLevel::ERROR, "[%s] output '%s' holds %zu values, %zu needed", owner, need.name, count,
                     need.elements);
            return false;
        }
    }
    return true;
}

}  // namespace OE::ObjectTracker2D
