/*
 * Keeps one thread count for the stereo loops and OpenCV, and splits rows into equal stripes of
 * which the last ones may be short or empty.
 */
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ORV_STEREO {

std::atomic<int> ORVMultiThreadingManager::m_numThreads{4};

void ORVMultiThreadingManager::SetNumThreads(int count) {
    const int clamped = std::clamp(count, ThreadCountLimits::MIN_THREADS, ThreadCountLimits::MAX_THREADS);
    m_numThreads.store(clamped);
    cv::setNumThreads(clamped);
}

void ORVMultiThreadingManager::SetThreadCountAndAffinity(const std::vector<unsigned int>&) {
    throw std::runtime_error("setting cv thread affinity is currently unsupported on non-linux based platforms");
}

// Rounding up covers every row: 5 rows in 4 stripes give height 2, hence [0,2), [2,4), [4,5) and
// an empty [5,5).
RowStripes::RowStripes(int rowCount, int stripeCount)
    : rows(rowCount),
      stripes(std::max(stripeCount, 1)),
      height(static_cast<int>(std::ceil(static_cast<double>(rowCount) / std::max(stripeCount, 1)))) {}

cv::Range RowStripes::rowsOf(int task) const {
    // The product is formed in 64 bits so that a large task index cannot overflow before the
    // clamp.
    const long long begin = static_cast<long long>(task) * height;
    const long long end = begin + height;
    const int first = static_cast<int>(std::clamp<long long>(begin, 0, rows));
    return cv::Range(first, static_cast<int>(std::clamp<long long>(end, first, rows)));
}

}  // namespace ORV_STEREO
