/*
 * Filters a one-channel image under a three-channel guide, split into horizontal bands that run in
 * parallel. ORVGuidedFilterParts checks the images first, then gives each task one band; the loop
 * body runs FullFilter on views of that band plus its margin. The bands share one destination
 * without a lock, which holds because the rows they write do not overlap.
 */
#include "src/PellinCV/Depth/ORVGuidedFilterParts.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>

#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

namespace ORV_STEREO {

namespace {

class GuidedGilter_parts_Parallel : public cv::ParallelLoopBody {
public:
    GuidedGilter_parts_Parallel(int tasks, ORVBufferPool* pool, const cv::Mat* guide, const cv::Mat* source,
                                cv::Mat* destination, float epsilon, int radius)
        : m_tasks(tasks),
          m_epsilon(epsilon),
          m_guide(guide),
          m_source(source),
          m_destination(destination),
          m_radius(radius),
          m_pool(pool) {}

    void operator()(const cv::Range& range) const override {
        // One filter serves the whole range given to this call, so concurrent calls have only the
        // pool in common.
        ORVGuidedFilter filter(m_pool);
        const int height = m_source->rows;
        const int width = m_source->cols;
        for (int i = range.start; i < range.end; ++i) {
            // Widened to 64 bits before the division. A band ends where the next begins, so no row
            // is lost or done twice; with 3 rows and 8 tasks, task 0 gets rows 0 to 0 and is
            // skipped.
            const int y0 = static_cast<int>(static_cast<long long>(i) * height / m_tasks);
            const int y1 = static_cast<int>(static_cast<long long>(i + 1) * height / m_tasks);
            if (y1 <= y0)
                continue;
            // With 480 rows, 4 tasks and radius 8, task 1 owns rows 120 to 239 and reads 104 to
            // 255, so its region starts at row 16 of the view.
            const int e0 = std::max(y0 - 2 * m_radius, 0);
            const int e1 = std::min(y1 + 2 * m_radius, height);
            const cv::Mat guide = m_guide->rowRange(e0, e1);
            const cv::Mat source = m_source->rowRange(e0, e1);
            cv::Mat destination = m_destination->rowRange(e0, e1);
            cv::Rect inner(0, y0 - e0, width, y1 - y0);
            filter.FullFilter(guide, m_radius, m_epsilon, guide, source, destination, &inner);
        }
    }

private:
    int m_tasks;
    float m_epsilon;
    // Borrowed pointers: the caller's images outlive the loop because parallel_for_ returns only
    // when every task is done.
    const cv::Mat* m_guide;
    const cv::Mat* m_source;
    cv::Mat* m_destination;
    int m_radius;
    ORVBufferPool* m_pool;
};

}  // namespace

void ORVGuidedFilterParts(ORVBufferPool* pool, const cv::Mat& guide, const cv::Mat& source, cv::Mat& destination,
                          float epsilon, int radius) {
    // A grey guide would write whole extended bands over the neighbours'
    // rows; a colour source cannot take a region.
    if (guide.channels() != 3 || source.channels() != 1)
        CV_Error(cv::Error::StsUnsupportedFormat, "guide.channels() == 3 && src.channels() == 1");
    if (guide.size() != source.size() || destination.size() != source.size())
        CV_Error(cv::Error::StsUnmatchedSizes, "guide.size() == src.size() && dst.size() == src.size()");
    // Bands read their neighbours' rows as margins: they must not be written.
    if (destination.data == source.data || destination.data == guide.data)
        CV_Error(cv::Error::StsBadArg, "dst must be another image than src and guide");
    const int tasks = std::max(ORVMultiThreadingManager::m_numThreads.load(), 1);
    cv::parallel_for_(cv::Range(0, tasks),
                      GuidedGilter_parts_Parallel(tasks, pool, &guide, &source, &destination, epsilon, radius));
}

}  // namespace ORV_STEREO
