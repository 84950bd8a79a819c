#pragma once
// The segmentation system: loads a model folder, runs its network on each
// frame (inline or on its one worker thread) and hands out one 8-bit mask
// per registered label, post-processed, refined by the fast guided filter
// and carried between predictions by optical flow or two face landmarks.
//
// Construction and Init may run on a loading thread; every other call comes
// from the caller's one tracking thread. Destruction never waits for the
// worker.

#include <map>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Segmentation/TimingSeries.h"

namespace OE {
class FileFactory;
}

namespace OE::Segmentation {

class System {
public:
    struct GlobalParams {
        enum InferenceMode : int {
            None = 0,
            Darido = 1,
            CoreMLCpuOnly = 2,
            CoreMLCpuGpu = 3,
            MaceGpu = 4,
            Hexagon = 5
        };

        float unreadFloat1 = 0.3f;
        bool runSystemAsync = true;
        std::string unreadString;
        int maskPercentageThreshold = 64;
        bool enableCatalystSgemmTuning = false;
        float guidedFilterImageScale = 1.0f;
        bool opticalFlowEnabled = true;
        bool opticalFlowSkippingEnabled = true;
        bool faceLandmarksPortraitInterpolationEnabled = false;
        float clampBackgroundToEdgeRows = 0.2f;
        float clampBackgroundToEdgeCols = 0.2f;
        bool maskThresholdOFEnabled = false;
        int maskThresholdOF = 128;
        bool temporalSmoothingOFEnabled = false;
        float temporalSmoothingOF = 0.1f;
        bool postprocessingOFEnabled = false;
        bool profilingEnabled = false;
        // Empty switches model conversion off.
        std::string conversionCachePath;
        float unreadFloat2 = 1.0f;
        int imageWidth = 0;
        int imageHeight = 0;
        bool guidedFilterUsed = false;
        int guidedFilterResizeDim = 360;
        // Counted from the end of the configured size lists.
        int inputSizeIndex = 3;
    };

    // One label's options; each field is the engine's mask option of the same name.
    struct MaskParams {
        bool pruneSmallComponentEnabled = false;
        bool featheringEnabled = false;
        bool largestComponentOnlyEnabled = false;
        int featherKSize = 7;
        float featherSharpness = 0.5f;
        float smallComponentRatio = 0.05f;
        bool guidedFilterEnabled = false;
        int guidedFilterRadius = 15;
        double guidedFilterEpsilon = 6.5025;
        int guidedFilterScaleRatio = 4;
        bool guidedFilterPreThresholdEnabled = false;
        int guidedFilterPreThreshold = 160;
        bool cropMaskEnabled = true;
        int improveMaskThresholdLow = 40;
        int improveMaskThresholdHigh = 128;
        bool cutSkyBelowHorizonEnabled = true;
        bool skyHoleFillingEnabled = true;
        bool softMaskEnabled = true;
    };

    struct DeviceInfo {
        bool isValid = false;
        bool isFrontCamera = false;
        float horizontalFieldOfView = 0.0f;
        // Columns (m0, m1, m2), (m3, m4, m5), (m6, m7, m8) of the device rotation.
        float rotation[9] = {};
    };

    struct PerformanceMetrics {
        TimingSeries segment;
        TimingSeries opticalFlow;
        TimingSeries facialLandmarksInterpolation;
        TimingSeries update;
        std::map<std::string, TimingSeries> guidedFilter;
        std::map<std::string, TimingSeries> postProcess;
        std::map<std::string, TimingSeries> getMask;
    };

    using Size = std::pair<int, int>;  // width, height

    explicit System(const GlobalParams& params);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Failures leave the system unavailable after one error line; JSON type
    // errors of the configuration and network load errors throw.
    void Init(const GlobalParams& params, std::shared_ptr<FileFactory> fileFactory, const std::string& configName);
    // An empty `params` gives every label the defaults.
    void RegisterMaskLabelWithParams(const std::vector<std::string>& labels, const std::vector<MaskParams>& params);
    void SetDeviceInfo(const DeviceInfo& info);
    // Landmarks 0 and 16 of the face, normalised, row first; (0, 0) without a face.
    void SetLandmarks(const cv::Point2f& first, const cv::Point2f& second);
    // Colour (BGR) and grey frames of GetSystemInputSize. A stored task
    // error is thrown out of the Update that collects it.
    void Update(const cv::Mat& colour, const cv::Mat& grey);
    // A mask of the full guided filter (no crop) shares the filter's output, which the next
    // such read overwrites: consume or copy it first. Every other mask is an image of its own.
    cv::Mat GetMask(const std::string& label);
    // -1 when the label has no mask or no parameters.
    float GetMaskPixelPercentage(const std::string& label);

    void SetGlobalParams(const GlobalParams& params);
    const GlobalParams& GetGlobalParams() const;
    const PerformanceMetrics& GetPerformanceMetrics() const;
    const std::string& GetModelName() const;
    bool IsLabelSupported(const std::string& label) const;
    const std::set<std::string>& GetSupportedLabelNames() const;
    const std::map<std::string, int>& GetLabelStringToIndexMap() const;
    bool IsSystemAvailable() const;
    int GetResizeDim() const;
    Size GetSystemInputSize() const;
    bool CheckIfInputSizeMatches(int rows, int cols, bool guided) const;

    class Impl;

private:
    friend struct SystemTestAccess;  // the tests look inside
    std::shared_ptr<Impl> impl_;
};

}  // namespace OE::Segmentation
