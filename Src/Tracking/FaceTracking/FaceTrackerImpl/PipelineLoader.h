#pragma once
// Finds the face-tracking pipeline description of a tracking resources folder
// or archive, loads it on a worker, and compiles it for the results the
// current face parameters ask for, again whenever those change. The process
// keeps one model cache, one resources path and one count of failed
// compilations for all loaders.

#include "Src/BrevantTracking/ComputationGraph/DependencyGraph.h"
#include "Src/BrevantTracking/Processing/PipelineCompiler.h"
#include "Src/Tracking/FaceTracking/RegressorLoader/RegressorLoader.h"
#include "Src/Tracking/Parameters/FaceTrackingParameters.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace BV {
class AnalyticsManager;
namespace Threading {
class ThreadPool;
}
}  // namespace BV

namespace BV::Tracking::Face {

class QualityProvider;

namespace PipelineFiles {
constexpr const char* DESCRIPTION = "Tracking.xml";
constexpr const char* DEFAULT_FOLDER = "/TrackingData/";
constexpr const char* DEFAULT_ARCHIVE = "/LiteTrackingData_cnn.lns";
}  // namespace PipelineFiles

namespace PipelineEvents {
constexpr const char* EXTERNAL_BUNDLE = "FaceTracker::ExternalResourceBundleUsed";
constexpr const char* DEFAULT_BUNDLE = "FaceTracker::DefaultResourceBundleUsed";
}  // namespace PipelineEvents

namespace PipelineTiming {
// After the tracker is made: when its landmark stages are made ahead of the first face frame.
constexpr double PREPARE_AFTER_SECONDS = 1.5;
}  // namespace PipelineTiming

namespace PipelineLimits {
// Failed compilations of the whole process after which every further one throws.
constexpr std::int32_t MAX_COMPILE_FAILURES = 15;
}  // namespace PipelineLimits

class PipelineLoader : public std::enable_shared_from_this<PipelineLoader> {
public:
    // Called with the frame; whether every stage succeeded.
    using CompiledPipeline = std::function<bool(const Object&)>;

    struct CompilationContext {
        PipelineCompiler compiler{None{}};  // none until the description is loaded
        DependencyGraph graph{None{}};
        Tracking::Resource resource;
        Parameters parameters;  // what the pipeline is compiled for
        RegressorLoader regressorLoader{None{}};
    };

    // Starts from the default resources, or from the process's shared path when
    // asked and one was set. Descriptions load on `descriptionPool`, by default the
    // shared worker pool of priority 2.
    PipelineLoader(std::shared_ptr<ObjectCache> cache, std::shared_ptr<QualityProvider> qualityProvider,
                   bool useGlobalResourcesPath, std::shared_ptr<Threading::ThreadPool> descriptionPool = nullptr);
    // Waits for a description still loading: the work must not outlive its tracker.
    ~PipelineLoader();
    PipelineLoader(const PipelineLoader&) = delete;
    PipelineLoader& operator=(const PipelineLoader&) = delete;

    // The core resources' "/TrackingData/" folder, else their "/LiteTrackingData_cnn.lns".
    static std::string getDefaultTrackingDataPath();
    bool isUsingDefaultBundle() const;
    // Whether the folder holds a description; a new path drops what was loaded.
    bool setTrackingResourcesPath(const std::string& path);
    void initializeTrackingResourcesLoadingIntoCache();
    // Whether a compiled pipeline exists afterwards. Loading modes 1 and 2 never
    // wait for the description; a failed description load throws here.
    bool loadTrackingResources(const Parameters& parameters);
    // Empty when compiling failed; beyond the process's failure limit it throws.
    static CompiledPipeline getCompiledPipeline(CompilationContext& context, bool async);
    // The pipeline results the effective requirements ask for, lowest bit first.
    static std::vector<std::string> resultNames(const Parameters& parameters);
    // New needs drop the compiled pipeline and reset the failure count.
    void updateTrackingParameters(const Parameters& parameters);
    void clearLoadedTrackingResources();

    void reportAnalyticsEvent(const std::string& name);
    void setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager);
    void setDeviceDependentResourceManager(std::shared_ptr<DeviceDependentResourceManager> manager);
    // Device-dependent pipelines are never fetched here.
    bool areResourcesReady() const { return false; }
    void restartLoadingDeviceDependentResourcesIfNeeded() {}
    void useDeviceDependentResourcesIfReady() {}

    const CompilationContext& context() const { return context_; }
    const CompiledPipeline& compiledPipeline() const { return compiledPipeline_; }
    void dropCompiledPipeline() { compiledPipeline_ = {}; }
    // After the compiled pipeline threw: a fresh compiler over the same graph,
    // no compiled pipeline, one more failure.
    void recoverFromPipelineFailure();
    // Exceptions of the compiled pipeline since the parameters last changed.
    std::int32_t& failureCount() { return failureCount_; }

    // Returns once the landmark stages every loader of the process set out to make ahead
    // are made or given up (its description loaded first, or failed): for a test or a
    // benchmark that counts a steady frame's work, which that one-time work would join.
    static void waitForPreparations();

    // The last path any tracker set.
    static void setSharedResourcesPath(const std::string& path);
    static std::string sharedResourcesPath();

private:
    // The landmark stages' making ahead: cancelled with the loader, which waits for one
    // running. The work (and the regressor cache it holds) lives here, armed by the loader,
    // and the description's worker and the timer hold only this: a cancelled preparation
    // lets the cache go with the loader.
    struct Preparation {
        using Work = std::function<void(const std::string& description)>;
        void arm(Work work);
        void run(const std::string& description);
        void cancel();
        std::mutex mutex;
        std::condition_variable ended;
        Work work;
        bool cancelled = false;
        bool running = false;
    };
    std::shared_ptr<Preparation> preparation_ = std::make_shared<Preparation>();
    std::future<DependencyGraph> graphFuture_;
    CompilationContext context_;
    CompiledPipeline compiledPipeline_;
    std::int32_t failureCount_ = 0;
    std::shared_ptr<QualityProvider> qualityProvider_;
    std::shared_ptr<Threading::ThreadPool> descriptionPool_;
    std::shared_ptr<DeviceDependentResourceManager> deviceDependentResourceManager_;
    std::shared_ptr<AnalyticsManager> analyticsManager_;
};

}  // namespace BV::Tracking::Face
