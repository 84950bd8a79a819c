#include "Src/Tracking/FaceTracking/FaceTrackerImpl/PipelineLoader.h"

#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/Processing/ObjectLoader/DummyObjectLoader.h"
#include "Src/BrevantTracking/Tracking/AsyncHelper.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshRegressor.h"
#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshPipeline.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshResources.h"
#include "platform/dispatch/Dispatch.h"

#include <array>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace BV::Tracking::Face {

namespace {

constexpr const char* TAG = "[FaceTrackerImpl]";
using Requirement = Parameters::Requirement;

// A job the pipeline hands to the worker pool: its task and the promise its future
// reads. The block and the promise's state are recycled, and the pool's task holds only
// the block's pointer: the regressions handed over every frame allocate nothing once warm.
struct PipelineJob {
    std::function<void()> task;
    std::promise<void> done{std::allocator_arg, RecyclingAllocator<char>()};
};

std::future<void> runOnWorkerPool(std::function<void()> task) {
    auto job = std::allocate_shared<PipelineJob>(RecyclingAllocator<PipelineJob>());
    job->task = std::move(task);
    std::future<void> future = job->done.get_future();
    Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::UserInitiated)->runAsync([job = std::move(job)] {
        try {
            job->task();
        } catch (...) {
            BV_LOG_ERROR("%s Caught exception in pipeline compilation %s\n", TAG,
                         ExceptionUtils::getExceptionMessage(std::current_exception()).c_str());
        }
        // What the task held goes before its future is ready.
        job->task = nullptr;
        job->done.set_value();
    });
    return future;
}

struct RequirementResults {
    Parameters::RequirementMask bit;
    std::vector<const char*> names;
    bool versioned;
};

const std::vector<RequirementResults>& requirementTable() {
    static const std::vector<RequirementResults> table = {
        {Requirement::LANDMARKS, {"FaceLandmarks68", "EyeLandmarks"}, false},
        {Requirement::EYE_LANDMARKS, {"EyeLandmarks"}, false},
        {Requirement::CANDIDE, {"Candide", "EyeLandmarks"}, false},
        {Requirement::CANDIDE_PERSPECTIVE, {"CandidePerspective", "EyeLandmarks"}, false},
        {Requirement::FACE_MESH, {"FaceMesh"}, true},
        {Requirement::SCENE_FACE_MESH, {"FaceMesh"}, true},
        {Requirement::EYEBALLS, {"Eyeballs"}, true},
        {Requirement::SKULL, {"Skull"}, true},
    };
    return table;
}

std::atomic<std::int32_t> compileFailures{0};

std::mutex& sharedPathMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& sharedPath() {
    static std::string path;
    return path;
}

std::string getFullPipelinePath(const std::string& folder) {
    std::string path = folder + "/" + PipelineFiles::DESCRIPTION;
    if (FileUtils::checkFileExist(path)) {
        BV_LOG_INFO("%s Found tracking pipeline at %s\n", TAG, path.c_str());
        return path;
    }
    BV_LOG_INFO("%s Testing for tracking pipeline at %s failed.\n", TAG, path.c_str());
    BV_LOG_ERROR("%s Pipeline is missing.\n", TAG);
    return {};
}

DependencyGraph loadDescription(const std::string& path) {
    const std::string text = FileUtils::readFileToString(path);
    IO::MemoryStream stream(text.data(), static_cast<int>(text.size()));
    IO::XmlSerializer xml;
    DependencyGraph graph = object_cast<DependencyGraph>(xml.deserialize(stream));
    if (graph.isNone() || graph.getNodes().size() == 0)
        throw Exception("Pipeline graph can't be loaded!");
    return graph;
}

PipelineContext makePipelineContext(const RegressorLoader& loader, const std::string& models,
                                    const std::string& cache) {
    PipelineContext pipelineContext;
    AsyncHelper::setAsyncRunnerFunction(pipelineContext, &runOnWorkerPool);
    PipelineStage::setResourceLoader(pipelineContext, loader);
    PipelineStage::setTemporaryDir(pipelineContext, String(cache));
    FaceMeshRegressor::setModelsFolder(pipelineContext, String(models));
    return pipelineContext;
}

// Initializes the stages of the landmarks, which every face lens needs, in the compiler: the
// networks they load stay with the shared regressors. A failure here is left to the frame's.
void prepareLandmarkStages(PipelineCompiler& compiler, const RegressorLoader& loader, const std::string& models,
                           const std::string& cache) {
    Parameters landmarks;
    landmarks.requirementMask = Requirement::LANDMARKS;
    try {
        compiler.compile(makePipelineContext(loader, models, cache), PipelineLoader::resultNames(landmarks), false);
    } catch (...) {
        BV_LOG_INFO("%s The landmarks' stages were not readied ahead: %s\n", TAG,
                    ExceptionUtils::getExceptionMessage(std::current_exception()).c_str());
    }
}

bool differsForCompiling(const Parameters& a, const Parameters& b) {
    return a.requirementMask != b.requirementMask || a.inactiveRequirementMask != b.inactiveRequirementMask ||
           a.trackerOptions.asyncDetectionMode != b.trackerOptions.asyncDetectionMode ||
           a.trackerOptions.loadingMode != b.trackerOptions.loadingMode ||
           a.trackerOptions.trackingMode != b.trackerOptions.trackingMode || a.numberOfFaces != b.numberOfFaces ||
           !(a.minFaceHeight == b.minFaceHeight) || a.faceMeshVersion != b.faceMeshVersion;
}

// The preparations set out (a description loading, then its timer) and not yet over.
Platform::Dispatch::Group& preparationsUnderway() {
    // Never destroyed: a pool's task may let its preparation go during the process's exit.
    static const auto* const group =
        new std::shared_ptr<Platform::Dispatch::Group>(Platform::Dispatch::Group::create());
    return **group;
}

// Held by the description's task, then by its timer's: a preparation is over when the
// last of them lets it go, whether it ran, failed or was dropped unrun.
struct PreparationUnderway {
    PreparationUnderway() { preparationsUnderway().enter(); }
    ~PreparationUnderway() { preparationsUnderway().leave(); }
    PreparationUnderway(const PreparationUnderway&) = delete;
    PreparationUnderway& operator=(const PreparationUnderway&) = delete;
};

}  // namespace

void PipelineLoader::waitForPreparations() { preparationsUnderway().wait(); }

void PipelineLoader::Preparation::arm(Work preparedWork) {
    std::lock_guard lock(mutex);
    if (!cancelled)
        work = std::move(preparedWork);
}

void PipelineLoader::Preparation::run(const std::string& description) {
    Work taken;
    {
        std::lock_guard lock(mutex);
        if (cancelled || !work)
            return;
        taken = std::move(work);
        work = nullptr;
        running = true;
    }
    taken(description);
    // What the work held goes before a waiting loader returns.
    taken = nullptr;
    std::lock_guard lock(mutex);
    running = false;
    ended.notify_all();
}

void PipelineLoader::Preparation::cancel() {
    Work dropped;
    std::unique_lock lock(mutex);
    cancelled = true;
    dropped = std::move(work);
    work = nullptr;
    ended.wait(lock, [this] { return !running; });
}

PipelineLoader::PipelineLoader(std::shared_ptr<ObjectCache> cache, std::shared_ptr<QualityProvider> qualityProvider,
                               bool useGlobalResourcesPath, std::shared_ptr<Threading::ThreadPool> descriptionPool)
    : qualityProvider_(std::move(qualityProvider)),
      descriptionPool_(descriptionPool ? std::move(descriptionPool)
                                       : Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default)) {
    context_.regressorLoader = RegressorLoader(std::move(cache));
    // The package reads its files through the engine, so that archives open too.
    static std::once_flag redirected;
    std::call_once(redirected, [] { IO::FileStream::fileOpenReadFunction = &Utils::openResourceFile; });
    std::string path = getDefaultTrackingDataPath();
    if (useGlobalResourcesPath) {
        std::string shared = sharedResourcesPath();
        if (!shared.empty())
            path = std::move(shared);
    }
    context_.resource = makeTrackingResourcesLocation(path, true);
    DummyObjectLoader::initialize();
    context_.regressorLoader.setBundledResources(context_.resource);
}

// A description still loading is waited for and its graph taken, so that it goes here:
// at the process's exit a load left running, or a graph released last by the worker,
// would go on while the statics they use go. A preparation not begun never begins; one
// running is waited for.
PipelineLoader::~PipelineLoader() {
    preparation_->cancel();
    if (!graphFuture_.valid())
        return;
    try {
        const DependencyGraph graph = graphFuture_.get();
    } catch (...) {
        // A failed load leaves nothing to release.
    }
}

std::string PipelineLoader::getDefaultTrackingDataPath() {
    const std::string& core = Utils::getCoreResourcesPath();
    std::string folder = core + PipelineFiles::DEFAULT_FOLDER;
    if (FileUtils::isDirectory(folder))
        return folder;
    return core + PipelineFiles::DEFAULT_ARCHIVE;
}

bool PipelineLoader::isUsingDefaultBundle() const {
    return context_.resource.path.find(getDefaultTrackingDataPath()) != std::string::npos;
}

bool PipelineLoader::setTrackingResourcesPath(const std::string& path) {
    if (path.empty())
        return false;
    Tracking::Resource resource = makeTrackingResourcesLocation(path, true);
    const std::string description = getFullPipelinePath(resource.path);
    const bool found = !description.empty();
    if (resource.path == context_.resource.path)
        return found;
    context_.resource = std::move(resource);
    context_.regressorLoader.setBundledResources(context_.resource);
    if (found)
        BV_LOG_INFO("%s Set tracking resources path. Pipeline file %s\n", TAG, description.c_str());
    else
        BV_LOG_ERROR("%s Setting tracking resources path, but it doesn't contain Pipeline file\n", TAG);
    clearLoadedTrackingResources();
    reportAnalyticsEvent(PipelineEvents::EXTERNAL_BUNDLE);
    return found;
}

void PipelineLoader::initializeTrackingResourcesLoadingIntoCache() {
    if (graphFuture_.valid())
        return;
    // The trained networks are checked (loaded once) on the worker too: a damaged
    // one never holds the frame that asked. A while later the landmarks' stages are made
    // once more on the background pool from the same description and dropped: the
    // networks they load stay with the shared regressors, so the first face frame does
    // not load them. Later, because the start's own first frames need the processors more.
    const std::string models = Utils::getModelsPath();
    preparation_->arm(
        [loader = context_.regressorLoader, models, cache = Utils::getCachePath()](const std::string& description) {
            try {
                PipelineCompiler compiler(loadDescription(description));
                prepareLandmarkStages(compiler, loader, models, cache);
            } catch (...) {
                // The frame's own load reports what fails.
            }
        });
    graphFuture_ = descriptionPool_->runAsyncFuture(
        [folder = context_.resource.path, fitted = getFullPipelinePath(context_.resource.path), models,
         preparation = preparation_, underway = std::make_shared<PreparationUnderway>()]() mutable {
            // Moved out: the future's state keeps this task's captures until the loader takes it.
            std::shared_ptr<PreparationUnderway> held = std::move(underway);
            std::string description = FaceMeshPipeline::chooseDescription(folder, fitted, models);
            DependencyGraph graph = loadDescription(description);
            Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Background)
                ->runAsyncAfter(PipelineTiming::PREPARE_AFTER_SECONDS,
                                [preparation, description = std::move(description), held = std::move(held)] {
                                    preparation->run(description);
                                });
            return graph;
        });
}

bool PipelineLoader::loadTrackingResources(const Parameters& parameters) {
    const std::uint8_t mode = parameters.trackerOptions.loadingMode;
    const bool asyncLoading = mode == 1 || mode == 2;
    if (context_.graph.isNone()) {
        initializeTrackingResourcesLoadingIntoCache();
        if (asyncLoading &&
            (!graphFuture_.valid() || graphFuture_.wait_for(std::chrono::seconds(0)) != std::future_status::ready))
            return false;
        // Taken out first: after a failure the next call starts loading again.
        std::future<DependencyGraph> loading = std::move(graphFuture_);
        context_.graph = loading.get();
        context_.compiler = PipelineCompiler(context_.graph);
    }
    compiledPipeline_ = getCompiledPipeline(context_, asyncLoading);
    if (isUsingDefaultBundle())
        reportAnalyticsEvent(PipelineEvents::DEFAULT_BUNDLE);
    return static_cast<bool>(compiledPipeline_);
}

std::vector<std::string> PipelineLoader::resultNames(const Parameters& parameters) {
    const Parameters::RequirementMask requirements = parameters.effectiveRequirements();
    std::vector<std::string> names;
    for (const RequirementResults& entry : requirementTable()) {
        if ((requirements & entry.bit) == 0)
            continue;
        for (const char* name : entry.names)
            names.push_back(entry.versioned
                                ? FaceMeshResources::composeResourceKeyAndVersion(name, parameters.faceMeshVersion)
                                : std::string(name));
    }
    return names;
}

PipelineLoader::CompiledPipeline PipelineLoader::getCompiledPipeline(CompilationContext& context, bool async) {
    const std::vector<std::string> names = resultNames(context.parameters);
    PipelineContext pipelineContext =
        makePipelineContext(context.regressorLoader, Utils::getModelsPath(), Utils::getCachePath());
    CompiledPipeline compiled = context.compiler.compile(pipelineContext, names, async);
    if (!compiled) {
        BV_LOG_ERROR("%s Failed to load tracking resources! Requirements:\n", TAG);
        for (const std::string& name : names)
            BV_LOG_ERROR("%s FaceTrackingRequirement %s\n", TAG, name.c_str());
        if (++compileFailures > PipelineLimits::MAX_COMPILE_FAILURES)
            throw Exception("Too many failures while trying to load regressor. Exiting..");
    }
    return compiled;
}

void PipelineLoader::updateTrackingParameters(const Parameters& parameters) {
    if (!differsForCompiling(parameters, context_.parameters))
        return;
    context_.parameters = parameters;
    compiledPipeline_ = {};
    failureCount_ = 0;
    BV_LOG_INFO("%s New tracking parameters: %d:%d.\n", TAG, static_cast<int>(parameters.effectiveRequirements()),
                parameters.faceMeshVersion);
}

void PipelineLoader::recoverFromPipelineFailure() {
    context_.compiler = PipelineCompiler(context_.graph);
    compiledPipeline_ = {};
    ++failureCount_;
}

void PipelineLoader::clearLoadedTrackingResources() {
    graphFuture_ = {};
    compiledPipeline_ = {};
    context_.graph = DependencyGraph(None{});
    context_.compiler = PipelineCompiler(None{});
}

void PipelineLoader::reportAnalyticsEvent(const std::string& name) {
    if (analyticsManager_)
        analyticsManager_->addTrackingEvent(name, "");
}

void PipelineLoader::setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager) {
    analyticsManager_ = std::move(manager);
}

void PipelineLoader::setDeviceDependentResourceManager(std::shared_ptr<DeviceDependentResourceManager> manager) {
    if (manager && manager != deviceDependentResourceManager_)
        deviceDependentResourceManager_ = std::move(manager);
}

void PipelineLoader::setSharedResourcesPath(const std::string& path) {
    std::lock_guard lock(sharedPathMutex());
    sharedPath() = path;
}

std::string PipelineLoader::sharedResourcesPath() {
    std::lock_guard lock(sharedPathMutex());
    return sharedPath();
}

}  // namespace BV::Tracking::Face
