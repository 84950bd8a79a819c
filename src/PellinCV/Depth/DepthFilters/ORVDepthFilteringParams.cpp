/*
 * Measures a focus depth and a steepness from one depth map and then serves them per filter kind.
 * Initialize resets the tuning values, stores the crop's depth limits and builds the weight map;
 * FindHistBasedFocusingParams then runs histogram, focus and steepness in that order, because each
 * step reads members the one before it has set. GetAutoFocus and GetAutoFocusSteepness only
 * combine these stored results, so they need an earlier Initialize to give measured values. The
 * tuning map is read with operator[], which adds a missing key with the value 0.
 */
#include "src/PellinCV/Depth/DepthFilters/ORVDepthFilteringParams.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_DEPTH_FILTERS {

using ORV_STEREO::logDEBUG1;

namespace {

namespace Focusing {
constexpr int WEIGHT_HALF_SIZE = 45;
constexpr double WEIGHT_SIGMA = 25.0;
constexpr float SMOOTHING[5] = {0.2f, 0.5f, 1.0f, 0.5f, 0.2f};
constexpr float NEAR_FOCUS_FACTOR = 1.2f;
constexpr float FAR_STEEPNESS_FACTOR = 0.8f;
constexpr float FAR_STEEPNESS_LIMIT = 15000.0f;
constexpr float CROP_MINIMUM_STEEPNESS = 500.0f;
constexpr float WIDE_STEEPNESS_FACTOR = 0.75f;
constexpr float WIDE_STEEPNESS_MINIMUM = 4000.0f;
constexpr float LEFT_SHARE = 0.75f;
constexpr float DEFAULT_BINS_SHARE = 0.1f;
}  // namespace Focusing

// The crop reaches f of the size to both sides of the centre: f = 0.25 on a width of 640 gives
// columns 160 to 480, and f = 0.5 the whole image. The clamps keep the rectangle inside the image
// with no negative side, so a larger f is harmless and an f of 0 gives an empty crop.
cv::Rect centralCrop(const cv::Size& size, float f) {
    const auto from = [&](int n) { return static_cast<int>((0.5 - static_cast<double>(f)) * n); };
    const auto to = [&](int n) { return static_cast<int>(n * (static_cast<double>(f) + 0.5)); };
    const int x0 = std::clamp(from(size.width), 0, size.width), x1 = std::clamp(to(size.width), x0, size.width);
    const int y0 = std::clamp(from(size.height), 0, size.height), y1 = std::clamp(to(size.height), y0, size.height);
    return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

void ORVDepthFilteringParams::InitGenericFilteringParams(std::map<DepthFocusingParam, float>& params) {
    params[InFocusRatio] = 0.5f;
    params[MinSteepness] = 500.0f;
    params[MaxSteepness] = 8000.0f;
    params[CropHalfExtent] = 0.5f;
    params[HistogramBins] = 200.0f;
    params[HistogramMinDepth] = 250.0f;
    params[HistogramMaxDepth] = 25000.0f;
    params[MinFocusMass] = 0.075f;
    params[MaxFocusMass] = 0.4f;
    params[MinimumSlope] = 0.0005f;
}

bool ORVDepthFilteringParams::Initialize(const cv::Mat& rgb, const cv::Mat& depth) {
    (void)rgb;
    // Runs on each call, so tuning values changed in the map beforehand go back to their defaults
    // here.
    InitGenericFilteringParams(m_focusingParams);
    CV_Assert(depth.type() == CV_32FC1 && !depth.empty());
    m_depth = depth;
    const cv::Rect crop = centralCrop(depth.size(), m_focusingParams[CropHalfExtent]);
    const cv::Mat depthCrop = depth(crop);
    // With an empty crop both limits stay 0, which later gives a histogram range that is not
    // positive; binOf and FindDepthBasedSteepness both handle that case.
    double lo = 0.0, hi = 0.0;
    if (!depthCrop.empty()) {
        cv::minMaxLoc(depthCrop, &lo, &hi);
    }
    m_focusingParams[CropMinDepth] = static_cast<float>(lo);
    m_focusingParams[CropMaxDepth] = static_cast<float>(hi);
    const auto start = std::chrono::steady_clock::now();
    STEREO_LOG(logDEBUG1) << "Compute Depth peak called (no saliency)";
    // The map is built for the whole depth image and cut with the same rectangle as the depth, so
    // the weight and the depth of a pixel share the same row and column in both crops.
    CreateGuassianWeightMap(m_weightMap, Focusing::WEIGHT_HALF_SIZE, Focusing::WEIGHT_SIGMA, depth.size());
    FindHistBasedFocusingParams(depthCrop, m_weightMap(crop));
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    STEREO_LOG(logDEBUG1) << " ... total time for finding auto focus: " << ORV_STEREO::stereoLogMilliseconds(ns)
                          << " ms)\n";
    return true;
}

// Stretches one Gaussian kernel to the image's height and to its width, so the bell follows the
// image's proportions. The column times the row gives the two-dimensional weight, and the min-max
// step maps its lowest value to 0 and its highest, in the middle, to 1.
void ORVDepthFilteringParams::CreateGuassianWeightMap(cv::Mat& out, int halfSize, double sigma, const cv::Size& size) {
    const cv::Mat kernel = cv::getGaussianKernel(2 * halfSize + 1, sigma, CV_32F);
    cv::Mat column, row;
    cv::resize(kernel, column, cv::Size(1, size.height), 0, 0, cv::INTER_LINEAR);
    cv::resize(kernel.t(), row, cv::Size(size.width, 1), 0, 0, cv::INTER_LINEAR);
    const cv::Mat product = column * row;
    cv::normalize(product, out, 0.0, 1.0, cv::NORM_MINMAX, CV_32F);
}

bool ORVDepthFilteringParams::FindHistBasedFocusingParams(const cv::Mat& depthCrop, const cv::Mat& weightCrop) {
    InitDepthHist(depthCrop, weightCrop);
    float focus = 0.0f;
    FindHistBasedAutoFocus(focus);
    float steepness = 0.0f;
    FindDepthBasedSteepness(depthCrop, m_focusingParams[InFocusRatio], m_autoFocus, steepness);
    // FindDepthBasedSteepness counts pixels by its own rules and may return a width even when the
    // weighted histogram is empty, so that case is overridden here.
    if (cv::sum(m_depthHist)[0] == 0.0) {
        steepness = m_focusingParams[MaxSteepness];  // no pixel counted: nothing to measure
    }
    // Holds the result between the two limits, 500 and 8000 by default: a measured 300 becomes
    // 500.
    m_steepness = std::min(m_focusingParams[MaxSteepness], std::max(steepness, m_focusingParams[MinSteepness]));
    return true;
}

// With limits 250 and 20250 and 200 bins a bin is 100 wide, so a depth of 1300 gives 10.5 and
// falls in bin 10. The upper limit is compared as a float before the cast, so a huge or infinite
// value is never converted to int.
int ORVDepthFilteringParams::binOf(float depth, int bins) const {
    const float width = (m_histMaxDepth - m_histMinDepth) / static_cast<float>(bins);
    if (!(width > 0.0f)) {
        return 0;  // reversed or equal limits: one bin holds everything
    }
    const float b = std::floor((depth - m_histMinDepth) / width);
    if (!(b > 0.0f)) {
        return 0;  // below the start, or not a number
    }
    return b >= static_cast<float>(bins - 1) ? bins - 1 : static_cast<int>(b);
}

void ORVDepthFilteringParams::InitDepthHist(const cv::Mat& depthCrop, const cv::Mat& weightCrop) {
    // The histogram covers the overlap of the tuning range and the depths found in the crop. A
    // crop holding zeros still starts at HistogramMinDepth.
    m_histMinDepth = std::max(m_focusingParams[HistogramMinDepth], m_focusingParams[CropMinDepth]);
    m_histMaxDepth = std::min(m_focusingParams[HistogramMaxDepth], m_focusingParams[CropMaxDepth]);
    const int n = std::max(1, static_cast<int>(m_focusingParams[HistogramBins]));
    std::vector<float> hist(static_cast<std::size_t>(n), 0.0f);
    for (int y = 0; y < depthCrop.rows; ++y) {
        const float* d = depthCrop.ptr<float>(y);
        const float* w = weightCrop.ptr<float>(y);
        for (int x = 0; x < depthCrop.cols; ++x) {
            // Depths at or beyond the end are left out, while those before the start go to bin 0.
            // The negated test also lets NaN through to bin 0. In a crop of constant depth 2000
            // both limits are 2000, so nothing is counted: the focus becomes 2000 and the
            // steepness MaxSteepness.
            if (!(d[x] >= m_histMaxDepth)) {
                hist[static_cast<std::size_t>(binOf(d[x], n))] += w[x];
            }
        }
    }
    m_depthHist.create(n, 1, CV_32F);
    float total = 0.0f;
    for (int i = 0; i < n; ++i) {
        float v = 0.0f;
        for (int k = -2; k <= 2; ++k) {
            // The clamp repeats the end bins beyond the edges. The five weights add up to 2.4, not
            // 1, which the later division by the total evens out.
            v += Focusing::SMOOTHING[k + 2] * hist[static_cast<std::size_t>(std::clamp(i + k, 0, n - 1))];
        }
        m_depthHist.at<float>(i) = v;
        total += v;
    }
    // An empty histogram stays zero rather than dividing by 0.
    if (total > 0.0f) {
        m_depthHist /= total;
    }
}

// Walks from near to far, adding up the shares in c. It stops in the bin where c passes
// MaxFocusMass, or earlier, once c has reached MinFocusMass and a falling or nearly flat place has
// been seen; the focus bin is then halfway between the two. With valley 12 and c reaching the
// minimum in bin 18 that is bin 15. The result goes to m_autoFocus as well as to the argument.
void ORVDepthFilteringParams::FindHistBasedAutoFocus(float& focus) {
    const int n = m_depthHist.rows;
    int focusBin = -1;
    if (n > 0) {
        cv::Mat slope;
        cv::Sobel(m_depthHist, slope, CV_32F, 0, 1, 3, 1.0, 0.0, cv::BORDER_DEFAULT);
        float c = 0.0f, t = m_focusingParams[MinimumSlope];
        int low = -1, valley = -1;
        for (int i = 0; i < n; ++i) {
            c += m_depthHist.at<float>(i);
            // Bin 0 is skipped because the mirrored border makes its slope 0, which is under the
            // starting threshold and would count as a valley. Lowering t lets valley move on only
            // to a steeper fall.
            if (i > 0 && slope.at<float>(i) < t) {
                valley = i;
                t = slope.at<float>(i);
            }
            if (c >= m_focusingParams[MinFocusMass]) {
                low = i;
            }
            if (c > m_focusingParams[MaxFocusMass]) {
                focusBin = i;
                STEREO_LOG(logDEBUG1) << "auto focus based in max saliency ratio";
                break;
            }
            if (low >= 0 && valley >= 0) {
                focusBin = (low + valley) / 2;
                STEREO_LOG(logDEBUG1) << "auto focus based on minima and sufficient pixels";
                break;
            }
        }
    }
    // Without a stop the focus is the histogram's start, not a bin before it.
    focusBin = std::max(focusBin, 0);
    const float bins = static_cast<float>(std::max(1, n));
    // The focus is the near edge of the bin: bin 17 of 200 between 250 and 20250 gives 17 * 100 +
    // 250 = 1950.
    focus = static_cast<float>(focusBin) * ((m_histMaxDepth - m_histMinDepth) / bins) + m_histMinDepth;
    m_autoFocus = focus;
    STEREO_LOG(logDEBUG1) << "auto focus set to " << focus;
}

// Works on its own histogram, unweighted and unsmoothed, in which depths past the end count in the
// last bin instead of being dropped. From the focus bin it steps outwards on both sides until
// enough pixels are held. It uses the limits set by InitDepthHist, so that must run first.
void ORVDepthFilteringParams::FindDepthBasedSteepness(const cv::Mat& depthCrop, float ratio, float focus,
                                                      float& steepness) {
    const int n = std::max(1, static_cast<int>(m_focusingParams[HistogramBins]));
    const float range = m_histMaxDepth - m_histMinDepth;
    std::vector<float> hist(static_cast<std::size_t>(n), 0.0f);
    float total = 0.0f;
    if (range > 0.0f) {
        for (int y = 0; y < depthCrop.rows; ++y) {
            const float* d = depthCrop.ptr<float>(y);
            for (int x = 0; x < depthCrop.cols; ++x) {
                const float r = (d[x] - m_histMinDepth) / range;
                if (std::isnan(r)) {
                    continue;  // no bin for a depth that is not a number
                }
                // The ends are settled before the cast, so an infinite ratio never reaches it; the
                // inner min covers r * n rounding up to n.
                const int b = r >= 1.0f ? n - 1 : r < 0.0f ? 0 : std::min(n - 1, static_cast<int>(r * n));
                hist[static_cast<std::size_t>(b)] += 1.0f;
                total += 1.0f;
            }
        }
    }
    if (!(total > 0.0f)) {
        steepness = m_focusingParams[MaxSteepness];
    } else {
        for (float& h : hist) {
            h /= total;
        }
        const int f = std::clamp(static_cast<int>((focus - m_histMinDepth) * static_cast<float>(n) / range), 0, n - 1);
        const float centre = hist[static_cast<std::size_t>(f)];
        int d = 1, left = f - 1, right = f + 1;
        float leftSum = 0.0f, rightSum = 0.0f;
        for (;;) {
            if (left >= 0) {
                leftSum += hist[static_cast<std::size_t>(left)];
                --left;
            }
            // When the far side reaches the last bin before enough pixels are found, the width
            // becomes the distance between the two markers rather than the number of steps.
            if (right >= n - 1) {
                d = right - left;
                break;
            }
            rightSum += hist[static_cast<std::size_t>(right)];
            // The near side may end the search alone: with a ratio of 0.5, the focus bin and the
            // nearer bins together need only 0.375.
            if (centre + leftSum + rightSum >= ratio || centre + leftSum >= Focusing::LEFT_SHARE * ratio) {
                break;
            }
            ++d;
            ++right;
        }
        // Turns bins into depth units: 8 steps of 200 bins over a range of 20000 give 800.
        steepness = static_cast<float>(d) * range / static_cast<float>(n);
    }
    STEREO_LOG(logDEBUG1) << "FindSaliencyBasedMattingSteepness done. pixsInFocus Ratio: " << ratio
                          << "(steepness: " << steepness << " mm)";
}

void ORVDepthFilteringParams::GetAutoFocus(DepthFilterType type, float& focus) {
    if (m_autoFocus == 0.0f) {
        STEREO_LOG(logDEBUG1) << "GetAutoFocus called before findHistMax... autofocus set naively";
    }
    const float cropStart = std::max(m_focusingParams[HistogramMinDepth], m_focusingParams[CropMinDepth]);
    switch (type) {
        case FocusNearest:
        // With a crop start of 1000 and a measured focus of 1950 this gives 1.2 * 1000 = 1200,
        // slightly behind the nearest depth.
        case FocusNearestAlt: focus = Focusing::NEAR_FOCUS_FACTOR * std::min(cropStart, m_autoFocus); break;
        case FocusCropMinimum:
        case FocusCropMinimumAlt:
        case FocusCropMinimumAlt2: focus = cropStart; break;
        default: focus = m_autoFocus; break;
    }
    STEREO_LOG(logDEBUG1) << "GetAutoFocus called. Returned " << focus;
}

void ORVDepthFilteringParams::GetAutoFocusSteepness(DepthFilterType type, float& steepness) {
    // The farthest crop depth sets this value up to a ceiling: 10000 gives 8000, while 20000 would
    // give 16000 and is held at 15000.
    const float far =
        std::min(Focusing::FAR_STEEPNESS_FACTOR * m_focusingParams[CropMaxDepth], Focusing::FAR_STEEPNESS_LIMIT);
    switch (type) {
        case FocusNearest:
        case FocusNearestAlt:
        case FocusAutoWide: steepness = far; break;
        case FocusCropMinimum:
        case FocusCropMinimumAlt:
        case FocusCropMinimumAlt2: steepness = Focusing::CROP_MINIMUM_STEEPNESS; break;
        case FocusInitial:
            // The minimum decides until the focus lies more than about 5333 beyond the histogram's
            // start: 1950 with a start of 250 gives 1275, so 4000 is used.
            steepness = std::max(Focusing::WIDE_STEEPNESS_FACTOR * (m_autoFocus - m_histMinDepth),
                                 Focusing::WIDE_STEEPNESS_MINIMUM);
            break;
        default:
            if (m_steepness != 0.0f) {
                steepness = m_steepness;
            } else {
                STEREO_LOG(logDEBUG1)
                    << "GetFilterSteepness called before FindMattingSteepness... steepness set naively";
                steepness = m_focusingParams[MaxSteepness];
            }
            break;
    }
    STEREO_LOG(logDEBUG1) << "GetFilterSteepness called. Returned " << steepness;
}

// Gives every pixel the same weight of 1; only the size of the colour image is used.
void ORVDepthFilteringParams::ComputeSaliencyMask(const cv::Mat& rgb, cv::Mat& mask) {
    mask = cv::Mat::ones(rgb.rows, rgb.cols, CV_32F);
}

// Widens a window around focusBin in the weighted, smoothed m_depthHist until it holds `ratio`.
// The first round already reports 2 and each further one adds 1: with a centre of 0.2, neighbours
// of 0.1 and next ones of 0.05, a ratio of 0.45 is met in round two and gives 3. Without a
// histogram it returns false and leaves binsInFocus untouched.
bool ORVDepthFilteringParams::FindSaliencyBasedSteepness(int focusBin, float ratio, int& binsInFocus) {
    if (m_depthHist.data == nullptr || m_depthHist.total() == 0) {
        STEREO_LOG(logDEBUG1) << "FindSaliencyBasedMattingSteepness called without histogram initialization";
        return false;
    }
    const int rows = m_depthHist.rows;
    const int f = std::clamp(focusBin, 0, rows - 1);
    const float centre = m_depthHist.at<float>(f);
    int count = 1, left = f - 1, right = f + 1, k = 2;
    float leftSum = 0.0f, rightSum = 0.0f;
    bool leftOpen = true, rightOpen = true;
    while (leftOpen || rightOpen) {
        if (left < 0) {
            leftOpen = false;
        } else {
            leftSum += m_depthHist.at<float>(left--);
        }
        if (right < rows) {
            rightSum += m_depthHist.at<float>(right++);
        } else {
            rightOpen = false;
        }
        count = k++;
        if (centre + leftSum + rightSum >= ratio) {
            STEREO_LOG(logDEBUG1) << "FindSaliencyBasedMattingSteepness done... binsInFocus set to " << count;
            binsInFocus = count;
            return true;
        }
    }
    STEREO_LOG(logDEBUG1) << "FindSaliencyBasedMattingSteepness unable to converge. using default value.. " << count;
    // Both sides ran out before the ratio was met, so a tenth of the bin count is used, 20 for the
    // default 200; the call still returns true.
    binsInFocus = static_cast<int>(m_focusingParams[HistogramBins] * Focusing::DEFAULT_BINS_SHARE);
    return true;
}

}  // namespace ORV_DEPTH_FILTERS
