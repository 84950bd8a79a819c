/*
 * Runs a network on a frame and publishes the light estimate derived from its outputs. System
 * forwards its calls to a shared Impl, and init has to succeed before update does any work. An
 * update first collects the earlier prediction, dropping the frame if that is still running, then
 * starts predict inline or on the worker. runPrediction prepares the frame, decodes two output
 * maps, post-processes them and swaps the finished Result into published under resultMutex, from
 * which the getters copy. Since pendingPrediction has no lock, update must not be called from two
 * threads at once.
 */
#include "src/OE/Light/LightSystem.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/ThreadPool.h"
#include "src/OE/Light/SphericalHarmonics.h"
#include "src/ZavaVid/ZavaVid.h"

namespace OE::Light {

namespace {

namespace LIGHT_CONSTANTS {
// Order 2 gives (2 + 1)^2 = 9 basis maps and as many coefficients.
constexpr int SH_ORDER = 2;
constexpr float INPUT_MEAN = 128.0f;
// This is 1/128: with the mean of 128 taken off first, 0 becomes -1 and 255 about 0.992.
constexpr float INPUT_SCALE = 0.0078125f;
constexpr int NORMALIZATION_KERNEL = 5;
// Keeps the divisor above zero when the smoothed map is flat.
constexpr double NORMALIZATION_EPSILON = 1e-8;
constexpr float LIGHT_THRESHOLD = 0.5f;
}  // namespace LIGHT_CONSTANTS

using Clock = std::chrono::steady_clock;

// A steady clock does not jump when the system time is changed, so the metrics stay meaningful.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One prediction's outputs and everything derived from them.
struct Result {
    cv::Mat diffuseColorMap;
    cv::Mat lightProbabilityMap;
    cv::Mat diffuseSHMap;
    std::vector<cv::Vec3f> diffuseSHCoefficients;
    cv::Vec3f lightPrimaryDirection;
};

}  // namespace

class System::Impl {
public:
    explicit Impl(const GlobalParams& params)
        : globalParams(params), threadPool(std::make_unique<PlatformSpecific::iOS::ThreadPool>(1)) {}

    ~Impl() {
        // Stopping waits for queued work; never make the caller (or the
        // worker, when a task drops the last reference) wait for it.
        PlatformSpecific::iOS::ThreadPool::retire(std::move(threadPool));
    }

    // Sets state last: a throw on the way keeps a fresh system at 0, where update returns at once.
    // The network is loaded into a local first, so a failed load does not replace a network that
    // is already there.
    void init(const std::shared_ptr<FileFactory>& files, const std::string& modelName) {
        ZavaVid::Options options;
        options.mean = {LIGHT_CONSTANTS::INPUT_MEAN, LIGHT_CONSTANTS::INPUT_MEAN, LIGHT_CONSTANTS::INPUT_MEAN};
        options.scale = LIGHT_CONSTANTS::INPUT_SCALE;
        options.enableMeanSubtraction = true;
        options.enableScale = true;
        auto created = std::make_unique<ZavaVid::ZavaVid>(options);
        if (!files)
            throw std::runtime_error("[VaroRA::Light] no model folder");
        std::unique_ptr<File> file = files->CreateFile(modelName);
        // A null file and a missing one both end as a null stream and give the same error.
        std::unique_ptr<std::istream> stream = file && file->Exists() ? file->OpenStream() : nullptr;
        if (!stream)
            throw std::runtime_error("[VaroRA::Light] Unable to open model " + modelName);
        created->LoadModel(*stream, ZavaVid::Backend::DarIDO, inputName,
                           std::vector<std::string>{diffuseOutputName, lightOutputName});
        network = std::move(created);
        inputShape = {inputSize.width, inputSize.height, 3, 1};
        // Float NHWC is the interleaved layout of a CV_32F cv::Mat, so pixels pass in and out
        // without reordering channels.
        tensorFormat = {ZavaVid::Float32, ZavaVid::NHWC};
        precomputeSH(LIGHT_CONSTANTS::SH_ORDER, shBasis, environmentMapSize.width, environmentMapSize.height);
        precomputeDir(directionMap, environmentMapSize.width, environmentMapSize.height);
        precomputeWeight(solidAngleWeights, environmentMapSize.width, environmentMapSize.height);
        state = 2;
    }

    // A frame arrived: the next task has something to predict.
    void setImageFrame() { hasNewFrame = true; }

    // Starts at most one prediction per call. When the earlier one threw, its exception leaves
    // from here and this frame starts nothing; the next call begins anew.
    void update(const cv::Mat& frame) {
        if (state.load() == 0)
            return;
        const Clock::time_point start = Clock::now();
        setImageFrame();
        if (pendingPrediction.valid()) {
            // Waiting until now is a poll and does not block. While the prediction is unfinished
            // the frame is skipped, not queued, though the call is still timed.
            if (pendingPrediction.wait_until(Clock::now()) != std::future_status::ready) {
                recordUpdate(start);
                return;
            }
            // Moving the future out empties pendingPrediction before get() can throw, so an old
            // exception is reported once.
            std::future<bool> finished = std::move(pendingPrediction);
            finished.get();
        }
        {
            std::lock_guard<std::mutex> guard(mutex);
            state = 3;
        }
        if (getGlobalParams().runAsync) {
            // The clone is needed because a cv::Mat copy shares its pixels, and the caller may
            // reuse the frame's buffer while the worker reads it. The weak reference keeps a
            // queued task from holding the system alive.
            pendingPrediction = threadPool->enqueue(
                [weakSelf = weakSelf](int worker, const cv::Mat& copy) { return predict(weakSelf, worker, copy); },
                frame.clone());
        } else {
            // Through a packaged task like the worker's, so an exception
            // surfaces from the next update in both modes.
            std::packaged_task<bool(int, const cv::Mat&)> task(
                [weakSelf = weakSelf](int worker, const cv::Mat& f) { return predict(weakSelf, worker, f); });
            // The task leaves its return value or exception in this future. The frame needs no
            // clone, as the run ends before update returns.
            pendingPrediction = task.get_future();
            task(0, frame);
        }
        // Inline, this time includes the whole prediction; with the worker it covers the poll, the
        // clone and the hand-over.
        recordUpdate(start);
    }

    static bool predict(const std::weak_ptr<Impl>& weakSelf, int /*worker*/, const cv::Mat& frame) {
        // The lock keeps Impl alive for the whole run. If the owner goes meanwhile, releasing self
        // may destroy Impl on this very thread.
        const std::shared_ptr<Impl> self = weakSelf.lock();
        if (!self)
            return false;
        return self->runPrediction(frame);
    }

    // Returns false and leaves the published result alone if no frame is flagged as new.
    bool runPrediction(const cv::Mat& frame) {
        if (!hasNewFrame.load()) {
            std::lock_guard<std::mutex> guard(mutex);
            state = 4;
            return false;
        }
        const Clock::time_point start = Clock::now();
        // The frame is squeezed to 128 x 128 whatever its aspect ratio; INTER_AREA averages source
        // pixels when shrinking.
        cv::resize(frame, resized, inputSize, 0, 0, cv::INTER_AREA);
        cv::cvtColor(resized, rgb, cv::COLOR_BGR2RGB);
        // Values stay at 0 to 255 here, because the mean and scale belong to the network's
        // options.
        rgb.convertTo(input, CV_32F);
        ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap(inputShape, tensorFormat, input.data);
        ZavaVid::TensorMap outputs = network->Predict(tensor, true);

        // The worker builds the result in buffers of its own; readers only
        // ever see it whole, after the swap below.
        Result result;
        result.diffuseColorMap = decode(outputs, diffuseOutputName, 3, tensorFormat);
        result.lightProbabilityMap = decode(outputs, lightOutputName, 1, tensorFormat);
        // The network's colours are RGB; the published maps use BGR like the incoming frames.
        cv::cvtColor(result.diffuseColorMap, result.diffuseColorMap, cv::COLOR_RGB2BGR);
        // Cleared after decoding, so a prediction that throws before this leaves the flag set.
        hasNewFrame = false;
        {
            // This scope must end before postprocess, which locks resultMutex again through
            // getGlobalParams and would deadlock. The time covers preparation, network and
            // decoding, but not the post-processing.
            std::lock_guard<std::mutex> guard(resultMutex);
            performanceMetrics.prediction.add(secondsSince(start));
        }
        postprocess(result);
        {
            std::lock_guard<std::mutex> guard(resultMutex);
            // After the swap, result holds the previous maps, which are freed at the end of the
            // function, outside this lock.
            std::swap(published, result);
        }
        std::lock_guard<std::mutex> guard(mutex);
        state = 4;
        return true;
    }

    cv::Mat decode(ZavaVid::TensorMap& outputs, const std::string& name, int channels,
                   const ZavaVid::TensorFormat& format) const {
        const auto found = outputs.find(name);
        if (found == outputs.end())
            throw std::runtime_error(std::string("[VaroRA::Light] the network gave no output ") + name);
        ZavaVid::Tensor tensor = found->second;
        if (!(tensor.GetFormat() == format))
            tensor = ZavaVid::Tensor::ConvertToFormat(tensor, format);
        const ZavaVid::TensorShape& shape = tensor.GetShape();
        // The tables are built for one map size; any other would be read out of bounds.
        if (shape.width != environmentMapSize.width || shape.height != environmentMapSize.height ||
            shape.channels != channels || shape.batch != 1)
            throw std::runtime_error(std::string("[VaroRA::Light] output ") + name + " must be 128 x 64 with " +
                                     std::to_string(channels) + " channel(s)");
        // This is a mere header over the tensor's memory; the convertTo below makes the copy that
        // can outlive outputs.
        const cv::Mat view(shape.height, shape.width, CV_32FC(channels), tensor.GetData());
        cv::Mat decoded;
        // Maps -1..1 to 0..1: 0.2 becomes 0.6. A value outside, such as 1.4 giving 1.2, is clamped
        // by the next two lines.
        view.convertTo(decoded, CV_32F, 0.5, 0.5);
        cv::min(decoded, 1.0, decoded);
        cv::max(decoded, 0.0, decoded);
        return decoded;
    }

    // The order of the steps matters. Normalising comes first because the direction and the
    // augmentation both read the light map, and augmenting comes before the fit so that the
    // coefficients describe the brightened colours.
    void postprocess(Result& result) const {
        // One snapshot serves the whole run, so a concurrent setGlobalParams cannot mix old and
        // new flags.
        const GlobalParams params = getGlobalParams();
        result.lightPrimaryDirection = {0.0f, 0.0f, 0.0f};
        result.diffuseSHCoefficients.clear();
        if (params.lightMapNormalizationEnabled)
            normalizeLightMap(result.lightProbabilityMap);
        if (params.lightDirectionEnabled)
            result.lightPrimaryDirection = extractLightDirection(result.lightProbabilityMap);
        if (params.diffuseMapAugmentationEnabled)
            augmentDiffuseMap(result.diffuseColorMap, result.lightProbabilityMap);
        // A rendered SH map needs both flags. Otherwise the map is a clone of the colour map, so
        // it is filled either way and shares no pixels with it.
        if (params.shFittingEnabled) {
            fitDiffuseSHCoefficients(result);
            if (params.diffuseSHMapEnabled) {
                generateDiffuseMap(result);
                return;
            }
        }
        result.diffuseSHMap = result.diffuseColorMap.clone();
    }

    void fitDiffuseSHCoefficients(Result& result) const {
        projectEnvironment(LIGHT_CONSTANTS::SH_ORDER, result.diffuseColorMap, result.diffuseSHCoefficients, shBasis,
                           solidAngleWeights);
    }

    void generateDiffuseMap(Result& result) const {
        // create may leave the pixels unset; renderIrradianceMap then writes each of them.
        result.diffuseSHMap.create(result.diffuseColorMap.size(), CV_32FC3);
        renderIrradianceMap(result.diffuseSHCoefficients, &result.diffuseSHMap, shBasis);
    }

    // Takes the range from a 5 x 5 mean, so a single outlying cell has less influence, but
    // rescales the unsmoothed values. With a smoothed range of 0.2 to 0.7, 0.45 becomes 0.5, 0.1
    // is raised to 0 and 0.8 becomes 1.2: the result has no upper limit of 1.
    static void normalizeLightMap(cv::Mat& light) {
        cv::Mat filtered;
        cv::boxFilter(light, filtered, -1,
                      {LIGHT_CONSTANTS::NORMALIZATION_KERNEL, LIGHT_CONSTANTS::NORMALIZATION_KERNEL}, {-1, -1}, true,
                      cv::BORDER_REFLECT_101);
        double minimum = 0.0;
        double maximum = 0.0;
        cv::minMaxLoc(filtered, &minimum, &maximum);
        const float low = static_cast<float>(minimum);
        const float divisor =
            static_cast<float>(maximum - static_cast<double>(low) + LIGHT_CONSTANTS::NORMALIZATION_EPSILON);
        for (int y = 0; y < light.rows; ++y) {
            auto* row = light.ptr<float>(y);
            for (int x = 0; x < light.cols; ++x)
                row[x] = std::max(0.0f, (row[x] - low) / divisor);
        }
    }

    // Averages the directions of the bright cells, leaving out the outermost rows and columns. A
    // cell counts by its excess over the threshold times the solid angle of its row: 0.75
    // contributes 0.25 of that angle, exactly 0.5 nothing.
    cv::Vec3f extractLightDirection(const cv::Mat& light) const {
        cv::Vec3f sum;
        for (int y = 1; y < light.rows - 1; ++y) {
            const auto* row = light.ptr<float>(y);
            const auto* directions = directionMap.ptr<cv::Vec3f>(y);
            for (int x = 1; x < light.cols - 1; ++x) {
                if (row[x] > LIGHT_CONSTANTS::LIGHT_THRESHOLD)
                    sum += directions[x] * ((row[x] - LIGHT_CONSTANTS::LIGHT_THRESHOLD) *
                                            solidAngleWeights[static_cast<std::size_t>(y)]);
            }
        }
        // The small term avoids 0 / 0 when no cell is bright; the direction is then the zero
        // vector.
        const float n = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) + 1e-8f;
        // Changes axes from the table's (x, y, z) to (y, -z, -x): light from the table's +z pole,
        // the top of the map, comes out as (0, -1, 0).
        return {sum[1] / n, -sum[2] / n, -sum[0] / n};
    }

    // Brightens each inner cell by 2 to the power of its light value: 0 leaves it alone, 0.5 gives
    // a factor of about 1.41 and 1 doubles it. The result is not clamped, and the outermost cells
    // keep their colour.
    static void augmentDiffuseMap(cv::Mat& diffuse, const cv::Mat& light) {
        for (int y = 1; y < diffuse.rows - 1; ++y) {
            auto* row = diffuse.ptr<cv::Vec3f>(y);
            const auto* probabilities = light.ptr<float>(y);
            for (int x = 1; x < diffuse.cols - 1; ++x)
                row[x] *= std::exp2(probabilities[x]);
        }
    }

    GlobalParams getGlobalParams() const {
        std::lock_guard<std::mutex> guard(resultMutex);
        return globalParams;
    }

    // A prediction already running picks up the new flags if it has not reached postprocess;
    // runAsync counts from the next prediction that update starts.
    void setGlobalParams(const GlobalParams& params) {
        std::lock_guard<std::mutex> guard(resultMutex);
        globalParams = params;
    }

    // The getters copy under the lock: the worker publishes a new result at any time.
    PerformanceMetrics getPerformanceMetrics() const {
        std::lock_guard<std::mutex> guard(resultMutex);
        return performanceMetrics;
    }

    // A plain cv::Mat copy would share pixels with published, and a caller's writes would show up
    // in later copies.
    cv::Mat getDiffuseColorMap() const {
        std::lock_guard<std::mutex> guard(resultMutex);
        return published.diffuseColorMap.clone();
    }

    cv::Mat getDiffuseSHMap() const {
        std::lock_guard<std::mutex> guard(resultMutex);
        return published.diffuseSHMap.clone();
    }

    cv::Mat getLightProbabilityMap() const {
        std::lock_guard<std::mutex> guard(resultMutex);
        return published.lightProbabilityMap.clone();
    }

    std::vector<cv::Vec3f> getDiffuseSHCoefficients() const {
        std::lock_guard<std::mutex> guard(resultMutex);
        return published.diffuseSHCoefficients;
    }

    cv::Vec3f getLightPrimaryDirection() const {
        std::lock_guard<std::mutex> guard(resultMutex);
        return published.lightPrimaryDirection;
    }

    void recordUpdate(Clock::time_point start) {
        std::lock_guard<std::mutex> guard(resultMutex);
        performanceMetrics.update.add(secondsSince(start));
    }

    // Set by the facade once it owns the implementation; tasks hold only this.
    std::weak_ptr<Impl> weakSelf;
    ZavaVid::TensorShape inputShape{};
    ZavaVid::TensorFormat tensorFormat{ZavaVid::Float32, ZavaVid::NHWC};
    const cv::Size inputSize{128, 128};
    // The network's output maps and the tables built for them.
    const cv::Size environmentMapSize{128, 64};
    const std::string inputName = "data";
    const std::string diffuseOutputName = "conv61";
    const std::string lightOutputName = "conv62";
    // 0 before init, 2 once it has succeeded, 3 when update starts a prediction and 4 when one has
    // finished. The code here tests for 0 alone.
    std::atomic<int> state{0};
    GlobalParams globalParams;
    PerformanceMetrics performanceMetrics;
    std::atomic<bool> hasNewFrame{false};
    std::unique_ptr<PlatformSpecific::iOS::ThreadPool> threadPool;
    std::future<bool> pendingPrediction;
    std::mutex mutex;
    // Guards `published`, the metrics and the flags, which both threads touch.
    mutable std::mutex resultMutex;
    std::unique_ptr<ZavaVid::ZavaVid> network;
    std::vector<cv::Mat> shBasis;
    cv::Mat directionMap;
    std::vector<float> solidAngleWeights;
    // The worker's scratch images.
    cv::Mat resized;
    cv::Mat rgb;
    cv::Mat input;
    Result published;
};

// weakSelf is set here because Impl's constructor runs before the shared_ptr that owns it exists.
System::System(const GlobalParams& params) : impl_(std::make_shared<Impl>(params)) { impl_->weakSelf = impl_; }

// Releases one reference; a prediction in progress holds another, so Impl can live on until that
// run ends.
System::~System() = default;

void System::init(const std::shared_ptr<FileFactory>& files, const std::string& modelFile) {
    impl_->init(files, modelFile);
}

void System::setGlobalParams(const GlobalParams& params) { impl_->setGlobalParams(params); }

System::GlobalParams System::getGlobalParams() const { return impl_->getGlobalParams(); }

System::PerformanceMetrics System::getPerformanceMetrics() const { return impl_->getPerformanceMetrics(); }

void System::update(const cv::Mat& frame) { impl_->update(frame); }

cv::Mat System::getDiffuseColorMap() const { return impl_->getDiffuseColorMap(); }

cv::Mat System::getDiffuseSHMap() const { return impl_->getDiffuseSHMap(); }

cv::Mat System::getLightProbabilityMap() const { return impl_->getLightProbabilityMap(); }

std::vector<cv::Vec3f> System::getDiffuseSHCoefficients() const { return impl_->getDiffuseSHCoefficients(); }

cv::Vec3f System::getLightPrimaryDirection() const { return impl_->getLightPrimaryDirection(); }

}  // namespace OE::Light
