#pragma once
// The first module of every depth core: on a key frame it rectifies the pair
// and fills the frame record with the padded level images, the full-width
// images and their log-Sobel maps, the signatures and the smoother guides
// the matching and filtering modules read. It keeps no image of its own.

#include "src/PellinCV/Depth/ORVLogSobel.h"
#include "src/PellinCV/Depth/ORVModule.h"

#include <array>
#include <string>
#include <vector>

namespace ORV_STEREO {

class ORVCommonStereoData;

namespace PreProcess {
// Parameter slots.
constexpr int DEV_MODE = 0;
constexpr int FULL_WIDTH = 1;
constexpr int AREA_PYRAMID = 2;
constexpr int OUTPUT_ORIG_RES = 3;
constexpr int RESCALE = 4;
constexpr int SOBEL_KERNEL = 5;
constexpr int LOG_SOBEL_THRESHOLD = 6;
constexpr int LOG_SOBEL_SHIFT = 7;
constexpr int NN_INTERP = 8;
constexpr int UNFILTERED_OUTPUT = 9;
constexpr int PREFER_SPEED = 10;
constexpr int GHOSTING_REDUCTION = 11;

constexpr int FAST_RESCALE = 4;
constexpr int FULL_WIDTH_BORDER = 16;
constexpr int UNFILTERED_SPARE_COLUMNS = 16;
constexpr float SMOOTHER_SIGMAS[3] = {2.0f, 1.0f, 6.0f};
constexpr double GUIDE_LAMBDA = 50.0;
constexpr double GHOST_LAMBDA = 20.0;
constexpr double LAMBDA_ATTENUATION = 0.25;
constexpr int SMOOTHER_ITERATIONS = 3;
}  // namespace PreProcess

// The reduction factor of a rescale parameter: truncated, at least 1.
int rescaleFactor(float parameter);

class ORVStereoPreProcessModule : public ORVModule {
public:
    using LevelFlags = std::array<bool, 3>;

    // A first-level offset is not supported: std::runtime_error.
    ORVStereoPreProcessModule(std::string name, const LevelFlags& buildLevels, const LevelFlags& signatureLevels,
                              const LevelFlags& guideLevels, bool firstLevelOffset, bool fullWidthBorder);

    bool Initialize() override { return true; }
    bool ProcessFrame(ORVCommonData* data) override;
    bool CleanUp() override;
    bool SetParam(int id, const void* value) override;

    bool geometryReady() const { return m_bGeometryReady; }

    // The fixed slots: no parameter reaches them.
    float fullWidthEnable() const { return m_params[PreProcess::FULL_WIDTH]; }
    float areaPyramidEnable() const { return m_params[PreProcess::AREA_PYRAMID]; }
    int sobelKernelSize() const { return static_cast<int>(m_params[PreProcess::SOBEL_KERNEL]); }
    int logSobelThreshold() const { return static_cast<int>(m_params[PreProcess::LOG_SOBEL_THRESHOLD]); }
    int logSobelShift() const { return static_cast<int>(m_params[PreProcess::LOG_SOBEL_SHIFT]); }

    // The steps of the pass. Each works on the record of the last ProcessFrame
    // call; before any call there is none (std::logic_error).
    void convertInput();
    void InitSignatureAndPaddingParams();
    void RectifyFullResImgs();
    void PreprocessInputSingleSide(cv::Mat& source, cv::Mat& levelZero, cv::Mat& paddedLevelZero,
                                   cv::Mat& levelZeroView, cv::Mat& fullWidth, cv::Mat& logSobelMap);
    void FilterImgs();
    void BuildPyramids();
    void UpdatePreviousResults();

private:
    ORVCommonStereoData& record() const;
    void UpdateGuides();
    void ComputeSignatures();
    void BorderFullWidth(cv::Mat& fullWidth, cv::Mat& buffer);
    cv::Size fullResolutionSize() const;

    ORVLogSobel m_logSobel;
    int m_numLevels = 3;
    std::vector<bool> m_buildLevels;
    std::vector<bool> m_signatureLevels;
    std::vector<bool> m_guideLevels;
    bool m_bFirstLevelOffset = false;
    bool m_bGeometryReady = false;
    bool m_bFullWidthBorder = false;
};

// The rectified size of the calibration (the right camera's when the record
// says it is primary), truncated.
cv::Size rectifiedSizeOf(const ORVCommonStereoData& data);
// The conversion step of both pre-processing modules: `converted` shares a
// 3-channel input, gets a 4-channel one as BGR; other inputs leave it alone.
void convertStereoInput(const cv::Mat& input, cv::Mat& converted);

}  // namespace ORV_STEREO
