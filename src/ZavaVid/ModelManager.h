#pragma once
// Turns a model and an ordered list of wished-for back ends into a ready
// ZavaVid (or a converted model's path), on the caller's thread or on one of
// its own; the result comes by future or by callback.

#include <cstdint>
#include <functional>
#include <future>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "src/ZavaVid/ZavaVid.h"

namespace ZavaVid {

class ModelManager {
public:
    enum LoadingMode : std::uint8_t { ConvertOnly = 0, Load = 1, LoadAndWarmUp = 2 };

    struct ModelSource {
        explicit ModelSource(std::string modelPath) : path(std::move(modelPath)) {}
        explicit ModelSource(std::shared_ptr<std::istream> modelStream) : stream(std::move(modelStream)) {}
        std::string path;
        std::shared_ptr<std::istream> stream;  // must be seekable
    };

    struct LoadingParams {
        // Empty parameters for makeDnnModelConfig to fill.
        LoadingParams() : backend(Backend::DarIDO), source(std::string()), loadingMode(LoadAndWarmUp) {}
        LoadingParams(ModelParams params, Backend::Type own, ModelSource from, Options opts, Backend::Type destination,
                      LoadingMode mode)
            : modelParams(std::move(params)),
              backend(own),
              source(std::move(from)),
              options(std::move(opts)),
              destinationBackends{destination},
              loadingMode(mode) {}
        LoadingParams(ModelParams params, Backend::Type own, ModelSource from, std::vector<Backend::Type> destinations,
                      Options opts, LoadingMode mode)
            : modelParams(std::move(params)),
              backend(own),
              source(std::move(from)),
              options(std::move(opts)),
              destinationBackends(std::move(destinations)),
              loadingMode(mode) {}

        ModelParams modelParams;
        Backend::Type backend;
        ModelSource source;
        Options options;
        std::vector<Backend::Type> destinationBackends;
        LoadingMode loadingMode;
    };

    struct LoadResult {
        std::unique_ptr<ZavaVid> model;
        std::string convertedModelPath;
        bool IsSuccessful() const { return model != nullptr || !convertedModelPath.empty(); }
    };

    using Callback = std::function<void(LoadResult&, bool)>;

    explicit ModelManager(const std::string& cacheDirectory);
    ~ModelManager();
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    std::future<LoadResult> LoadModel(std::shared_ptr<LoadingParams> params, bool async);
    void LoadModel(std::shared_ptr<LoadingParams> params, Callback callback, bool async);

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace ZavaVid
