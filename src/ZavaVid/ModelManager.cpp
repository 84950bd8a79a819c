#include "src/ZavaVid/ModelManager.h"

#include <fstream>
#include <functional>
#include <thread>

#include "Src/Common/Threading/BackgroundWork.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/Logger.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/PlatformSpecifics.h"

namespace ZavaVid {
namespace {
constexpr const char* SOURCE = "src/ZavaVid/ModelManager";
// The lines the host's log callback receives with these three errors: fixed, so that
// what a host filters on does not move with this file.
constexpr unsigned HEXAGON_LOAD_LINE = 126;
constexpr unsigned FAILED_BEFORE_LINE = 161;
constexpr unsigned EXCEPTION_LINE = 268;

void logError(const char* function, unsigned line, const char* format, const char* text) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, SOURCE, function, line, format, text);
}

void rewind(std::istream& stream) {
    stream.clear();
    stream.seekg(0);
}

void warmUp(ZavaVid& model, const ModelParams& params) {
    std::vector<std::vector<float>> buffers;
    TensorMap inputs;
    const TensorFormat format = model.GetInternalTensorFormat();
    for (const auto& input : params.m_modelInputs) {
        if (inputs.count(input.name))
            continue;
        const std::uint64_t count = Tensor::ByteSize(input.shape, TensorFormat{Float32, NHWC}) / sizeof(float);
        buffers.emplace_back(count, 0.5f);
        inputs.emplace(input.name, Tensor::Wrap(input.shape, format, buffers.back().data()));
    }
    model.Predict(inputs, true);
}

struct Converted {
    std::unique_ptr<ZavaVid> model;
    std::string path;
};

// Everything the load touches, shared with its thread.
Converted convertFor(Backend::Type target, const ModelManager::LoadingParams& p, const std::string& cacheDirectory,
                     bool retry) {
    std::istream& stream = *p.source.stream;
    Converted result;
    if (target == Backend::HEXAGON) {
        try {
            auto model = std::make_unique<ZavaVid>(p.options);
            model->LoadModel(stream, Backend::HEXAGON, p.modelParams);
            result.model = std::move(model);
        } catch (const std::runtime_error& error) {
            logError("LoadHexagonModel", HEXAGON_LOAD_LINE, "Failed to load hexagon model : %s", error.what());
        }
        return result;
    }
    if (target == Backend::MACE)
        result.path = PlatformSpecifics::CompileMACEModelFromDarido(stream, p.modelParams, cacheDirectory, retry);
    else if (target == Backend::CoreML)
        result.path = PlatformSpecifics::CompileCoreMLModelFromDarido(stream, p.modelParams, cacheDirectory, retry);
    else
        throw RuntimeException("ModelManager", "operator()", "Unhandled dest backend in model conversion");
    if (p.loadingMode == ModelManager::ConvertOnly)
        return result;
    if (std::ifstream(result.path + ".failed").is_open()) {
        logError("operator()", FAILED_BEFORE_LINE, "%s", "Ignoring model conversion since failed previously");
        return {};
    }
    try {
        Options options = p.options;
        if (options.cacheDirectory.empty())
            options.cacheDirectory = cacheDirectory;
        auto model = std::make_unique<ZavaVid>(options);
        model->LoadModel(result.path, target, p.modelParams.GetInputNames(), p.modelParams.GetOutputNames());
        if (p.loadingMode == ModelManager::LoadAndWarmUp &&
            (model->GetBackend() == Backend::CoreML || model->GetBackend() == Backend::MACE))
            warmUp(*model, p.modelParams);
        result.model = std::move(model);
    } catch (...) {
        if (retry)
            std::ofstream(result.path + ".failed", std::ios::out | std::ios::binary).close();
        throw;
    }
    return result;
}

ModelManager::LoadResult loadTask(const std::shared_ptr<ModelManager::LoadingParams>& params,
                                  const std::string& cacheDirectory) {
    const ModelManager::LoadingParams& p = *params;
    ModelManager::LoadResult result;
    bool found = false;
    try {
        if (!p.source.stream)
            throw RuntimeException("ModelManager", "operator()", "Empty input stream");
        if (cacheDirectory.empty())
            throw RuntimeException("ModelManager", "operator()", "Empty cache directory");
        std::istream& stream = *p.source.stream;
        for (Backend::Type target : p.destinationBackends) {
            if (target == Backend::HEXAGON) {
                if (p.backend != Backend::DarIDO)
                    continue;
                NetworkDefinitions::Darido definition;
                definition.LoadFromStream(stream);
                rewind(stream);
                if (!definition.IsQuantized())
                    continue;
            }
            if (target == 0 || target == p.backend)
                continue;
            if (!DoesSupportBackend(target))
                continue;
            if (!DoesSupportModelConversion(target))
                throw RuntimeException("ModelManager", "operator()",
                                       "Model conversion not supported for specified backend");
            Converted converted;
            try {
                converted = convertFor(target, p, cacheDirectory, false);
            } catch (...) {
                rewind(stream);
                converted = convertFor(target, p, cacheDirectory, true);
            }
            result.model = std::move(converted.model);
            result.convertedModelPath = std::move(converted.path);
            if (result.model) {
                found = true;
                break;
            }
            if (!result.convertedModelPath.empty())
                break;
        }
    } catch (const std::exception& error) {
        logError("operator()", EXCEPTION_LINE, "ModelManager exception : %s", error.what());
    }

    if (p.loadingMode != ModelManager::ConvertOnly && !found && result.convertedModelPath.empty()) {
        if (p.backend == Backend::CoreML)
            throw RuntimeException("ModelManager", "operator()", "Direct coreml compilation not handled");
        auto model = std::make_unique<ZavaVid>(p.options);
        if (p.source.stream) {
            rewind(*p.source.stream);
            model->LoadModel(*p.source.stream, p.backend, p.modelParams);
        } else {
            model->LoadModel(p.source.path, p.backend, p.modelParams);
        }
        if (p.loadingMode == ModelManager::LoadAndWarmUp &&
            (model->GetBackend() == Backend::CoreML || model->GetBackend() == Backend::MACE))
            warmUp(*model, p.modelParams);
        result.model = std::move(model);
    }
    return result;
}
}  // namespace

class ModelManager::Impl {
public:
    explicit Impl(std::string directory) : m_cacheDirectory(std::move(directory)) {}
    std::string m_cacheDirectory;
};

ModelManager::ModelManager(const std::string& cacheDirectory) : m_impl(std::make_shared<Impl>(cacheDirectory)) {}
ModelManager::~ModelManager() = default;

std::future<ModelManager::LoadResult> ModelManager::LoadModel(std::shared_ptr<LoadingParams> params, bool async) {
    std::string directory = m_impl->m_cacheDirectory;
    if (!async) {
        std::promise<LoadResult> promise;
        try {
            promise.set_value(loadTask(params, directory));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
        return promise.get_future();
    }
    // std::async's future waits for the task when released early; the task
    // owns its share of the parameters and its own copy of the directory.
    return std::async(std::launch::async, [params = std::move(params), directory = std::move(directory)] {
        return loadTask(params, directory);
    });
}

void ModelManager::LoadModel(std::shared_ptr<LoadingParams> params, Callback callback, bool async) {
    std::weak_ptr<Impl> weakImpl = m_impl;
    auto task = [weakImpl, params = std::move(params), callback = std::move(callback)] {
        LoadResult result;
        bool success = false;
        if (auto impl = weakImpl.lock()) {
            std::string directory = impl->m_cacheDirectory;
            impl.reset();  // the load does not keep the manager
            try {
                result = loadTask(params, directory);
                success = result.IsSuccessful();
            } catch (...) {
                result = LoadResult{};
            }
        }
        if (callback)
            callback(result, success);
    };
    if (!async) {
        task();
        return;
    }
    // Counted until the load, its captures and the thread's own teardown are gone, so the exit
    // waits for a load nobody waits for.
    struct CountedLoad {
        BV::Threading::BackgroundWork::Piece piece;
        std::function<void()> load;
    };
    auto counted = std::make_unique<CountedLoad>(CountedLoad{{}, std::move(task)});
    std::thread([counted = std::move(counted)]() mutable {
        BV::Threading::BackgroundWork::keepUntilThisThreadEnds(std::move(counted->piece));
        counted->load();
        counted.reset();
    }).detach();
}

}  // namespace ZavaVid
