/*
 * Fills m_volume, the stack of layers from which the base class later blends each pixel. The
 * constructors fix the layer count and the matte-to-layer scale, and ComputeVolume then puts the
 * sharp image in layers 0 and 1 and smoothed ones behind them. The high quality class smooths
 * under a guide made from the matte, so its matte must exist first; the low quality class reads
 * only the colour image.
 */
#include "src/PellinCV/Depth/DepthFilters/ORVBokehFilters.h"

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ORV_DEPTH_FILTERS {

namespace {

namespace Bokeh {
constexpr int HIGH_LAYERS = 8;
constexpr int LOW_LAYERS = 7;
constexpr float GUIDE_POWER = 0.05f;
constexpr double GUIDE_SCALE = 255.0;
constexpr float LAMBDAS[] = {0.25f, 0.5f, 1.0f, 5.0f, 25.0f, 75.0f, 100.0f, 125.0f, 150.0f, 200.0f};
constexpr float LAYER_SIGMA = 1.0f;
}  // namespace Bokeh

}  // namespace

ORVBokehHighQualityFilter::ORVBokehHighQualityFilter() {
    // A matte of 1 must land on the last layer: with 8 layers the scale is 7, and a matte of 0.5
    // gives 3.5, half of layer 3 and half of layer 4.
    m_volumeScale = static_cast<float>(Bokeh::HIGH_LAYERS - 1);
    m_volume.resize(Bokeh::HIGH_LAYERS);
    m_highResolution = true;
    m_name = "HQ Bokeh";
    ChangeFilter();
}

void ORVBokehHighQualityFilter::SetFrameMatting(cv::Mat& source, bool absoluteDistance, bool highResolution) {
    (void)absoluteDistance;
    (void)highResolution;
    CV_Assert(m_depth.data != nullptr && m_depth.total() != 0);
    // The matte is made from the depth brought to the colour image's size,
    // where GetFrameMatting and the volume read it.
    if (m_depthToRgbScale == 1.0f) {
        m_depthUp = m_depth;
        m_confidenceUp = m_confidence;
    } else {
        upScaleDepth(m_depth, m_confidence, m_rgbFull, m_depthUp, m_confidenceUp);
    }
    mattingFromDepth(m_depthUp, source);
    cv::min(cv::max(source, 0.0), 1.0, source);
}

void ORVBokehHighQualityFilter::ComputeVolume() {
    CV_Assert(!m_matting.empty());
    cv::Mat lifted(m_matting.size(), CV_32FC1);
    for (int y = 0; y < m_matting.rows; ++y) {
        const float* m = m_matting.ptr<float>(y);
        float* p = lifted.ptr<float>(y);
        for (int x = 0; x < m_matting.cols; ++x) {
            // The small power lifts weak mattes: 0 stays 0, but 0.01 becomes about 0.794, or 203
            // in the 8-bit guide, which leaves a strong edge around the in-focus area.
            p[x] = std::pow(m[x], Bokeh::GUIDE_POWER);
        }
    }
    cv::Mat guide;
    lifted.convertTo(guide, CV_8U, Bokeh::GUIDE_SCALE);
    m_volume[0] = m_rgbFull;
    m_volume[1] = m_rgbFull;
    for (std::size_t i = 2; i < m_volume.size(); ++i) {
        DoF_GlobalSmoothing(m_rgbFull, cv::Mat(), guide, Bokeh::LAMBDAS[i - 2], Bokeh::LAYER_SIGMA, m_volume[i]);
    }
}

ORVBokehLowQualityFilter::ORVBokehLowQualityFilter() {
    m_volumeScale = static_cast<float>(Bokeh::LOW_LAYERS - 1);
    m_volume.resize(Bokeh::LOW_LAYERS);
    m_highResolution = false;
    m_name = "Bokeh";
    ChangeFilter();
}

void ORVBokehLowQualityFilter::ComputeVolume() {
    const auto n = static_cast<unsigned>(m_volume.size());
    m_volume[0] = m_rgbFull;
    m_volume[1] = m_rgbFull;
    if (n - 1 >= 3) {
        for (unsigned i = 2; i <= n - 2; ++i) {
            const int side = static_cast<int>(2 * i + 1);
            // Whole-number division: with n = 7, i = 2, 3, 4, 5 give 0, 1, 2, 4. For a sigma of 0
            // OpenCV derives one from the kernel side.
            const auto sigma = static_cast<double>(9 * i * i / (n * n));
            cv::GaussianBlur(m_volume[i - 1], m_volume[i], cv::Size(side, side), sigma, 0.0, cv::BORDER_REFLECT_101);
        }
    }
    m_volume[n - 1] = m_volume[n - 2];
}

}  // namespace ORV_DEPTH_FILTERS
