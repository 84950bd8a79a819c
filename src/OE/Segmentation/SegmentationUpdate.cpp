/*
 * Takes each camera frame through the segmentation step: it prepares the grey and colour images,
 * carries the existing masks forward, then starts a new network prediction if none is still
 * running. The prediction runs inline or on the pool's worker, and both ways leave their result or
 * exception in one pending future that the next Update polls and empties. Finished masks are
 * swapped into the shared raw mask table under the mutex, which also guards the state, the mask
 * parameters and the worker's timings. One plain configuration bypasses all this and predicts
 * directly on the caller's thread.
 */
#include <chrono>
#include <future>
#include <opencv2/imgproc.hpp>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"

namespace OE::Segmentation {

using namespace SegmentationConstants;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void logError(const char* function, unsigned line, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, SOURCE, function, line, text);
}

}  // namespace

void System::Impl::SetImageFrame(const cv::Mat& colour) {
    // Assigning a cv::Mat shares the caller's pixels and copies none.
    imageFrame = colour;
    hasNewFrame = true;
}

void System::Impl::SetResizedGrayImage(const cv::Mat& grey) {
    if (!systemAvailable)
        return;
    const cv::Size resized(resizedSize.first, resizedSize.second);
    if (globalParams.opticalFlowEnabled || globalParams.faceLandmarksPortraitInterpolationEnabled) {
        if (globalParams.guidedFilterUsed) {
            int shortSide = std::min(grey.cols, grey.rows);
            int levels = 0, guideLevel = 0;
            float scale = 1.0f;
            // Halves the short side until it falls below resizeDim, so the last level is the
            // smallest one still at least that large. The guide level is the deepest whose scale
            // is not below guidedFilterImageScale. With a 1280x720 frame, resizeDim 360 and image
            // scale 0.5, the sides 720 and 360 pass and 180 stops the loop: levels is 2 and
            // guideLevel is 1. An image scale of 1.0 would keep guideLevel at 0.
            while (shortSide >= resizeDim) {
                if (scale >= globalParams.guidedFilterImageScale)
                    guideLevel = levels;
                shortSide /= 2;
                ++levels;
                scale *= 0.5f;
            }
            // A frame whose short side is already below resizeDim skips the loop, yet the code
            // below needs level 0 to exist.
            levels = std::max(levels, 1);
            // The pyramid is kept between frames and rebuilt when the frame size or the level
            // count changes; the count can change with resizeDim alone.
            if (!grayPyramid || grayPyramid->width != grey.cols || grayPyramid->height != grey.rows ||
                grayPyramid->numLevels != levels)
                grayPyramid = std::make_unique<ImagePyramid>(grey.cols, grey.rows, levels, ImagePyramid::Box2x2);
            ImagePyramid& pyramid = *grayPyramid;
            cv::Mat level0 = OpenCVImage(pyramid.GetLevelImage(0));
            grey.copyTo(level0);
            pyramid.Update();
            cv::resize(OpenCVImage(pyramid.GetLevelImage(levels - 1)), resizedGrayImage, resized, 0, 0,
                       cv::INTER_LINEAR);
            OpenCVImage(pyramid.GetLevelImage(guideLevel)).copyTo(guideImage);
        } else {
            cv::resize(grey, resizedGrayImage, resized, 0, 0, cv::INTER_LINEAR);
        }
    } else if (globalParams.guidedFilterUsed) {
        // Without flow or landmarks nothing is resized here: resizedGrayImage keeps its old
        // content, and the guide shares the caller's pixels.
        guideImage = grey;
    }
}

// The task puts its durations into pendingSegmentTimes instead of performanceMetrics, so the
// metrics are changed on the caller's thread and can be read there without the lock.
void System::Impl::CollectWorkerTimings() {
    // Moved over under the lock, on the caller's thread: the list keeps its storage.
    std::lock_guard guard(mutex);
    for (double t : pendingSegmentTimes)
        performanceMetrics.segment.add(t);
    pendingSegmentTimes.clear();
}

void System::Impl::Update(const cv::Mat& colour, const cv::Mat& grey) {
    if (!systemAvailable)
        return;
    // Reported before the clock starts, so the cost of logging stays out of the update time and
    // the figures cover earlier frames.
    if (globalParams.profilingEnabled)
        PrintProfilingReport();
    const auto start = Clock::now();
    SetImageFrame(colour);
    const GlobalParams& g = globalParams;
    // The direct path needs every feature off that uses a second image, a previous mask or a
    // worker, and exactly one registered label. It returns before any update time is recorded.
    if (!g.runSystemAsync && !g.guidedFilterUsed && !horizonAlignmentEnabled && !g.opticalFlowEnabled &&
        !g.faceLandmarksPortraitInterpolationEnabled && previousMaskLabels.empty() && maskParams.size() == 1) {
        SimpleSyncUpdate(colour);
        return;
    }
    SetResizedGrayImage(grey);
    if (g.guidedFilterUsed)
        cv::resize(colour, predictionFrame, cv::Size(resizedSize.first, resizedSize.second), 0, 0, cv::INTER_LINEAR);
    else
        predictionFrame = colour;

    // Landmarks take precedence: with both options on, no flow is calculated. This runs on every
    // frame that gets here, also while a prediction is still pending.
    if (g.faceLandmarksPortraitInterpolationEnabled) {
        InterpolateMaskWithFacialLandmarks();
    } else if (g.opticalFlowEnabled) {
        CalculateFlow();
    } else {
        // Forgets the flow history, so that switching optical flow back on begins again as a first
        // update.
        opticalFlowSkipOracle.skipCounter = 0;
        opticalFlowSkipOracle.firstUpdate = true;
        flow = nullptr;
    }

    // Collected here as well as in finish, because an exception from the future below skips
    // finish. The second pass picks up the time of a prediction run inline in this same call.
    CollectWorkerTimings();
    const auto finish = [&] {
        CollectWorkerTimings();
        performanceMetrics.update.add(secondsSince(start));
    };
    if (pendingPrediction.valid()) {
        // A wait of zero seconds only polls. While the worker is busy the frame starts no
        // prediction, so there is at most one task at a time.
        if (pendingPrediction.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            finish();
            return;
        }
        // Moved out: the slot is empty from here on, and a stored exception leaves Update.
        std::future<bool> finished = std::move(pendingPrediction);
        finished.get();
    }

    // The task holds only a weak reference, taken from a strong one here: an Impl that no
    // shared pointer owns throws std::bad_weak_ptr before anything of the launch is done.
    const std::weak_ptr<Impl> owner = shared_from_this();
    {
        // Set before the launch, since the task itself moves the state to finished; the other
        // order could overwrite that.
        std::lock_guard guard(mutex);
        state = STATE_LAUNCHED;
    }
    // Builds the network's extra input from the last masks, merged in the order of
    // previousMaskLabels. cv::merge needs them all in one size and depth. A label without a raw
    // mask is computed here, which is possible because no task is using the network at this point.
    if (!previousMaskLabels.empty()) {
        std::vector<cv::Mat> masks;
        for (const std::string& label : previousMaskLabels) {
            cv::Mat stored;
            {
                std::lock_guard guard(mutex);
                if (const auto found = rawMasks.find(label); found != rawMasks.end())
                    stored = found->second;
            }
            masks.push_back(stored.empty() ? GetMaskWithoutPostprocessing(label) : stored);
        }
        cv::merge(masks, previousMasksInput);
    }

    // What the task reads of the caller's state is copied here, so the
    // caller may change it while the worker runs.
    // A label whose mask fails gets zeros of the other masks' size (with the
    // guided filter the frame is larger than the masks).
    const Size stored = g.guidedFilterUsed ? resizedSize : systemInputSize;
    const TaskInputs inputs{deviceInfo, cv::Size(stored.first, stored.second),
                            g.faceLandmarksPortraitInterpolationEnabled};
    if (g.runSystemAsync) {
        if (g.faceLandmarksPortraitInterpolationEnabled) {
            // Marks the newest matrix at launch time. This must precede the launch, as the task
            // flushes the matrices under the same mutex when it publishes its masks.
            std::lock_guard guard(mutex);
            if (!affineMatrices.matrices.empty())
                affineMatrices.launchMarker = &affineMatrices.matrices.back();
        }
    }
    LaunchPrediction(owner, inputs);
    finish();
}

// Queues the prediction or runs it at once, leaving a valid pendingPrediction either way. Once the
// task has locked the weak reference, it keeps the system alive until it ends.
void System::Impl::LaunchPrediction(const std::weak_ptr<Impl>& owner, const TaskInputs& inputs) {
    // The task reaches the system through a weak reference: a system let go of
    // before its turn predicts nothing. What it throws waits in its future.
    const auto task = [owner, inputs](int, const cv::Mat& frame, const cv::Mat& previousMasks) {
        const std::shared_ptr<Impl> self = owner.lock();
        MaskTable masks;
        return self && self->RunPredictionTask(frame, previousMasks, inputs, masks);
    };
    if (globalParams.runSystemAsync) {
        // The worker's own copy of the frame, in a kept image of its size.
        cv::Mat& copy = FreeLaunchFrame();
        predictionFrame.copyTo(copy);
        pendingPrediction = threadPool->enqueue(task, copy, previousMasksInput);
    } else {
        // The packaged task catches what the prediction throws, so an inline failure also surfaces
        // in the next Update and not in this one. No frame copy is needed, as the caller waits
        // here.
        std::packaged_task<bool(int, const cv::Mat&, const cv::Mat&)> run(task);
        pendingPrediction = run.get_future();
        run(0, predictionFrame, previousMasksInput);
    }
}

cv::Mat& System::Impl::FreeLaunchFrame() {
    // A count of one is this list's own reference: the worker has let the copy go.
    for (cv::Mat& kept : launchFrames)
        if (kept.u == nullptr || CV_XADD(&kept.u->refcount, 0) == 1)
            return kept;
    return launchFrames.emplace_back();
}

// Runs one prediction and returns true only if it published new masks. It works on the copied
// inputs, and holds the mutex just for the short exchanges with the caller's thread, not while the
// network runs.
bool System::Impl::RunPredictionTask(const cv::Mat& frame, const cv::Mat& previousMasks, const TaskInputs& inputs,
                                     MaskTable& fresh) {
    // A change of backend takes effect here, on the thread that is about to run the network, and
    // so between predictions.
    if (currentBackend != targetBackend)
        UseConvertedModelIfAvailable();
    if (!network)
        return false;
    if (!hasNewFrame) {
        std::lock_guard guard(mutex);
        state = STATE_FINISHED;
        return false;
    }
    const cv::Mat input = horizonAlignmentEnabled ? alignWithHorizon(frame, false, inputs.deviceInfo) : frame;
    const auto start = Clock::now();
    if (previousMaskLabels.empty())
        Segment(input);
    else
        SegmentWithPreviousMasks(input, previousMasks);
    hasNewFrame = false;
    const double elapsed = secondsSince(start);

    std::map<std::string, MaskParams>& params = taskMaskParams;
    {
        std::lock_guard guard(mutex);
        pendingSegmentTimes.push_back(elapsed);
        // Copied under the lock, so the loop below works on a fixed set of labels.
        params = maskParams;
        // The propagation handed its last table back: its entries serve this run.
        if (fresh.empty())
            std::swap(fresh, returnedMasks);
    }
    // The table of an earlier run, its entries refilled: only labels no longer asked for go.
    std::erase_if(fresh, [&](const auto& entry) { return params.count(entry.first) == 0; });
    // Errors are caught per label, so one failing mask becomes zeros and the others are still
    // published.
    for (const auto& [label, p] : params) {
        try {
            fresh[label] = GetMaskWithoutPostprocessing(label);
        } catch (const std::exception& error) {
            logError("operator()", __LINE__, formatToString("%s", error.what()));
            fresh[label] = cv::Mat::zeros(inputs.zeroMaskSize, CV_8UC1);
        }
    }
    std::lock_guard guard(mutex);
    // Table, flag and state change under one lock, so a reader holding it sees them agree. The
    // previous table leaves through fresh and is released by the caller of this method, after the
    // lock is gone.
    std::swap(rawMasks, fresh);
    rawMasksUpdated = true;
    state = STATE_FINISHED;
    if (inputs.landmarkInterpolation)
        affineMatrices.flush();
    return true;
}

// Predicts without a future, so an exception from the network leaves the current Update. It relies
// on the caller having checked that maskParams is not empty.
void System::Impl::SimpleSyncUpdate(const cv::Mat& colour) {
    if (currentBackend != targetBackend)
        UseConvertedModelIfAvailable();
    const std::string label = maskParams.begin()->first;
    cv::Mat mask;
    if (network) {
        PreprocessNetworkInput(colour);
        RunNetworkPrediction(networkInputImage);
        try {
            mask = GetMaskWithoutPostprocessing(label);
        } catch (const std::exception& error) {
            logError("SimpleSyncUpdate", __LINE__, formatToString("%s", error.what()));
            // zeros takes rows first, hence the height (second) before the width (first).
            mask = cv::Mat::zeros(systemInputSize.second, systemInputSize.first, CV_8UC1);
        }
    } else {
        mask = cv::Mat::zeros(colour.size(), CV_8UC1);
    }
    // No task runs on this path, and the mask readers share the caller's thread.
    rawMasks[label] = mask;
}

void System::Impl::PrintProfilingReport() {
    if (!Logger::isLevelEnabled(LogLevel::ERROR))
        return;
    CollectWorkerTimings();
    const auto line = [](const std::string& text) { Logger::log(LogLevel::ERROR, SOURCE, "Update", __LINE__, text); };
    const GlobalParams& g = globalParams;
    const PerformanceMetrics& p = performanceMetrics;
    line(formatToString("[VaroRA::Segmentation] Profiling result (Async: %d, OpticalFlow: %d, OFFS: %d)\n",
                        static_cast<int>(g.runSystemAsync), static_cast<int>(g.opticalFlowEnabled),
                        static_cast<int>(g.opticalFlowSkippingEnabled)));
    line(formatToString("[VaroRA::Segmentation] Profiling result (flpi: %d, clamp rows, cols: (%f, %f))\n",
                        static_cast<int>(g.faceLandmarksPortraitInterpolationEnabled), g.clampBackgroundToEdgeRows,
                        g.clampBackgroundToEdgeCols));
    line(formatToString("[VaroRA::Segmentation] \t Segment: %f ms\n", p.segment.average() * 1000.0));
    line(formatToString("[VaroRA::Segmentation] \t Optical flow: %f ms\n", p.opticalFlow.average() * 1000.0));
    if (g.faceLandmarksPortraitInterpolationEnabled)
        line(formatToString("[VaroRA::Segmentation] \t Facial Landmarks Interpolation: %f ms\n",
                            p.facialLandmarksInterpolation.average() * 1000.0));
    line(formatToString("[VaroRA::Segmentation] \t Update (including OF): %f ms\n", p.update.average() * 1000.0));
    std::map<std::string, MaskParams> params;
    {
        // The parameters are copied so that the lock is not held while logging.
        std::lock_guard guard(mutex);
        params = maskParams;
    }
    for (const auto& [label, mask] : params) {
        line(formatToString("[VaroRA::Segmentation] \t Mask[%s]\n", label.c_str()));
        line(formatToString("[VaroRA::Segmentation] \t\t Guided Filter: %s\n",
                            mask.guidedFilterEnabled ? "enabled" : "disabled"));
        // Indexing adds an empty series for a label not timed yet, which reports 0 ms; this is why
        // the const reference p is not used here. Averages are in seconds, so 0.012 prints as 12
        // ms.
        line(formatToString("[VaroRA::Segmentation] \t\t Guided Filter: %f ms\n",
                            performanceMetrics.guidedFilter[label].average() * 1000.0));
        line(formatToString("[VaroRA::Segmentation] \t\t Postprocess (including GF): %f ms\n",
                            performanceMetrics.postProcess[label].average() * 1000.0));
        line(formatToString("[VaroRA::Segmentation] \t\t GetMask (including GF): %f ms\n",
                            performanceMetrics.getMask[label].average() * 1000.0));
    }
    line(formatToString("\n"));
}

}  // namespace OE::Segmentation
