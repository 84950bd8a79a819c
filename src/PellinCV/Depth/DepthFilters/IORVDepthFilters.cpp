/*
 * Guards and forwards calls to a single depth filter. Initialize creates the filter and gives it
 * its first settings, the setters then hand over images and parameters, and ProcessFrame runs it
 * before the result getters are of use. Each forwarding call first checks that a filter exists,
 * and logs an error and answers false or empty if not. The automatic focus reads the images back
 * from the filter, so they must be set before it.
 */
#include "src/PellinCV/Depth/DepthFilters/IORVDepthFilters.h"

#include <chrono>

#include "src/PellinCV/Depth/DepthFilters/ORVBokehFilters.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_DEPTH_FILTERS {

using ORV_STEREO::logDEBUG1;
using ORV_STEREO::logERROR;

bool IORVDepthFilters::present() const {
    if (!m_filter) {
        STEREO_LOG(logERROR) << "Depth filter was not initialized";
        return false;
    }
    return true;
}

bool IORVDepthFilters::Initialize(DepthFilterType type, bool useFullResolution, float focalLengthDepth,
                                  float focalLengthColor, bool flag4000, bool convertToRadial,
                                  const std::string& name) {
    // The kind is stored even when it makes no filter. A second call with kind 4000 therefore
    // keeps, say, the high-quality filter of kind 1000 but switches the focus rules used by
    // InitializeAutoFocusParams.
    m_filterType = type;
    m_useFullResolution = useFullResolution;
    m_name = name;
    if (type == BokehLowQuality) {
        m_filter = std::make_unique<ORVBokehLowQualityFilter>();
    } else if (type == BokehHighQuality) {
        m_filter = std::make_unique<ORVBokehHighQualityFilter>();
    }
    // Fails only when the kind makes no filter and none was left from an earlier call.
    if (!present()) {
        return false;
    }
    // Parameters share one float interface, so switches are passed as 1 or 0. They are written
    // again on a filter that was kept, which replaces its earlier settings.
    m_filter->SetValue(ConvertToRadial, convertToRadial ? 1.0f : 0.0f);
    m_filter->SetValue(FocalLengthDepth, focalLengthDepth);
    m_filter->SetValue(FocalLengthColor, focalLengthColor);
    m_filter->SetValue(Flag4000, flag4000 ? 1.0f : 0.0f);
    return true;
}

// True means only that a filter was there to receive the value, not that it made use of the
// parameter.
bool IORVDepthFilters::SetValue(DepthFilterParam param, float value) {
    if (!present()) {
        return false;
    }
    m_filter->SetValue(param, value);
    return true;
}

bool IORVDepthFilters::GetValue(DepthFilterParam param, float& value) const {
    return present() && m_filter->GetValue(param, value);
}

// The filter holds two colour images, and the last argument tells which of them is being set.
bool IORVDepthFilters::SetRGBImg(const std::uint8_t* pixels, int width, int height, int step, bool full) {
    if (!present()) {
        return false;
    }
    m_filter->SetRGBImg(pixels, width, height, step, full);
    return true;
}

bool IORVDepthFilters::SetDepthImg(const float* pixels, int width, int height, int step) {
    if (!present()) {
        return false;
    }
    m_filter->SetDepthImg(pixels, width, height, step);
    return true;
}

bool IORVDepthFilters::SetConfidenceImg(const float* pixels, int width, int height, int step) {
    if (!present()) {
        return false;
    }
    m_filter->SetConfidenceImg(pixels, width, height, step);
    return true;
}

bool IORVDepthFilters::GetInputRGB(cv::Mat& out, bool full) const {
    return present() && m_filter->GetInputRGB(out, full);
}

bool IORVDepthFilters::GetDepthImg(cv::Mat& out) const { return present() && m_filter->GetDepthImg(out); }

bool IORVDepthFilters::GetFrameMatting(cv::Mat& out) const { return present() && m_filter->GetFrameMatting(out); }

bool IORVDepthFilters::GetFilterResult(std::uint8_t** pixels, int& width, int& height, int& step) const {
    return present() && m_filter->GetFilterResult(pixels, width, height, step);
}

// Returns the name held by the filter itself. The name given to Initialize is kept separately in
// this object.
std::string IORVDepthFilters::GetName() const { return present() ? m_filter->m_name : std::string(); }

bool IORVDepthFilters::ProcessFrame() {
    if (!present()) {
        return false;
    }
    STEREO_LOG(logDEBUG1) << " Depth Filter process frame called:";
    // A steady clock cannot jump when the system time is changed, so the measured duration is
    // never negative.
    const auto start = std::chrono::steady_clock::now();
    // A failed frame leaves before the closing log line, so a start line without its end marks a
    // failure in the log.
    if (!m_filter->ProcessFrame()) {
        return false;
    }
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    STEREO_LOG(logDEBUG1) << " ...  Depth Filter process frame done (total " << ORV_STEREO::stereoLogMilliseconds(ns)
                          << " ms)\n";
    return true;
}

bool IORVDepthFilters::InitializeAutoFocusParams(bool apply) {
    if (!present()) {
        return false;
    }
    cv::Mat rgb, depth;
    // The resolution chosen in Initialize decides which of the two colour images is read back.
    m_filter->GetInputRGB(rgb, m_useFullResolution);
    m_filter->GetDepthImg(depth);
    // The analysis reads the depth only; without one it fails with OpenCV's error.
    if (rgb.empty() || depth.empty()) {
        STEREO_LOG(logDEBUG1) << "Unable to read Input RGB or depth map for Auto Focus";
    }
    if (!m_focusing.Initialize(rgb, depth)) {
        STEREO_LOG(logDEBUG1) << "Auto Focus parameters not initialized properly";
        return false;
    }
    // Without apply the analysis is still kept in m_focusing, but the filter goes on with its
    // present focus and steepness.
    if (apply) {
        float focus = 0.0f, steepness = 0.0f;
        // The rules come from the kind stored last, which need not be the kind that made the
        // filter.
        m_focusing.GetAutoFocus(m_filterType, focus);
        m_focusing.GetAutoFocusSteepness(m_filterType, steepness);
        m_filter->SetValue(FocusDepth, focus);
        m_filter->SetValue(Steepness, steepness);
    }
    return true;
}

}  // namespace ORV_DEPTH_FILTERS
