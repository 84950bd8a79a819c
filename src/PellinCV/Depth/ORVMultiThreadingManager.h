#pragma once
// The stereo SDK's one thread count: every parallel loop of the stereo
// modules and filters cuts its rows into this many stripes, and OpenCV's own
// thread pool gets the same count.

#include <opencv2/core/types.hpp>

#include <atomic>
#include <vector>

namespace ORV_STEREO {

namespace ThreadCountLimits {
constexpr int MIN_THREADS = 1;
constexpr int MAX_THREADS = 8;
}  // namespace ThreadCountLimits

class ORVMultiThreadingManager {
public:
    // Set from any thread; a loop reads it once when it is built.
    static std::atomic<int> m_numThreads;  // 4 at start

    // Stores `count` limited to 1..8 and hands it to cv::setNumThreads (a
    // count below 1 would leave the stripe split without a task).
    static void SetNumThreads(int count);
    // Not supported: throws std::runtime_error.
    static void SetThreadCountAndAffinity(const std::vector<unsigned int>& cores);
};

// The row split of one loop: stripe height ceil(rows / stripes), and task k's
// rows [k * height, (k + 1) * height) clipped to [0, rows).
struct RowStripes {
    RowStripes(int rows, int stripes);
    cv::Range rowsOf(int task) const;

    int rows;
    int stripes;
    int height;
};

}  // namespace ORV_STEREO
