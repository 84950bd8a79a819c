#pragma once
// The face-craft effect's state, shared by its public operations and its
// background tasks (which hold it weakly).
//
// Locks: m_stateMutex (recursive) guards the picture, faces, records, models,
// results, aligners and applied marks; m_segmentationMutex the segmentors and
// the camera-picture scores; m_resultMutex the result. m_stateMutex comes
// before m_segmentationMutex; m_resultMutex is taken alone. Nothing waits for
// work while holding m_segmentationMutex.
//
// Invariant: when face f names effect e in m_appliedEffects, m_results and
// m_imageAligners hold e's crop and aligner of f; all three are written and
// erased together.

#include <functional>
#include <memory>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "src/OE/Common/IConfig.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/ThreadPool.h"
#include "src/OE/NeuralEffect/AlignerParameters.h"
#include "src/OE/NeuralEffect/DuvazezovEffect.h"
#include "src/OE/NeuralEffect/NeuralModelInference.h"
#include "src/OE/NeuralEffect/NeuralModelParameters.h"
#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"
#include "src/OE/NeuralEffect/internal/RunOnceTask.h"
#include "src/OE/cnn-segmentation/CnnModel.h"

namespace OE {
class JsonFileReader;
}

namespace OE::NeuralEffect {

// The name of a file inside the effect's folder; names that are absolute or
// climb out of it ("..") throw std::runtime_error: they come with the lens.
std::string folderFileName(const std::string& name);

// Logs at the error level; the message ends with a line feed.
void logEffectError(const char* function, const std::string& message);

class DuvazezovEffect::Impl : public std::enable_shared_from_this<Impl> {
public:
    struct Params : NeuralModelParameters {
        // Throws what the configuration readers throw.
        Params(const JsonFileReader& config, std::shared_ptr<FileFactory> fileFactory, TargetDeviceClass deviceClass);

        std::shared_ptr<AlignerParameters> alignerParameters;
        std::shared_ptr<SegmentationParameters> segmentationParameters;  // empty without "segmentationConfig"
    };

    using ModelTask = RunOnceTask<std::shared_ptr<NeuralModelInference>>;
    using ScoresTask = RunOnceTask<std::vector<cv::Mat>>;

    explicit Impl(TargetDeviceClass deviceClass);
    virtual ~Impl();

    void setData(const cv::Mat& image, const std::vector<std::vector<cv::Point>>& faces);
    bool registerEffect(const std::string& name, const std::shared_ptr<FileFactory>& fileFactory);
    bool unregisterEffect(const std::string& name);
    bool applyEffectAsync(int faceIndex, const std::string& name);
    void removeEffect(int faceIndex);
    void processAsync(std::function<void(bool)> callback);
    cv::Mat getResult();
    void clear();

    // Tasks. Each returns at once when the Impl is gone.
    static std::shared_ptr<NeuralModelInference> loadModelTask(const std::shared_ptr<Params>& params,
                                                               const std::string& cacheDirectory);
    static void applyEffectTask(const std::weak_ptr<Impl>& weak, int faceIndex, const std::string& name);
    static std::vector<cv::Mat> segmentRgbImageTask(const std::weak_ptr<Impl>& weak,
                                                    const std::shared_ptr<Params>& params, const std::string& name,
                                                    const cv::Mat& image);
    // Composes and stores the result; false when the Impl is gone. Throws what
    // the pastes throw, the result then unchanged.
    static bool processTask(const std::weak_ptr<Impl>& weak);

    // The aligner of face f under effect e, made on first use; null (logged)
    // when e is not registered.
    std::shared_ptr<VLDuvaZezovAlignImage> getImageAligner(int faceIndex, const std::string& name);

    const TargetDeviceClass m_deviceClass;
    ProcessingMode m_processingMode = ProcessingMode::Sync;
    std::string m_cacheDirectory;
    std::recursive_mutex m_stateMutex;
    std::mutex m_segmentationMutex;
    std::mutex m_resultMutex;
    std::unique_ptr<PlatformSpecific::iOS::ThreadPool> m_threadPool;
    cv::Mat m_image;
    std::vector<std::vector<cv::Point>> m_faces;
    std::unordered_map<std::string, std::shared_ptr<ModelTask>> m_modelInferences;
    std::unordered_map<std::string, std::unique_ptr<seg::CnnModel>> m_segmentors;
    std::unordered_map<std::string, std::shared_ptr<ScoresTask>> m_rgbImageSegmentationScores;
    std::unordered_map<std::string, std::shared_ptr<Params>> m_params;
    std::unordered_map<std::string, std::unordered_map<int, cv::Mat>> m_results;
    std::unordered_map<std::string, std::unordered_map<int, std::shared_ptr<VLDuvaZezovAlignImage>>> m_imageAligners;
    std::unordered_map<int, std::string> m_appliedEffects;
    cv::Mat m_result;

    // The task's result, run by the worker. The waiter runs it itself only when
    // waiting would never end: on the worker (the task is queued behind the
    // waiter), or where a face or processing task queued ahead of it needs
    // m_stateMutex, which every waiter holds.
    template <class Result>
    Result await(RunOnceTask<Result>& task) {
        if (mustRunOnWaiter(task.sequence()))
            task.run();
        return task.wait();
    }

private:
    // Submission order and the face and processing tasks still to finish on
    // the worker; shared with the queued work, which may outlive the Impl.
    struct Schedule {
        std::mutex lock;
        std::uint64_t submitted = 0;
        std::set<std::uint64_t> stateTasks;
    };

    // Hands the task to the worker; `takesState` for a face or processing task.
    template <class Task>
    void submit(const std::shared_ptr<Task>& task, bool takesState = false) {
        task->setSequence(enqueue([task] { task->run(); }, takesState));
    }
    std::uint64_t enqueue(std::function<void()> work, bool takesState);
    bool mustRunOnWaiter(std::uint64_t sequence) const;

    // Composes every applied face into `out`; throws what the pastes throw.
    void pasteFaces(cv::Mat& out);

    const std::shared_ptr<Schedule> m_schedule = std::make_shared<Schedule>();
};

}  // namespace OE::NeuralEffect
