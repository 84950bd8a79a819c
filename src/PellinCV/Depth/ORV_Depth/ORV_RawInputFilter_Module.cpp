/*
 * Smooths the left and right raw colour views in place, on key frames only. ProcessFrame checks
 * the views, keeps unfiltered copies if asked, then picks a plain 3x3 box filter or an
 * edge-preserving guided filter. The guided path cuts each view into horizontal strips that run in
 * parallel, each handled by SmoothRawOneSide with temporaries from the frame record's buffer pool.
 */
#include "src/PellinCV/Depth/ORV_Depth/ORV_RawInputFilter_Module.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVBoxFilter.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

using namespace RawInputFilter;

// The filter works from a half-size grey guide and half-size colours, with the full-size grey
// image as the guide for the output. `src` is not read after the resizes, so `dst` may be the same
// pixels.
void SmoothRawOneSide(const cv::Mat& src, cv::Mat& dst, ORVBufferPool* pool, float eps) {
    PooledMat gray, small, smallGray;
    createPooledMatOfSize(gray, *pool, src.size(), CV_8UC1);
    // Odd sizes round down, so `src` needs at least two rows and two columns.
    const cv::Size half(gray.cols / 2, gray.rows / 2);
    createPooledMatOfSize(small, *pool, half, src.type());
    createPooledMatOfSize(smallGray, *pool, half, CV_8UC1);
    cv::cvtColor(src, gray, cv::COLOR_RGB2GRAY);
    cv::resize(src, small, half, 0.0, 0.0, cv::INTER_AREA);
    cv::resize(gray, smallGray, half, 0.0, 0.0, cv::INTER_AREA);
    ORVGuidedFilter filter(pool);
    // `eps` is meant for intensities from 0 to 1; the factor brings it to the squared 8-bit scale,
    // so 0.0001 becomes 6.5536.
    filter.FullFilter(smallGray, 1, eps * 256.0f * 256.0f, gray, small, dst, nullptr);
    filter.releaseBuffers();
    releasePooledMat(gray);
    releasePooledMat(small);
    releasePooledMat(smallGray);
}

FilterPartsParallel::FilterPartsParallel(int parts, cv::Mat& source, cv::Mat& destination, ORVBufferPool* pool,
                                         float eps)
    : m_parts(parts),
      m_rowsPerPart(static_cast<int>(std::ceil(source.rows / static_cast<double>(parts)))),
      m_source(source),
      m_destination(destination),
      m_pool(pool),
      m_eps(eps) {}

// Each index covers two strips of half a part: 480 rows in 8 parts give 60 rows per part, and
// index 3 filters rows 180-209 and 210-239. The strips cover the image exactly only if its rows
// are a multiple of twice the parts. They never overlap and each reads only its own rows, so the
// order of threads does not change the result.
void FilterPartsParallel::operator()(const cv::Range& range) const {
    const int half = m_rowsPerPart / 2;
    const int width = m_source.cols;
    for (int c = range.start; c < range.end; ++c)
        for (const int strip : {2 * c, 2 * c + 1}) {
            const cv::Rect rect(0, strip * half, width, half);
            cv::Mat destination = m_destination(rect);
            SmoothRawOneSide(m_source(rect), destination, m_pool, m_eps);
        }
}

ORV_RawInputFilter_Module::ORV_RawInputFilter_Module(std::string name) : ORVModule(std::move(name)) {}

bool ORV_RawInputFilter_Module::SetParam(int id, const void* value) {
    float* field = nullptr;
    switch (id) {
        case StereoParams::DevModeEnable: field = &devModeEnable; break;
        case StereoParams::RGBNonFiltOutputEnable: field = &rgbNonFiltOutputEnable; break;
        case StereoParams::PreferSpeedEnable: field = &preferSpeedEnable; break;
        default: return false;
    }
    *field = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(m_name, id, *field);
    return true;
}

// Needs m_data from ProcessFrame. The strips draw on one pool at the same time, so the pool must
// accept calls from several threads.
void ORV_RawInputFilter_Module::SmoothRawInput() {
    for (cv::Mat* image : {&m_data->m_leftSource, &m_data->m_rightSource})
        cv::parallel_for_(cv::Range(0, PARTS),
                          FilterPartsParallel(PARTS, *image, *image, &m_data->m_bufferPool, smoothingEps));
}

bool ORV_RawInputFilter_Module::ProcessFrame(ORVCommonData* data) {
    m_data = dynamic_cast<ORVCommonStereoData*>(data);
    m_pCommonData = m_data;
    if (m_data == nullptr)
        throw std::runtime_error("Null common data pointer received");
    ORVCommonStereoData& d = *m_data;
    // Other frames leave before the checks, with their views untouched.
    if (!d.m_bKeyFrame)
        return true;
    if (d.m_leftSource.empty() || d.m_leftSource.type() != CV_8UC3 || d.m_rightSource.size() != d.m_leftSource.size() ||
        d.m_rightSource.type() != CV_8UC3)
        throw std::runtime_error("Raw input filter: two 8-bit three-channel views of one size expected");
    // These must be real copies taken now, because both paths below overwrite the source views.
    if (rgbNonFiltOutputEnable != 0.0f) {
        d.m_leftSource.copyTo(d.m_leftUnfiltered);
        d.m_rightSource.copyTo(d.m_rightUnfiltered);
    }
    const int strips = ROWS_PER_THREAD * ORVMultiThreadingManager::m_numThreads.load();
    StereoTimer timer;
    // The guided path needs a row count that divides evenly: if `strips` is 32, 480 rows qualify
    // while 500 fall back to the box filter. Checking the left view is enough, since both sizes
    // were found equal above.
    if (preferSpeedEnable > 0.5f || d.m_leftSource.rows % strips != 0) {
        for (cv::Mat* image : {&d.m_leftSource, &d.m_rightSource}) {
            // The views share the stacked frame: a pooled copy keeps the
            // other view's rows out of this one's border.
            PooledMat copy;
            createPooledMatOfSize(copy, d.m_bufferPool, image->size(), image->type());
            image->copyTo(copy);
            ORVBoxFilter(&d.m_bufferPool, copy, *image, cv::Size(3, 3));
            releasePooledMat(copy);
            timer.log("Box filter");
        }
    } else {
        SmoothRawInput();
        timer.log("Smooting raw input");
    }
    return true;
}

}  // namespace ORV_STEREO
