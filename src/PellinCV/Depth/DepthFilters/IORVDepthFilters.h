#pragma once
// The facade a client holds over one depth filter: makes the filter of a
// kind, forwards images and parameters, times the frame, and finds the focus
// and steepness of the current depth map. Before a filter exists every call
// answers false or an empty result.

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>

#include "src/PellinCV/Depth/DepthFilters/DepthFilterType.h"
#include "src/PellinCV/Depth/DepthFilters/ORVDepthFilteringParams.h"
#include "src/PellinCV/Depth/DepthFilters/ORVDepthFilters.h"

namespace ORV_DEPTH_FILTERS {

class IORVDepthFilters {
public:
    IORVDepthFilters() = default;

    // Kinds 1000 and 7100 make a new filter; others keep the current one.
    // False when no filter exists afterwards.
    bool Initialize(DepthFilterType type, bool useFullResolution, float focalLengthDepth, float focalLengthColor,
                    bool flag4000, bool convertToRadial, const std::string& name);
    bool SetValue(DepthFilterParam param, float value);
    bool GetValue(DepthFilterParam param, float& value) const;
    bool SetRGBImg(const std::uint8_t* pixels, int width, int height, int step, bool full);
    bool SetDepthImg(const float* pixels, int width, int height, int step);
    bool SetConfidenceImg(const float* pixels, int width, int height, int step);
    bool GetInputRGB(cv::Mat& out, bool full) const;
    bool GetDepthImg(cv::Mat& out) const;
    bool GetFrameMatting(cv::Mat& out) const;
    bool GetFilterResult(std::uint8_t** pixels, int& width, int& height, int& step) const;
    std::string GetName() const;
    static const char* GetVersion() { return ORVDepthFilters::GetVersion(); }
    bool ProcessFrame();
    // Focus and steepness of the filter's depth; `apply` sets them on it.
    bool InitializeAutoFocusParams(bool apply);

    // The filter, for its volume and bokeh operations (null before Initialize).
    ORVDepthFilters* filter() const { return m_filter.get(); }

    DepthFilterType m_filterType = FocusInitial;
    bool m_useFullResolution = false;
    std::unique_ptr<ORVDepthFilters> m_filter;
    std::string m_name;
    ORVDepthFilteringParams m_focusing;

private:
    bool present() const;
};

}  // namespace ORV_DEPTH_FILTERS
