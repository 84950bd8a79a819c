#pragma once
// Finds the sky in a key frame's views ("Sky_detector"): a segmentation
// network on the left view (and on the right one, or the right mask inferred
// from the left by comparing signature codes), refined by a Mahalanobis
// pruning of the sky scores and guided filtering, delivered as 8-bit masks at
// the output level. Found skies mark the scene outdoor. After eleven
// detections in a row without sky only every tenth frame is examined.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/utility.hpp>

#include <functional>
#include <memory>
#include <string>

#include "src/PellinCV/Depth/ORVModule.h"
#include "src/PellinCV/Depth/ORVStereoTypes.h"

namespace seg {
class CnnModel;
}

namespace ORV_STEREO {

class ORVCommonStereoData;

namespace SkyDetection {
constexpr const char* QUANTIZED_MODEL = "/segmentation_quantized.onnx.dnn";
constexpr const char* ENET_MODEL = "/sky_enet_v1.1.1.dnn";
// The model manager's folder for the quantized network, passed as the loader has it.
constexpr const char* QUANTIZED_MODEL_FOLDER = "/sdcard/Download";
// The model count of the quantized network's loading record.
constexpr int QUANTIZED_MODEL_COUNT = 1;
constexpr float LOW_FREQUENCY_PERIOD = 10.0f;
constexpr int FRAMES_BEFORE_LOW_FREQUENCY = 10;
constexpr float INFERENCE_HAMMING_THRESHOLD = 3.0f;
constexpr float MAHALANOBIS_K = -0.1f;
constexpr double MIN_MASK_MAXIMUM = 100.0;
constexpr int GUIDE_RADIUS = 5;
constexpr float GUIDE_EPSILON = 0.65025f;  // 255^2 x 1e-5
constexpr std::uint8_t LOOKING_DOWN = 2;
}  // namespace SkyDetection

class ComputeMahalanobisParallel : public cv::ParallelLoopBody {
public:
    ComputeMahalanobisParallel(int stripes, cv::Mat& score, const cv::Mat& mean, const cv::Mat& meanOfSquares,
                               cv::Mat& mask, float threshold);
    void operator()(const cv::Range& range) const override;

private:
    int m_stripes;
    int m_rowsPerStripe;
    cv::Mat& m_score;
    const cv::Mat& m_mean;
    const cv::Mat& m_meanOfSquares;
    cv::Mat& m_mask;
    float m_threshold;
};

class ORV_SkyDetection_DNN_Module : public ORVModule {
public:
    // Makes the segmentation model for the network input side S and the
    // kind; the module's default loads the model file.
    using ModelFactory = std::function<std::unique_ptr<seg::CnnModel>(const std::string& path, ORVSkyDNNType kind,
                                                                      cv::Size inputSize, int side)>;

    ORV_SkyDetection_DNN_Module(std::string name, const std::string& modelFolder, int detectionLevel, int outputLevel,
                                bool postProcessingEnable, ORVSkyDNNType skyDnnType);
    ~ORV_SkyDetection_DNN_Module() override;

    // True on every path that does not throw.
    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable, PreferSpeedEnable, ComputeOnlyLeftSkyEnable and
    // FullSkyDetectionSkip; true for every id.
    bool SetParam(int id, const void* value) override;

    // Throws std::runtime_error "Unsupported Sky DNN type" for a kind the
    // build cannot load.
    bool InitModel(cv::Size inputSize);
    bool DetectSkies(cv::Mat& image, cv::Mat& mask);
    void SkyDetectionPostProcessing(const cv::Mat& image, const cv::Mat& scores, cv::Mat classMap, cv::Mat& mask);
    void MahalanobisBasedImprovement(cv::Mat& mask, cv::Mat& score, float k);
    void InferSkies(const cv::Mat& leftMask, cv::Mat& rightMask, const cv::Mat& leftCodes,
                    const cv::Mat& rightCodes) const;

    // For tests: the model is made by `factory` instead of from the file.
    void registerModelFactory(ModelFactory factory) { m_factory = std::move(factory); }
    const std::string& modelPath() const { return m_modelPath; }
    bool lowFrequencyMode() const { return m_lowFrequencyMode; }

    float devModeEnable = 0.0f;
    float leftDetectionEnable = 1.0f;
    float rightDetectionEnable = 1.0f;
    float computeOnlyLeftSkyEnable = 0.0f;
    float skyDetectionEnable = 1.0f;
    float lowFrequencyPeriod = SkyDetection::LOW_FREQUENCY_PERIOD;
    float preferSpeedEnable = 0.0f;
    float fullSkyDetectionSkip = 1.0f;
    float inferenceHammingThreshold = SkyDetection::INFERENCE_HAMMING_THRESHOLD;
    float drawHorizonEnable = 0.0f;

private:
    void clearOutputMasks();
    void carryToOutput(cv::Mat* masks, bool erode);

    ORVCommonStereoData* m_data = nullptr;
    ORVSkyDNNType m_skyDnnType;
    bool m_lowFrequencyMode = false;
    int m_framesWithoutSky = 0;
    bool m_resizeModelOutputs = false;
    int m_detectionLevel;
    int m_outputLevel;
    bool m_postProcessingEnable;
    std::string m_modelPath;
    std::unique_ptr<seg::CnnModel> m_skyModel;
    ModelFactory m_factory;
};

}  // namespace ORV_STEREO
