#pragma once
// The depth filter engine: a colour image (full and low resolution), a depth
// map and its confidence become a matte of the colour image's size, 0 at the
// focus depth and 1 where the picture is fully blurred. The depth is brought
// to the colour size by edge-aware smoothing or resizing, the matte refined
// by colour-guided filtering. The two bokeh filters (ORVBokehFilters.h) are
// its concrete forms; IORVDepthFilters is the facade a client holds.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"

namespace ORV_DEPTH_FILTERS {

enum DepthFilterParam : std::uint16_t {
    FocusDepth = 1000,
    FocusWidth = 1100,
    Steepness = 1200,
    ConvertToRadial = 2000,
    FocalLengthColor = 3000,
    FocalLengthDepth = 3100,
    Flag4000 = 4000,
    SmootherLambda = 4100,
    SmootherSigma = 4200,
};

class ORVDepthFilters {
public:
    virtual ~ORVDepthFilters();
    ORVDepthFilters(const ORVDepthFilters&) = delete;
    ORVDepthFilters& operator=(const ORVDepthFilters&) = delete;

    // Headers over the caller's pixels (kept alive until the matte is read).
    void SetRGBImg(const std::uint8_t* pixels, int width, int height, int step, bool full);
    // Converted to radial distance when ConvertToRadial is 1 and the depth
    // focal length is finite and not 0 (else used as it is, with a DEBUG1 line).
    void SetDepthImg(const float* pixels, int width, int height, int step);
    void SetConfidenceImg(const float* pixels, int width, int height, int step);
    void SetValue(DepthFilterParam param, float value);
    bool GetValue(DepthFilterParam param, float& value) const;

    // False without a full-resolution colour image; recomputes the matte
    // only after the depth or a parameter changed.
    virtual bool ProcessFrame();
    virtual void SetFrameMatting(cv::Mat& matte, bool absoluteDistance, bool highResolution);
    virtual void ComputeVolume() = 0;
    // The bokeh picture: per pixel, a blend of the two layers the matte
    // points between.
    virtual void SampleVolumeByInd();

    bool GetFrameMatting(cv::Mat& out) const;
    bool GetInputRGB(cv::Mat& out, bool full) const;
    bool GetDepthImg(cv::Mat& out) const;
    bool GetFilterResult(std::uint8_t** pixels, int& width, int& height, int& step) const;
    static const char* GetVersion() { return "1.6"; }
    void ChangeFilter() const;

    static void depthPerpenToRadial(const cv::Mat& source, cv::Mat& destination, double focalLength);
    void upScaleDepth(const cv::Mat& depth, const cv::Mat& confidence, const cv::Mat& guide, cv::Mat& depthOut,
                      cv::Mat& confidenceOut);
    // The confidence is not changed (its non-positive values are raised on a copy).
    static void DoF_GlobalSmoothing(const cv::Mat& depth, const cv::Mat& confidence, const cv::Mat& guide, float lambda,
                                    float sigma, cv::Mat& out);
    // Where the confidence is 0 the result is 0.
    static void DoF_GuidedSmoothing(const cv::Mat& depth, const cv::Mat& confidence, const cv::Mat& guide,
                                    float epsilon, int passes, cv::Mat& out);
    void DOF_JointBilateralFiltering(const cv::Mat& depth, const cv::Size& size, double colourSigma, cv::Mat& out);
    static void computeMattingMask(const cv::Mat& depth, cv::Mat& mask, float focus, bool absolute, float halfWidth,
                                   float inverseSteepness);

    std::string m_name;
    bool m_absoluteDistance = false;
    bool m_highResolution = false;
    cv::Mat m_rgb, m_rgbFull, m_depth, m_confidence, m_depthUp, m_confidenceUp;
    float m_depthToRgbScale = 0.0f;
    cv::Mat m_result;
    std::vector<cv::Mat> m_volume;
    cv::Mat m_matting;
    bool m_mattingReady = false;
    float m_volumeScale = 0.0f;
    ORV_STEREO::ORVGuidedFilter m_guidedFilterLow;
    ORV_STEREO::ORVGuidedFilter m_guidedFilterFull;
    std::map<DepthFilterParam, float> m_params;

    static ORV_STEREO::ORVBufferPool& pool();

protected:
    ORVDepthFilters();
    // The matte value of every depth pixel with the map's focus, width and steepness.
    void mattingFromDepth(const cv::Mat& depth, cv::Mat& matte);
};

// Open and close the depth filters' log file ("depth_filters_log_release.txt").
bool InitializeLOG();
bool closeLOG();

}  // namespace ORV_DEPTH_FILTERS
