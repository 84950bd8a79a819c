#include "src/OE/Depth/DepthSystem.h"

#include <chrono>
#include <future>
#include <stdexcept>
#include <utility>

#include "Src/Common/Threading/BackgroundWork.h"
#include "src/OE/Debug/ThreadPool.h"
#include "src/OE/Depth/NeuralNetworkAlgorithm.h"

namespace OE::Depth {

namespace {

constexpr const char* DEFAULT_CONFIG = "config.json";

}  // namespace

// A job's algorithm goes before its piece of background work ends (members are destroyed in
// reverse order).
struct CountedJob {
    BV::Threading::BackgroundWork::Piece piece;
    std::shared_ptr<ExtractionAlgorithm> job;
};

class System::Impl : public std::enable_shared_from_this<System::Impl> {
public:
    explicit Impl(const GlobalParams& p)
        : params(p), threadPool(std::make_unique<PlatformSpecific::iOS::ThreadPool>(1)) {}

    // Stopping waits for queued work: a thread of its own does it, so that destruction never
    // blocks the caller.
    ~Impl() { PlatformSpecific::iOS::ThreadPool::retire(std::move(threadPool)); }

    void init(const std::shared_ptr<FileFactory>& files, const std::string& configName) {
        if (params.algorithmType != 0)
            throw std::runtime_error("Specified algorithm is not supported");
        // Jobs in flight hold the previous algorithm until they return.
        algorithm = std::make_shared<NeuralNetworkAlgorithm>(files, configName.empty() ? DEFAULT_CONFIG : configName,
                                                             params.cachePath);
    }

    void update(const cv::Mat& frame) {
        cv::Mat result;
        if (pendingResult.valid()) {
            if (pendingResult.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return;
            std::future<cv::Mat> finished = std::move(pendingResult);
            finished.get().copyTo(result);
        }
        if (algorithm) {
            if (params.runAsync) {
                // The job's algorithm may be the last reference to it and go with the task, on the
                // worker, after the system is gone: counted until then.
                auto counted = std::make_shared<CountedJob>();
                counted->job = algorithm;
                pendingResult =
                    threadPool->enqueue([weakSelf = weak_from_this(), counted](
                                            int, const cv::Mat& copy) { return runJob(weakSelf, counted->job, copy); },
                                        frame.clone());
            } else {
                runJob(weak_from_this(), algorithm, frame).copyTo(result);
            }
        }
        publish(result);
    }

    static cv::Mat runJob(const std::weak_ptr<Impl>& weakSelf, const std::shared_ptr<ExtractionAlgorithm>& job,
                          const cv::Mat& frame) {
        const std::shared_ptr<Impl> self = weakSelf.lock();
        if (!self)
            return {};
        job->Update(frame);
        return job->GetDepthMap();
    }

    void publish(const cv::Mat& result) {
        if (!result.empty() && result.total() > 0)
            depthMap = result;
    }

    std::shared_ptr<ExtractionAlgorithm> algorithm;
    GlobalParams params;
    cv::Mat depthMap;
    std::unique_ptr<PlatformSpecific::iOS::ThreadPool> threadPool;
    std::future<cv::Mat> pendingResult;
};

System::System(const GlobalParams& params) : impl_(std::make_shared<Impl>(params)) {}

System::~System() = default;

void System::Init(const std::shared_ptr<FileFactory>& files, const std::string& configName) {
    impl_->init(files, configName);
}

void System::Update(const cv::Mat& frame, double /*timestamp*/) { impl_->update(frame); }

cv::Mat System::GetDepthMap() const { return impl_->depthMap; }

}  // namespace OE::Depth
