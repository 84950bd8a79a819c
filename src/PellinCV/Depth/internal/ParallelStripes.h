#pragma once
// Runs body(begin, end) over the row stripes of `items` rows, one task per
// stripe of the stereo thread count, on OpenCV's parallel back end.

#include <opencv2/core/utility.hpp>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

namespace ORV_STEREO::internal {

template <class Body>
void forStripes(int items, const Body& body) {
    const RowStripes stripes(items, ORVMultiThreadingManager::m_numThreads.load());
    cv::parallel_for_(cv::Range(0, stripes.stripes), [&](const cv::Range& range) {
        for (int t = range.start; t < range.end; ++t) {
            const cv::Range r = stripes.rowsOf(t);
            if (!r.empty())
                body(r.start, r.end);
        }
    });
}

}  // namespace ORV_STEREO::internal
