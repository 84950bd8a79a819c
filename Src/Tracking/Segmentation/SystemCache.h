#pragma once
// The segmentation tracker's systems by system key: creations run on a worker pool and
// are collected without waiting (or waited for when loading must be synchronous). A key
// whose creation threw is logged once and not created again for the same model until it
// is removed.

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Threading {
class ThreadPool;
}

namespace BV::Tracking::Segmentation {

class SystemCache {
public:
    using SystemPtr = std::shared_ptr<OE::Segmentation::System>;
    using SystemParameters = TrackerParams::SystemParameters;
    // Runs on the pool with the key, the model's folder and file name and the parameters.
    using Body = std::function<SystemPtr(const std::string& key, const std::string& folder, const std::string& fileName,
                                         const SystemParameters& params)>;

    explicit SystemCache(std::shared_ptr<Threading::ThreadPool> pool);
    ~SystemCache();

    // The ready system, or (with `wait`) the pending one once created; emptySystem otherwise.
    SystemPtr getSystem(const std::string& key, bool wait);
    // Posts the creation unless the key is ready, pending or failed for this model, then getSystem.
    SystemPtr loadSystem(const std::string& key, bool wait, const Body& body, const std::string& folder,
                         const std::string& fileName, const SystemParameters& params);
    // A running creation finishes on its own; its result is dropped.
    void removeSystem(const std::string& key);
    void clear();

private:
    friend struct TrackerInspection;
    SystemPtr collect(const std::string& key, std::shared_future<SystemPtr> future);

    std::shared_ptr<Threading::ThreadPool> pool_;
    std::unordered_map<std::string, SystemPtr> readySystems_;
    std::unordered_map<std::string, std::shared_future<SystemPtr>> pendingSystems_;
    // Key -> the model (folder and file) of its latest creation, and of one that threw.
    std::unordered_map<std::string, std::string> requestedModels_;
    std::unordered_map<std::string, std::string> failedSystems_;
    std::mutex mutex_;
    // Handed out whenever no system is ready.
    const SystemPtr emptySystem;
};

}  // namespace BV::Tracking::Segmentation
