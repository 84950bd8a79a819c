/*
 * Turns a colour image and its depth into a matte, 0 where the image stays sharp and 1 where it is
 * blurred most, and blends a stack of layers by it. SetRGBImg for the full image comes before
 * SetDepthImg, which derives the size ratio from it; ProcessFrame then makes the matte,
 * ComputeVolume fills the layers and SampleVolumeByInd writes m_result. SetDepthImg and SetValue
 * clear m_mattingReady, and ProcessFrame does no work while it is set. Input images are mostly
 * headers over the caller's pixels, which must outlive their use here.
 */
#include "src/PellinCV/Depth/DepthFilters/ORVDepthFilters.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/PellinCV/Depth/ORVGlobalSmoother_FilterBank.h"
#include "src/PellinCV/Depth/ORVJointBilateralFilter.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_DEPTH_FILTERS {

using ORV_STEREO::logDEBUG1;
using ORV_STEREO::StereoLog;

namespace {

namespace Engine {
constexpr int FULL_GUIDE_RADIUS = 3;
constexpr float FULL_GUIDE_EPSILON_HIGH = 163.84f;
constexpr float FULL_GUIDE_EPSILON = 655.36f;
constexpr int LOW_GUIDE_RADIUS = 2;
constexpr float LOW_GUIDE_EPSILON = 65.536f;
constexpr int FULL_PASSES = 2;
constexpr int LOW_PASSES = 3;
constexpr double SMOOTHER_ATTENUATION = 0.25;
constexpr int SMOOTHER_ITERATIONS = 3;
constexpr float MIN_CONFIDENCE = 1e-12f;
constexpr int GUIDED_RADIUS = 3;
constexpr int BILATERAL_DIAMETER = 3;
constexpr double BILATERAL_SPACE_SIGMA = 0.5;
constexpr int BANNER_WIDTH = 84;
constexpr char LOG_FILE[] = "depth_filters_log_release.txt";
}  // namespace Engine

FILE* g_logFile = nullptr;

// a / b, 0 where b is 0 (the zero-divisor rule the smoothing relies on).
void maskedDivide(cv::Mat& a, const cv::Mat& b) {
    cv::Mat zero;
    cv::compare(b, 0.0, zero, cv::CMP_EQ);
    cv::divide(a, b, a);
    // Dividing by 0 can leave infinity or NaN in a float matrix, so those places are overwritten
    // afterwards.
    a.setTo(0.0, zero);
}

// When the row counts match, the returned matrix shares its pixels with the argument, so a caller
// that goes on to write into it has to clone it first.
cv::Mat toGuideSize(const cv::Mat& m, const cv::Mat& guide) {
    if (m.rows == guide.rows) {
        return m;
    }
    cv::Mat resized;
    cv::resize(m, resized, guide.size(), 0.0, 0.0, cv::INTER_LINEAR);
    return resized;
}

bool hasPixels(const cv::Mat& m) { return m.data != nullptr && m.total() != 0; }

}  // namespace

// One pool serves all filter objects. As a function-local static it is built on first use, so its
// address is valid when the constructor hands it to the two guided filters.
ORV_STEREO::ORVBufferPool& ORVDepthFilters::pool() {
    static ORV_STEREO::ORVBufferPool shared;
    return shared;
}

ORVDepthFilters::ORVDepthFilters() : m_guidedFilterLow(&pool()), m_guidedFilterFull(&pool()) {
    // With these defaults and absolute distance the matte is 0 from 1625 to 2375, half of 750 on
    // both sides of 2000, and reaches 1 another 200 further out. FocalLengthDepth gets no default,
    // so no radial conversion takes place until SetValue supplies one.
    m_params[FocusDepth] = 2000.0f;
    m_params[FocusWidth] = 750.0f;
    m_params[Steepness] = 200.0f;
    m_params[ConvertToRadial] = 1.0f;
    m_params[Flag4000] = 1.0f;
    m_params[SmootherLambda] = 50.0f;
    m_params[SmootherSigma] = 2.0f;
}

ORVDepthFilters::~ORVDepthFilters() = default;

void ORVDepthFilters::SetRGBImg(const std::uint8_t* pixels, int width, int height, int step, bool full) {
    // Only a header: the pixels are not copied, and `step` is the length of a row in bytes. The
    // const_cast is needed because cv::Mat has no constructor for constant data.
    const cv::Mat header(height, width, CV_8UC3, const_cast<std::uint8_t*>(pixels), static_cast<std::size_t>(step));
    if (full) {
        m_rgbFull = header;
        // The epsilon is chosen at this moment from m_highResolution, so that flag has to be set
        // before the full image arrives, as the bokeh constructors do.
        m_guidedFilterFull.SetGuideImg(m_rgbFull, Engine::FULL_GUIDE_RADIUS,
                                       m_highResolution ? Engine::FULL_GUIDE_EPSILON_HIGH : Engine::FULL_GUIDE_EPSILON);
    } else {
        m_rgb = header;
        m_guidedFilterLow.SetGuideImg(m_rgb, Engine::LOW_GUIDE_RADIUS, Engine::LOW_GUIDE_EPSILON);
    }
}

void ORVDepthFilters::SetDepthImg(const float* pixels, int width, int height, int step) {
    const cv::Mat header(height, width, CV_32FC1, const_cast<float*>(pixels), static_cast<std::size_t>(step));
    const auto focal = m_params.find(FocalLengthDepth);
    const bool radial = m_params[ConvertToRadial] == 1.0f;
    // Without a usable focal length the conversion would divide by zero (or
    // give NaN): the depth is kept as it is.
    if (radial && focal != m_params.end() && focal->second != 0.0f && std::isfinite(focal->second)) {
        // In this case m_depth gets pixels apart from those passed in; in the other branch it is a
        // header over the caller's buffer.
        depthPerpenToRadial(header, m_depth, focal->second);
    } else {
        if (radial) {
            STEREO_LOG(logDEBUG1) << "No depth focal length: the depth is kept perpendicular";
        }
        m_depth = header;
    }
    // Set only while still 0 and once the full image is known: a depth width of 320 against 1280
    // gives 0.25. Exactly 1 later means that no enlarging is needed.
    if (m_depthToRgbScale == 0.0f && !m_rgbFull.empty()) {
        m_depthToRgbScale = static_cast<float>(width) / static_cast<float>(m_rgbFull.cols);
    }
    m_mattingReady = false;
}

void ORVDepthFilters::SetConfidenceImg(const float* pixels, int width, int height, int step) {
    m_confidence = cv::Mat(height, width, CV_32FC1, const_cast<float*>(pixels), static_cast<std::size_t>(step));
}

// The new value reaches the matte at the next ProcessFrame. ConvertToRadial and FocalLengthDepth
// are read in SetDepthImg, so they take effect only when a depth image is set again.
void ORVDepthFilters::SetValue(DepthFilterParam param, float value) {
    m_params[param] = value;
    m_mattingReady = false;
}

// Returns false and leaves `value` unchanged for a parameter that has not been set; find is used
// because operator[] would insert the key.
bool ORVDepthFilters::GetValue(DepthFilterParam param, float& value) const {
    const auto it = m_params.find(param);
    if (it == m_params.end()) {
        return false;
    }
    value = it->second;
    return true;
}

// Changes the depth along the optical axis into the distance along the pixel's ray, taking the
// image centre as the principal point and the focal length in pixels. For a focal length of 500, a
// pixel 300 across and 400 down from the centre gets the factor sqrt(250000 / 250000 + 1), so 1000
// becomes about 1414.
void ORVDepthFilters::depthPerpenToRadial(const cv::Mat& source, cv::Mat& destination, double focalLength) {
    if (destination.data == source.data) {
        destination = cv::Mat();  // never write into the caller's pixels
    }
    if (destination.size() != source.size() || destination.type() != source.type()) {
        destination.create(source.size(), source.type());
    }
    const auto f2 = static_cast<float>(focalLength * focalLength);
    const float cy = static_cast<float>(source.rows - 1) * 0.5f, cx = static_cast<float>(source.cols - 1) * 0.5f;
    for (int i = 0; i < source.rows; ++i) {
        const float* s = source.ptr<float>(i);
        float* d = destination.ptr<float>(i);
        const float dy = static_cast<float>(i) - cy;
        for (int j = 0; j < source.cols; ++j) {
            const float dx = static_cast<float>(j) - cx;
            d[j] = s[j] * std::sqrt((dx * dx + dy * dy) / f2 + 1.0f);
        }
    }
}

void ORVDepthFilters::computeMattingMask(const cv::Mat& depth, cv::Mat& mask, float focus, bool absolute,
                                         float halfWidth, float inverseSteepness) {
    CV_Assert(depth.type() == CV_32FC1 && mask.type() == CV_32FC1 && mask.size() == depth.size());
    for (int y = 0; y < depth.rows; ++y) {
        const float* d = depth.ptr<float>(y);
        float* m = mask.ptr<float>(y);
        for (int x = 0; x < depth.cols; ++x) {
            // Without the absolute value, everything nearer than the focus has a negative distance
            // and so a matte of 0; only the background is blurred.
            const float distance = absolute ? std::fabs(d[x] - focus) : d[x] - focus;
            // For focus 2000, half width 375 and steepness 200, a depth of 2475 gives (475 - 375)
            // / 200 = 0.5.
            const float v = (distance - halfWidth) * inverseSteepness;
            m[x] = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;  // NaN stays NaN
        }
    }
}

void ORVDepthFilters::mattingFromDepth(const cv::Mat& depth, cv::Mat& matte) {
    const float focus = m_params[FocusDepth], width = m_params[FocusWidth], steepness = m_params[Steepness];
    // computeMattingMask asserts a float mask of the depth's size and does not allocate one, so it
    // is made ready here.
    if (matte.size() != depth.size() || matte.type() != CV_32FC1) {
        matte.create(depth.size(), CV_32FC1);
    }
    computeMattingMask(depth, matte, focus, m_absoluteDistance, width * 0.5f, 1.0f / steepness);
}

// Returns false without a full colour image. SetFrameMatting asserts that a depth image is
// present, so one must have been set before the first call that has to compute.
bool ORVDepthFilters::ProcessFrame() {
    if (m_rgbFull.empty()) {
        return false;
    }
    if (m_mattingReady) {
        return true;
    }
    const auto start = std::chrono::steady_clock::now();
    // The ready flag is set only after this call, so an exception thrown inside leaves the matte
    // marked as not done and the next call tries again.
    SetFrameMatting(m_matting, m_absoluteDistance, m_highResolution);
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    STEREO_LOG(logDEBUG1) << "Matting computation time: "
                          << " time =" << ORV_STEREO::stereoLogMilliseconds(ns) << "ms";
    m_mattingReady = true;
    return true;
}

// Takes one of two routes. At high resolution or equal sizes the matte comes from the full-size
// depth; otherwise it is made at depth size, filtered against the small colour image and then
// enlarged, which is cheaper but needs SetRGBImg called for the small image too. Both end in
// passes guided by the full image, which pull the matte's edges to those of the colours. The
// distance mode is taken from the member m_absoluteDistance by mattingFromDepth, not from the
// argument.
void ORVDepthFilters::SetFrameMatting(cv::Mat& matte, bool absoluteDistance, bool highResolution) {
    (void)absoluteDistance;
    CV_Assert(hasPixels(m_depth));
    const bool sameSize = m_depthToRgbScale == 1.0f;
    if (!sameSize) {
        if (highResolution) {
            upScaleDepth(m_depth, m_confidence, m_rgbFull, m_depthUp, m_confidenceUp);
        } else {
            cv::resize(m_depth, m_depthUp, m_rgbFull.size(), 0.0, 0.0, cv::INTER_LINEAR);
            if (hasPixels(m_confidence)) {
                cv::resize(m_confidence, m_confidenceUp, m_rgbFull.size(), 0.0, 0.0, cv::INTER_LINEAR);
            }
        }
    } else {
        m_depthUp = m_depth;
        m_confidenceUp = m_confidence;
    }
    int passes = Engine::FULL_PASSES;
    if (highResolution || sameSize) {
        mattingFromDepth(m_depthUp, matte);
    } else {
        mattingFromDepth(m_depth, matte);
        m_guidedFilterLow.Filter(m_rgb, matte, matte, nullptr);
        cv::resize(matte, matte, m_rgbFull.size(), 0.0, 0.0, cv::INTER_LINEAR);
        // The enlarged matte has softer edges, so it gets three full-size passes instead of two.
        passes = Engine::LOW_PASSES;
    }
    for (int pass = 0; pass < passes; ++pass) {
        m_guidedFilterFull.Filter(m_rgbFull, matte, matte, nullptr);
    }
    // Guided filtering can overshoot the range of its input, while the matte is used as a position
    // between the first and the last layer.
    cv::min(cv::max(matte, 0.0), 1.0, matte);
}

void ORVDepthFilters::upScaleDepth(const cv::Mat& depth, const cv::Mat& confidence, const cv::Mat& guide,
                                   cv::Mat& depthOut, cv::Mat& confidenceOut) {
    const float lambda = m_params[SmootherLambda], sigma = m_params[SmootherSigma];
    DoF_GlobalSmoothing(depth, confidence, guide, lambda, sigma, depthOut);
    if (hasPixels(confidence)) {
        // The confidence is smoothed with the same settings as the depth, under weights of 1, so
        // that both results belong to the same pixel grid.
        DoF_GlobalSmoothing(confidence, cv::Mat::ones(confidence.size(), confidence.type()), guide, lambda, sigma,
                            confidenceOut);
    } else {
        // Drops the result of an earlier frame, which would otherwise pass for the confidence of
        // this one.
        confidenceOut.release();
    }
}

// With a confidence this is a weighted average: depth times confidence is smoothed, the confidence
// is smoothed alike, and the first is divided by the second. Two pixels of 1000 with confidence 1
// and 3000 with confidence near 0, mixed half and half, give 500 / 0.5 = 1000, so the doubtful one
// hardly counts. Without a confidence the input is smoothed directly, which is how the high
// quality bokeh filter uses it on colour images.
void ORVDepthFilters::DoF_GlobalSmoothing(const cv::Mat& depth, const cv::Mat& confidence, const cv::Mat& guide,
                                          float lambda, float sigma, cv::Mat& out) {
    // The bank writes its result in place, so an input of matching size is cloned; a resized one
    // already has its own pixels.
    cv::Mat result = depth.rows == guide.rows ? depth.clone() : toGuideSize(depth, guide);
    ORV_STEREO::ORV_FastGlobalSmoother_FilterBank bank(&sigma, 1);
    bank.UpdateParameters(lambda, Engine::SMOOTHER_ATTENUATION, Engine::SMOOTHER_ITERATIONS);
    bank.SetGuide(pool(), guide);
    if (!hasPixels(confidence)) {
        bank.filter(0, result, result);
        out = result;
        return;
    }
    // A copy: the caller's confidence is never changed.
    cv::Mat c = toGuideSize(confidence, guide).clone();
    ORV_STEREO::PooledMat nonPositive;
    ORV_STEREO::createPooledMatOfSize(nonPositive, pool(), c.size(), CV_8UC1);
    cv::compare(c, 0.0, nonPositive, cv::CMP_LE);
    // A tiny positive weight in place of 0 or less keeps the smoothed confidence from vanishing
    // inside large areas without valid depth, where the division would otherwise have nothing to
    // work with.
    c.setTo(Engine::MIN_CONFIDENCE, nonPositive);
    ORV_STEREO::releasePooledMat(nonPositive);
    cv::multiply(result, c, result);
    bank.filter(0, result, result);
    bank.filter(0, c, c);
    maskedDivide(result, c);
    out = result;
}

// Unlike DoF_GlobalSmoothing, this needs a confidence image. The weighted depth is filtered
// `passes` times in place and then divided by the confidence itself; pixels of confidence 0 come
// out as 0.
void ORVDepthFilters::DoF_GuidedSmoothing(const cv::Mat& depth, const cv::Mat& confidence, const cv::Mat& guide,
                                          float epsilon, int passes, cv::Mat& out) {
    cv::Mat result = depth.rows == guide.rows ? depth.clone() : toGuideSize(depth, guide);
    const cv::Mat c = toGuideSize(confidence, guide);
    cv::multiply(result, c, result);
    // A local filter keeps the guides already prepared in m_guidedFilterLow and m_guidedFilterFull
    // untouched.
    ORV_STEREO::ORVGuidedFilter filter(&pool());
    filter.SetGuideImg(guide, Engine::GUIDED_RADIUS, epsilon);
    for (int pass = 0; pass < passes; ++pass) {
        filter.Filter(guide, result, result, nullptr);
    }
    maskedDivide(result, c);
    out = result;
}

void ORVDepthFilters::DOF_JointBilateralFiltering(const cv::Mat& depth, const cv::Size& size, double colourSigma,
                                                  cv::Mat& out) {
    // The depth is enlarged first, then filtered in place with the full colour image as guide, so
    // that its edges follow the colour edges.
    cv::resize(depth, out, size, 0.0, 0.0, cv::INTER_LINEAR);
    ORV_STEREO::ORVJointBilateralFilter(m_rgbFull, out, out, Engine::BILATERAL_DIAMETER, colourSigma,
                                        Engine::BILATERAL_SPACE_SIGMA, cv::BORDER_REFLECT_101, &pool());
}

void ORVDepthFilters::SampleVolumeByInd() {
    // The layers themselves are not checked here: ComputeVolume must have filled each one with
    // 8-bit, three-channel pixels of at least the colour image's size, since at() tests its
    // indices only in debug builds.
    CV_Assert(!m_volume.empty() && m_matting.rows >= m_rgbFull.rows && m_matting.cols >= m_rgbFull.cols);
    if (m_result.size() != m_rgbFull.size() || m_result.type() != m_rgbFull.type()) {
        m_result.create(m_rgbFull.size(), m_rgbFull.type());
    }
    const int last = static_cast<int>(m_volume.size()) - 1;
    for (int i = 0; i < m_result.rows; ++i) {
        const float* matte = m_matting.ptr<float>(i);
        cv::Vec3b* out = m_result.ptr<cv::Vec3b>(i);
        for (int j = 0; j < m_result.cols; ++j) {
            float f = matte[j] * m_volumeScale;
            // computeMattingMask lets NaN through, and converting NaN to an index is undefined, so
            // such a pixel takes layer 0. The limits keep both indices inside the stack.
            f = std::isnan(f) ? 0.0f : std::fmin(std::fmax(f, 0.0f), static_cast<float>(last));
            // With a scale of 7, a matte of 0.35 gives 2.45: layers 2 and 3 with t = 0.45. For a
            // whole number both indices are equal and t is 0, so the second share adds nothing.
            const int lo = static_cast<int>(std::floor(f)), hi = static_cast<int>(std::ceil(f));
            const float t = f - std::floor(f);
            const cv::Vec3b& a = m_volume[static_cast<std::size_t>(lo)].at<cv::Vec3b>(i, j);
            const cv::Vec3b& b = m_volume[static_cast<std::size_t>(hi)].at<cv::Vec3b>(i, j);
            for (int c = 0; c < 3; ++c) {
                const int va = cv::saturate_cast<uchar>(static_cast<float>(a[c]) * (1.0f - t));
                const int vb = cv::saturate_cast<uchar>(static_cast<float>(b[c]) * t);
                // Both shares are rounded on their own, so the sum can pass 255: two values of 255
                // at t = 0.5 give 128 + 128 = 256, which is held at 255.
                out[j][c] = cv::saturate_cast<uchar>(va + vb);
            }
        }
    }
}

// Also fails while m_volumeScale is 0, that is, for a filter that has set up no layers. The matrix
// handed out shares its pixels with m_matting, so a later frame may change it.
bool ORVDepthFilters::GetFrameMatting(cv::Mat& out) const {
    if (!m_mattingReady || m_volumeScale == 0.0f) {
        return false;
    }
    out = m_matting;
    return true;
}

bool ORVDepthFilters::GetInputRGB(cv::Mat& out, bool full) const {
    out = full ? m_rgbFull : m_rgb;
    return !out.empty();
}

// Gives the depth as stored, so after a radial conversion it holds ray distances. It returns true
// even while the image is still empty.
bool ORVDepthFilters::GetDepthImg(cv::Mat& out) const {
    out = m_depth;
    return true;
}

// The pointer leads into m_result, which this object owns. SampleVolumeByInd reuses that buffer
// while the size stays the same, so the caller has to copy the pixels to keep them past the next
// frame.
bool ORVDepthFilters::GetFilterResult(std::uint8_t** pixels, int& width, int& height, int& step) const {
    if (m_result.empty()) {
        return false;
    }
    *pixels = m_result.data;
    width = m_result.cols;
    height = m_result.rows;
    step = static_cast<int>(m_result.step[0]);
    return true;
}

void ORVDepthFilters::ChangeFilter() const {
    // Tested first so that the banner text is not built when it would not be logged.
    if (StereoLog::ReportingLevel().load() > ORV_STEREO::logDEBUG) {
        const std::string banner(Engine::BANNER_WIDTH, 'X');
        STEREO_LOG(logDEBUG1) << "\n";
        STEREO_LOG(logDEBUG1) << banner;
        STEREO_LOG(logDEBUG1) << "Filter type set to: " << m_name;
        STEREO_LOG(logDEBUG1) << banner;
    }
}

bool InitializeLOG() {
    // The level is raised before the file is opened, so it stays raised even when opening fails
    // and false is returned.
    StereoLog::ReportingLevel() = logDEBUG1;
    g_logFile = ORV_STEREO::Output2FILE::OpenLogFile(Engine::LOG_FILE);
    if (g_logFile == nullptr) {
        std::fputs("Unable to initialize DoF log. Returning False\n", stdout);
        return false;
    }
    STEREO_LOG(logDEBUG1) << "*********************Initializing ****************************";
    return true;
}

bool closeLOG() {
    // Logged before the file is closed, so that the closing line can still reach it.
    STEREO_LOG(logDEBUG1) << "*********************All done ****************************";
    ORV_STEREO::Output2FILE::CloseLogFile(g_logFile);
    return true;
}

}  // namespace ORV_DEPTH_FILTERS
