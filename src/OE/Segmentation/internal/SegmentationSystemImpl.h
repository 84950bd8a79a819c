#pragma once
// The segmentation system's state and operations. The caller's thread runs
// Update, the propagation and the mask readers; the worker runs prediction
// tasks. `mutex` guards maskParams, rawMasks with rawMasksUpdated, the
// network output, affineMatrices and the worker's pending timings.

#include <atomic>
#include <list>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Debug/ThreadPool.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Segmentation/FacialLandmarksAffineMatrixDeque.h"
#include "src/OE/Segmentation/MaskOperations.h"
#include "src/OE/Segmentation/OpticalFlowSkipOracle.h"
#include "src/OE/Segmentation/SegmentationSystem.h"
#include "src/OE/cnn-segmentation/Postprocessor.h"
#include "src/OE/fast-guided-filter/FastGuidedFilter.h"
#include "src/OE/optical_flow/OpticalFlowSystem.h"
#include "src/ZavaVid/ZavaVid.h"

namespace OE::Segmentation {

namespace SegmentationConstants {
constexpr int STATE_CONSTRUCTED = 0;
constexpr int STATE_FAILED = 1;
constexpr int STATE_LOADED = 2;
constexpr int STATE_REGISTERED = 3;
constexpr int STATE_LAUNCHED = 4;
constexpr int STATE_FINISHED = 5;
constexpr int SIZE_ALIGNMENT = 2;
constexpr int GUIDED_FILTER_MULTIPLE = 8;
// The request's last field for a segmentation model: load and warm up.
constexpr int CONVERSION_FLAGS = 2;
constexpr const char* SOURCE = "src/OE/Segmentation/SegmentationSystem";
constexpr const char* MODEL_FILE_UNOPENED = "[VARORA] Segmentation System::Impl::Init unable to open model file";
}  // namespace SegmentationConstants

class System::Impl : public std::enable_shared_from_this<System::Impl> {
public:
    explicit Impl(const GlobalParams& params);
    ~Impl();

    // Initialisation, availability, sizes.
    void Init(const GlobalParams& params, std::shared_ptr<FileFactory> fileFactory, const std::string& configName);
    void SetGlobalParams(const GlobalParams& params);
    bool UpdateSystemAvailability();
    void UseConvertedModelIfAvailable();
    static int GetBackendType(int inferenceMode);
    bool CheckIfInputSizeMatches(int rows, int cols, bool guided) const;
    // Size rule: the short side becomes `shortSide`, the long side scales in
    // proportion and is rounded up to a multiple of `multiple`.
    Size GetTargetImageSizePadded(int width, int height, int shortSide, int multiple) const;

    // Per-frame inputs and queries.
    void SetDeviceInfo(const DeviceInfo& info);
    void SetLandmarks(const cv::Point2f& first, const cv::Point2f& second);
    const GlobalParams& GetGlobalParams() const;
    const PerformanceMetrics& GetPerformanceMetrics() const;
    const std::string& GetModelName() const;
    bool IsLabelSupported(const std::string& label) const;
    const std::set<std::string>& GetSupportedLabelNames() const;
    const std::map<std::string, int>& GetLabelStringToIndexMap() const;
    bool IsSystemAvailable() const;
    int GetResizeDim() const;
    Size GetSystemInputSize() const;

    // Labels and chains.
    void RegisterMaskLabelWithParams(const std::vector<std::string>& labels, const std::vector<MaskParams>& params);

    // Prediction.
    void PreprocessNetworkInput(const cv::Mat& image);
    void RunNetworkPrediction(const cv::Mat& input);
    void SegmentWithPreviousMasks(const cv::Mat& image, const cv::Mat& masks);
    void Segment(const cv::Mat& image);
    int LabelStringToLabelIndex(const std::string& label) const;
    cv::Mat GetMaskWithoutPostprocessing(const std::string& label);

    // Frame update.
    void Update(const cv::Mat& colour, const cv::Mat& grey);
    void SetImageFrame(const cv::Mat& colour);
    void SetResizedGrayImage(const cv::Mat& grey);
    void SimpleSyncUpdate(const cv::Mat& colour);
    void PrintProfilingReport();

    // Masks.
    cv::Mat GetMask(const std::string& label);
    float GetMaskPixelPercentage(const std::string& label);
    cv::Mat PostProcess(const std::string& label, cv::Mat mask, const MaskParams& params);
    cv::Mat ApplyGuidedFilter(const cv::Mat& guide, const cv::Mat& mask, const MaskParams& params);
    cv::Mat cutSkyBelowHorizon(const cv::Mat& mask) const;

    // Propagation.
    void CalculateFlow();
    void InterpolateMaskWithFacialLandmarks();
    void ClampBackgroundToEdge(cv::Mat& mask) const;

    DeviceInfo deviceInfo;
    // The guided filter, with the settings it was built with and its size.
    struct GuidedFilterEntry {
        std::unique_ptr<FastGuidedFilter::FastGuidedFilter> filter;
        int width = 0;
        int height = 0;
        int radius = 0;
        double epsilon = 0.0;
        int ratio = 1;
    };
    GuidedFilterEntry guidedFilter;
    cv::Mat guidedFilterOutput;
    // The mask readers' working matrices (the caller's thread), kept between frames. The
    // masks they hand out, but the full guided filter's, are new images over recycled
    // blocks (RecycledImages.h).
    cv::Mat percentageMask;
    struct PostProcessing {
        cv::Mat up, erodedRows, eroded, guide, target;
    } postProcessing;
    std::unique_ptr<ZavaVid::ZavaVid> network;
    std::string inputName;
    std::string outputName;
    int currentBackend = 0;
    std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter;
    std::unique_ptr<ZavaVid::ZavaVid> convertedDnn;
    std::atomic<std::uint8_t> conversionStatus{0};
    int inferenceMode = 0;
    int targetBackend = 0;
    Size systemInputSize{0, 0};
    Size networkInputSize{0, 0};
    Size resizedSize{0, 0};
    bool horizonAlignmentEnabled = false;
    std::atomic<int> state{SegmentationConstants::STATE_CONSTRUCTED};
    std::string modelName;
    std::unique_ptr<File> modelFile;
    bool systemAvailable = false;
    GlobalParams globalParams;
    ZavaVid::Options dnnOptions;
    int resizeDim = -1;
    int inputSizeFactor = 1;
    PerformanceMetrics performanceMetrics;
    cv::Mat imageFrame;
    std::atomic<bool> hasNewFrame{false};
    std::vector<std::string> previousMaskLabels;
    std::unique_ptr<PlatformSpecific::iOS::ThreadPool> threadPool;
    // The prediction in flight (ready at once when it ran on this thread), taken
    // by the next Update; empty when none. A new system (Init) drops it
    // without waiting and leaves a running one to finish alone.
    std::future<bool> pendingPrediction;
    std::mutex mutex;
    std::set<std::string> supportedLabelNames;
    std::map<std::string, MaskParams> maskParams;
    MaskTable propagatedMasks;
    MaskTable rawMasks;
    // The propagated table a new prediction replaced, whose entries the worker's
    // next run refills (under `mutex`).
    MaskTable returnedMasks;
    std::map<std::string, int> labelStringToIndex;
    std::map<std::string, int> inverseLabels;
    std::map<std::string, std::vector<int>> combinedLabels;
    std::vector<int> syncInputSizes;
    std::vector<int> asyncInputSizes;
    cv::Point2f faceLandmarks[2];
    cv::Point2f previousFaceLandmarks[2];
    FacialLandmarksAffineMatrixDeque affineMatrices;
    OpticalFlowSkipOracle opticalFlowSkipOracle;
    const OpticalFlow::System::Flow* flow = nullptr;
    bool rawMasksUpdated = false;
    bool masksReplaced = true;
    std::unique_ptr<OpticalFlow::System> opticalFlowSystem;
    cv::Mat accumulatedMapX;
    cv::Mat accumulatedMapY;
    // The flow's maps of one frame and the other half of the accumulated maps' double
    // buffer (the next accumulation reads the last): kept between frames.
    cv::Mat flowMapX, flowMapY, spareAccumulatedX, spareAccumulatedY;
    // The grey picture's pyramid, kept while the picture's size and level count stay.
    std::unique_ptr<ImagePyramid> grayPyramid;
    MaskTable smoothedMasks;
    // The warp's result tables and scratch, reused from frame to frame.
    MaskTable warpedMasks;
    WarpScratch warpScratch;
    cv::Mat resizedGrayImage;
    cv::Mat guideImage;
    // The last prediction's output (32-bit float NHWC) and its unpadded part,
    // a view into it; both replaced together under `mutex`.
    ZavaVid::Tensor outputTensor;
    cv::Mat networkOutput;
    cv::Mat labelMap;
    // A soft mask's channel weights and summed scores (under `mutex`).
    cv::Mat softWeights, softSum;
    // The prediction task's copy of the mask parameters (the worker's), whose
    // nodes the next copy reuses.
    std::map<std::string, MaskParams> taskMaskParams;
    cv::Scalar imageMean{0, 0, 0, 0};
    float imageScale = 0.0f;
    cv::Point cropPoint{0, 0};
    int sizeAlignment = SegmentationConstants::SIZE_ALIGNMENT;
    cv::Mat networkInputImage;
    cv::Mat paddedNetworkInput;
    cv::Mat previousMasksInput;
    cv::Mat networkInputWithMasks;
    cv::Mat predictionFrame;
    std::map<std::string, std::list<std::unique_ptr<seg::Postprocessor>>> maskPostProcessors;

    // Worker-side durations of `segment`, moved into performanceMetrics on
    // the caller's thread so its reads never race the worker.
    std::vector<double> pendingSegmentTimes;

    struct TaskInputs {
        DeviceInfo deviceInfo;
        cv::Size zeroMaskSize;
        bool landmarkInterpolation = false;
    };
    // The worker's copies of the frame, each written again once no launch holds it.
    std::vector<cv::Mat> launchFrames;
    // Launches the prediction task on predictionFrame and previousMasksInput: on
    // the worker, with its own copy of the frame, or at once on this thread.
    void LaunchPrediction(const std::weak_ptr<Impl>& owner, const TaskInputs& inputs);
    // A kept frame no launch holds, of any size (copyTo gives it the frame's).
    cv::Mat& FreeLaunchFrame();

private:
    friend struct SystemInspection;

    // The warp between the camera view (one 8-bit channel) and the horizon-aligned
    // view (three); the input comes back unchanged while `info` is not valid. Uses
    // nothing but its arguments: the prediction task runs it on the worker.
    static cv::Mat alignWithHorizon(const cv::Mat& image, bool toCameraView, const DeviceInfo& info);
    // The threshold ramp, written into `filtered`.
    static cv::Mat improveMask(const cv::Mat& reference, cv::Mat& filtered, int low, int high);
    // In-place 3x3 median in raster order; borders keep their values.
    static void PostProcessOpticalFlowMask(MaskTable& masks);

    // `masks` is the run's table of masks, swapped into rawMasks at the end.
    bool RunPredictionTask(const cv::Mat& frame, const cv::Mat& previousMasks, const TaskInputs& inputs,
                           MaskTable& masks);

    void CollectWorkerTimings();
    // Some failures set the state before their log line, the others after it.
    enum class FailOrder { LogFirst, StateFirst };
    void FailInit(const std::string& message, FailOrder order = FailOrder::LogFirst);
    void LoadUnconvertedModel();
    // Masks of the stored size before post-processing.
    cv::Mat ZeroStoredMask() const;
};

}  // namespace OE::Segmentation
