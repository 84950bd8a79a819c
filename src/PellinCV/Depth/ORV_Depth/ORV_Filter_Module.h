#pragma once
// The filter module: cleans one level's left and right disparities together.
// It drops exposure outliers, makes invalid sky far, fills holes from the
// background side, smooths with confidence-weighted edge-aware filters,
// resolves occlusions between the views and leaves confidence maps, all in
// the frame record's own images. Valid left disparities are negative (left
// x matches right x + d), valid right ones positive.

#include <opencv2/core/mat.hpp>

#include <string>

#include "src/PellinCV/Depth/ORVGlobalSmoother_FilterBank.h"
#include "src/PellinCV/Depth/ORVModule.h"

namespace ORV_STEREO {

class ORVCommonStereoData;

namespace FilterModule {
constexpr float CONFIDENCE_FLOOR = 1e-20f;
constexpr float BOUNDARY_GRADIENT_THRESHOLD = 3.0f;
constexpr int MIN_HOLE_LENGTH = 2;
constexpr float LEFT_INVALID = 1.0f;
constexpr float RIGHT_INVALID = -1.0f;
constexpr double SKY_THRESHOLD = 50.0;
constexpr float LOW_CONFIDENCE = 0.2f;
constexpr float FILL_CONFIDENCE = 0.1f;
constexpr double STRONG_LAMBDA = 250.0;
constexpr double LIGHT_LAMBDA = 20.0;
constexpr double BANK_SIGMA = 0.25;
constexpr int BANK_ITERATIONS = 3;
constexpr float GUIDED_EPSILON = 6.5025f;
constexpr float EXPOSURE_OFFSET = 20.001f;
constexpr int MAX_PARTS = 8;
}  // namespace FilterModule

// `top` and `bottom` become views of rows [0, h) and [h, 2h) of `src`,
// h = rows / 2; an odd last row belongs to neither.
void splitTopBottomHalves(const cv::Mat& src, cv::Mat& top, cv::Mat& bottom);

class ORV_Filter_Module : public ORVModule {
public:
    ORV_Filter_Module(std::string name, int level, int unused);

    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable, OutputConfidenceEnable and PreferSpeedEnable.
    bool SetParam(int id, const void* value) override;

    // The two-sided chain on the stored record and level.
    void FilterLowRes();
    void FilterBothSides(cv::Mat& leftImage, cv::Mat& rightImage, cv::Mat& leftDisp, cv::Mat& rightDisp,
                         cv::Mat& leftInvalid, cv::Mat& rightInvalid, cv::Mat& leftConf, cv::Mat& rightConf, int unused,
                         int level);
    // Marks pixels whose brightness ratio to their match lies beyond 3 sigma.
    void DetectOutlierBasedOnExposure(cv::Mat& leftImage, cv::Mat& rightImage, cv::Mat& leftDisp, cv::Mat& rightDisp,
                                      cv::Mat& leftInvalid, cv::Mat& rightInvalid);

    // Single-view operations.
    void FilterSingleDisparity(float threshold, ORV_FastGlobalSmoother_FilterBank* bank, int slot, cv::Mat& src,
                               cv::Mat& dst, cv::Mat& conf, bool isLeft, const cv::Mat& guide);
    void FilterDisparityTwoSmoothingVals(float threshold, ORV_FastGlobalSmoother_FilterBank* bank, cv::Mat& src,
                                         cv::Mat& dst, cv::Mat& conf, bool unused, const cv::Mat& unusedImage,
                                         cv::Mat& strong);
    void FillByBackgroundLeft32F(cv::Mat& disp, cv::Mat& hole, const cv::Mat& guide);
    void FillByBackgroundRight32F(cv::Mat& disp, cv::Mat& hole, const cv::Mat& guide);
    void FillByBackgroundLeft32FHalfWay(cv::Mat& disp, cv::Mat& hole, const cv::Mat& unusedImage, cv::Mat& conf,
                                        float unused, float fillConfidence);
    void SmoothBoundaries(cv::Mat& leftDisp, cv::Mat& rightDisp, cv::Mat& leftConf, cv::Mat& rightConf,
                          const cv::Mat& leftGuide, const cv::Mat& rightGuide);

    // Occlusion and consistency operations.
    void HandleOcclusions(cv::Mat& leftDisp, cv::Mat& rightDisp, cv::Mat& leftConf, cv::Mat& rightConf);
    void DetectOccluding(cv::Mat& leftDisp, cv::Mat& rightDisp, cv::Mat& leftConf, cv::Mat& rightConf);
    void ComputeOcclusion(const cv::Mat& disp, cv::Mat& occ);
    void ComputeOcclusionWithConf(const cv::Mat& disp, const cv::Mat& conf, cv::Mat& occ);
    void MarkJointInvalids(const cv::Mat& leftDisp, const cv::Mat& rightDisp, cv::Mat& leftMask, cv::Mat& rightMask,
                           float threshold);
    void ValidateDisparityLeft32F(cv::Mat& disp);
    void ValidateDisparityRight32F(cv::Mat& disp);
    void RemoveIntermmediate(cv::Mat& left, cv::Mat& right, float threshold);
    void ComputeWeights(const cv::Mat& src, const cv::Mat& unusedA, const cv::Mat& unusedB, bool useDilation,
                        cv::Mat& weights);

    float devModeEnable = 0.0f;
    float confidenceFloor = FilterModule::CONFIDENCE_FLOOR;
    float boundaryGradientThreshold = FilterModule::BOUNDARY_GRADIENT_THRESHOLD;
    float minHoleLength = static_cast<float>(FilterModule::MIN_HOLE_LENGTH);
    float outputConfidenceEnable = 0.0f;
    float preferSpeedEnable = 0.0f;
    ORVCommonStereoData* commonData = nullptr;
    int level;

private:
    void fillByBackground(cv::Mat& disp, cv::Mat& hole, const cv::Mat& guide, bool isLeft);
    // The record's pool; operations need a record set by ProcessFrame or the caller.
    ORVBufferPool& pool();

    ORV_FastGlobalSmootherFilter m_depthSmoother;
};

}  // namespace ORV_STEREO
