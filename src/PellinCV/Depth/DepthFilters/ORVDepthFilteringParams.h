#pragma once
// The focus depth and matte steepness of a depth map: a centre-weighted
// histogram of a central crop gives the focus (the first well-populated mode,
// or the depth below which a fixed weighted share lies); the bins around the
// focus that hold a fixed share of the pixels give the steepness. The filter
// kind then adjusts both (GetAutoFocus, GetAutoFocusSteepness).

#include <cstdint>
#include <map>

#include <opencv2/core/mat.hpp>

#include "src/PellinCV/Depth/DepthFilters/DepthFilterType.h"

namespace ORV_DEPTH_FILTERS {

enum DepthFocusingParam : std::uint16_t {
    CropMinDepth = 4100,
    CropMaxDepth = 4200,
    InFocusRatio = 4300,
    MinSteepness = 4400,
    MaxSteepness = 4500,
    CropHalfExtent = 5000,
    HistogramBins = 5100,
    HistogramMinDepth = 6000,
    HistogramMaxDepth = 6100,
    MinFocusMass = 7000,
    MaxFocusMass = 7100,
    MinimumSlope = 7200,
};

class ORVDepthFilteringParams {
public:
    // The ten tuning defaults (overwriting those keys, keeping others).
    static void InitGenericFilteringParams(std::map<DepthFocusingParam, float>& params);

    // `depth`: one-channel float, shared (not copied). Always true.
    bool Initialize(const cv::Mat& rgb, const cv::Mat& depth);
    static void CreateGuassianWeightMap(cv::Mat& out, int halfSize, double sigma, const cv::Size& size);
    bool FindHistBasedFocusingParams(const cv::Mat& depthCrop, const cv::Mat& weightCrop);
    void InitDepthHist(const cv::Mat& depthCrop, const cv::Mat& weightCrop);
    void FindHistBasedAutoFocus(float& focus);
    void FindDepthBasedSteepness(const cv::Mat& depthCrop, float ratio, float focus, float& steepness);

    void GetAutoFocus(DepthFilterType type, float& focus);
    void GetAutoFocusSteepness(DepthFilterType type, float& steepness);
    static void ComputeSaliencyMask(const cv::Mat& rgb, cv::Mat& mask);
    bool FindSaliencyBasedSteepness(int focusBin, float ratio, int& binsInFocus);

    float m_autoFocus = 0.0f;
    float m_steepness = 0.0f;
    float m_histMinDepth = 0.0f;
    float m_histMaxDepth = 0.0f;
    cv::Mat m_depth;
    cv::Mat m_weightMap;
    cv::Mat m_depthHist;
    std::map<DepthFocusingParam, float> m_focusingParams;

private:
    // The histogram's bin of a depth, held inside [0, bins - 1].
    int binOf(float depth, int bins) const;
};

}  // namespace ORV_DEPTH_FILTERS
