/*
 * Runs each model conversion as a packaged task and keeps its shared_future in a map ordered by
 * Params. Convert starts the task on the pool or on the calling thread, and Impl::run does the
 * work: it loads through IModelLoader, records the path and hands the result to the callback.
 * GetStatus polls the stored future, and GetConvertedModelFilePath reads the recorded path. Tasks
 * hold the state by weak pointer, so a queued task does not keep a destroyed converter alive. One
 * mutex guards both maps, because run writes paths from pool threads.
 */
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Debug/ThreadPool.h"

namespace OE::Utility {

namespace {

using ThreadPool = PlatformSpecific::iOS::ThreadPool;
constexpr ZavaVid::Backend::Type CPU_ENGINE = ZavaVid::Backend::DarIDO;

class ModelManagerLoader final : public IModelLoader {
public:
    explicit ModelManagerLoader(const std::string& directory) : manager_(directory) {}
    ZavaVid::ModelManager::LoadResult Load(std::shared_ptr<ZavaVid::ModelManager::LoadingParams> params) override {
        return manager_.LoadModel(std::move(params), false).get();
    }

private:
    ZavaVid::ModelManager manager_;
};

// Sort key of one tensor: name first, then the shape fields. std::tie holds references into io, so
// the key must not outlive it.
auto ioKey(const ZavaVid::ModelInputOutput& io) {
    return std::tie(io.name, io.shape.width, io.shape.height, io.shape.channels, io.shape.batch);
}

// Strict ordering of whole tensor lists; a list that is a prefix of the other sorts first.
bool ioListLess(const std::vector<ZavaVid::ModelInputOutput>& a, const std::vector<ZavaVid::ModelInputOutput>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const auto& x, const auto& y) { return ioKey(x) < ioKey(y); });
}

// Accepts a null modelFile, so such Params can still be ordered as map keys and logged after run
// rejects them.
std::string identifierOf(const ZavaVidModelConverter::Params& params) {
    return params.modelFile ? params.modelFile->Identifier() : std::string();
}

}  // namespace

class ZavaVidModelConverter::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(std::string dir, bool async, const ModelLoaderFactory& loaders)
        : directory(std::move(dir)),
          pool(std::make_unique<ThreadPool>(2)),
          modelManager(loaders ? loaders(directory) : std::make_unique<ModelManagerLoader>(directory)),
          asynchronous(async) {}

    // A released converter's pool stops on a thread of its own, so no destructor waits; the
    // process waits for it at exit.
    ~Impl() {
        try {
            // A running task may hold the last reference once the converter is gone, so this can
            // execute on one of the pool's own threads, and a thread cannot join itself.
            ThreadPool::retire(std::move(pool));
        } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor must not throw
        }
    }

    static ConversionStatus run(const std::weak_ptr<Impl>& weak, const Params& params, const Callback& callback);

    // Entries are never erased, which is what makes a second Convert for the same identity do
    // nothing, even after a failure.
    std::map<Params, std::shared_future<ConversionStatus>> statusFutures;
    // Filled on success alone, so a missing key means failed, unfinished or never requested.
    std::map<Params, std::string> convertedPaths;
    // Must stay declared before modelManager, whose initializer reads it.
    std::string directory;
    std::unique_ptr<ThreadPool> pool;
    std::unique_ptr<IModelLoader> modelManager;
    mutable std::mutex mutex;
    bool asynchronous;
};

ConversionStatus ZavaVidModelConverter::Impl::run(const std::weak_ptr<Impl>& weak, const Params& params,
                                                  const Callback& callback) {
    ConversionStatus status = ConversionStatus::Failed;
    std::string path;
    std::unique_ptr<ZavaVid::ZavaVid> network;
    // A null lock means the converter is gone: the status stays Failed and the callback gets an
    // empty path and a null network. The reference ends with this block, so the callback runs
    // without keeping Impl alive.
    if (const std::shared_ptr<Impl> impl = weak.lock()) {
        try {
            // Bit 0 is tested first, so flags 3 selects Load, not LoadAndWarmUp.
            const auto mode = (params.flags & 1)   ? ZavaVid::ModelManager::Load
                              : (params.flags & 2) ? ZavaVid::ModelManager::LoadAndWarmUp
                                                   : ZavaVid::ModelManager::ConvertOnly;
            if (!params.modelFile)
                throw std::invalid_argument("no model file");
            std::shared_ptr<std::istream> stream(params.modelFile->OpenStream());
            auto request = std::make_shared<ZavaVid::ModelManager::LoadingParams>(
                params.modelParams, CPU_ENGINE, ZavaVid::ModelManager::ModelSource(std::move(stream)),
                std::vector<ZavaVid::Backend::Type>{params.backend}, params.options, mode);
            // The mutex is not held here, so both pool threads can be inside Load at once; a
            // custom IModelLoader has to cope with that.
            ZavaVid::ModelManager::LoadResult result = impl->modelManager->Load(std::move(request));
            // Either result counts as success. With a model but no converted file, the recorded
            // path is empty.
            if (result.model || !result.convertedModelPath.empty()) {
                path = result.convertedModelPath;
                network = std::move(result.model);
                std::lock_guard guard(impl->mutex);
                impl->convertedPaths[params] = path;
                status = ConversionStatus::Converted;
            }
        } catch (...) {  // whatever the front end throws fails this conversion only
            OE_LOG(LogLevel::ERROR, "Failed to convert '%s'\n", identifierOf(params));
        }
    }
    // A throwing callback becomes the conversion's outcome: the packaged task stores it and
    // GetStatus rethrows it.
    if (callback)
        callback(path, std::move(network), params, status);
    return status;
}

ZavaVidModelConverter::Params::Params(ZavaVid::ModelParams model, ZavaVid::Backend::Type type,
                                      std::shared_ptr<File> file, int loadingFlags, ZavaVid::Options opts)
    : modelParams(std::move(model)),
      backend(type),
      modelFile(std::move(file)),
      options(std::move(opts)),
      flags(loadingFlags) {}

// Compares identifiers, then inputs, then outputs. Params that differ just in back end, options or
// flags are therefore equivalent, and the first one converted answers for the others.
bool ZavaVidModelConverter::Params::operator<(const Params& other) const {
    const std::string mine = identifierOf(*this);
    const std::string theirs = identifierOf(other);
    if (mine != theirs)
        return mine < theirs;
    if (ioListLess(modelParams.m_modelInputs, other.modelParams.m_modelInputs))
        return true;
    // The reverse comparison separates "greater" from "equal"; outputs may decide only when the
    // inputs are equal, otherwise the ordering would be inconsistent.
    if (ioListLess(other.modelParams.m_modelInputs, modelParams.m_modelInputs))
        return false;
    return ioListLess(modelParams.m_modelOutputs, other.modelParams.m_modelOutputs);
}

ZavaVidModelConverter::ZavaVidModelConverter(const std::string& directory, bool asynchronous,
                                             ModelLoaderFactory loaders)
    : impl_(std::make_shared<Impl>(directory, asynchronous, loaders)) {}

ZavaVidModelConverter::~ZavaVidModelConverter() = default;

void ZavaVidModelConverter::Convert(const Params& params, Callback callback) {
    // Read without the lock, which relies on Convert staying on one thread: nothing else changes
    // this map.
    if (impl_->statusFutures.count(params) > 0)
        return;
    // Checked before anything is recorded, so after this exception GetStatus still reports
    // NotRequested.
    if (!ZavaVid::DoesSupportModelConversion(params.backend))
        throw std::runtime_error("Convert function doesn't support specified backend");
    // packaged_task can only be moved; holding it by shared_ptr keeps the lambda given to the pool
    // copyable.
    auto task = std::make_shared<std::packaged_task<ConversionStatus()>>(
        [weak = std::weak_ptr<Impl>(impl_), params, callback = std::move(callback)] {
            return Impl::run(weak, params, callback);
        });
    // Shared because GetStatus may read the outcome many times, while a plain future gives it up
    // once.
    std::shared_future<ConversionStatus> future = task->get_future().share();
    if (impl_->asynchronous) {
        impl_->pool->enqueue([task](int) { (*task)(); });
    } else {
        (*task)();
    }
    // Taken only after a synchronous task has finished: run locks the same non-recursive mutex and
    // would deadlock under it.
    std::lock_guard guard(impl_->mutex);
    impl_->statusFutures.emplace(params, std::move(future));
}

ConversionStatus ZavaVidModelConverter::GetStatus(const Params& params) const {
    std::lock_guard guard(impl_->mutex);
    const auto found = impl_->statusFutures.find(params);
    if (found == impl_->statusFutures.end() || !found->second.valid())
        return ConversionStatus::NotRequested;
    // A zero wait only polls, so the get below cannot block while the mutex is held.
    if (found->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return ConversionStatus::InProgress;
    return found->second.get();
}

const std::string& ZavaVidModelConverter::GetConvertedModelFilePath(const Params& params) const {
    std::lock_guard guard(impl_->mutex);
    const auto found = impl_->convertedPaths.find(params);
    // The text callers match on; the standard library's own differs.
    if (found == impl_->convertedPaths.end())
        throw std::out_of_range("map::at:  key not found");
    // The reference stays usable after the lock is released, since map nodes do not move and no
    // entry is erased.
    return found->second;
}

}  // namespace OE::Utility
