/*
 * Registers face effects by name, ties them to faces and decides which thread does the work. The
 * outer class forwards to a shared Impl, which queued face, segmentation and processing tasks
 * reach through weak pointers. Callers set a picture and register an effect first, then apply it
 * to a face, process, and fetch the result. m_stateMutex guards the picture, the faces and the
 * maps of models, aligners and stylised faces; m_segmentationMutex guards the segmentors and
 * scores; m_resultMutex guards the composed picture. Where the first two are held together,
 * m_stateMutex is taken first.
 */
#include "src/OE/NeuralEffect/DuvazezovEffect.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/NeuralEffect/internal/DuvazezovEffectImpl.h"
#include "src/OE/cnn-segmentation/CnnModelZavaVid.h"

namespace OE::NeuralEffect {
namespace {

constexpr std::size_t MAX_LANDMARKS = 68;
constexpr const char* SEGMENTATION_INPUT = "image";
constexpr const char* SEGMENTATION_OUTPUT = "prob";

// These two types read scores of the camera picture when the face is pasted, so they need a
// segmentor at registration and a scores task at each apply.
bool needsSegmentation(StitchingType type) {
    return type == StitchingType::Mask || type == StitchingType::Segmentation;
}

// The schedule whose worker this thread is running work for, if any.
thread_local const void* t_workerOf = nullptr;

}  // namespace

// Impl has to be owned by a shared_ptr: its methods call weak_from_this() to build the tasks.
DuvazezovEffect::DuvazezovEffect(TargetDeviceClass deviceClass)
    : NeuralEffect(deviceClass), m_impl(std::make_shared<Impl>(deviceClass)) {}

DuvazezovEffect::~DuvazezovEffect() = default;

// The mode is read when applyEffectAsync or processAsync is called, so a change leaves work
// already queued as it is.
void DuvazezovEffect::setProcessingMode(ProcessingMode mode) { m_impl->m_processingMode = mode; }

void DuvazezovEffect::setCacheDirectory(const std::string& directory) { m_impl->m_cacheDirectory = directory; }

void DuvazezovEffect::setData(const cv::Mat& image, const std::vector<std::vector<cv::Point>>& faces) {
    m_impl->setData(image, faces);
}

bool DuvazezovEffect::registerEffect(const std::string& name, std::shared_ptr<FileFactory> fileFactory) {
    return m_impl->registerEffect(name, fileFactory);
}

bool DuvazezovEffect::unregisterEffect(const std::string& name) { return m_impl->unregisterEffect(name); }

bool DuvazezovEffect::applyEffectAsync(int faceIndex, const std::string& name) {
    return m_impl->applyEffectAsync(faceIndex, name);
}

void DuvazezovEffect::removeEffect(int faceIndex) { m_impl->removeEffect(faceIndex); }

void DuvazezovEffect::processAsync(std::function<void(bool)> callback) { m_impl->processAsync(std::move(callback)); }

cv::Mat DuvazezovEffect::getResult() { return m_impl->getResult(); }

void DuvazezovEffect::clear() { m_impl->clear(); }

// One thread makes the pool a serial queue: tasks run in the order they were submitted, which
// mustRunOnWaiter relies on.
DuvazezovEffect::Impl::Impl(TargetDeviceClass deviceClass)
    : m_deviceClass(deviceClass), m_threadPool(std::make_unique<PlatformSpecific::iOS::ThreadPool>(1)) {}

DuvazezovEffect::Impl::~Impl() {
    // This may run on the worker itself (a task held the last reference), so
    // the worker is stopped and freed elsewhere, without waiting here.
    PlatformSpecific::iOS::ThreadPool::retire(std::move(m_threadPool));
}

// Queues work and returns its place in the queue. takesState marks work that locks m_stateMutex;
// its number stays in stateTasks until the work has ended, so that a waiter can tell whether the
// worker may get stuck before reaching a given task.
std::uint64_t DuvazezovEffect::Impl::enqueue(std::function<void()> work, bool takesState) {
    // Held over both the numbering and the queueing, so numbers rise in queue order. It also keeps
    // a quick worker from erasing the number before it is inserted below.
    std::lock_guard lock(m_schedule->lock);
    const std::uint64_t sequence = ++m_schedule->submitted;
    // The task shares ownership of the schedule instead of capturing this, so it can still do its
    // bookkeeping after Impl is gone.
    m_threadPool->enqueue([work = std::move(work), schedule = m_schedule, sequence, takesState](int) {
        t_workerOf = schedule.get();
        work();
        t_workerOf = nullptr;
        if (takesState) {
            std::lock_guard done(schedule->lock);
            schedule->stateTasks.erase(sequence);
        }
    });
    if (takesState)
        m_schedule->stateTasks.insert(sequence);
    return sequence;
}

// Tells whether a thread waiting for the numbered task, possibly with m_stateMutex held, has to
// run it itself to avoid a deadlock. On the worker, nobody else would run it. Elsewhere, an
// earlier state task may block the worker on the mutex the waiter holds. With stateTasks {2},
// waiting for 3 gives true, since 2 stands in front of it; waiting for 1 gives false.
bool DuvazezovEffect::Impl::mustRunOnWaiter(std::uint64_t sequence) const {
    if (t_workerOf == m_schedule.get())
        return true;
    std::lock_guard lock(m_schedule->lock);
    // The first element is the lowest number, so one comparison covers all pending state tasks.
    return !m_schedule->stateTasks.empty() && *m_schedule->stateTasks.begin() < sequence;
}

void DuvazezovEffect::Impl::setData(const cv::Mat& image, const std::vector<std::vector<cv::Point>>& faces) {
    std::lock_guard lock(m_stateMutex);
    // These three maps are keyed by face index, and an index means another face once the picture
    // changes. Models and parameters stay registered.
    m_results.clear();
    m_imageAligners.clear();
    m_appliedEffects.clear();
    m_image = image;
    m_faces.resize(faces.size());
    // A longer list is cut and a shorter one kept whole: 70 points leave 68, 5 points leave 5.
    for (std::size_t i = 0; i < faces.size(); ++i)
        m_faces[i].assign(faces[i].begin(),
                          faces[i].begin() + static_cast<std::ptrdiff_t>(std::min(MAX_LANDMARKS, faces[i].size())));
}

bool DuvazezovEffect::Impl::registerEffect(const std::string& name, const std::shared_ptr<FileFactory>& fileFactory) {
    // The configuration is read and checked before any map changes, so an error in it leaves an
    // earlier registration under the same name intact.
    std::shared_ptr<Params> params;
    {
        const std::unique_ptr<File> configFile = fileFactory->CreateFile("config.json");
        const JsonFileReader config(*configFile);
        params = std::make_shared<Params>(config, fileFactory, m_deviceClass);
    }
    const bool segmented = needsSegmentation(params->alignerParameters->stitchingType);
    if (segmented && !params->segmentationParameters)
        throw std::runtime_error("DuvazezovEffect: stitching type " +
                                 std::to_string(static_cast<int>(params->alignerParameters->stitchingType)) +
                                 " needs a segmentationConfig");
    // The load task gets its own copy, so a later setCacheDirectory affects later registrations
    // only.
    const std::string cacheDirectory = m_cacheDirectory;
    auto load = std::make_shared<ModelTask>([params, cacheDirectory] { return loadModelTask(params, cacheDirectory); });
    std::shared_ptr<ModelTask> replaced;
    {
        // Submitting and storing under one lock means that a model task found in the map has
        // already been queued.
        std::lock_guard lock(m_stateMutex);
        submit(load);
        std::shared_ptr<ModelTask>& entry = m_modelInferences[name];
        replaced = std::move(entry);
        entry = std::move(load);
        m_params[name] = params;
    }
    // The former model may be freed here, after the lock is released, so other threads do not wait
    // for that.
    replaced.reset();
    if (!segmented)
        return true;

    // Unlike the stylising model, the segmentation model is loaded on the calling thread, before
    // this method returns.
    const SegmentationParameters& segmentation = *params->segmentationParameters;
    const std::unique_ptr<File> modelFile = fileFactory->CreateFile(folderFileName(segmentation.modelName));
    const std::unique_ptr<std::istream> stream = modelFile->OpenStream();
    if (!stream)
        throw std::runtime_error("DuvazezovEffect: cannot open segmentation model " + segmentation.modelName);
    seg::CnnModel::Options options;
    options.input_size = segmentation.resolution;
    std::unique_ptr<seg::CnnModel> segmentor = std::make_unique<seg::CnnModelZavaVid>(
        *stream, options, ZavaVid::Backend::DarIDO, SEGMENTATION_INPUT, SEGMENTATION_OUTPUT);
    std::lock_guard lock(m_segmentationMutex);
    m_segmentors[name] = std::move(segmentor);
    return true;
}

bool DuvazezovEffect::Impl::unregisterEffect(const std::string& name) {
    // Receives the model task so that its last reference is dropped after the lock is gone; the
    // segmentor and scores below are handled the same way.
    std::shared_ptr<ModelTask> removedModel;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_params.erase(name) == 0)
            return false;
        m_results.erase(name);
        m_imageAligners.erase(name);
        if (const auto found = m_modelInferences.find(name); found != m_modelInferences.end()) {
            removedModel = std::move(found->second);
            m_modelInferences.erase(found);
        }
        // Faces that carried this effect go back to having none, so pasteFaces leaves them as they
        // are in the picture.
        std::erase_if(m_appliedEffects, [&](const auto& applied) { return applied.second == name; });
    }
    std::unique_ptr<seg::CnnModel> removedSegmentor;
    std::shared_ptr<ScoresTask> removedScores;
    {
        std::lock_guard lock(m_segmentationMutex);
        if (const auto found = m_segmentors.find(name); found != m_segmentors.end()) {
            removedSegmentor = std::move(found->second);
            m_segmentors.erase(found);
        }
        if (const auto found = m_rgbImageSegmentationScores.find(name); found != m_rgbImageSegmentationScores.end()) {
            removedScores = std::move(found->second);
            m_rgbImageSegmentationScores.erase(found);
        }
    }
    return true;
}

bool DuvazezovEffect::Impl::applyEffectAsync(int faceIndex, const std::string& name) {
    // No lock: the owner serialises this call with the ones that change m_params and
    // m_image, and the worker's tasks only read them.
    const auto found = m_params.find(name);
    if (found == m_params.end())
        return false;
    const std::shared_ptr<Params> params = found->second;
    // Copies the header only, sharing the pixels. The scores task keeps this picture even if
    // setData replaces m_image before it runs.
    const cv::Mat image = m_image;
    const std::weak_ptr<Impl> weak = weak_from_this();
    const bool async = m_processingMode == ProcessingMode::Async;
    const auto submitFace = [&] {
        // A failure ends in the task's future, which nobody reads.
        submit(std::make_shared<RunOnceTask<void>>([weak, faceIndex, name] { applyEffectTask(weak, faceIndex, name); }),
               true);
    };
    if (!needsSegmentation(params->alignerParameters->stitchingType)) {
        if (async)
            submitFace();
        else
            applyEffectTask(weak, faceIndex, name);
        return true;
    }
    auto scores = std::make_shared<ScoresTask>(
        [weak, params, name, image] { return segmentRgbImageTask(weak, params, name, image); });
    // The face task does not need the scores; they are used when the result is composed. In Async
    // mode a later processAsync is queued behind both.
    if (async)
        submitFace();
    {
        // Only the latest scores task is kept per effect name, and pasteFaces picks it up from
        // here. It is submitted without the state flag because it locks m_segmentationMutex, not
        // m_stateMutex.
        std::lock_guard lock(m_segmentationMutex);
        submit(scores);
        m_rgbImageSegmentationScores[name] = scores;
    }
    if (!async)
        applyEffectTask(weak, faceIndex, name);
    return true;
}

// Drops the face's stylised picture and aligner under every effect name, so applying an effect to
// it again runs the model again.
void DuvazezovEffect::Impl::removeEffect(int faceIndex) {
    std::lock_guard lock(m_stateMutex);
    m_appliedEffects.erase(faceIndex);
    for (auto& [name, faces] : m_results)
        faces.erase(faceIndex);
    for (auto& [name, faces] : m_imageAligners)
        faces.erase(faceIndex);
}

void DuvazezovEffect::Impl::processAsync(std::function<void(bool)> callback) {
    const std::weak_ptr<Impl> weak = weak_from_this();
    if (m_processingMode == ProcessingMode::Sync) {
        // False means that the state is gone, which is no failure to report; failures leave as
        // exceptions.
        if (processTask(weak))
            callback(true);  // an empty callback throws here, after the result is stored
        return;
    }
    auto task = std::make_shared<RunOnceTask<void>>([weak, callback = std::move(callback)] {
        bool stored = false;
        try {
            // If the effect was destroyed before the task ran, the callback is not called at all.
            if (!processTask(weak))
                return;
            stored = true;
        } catch (const std::exception&) {
            // The owner hears of it through the false flag alone.
        }
        // Called outside the try block, so an exception thrown by the callback itself does not
        // lead to a second call with false.
        if (callback)
            callback(stored);
    });
    submit(task, true);
}

cv::Mat DuvazezovEffect::Impl::getResult() {
    // A mutex of its own lets callers fetch the last result while a new one is being composed
    // under m_stateMutex. The returned header shares its pixels with m_result.
    std::lock_guard lock(m_resultMutex);
    return m_result;
}

void DuvazezovEffect::Impl::clear() {
    // Held until the locks are released: dropping them frees models and pictures.
    std::unordered_map<std::string, std::shared_ptr<ModelTask>> models;
    std::unordered_map<std::string, std::unique_ptr<seg::CnnModel>> segmentors;
    std::unordered_map<std::string, std::shared_ptr<ScoresTask>> scores;
    {
        std::lock_guard lock(m_stateMutex);
        m_image.release();
        m_faces.clear();
        m_params.clear();
        m_results.clear();
        m_imageAligners.clear();
        m_appliedEffects.clear();
        models.swap(m_modelInferences);
    }
    {
        std::lock_guard lock(m_resultMutex);
        m_result.release();
    }
    // Declared after the three local maps, this guard is destroyed before them, so their contents
    // are freed with no lock held.
    std::lock_guard lock(m_segmentationMutex);
    segmentors.swap(m_segmentors);
    scores.swap(m_rgbImageSegmentationScores);
}

}  // namespace OE::NeuralEffect
