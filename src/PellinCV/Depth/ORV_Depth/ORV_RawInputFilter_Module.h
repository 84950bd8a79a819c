#pragma once
// Smooths the two input colour views of a key frame in place before they are
// rectified ("Raw_input_filter"): a fast guided filter (coefficients at half
// size, eight strips of an image on four parallel parts), or a 3 x 3 box
// filter when speed is preferred or the height does not split into strips
// of whole rows. On request unfiltered copies are kept first.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/utility.hpp>

#include <string>

#include "src/PellinCV/Depth/ORVModule.h"

namespace ORV_STEREO {

class ORVBufferPool;
class ORVCommonStereoData;

namespace RawInputFilter {
constexpr float SMOOTHING_EPS = 0.001f;  // normalised intensities
constexpr int PARTS = 4;
constexpr int ROWS_PER_THREAD = 16;
}  // namespace RawInputFilter

// The guided filter of one image or strip (8-bit, three channels) into dst.
void SmoothRawOneSide(const cv::Mat& src, cv::Mat& dst, ORVBufferPool* pool, float eps);

class FilterPartsParallel : public cv::ParallelLoopBody {
public:
    FilterPartsParallel(int parts, cv::Mat& source, cv::Mat& destination, ORVBufferPool* pool, float eps);
    // Two strips of half a part's rows per part.
    void operator()(const cv::Range& range) const override;

private:
    int m_parts;
    int m_rowsPerPart;
    cv::Mat& m_source;
    cv::Mat& m_destination;
    ORVBufferPool* m_pool;
    float m_eps;
};

class ORV_RawInputFilter_Module : public ORVModule {
public:
    explicit ORV_RawInputFilter_Module(std::string name);

    // True; throws std::runtime_error for key-frame views that are not 8-bit
    // three-channel images of one size.
    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable, RGBNonFiltOutputEnable and PreferSpeedEnable.
    bool SetParam(int id, const void* value) override;
    void SmoothRawInput();

    float devModeEnable = 0.0f;
    float smoothingEps = RawInputFilter::SMOOTHING_EPS;
    float rgbNonFiltOutputEnable = 0.0f;
    float preferSpeedEnable = 0.0f;

private:
    ORVCommonStereoData* m_data = nullptr;
};

}  // namespace ORV_STEREO
