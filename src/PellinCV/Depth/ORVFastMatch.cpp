/*
 * Pairs points of two pictures whose signatures have equal keys and gathers them as integer
 * quadruples in one flat buffer. Match merges the lists level by level into matchBuffer, then
 * RemoveDuplicateMatches and RemoveOutlierUsingHamming compact those rows in place, so each stage
 * yields a shorter view of the same storage. The merge relies on every list being sorted by
 * ascending key, and the row arithmetic relies on a continuous one-column buffer.
 */
#include "src/PellinCV/Depth/ORVFastMatch.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <bit>
#include <tuple>

#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {
namespace {

// One column of CV_32SC4 without gaps lets the rows be walked as a plain array from row 0.
cv::Vec4i* rowsOf(cv::Mat& m) { return m.ptr<cv::Vec4i>(0); }

std::uint64_t keyAt(const cv::Mat& copy, int y, int x) {
    return reinterpret_cast<const ORVSignatureRecord*>(copy.ptr(y))[x].key();
}

// With 10 columns, x may run from 2 to 7. An empty copy has no legal position, so it fails for
// every point.
bool windowInside(const cv::Mat& copy, int x, int y) {
    constexpr int R = FastMatchLimits::WINDOW_RADIUS;
    return x >= R && x <= copy.cols - 1 - R && y >= R && y <= copy.rows - 1 - R;
}

}  // namespace

cv::Mat ORVFastMatch::Match(const ORVImgHashVec& a, const ORVImgHashVec& b, int maxHammingDistance, cv::Mat* buffer) {
    if (buffer != nullptr) {
        CV_Assert(buffer->type() == CV_32SC4 && buffer->cols == 1 && buffer->isContinuous());
        // Shares the caller's storage and keeps that header in the member after the call. When a
        // later call without a buffer needs another size, create() detaches from it and allocates
        // anew.
        matchBuffer = *buffer;
    } else if (matchBuffer.rows != FastMatchLimits::DEFAULT_CAPACITY || matchBuffer.type() != CV_32SC4 ||
               matchBuffer.cols != 1) {
        matchBuffer.create(FastMatchLimits::DEFAULT_CAPACITY, 1, CV_32SC4);
    }
    if (a.hashes.empty())
        return cv::Mat();

    const int capacity = matchBuffer.rows;
    cv::Vec4i* out = capacity > 0 ? rowsOf(matchBuffer) : nullptr;
    int count = 0;
    // A buffer without rows counts as full from the start, so the null `out` is never written.
    bool full = capacity == 0;
    const std::size_t levels = std::min(a.hashes.size(), b.hashes.size());
    for (std::size_t level = 0; level < levels && !full; ++level) {
        const ORVImgHash& ha = a.hashes[level];
        const ORVImgHash& hb = b.hashes[level];
        const ORVSignatureRecord* la = ha.list();
        const ORVSignatureRecord* lb = hb.list();
        if (la == nullptr || lb == nullptr || ha.numSignatures == 0 || hb.numSignatures == 0)
            continue;
        const ORVSignatureRecord* const ea = la + ha.numSignatures;
        const ORVSignatureRecord* const eb = lb + hb.numSignatures;
        // Equal keys are paired one to one, not in all combinations. Keys {3, 5, 5, 9} against {5,
        // 5, 7} skip the 3, give two matches for the 5s, skip the 7 and end; {5, 5} against {5}
        // gives one.
        while (la != ea && lb != eb) {
            const std::uint64_t ka = la->key(), kb = lb->key();
            if (ka == kb) {
                out[count++] = cv::Vec4i(la->x, la->y, lb->x, lb->y);
                ++la;
                ++lb;
                // Checked right after each store, so `count` cannot pass the capacity; `full` also
                // ends the loop over levels.
                if (count == capacity) {
                    STEREO_LOG(logDEBUG1) << "FastMatch Reached the maximum number of features for image. Consider "
                                             "increasing MaxTrackedFeatures";
                    full = true;
                    break;
                }
            } else if (ka < kb) {
                ++la;
            } else {
                ++lb;
            }
        }
    }
    if (count == 0)
        return cv::Mat();

    cv::Mat matches = matchBuffer.rowRange(0, count);
    StereoTimer timer;
    // Within one level the merge uses each record once. Repeated points come from the same point
    // matching at several levels, so a single level skips this step.
    if (a.hashes.size() >= 2) {
        matches = RemoveDuplicateMatches(matches);
        timer.log("Remove duplicate matches", logDEBUG2);
    }
    RemoveOutlierUsingHamming(a, b, matches, maxHammingDistance);
    timer.log("remove outliers using Hamming", logDEBUG2);
    return matches;
}

// Rows (1,1,5,5), (1,1,4,4), (2,1,4,4): the first pass keeps (1,1,4,4) for point (1,1), the second
// finds two rows ending in (4,4) and keeps the one from (1,1). The argument's header keeps its old
// row count, so callers must use the returned view.
cv::Mat ORVFastMatch::RemoveDuplicateMatches(cv::Mat& matches) {
    if (matches.rows < 2)
        return matches;
    cv::Vec4i* const first = rowsOf(matches);
    cv::Vec4i* last = first + matches.rows;
    auto byFirstPoint = [](const cv::Vec4i& l, const cv::Vec4i& r) {
        return std::tie(l[0], l[1], l[2], l[3]) < std::tie(r[0], r[1], r[2], r[3]);
    };
    // std::unique drops only neighbours, so rows sharing a point must be adjacent first. Comparing
    // all four values also fixes which of them survives.
    std::sort(first, last, byFirstPoint);
    last =
        std::unique(first, last, [](const cv::Vec4i& l, const cv::Vec4i& r) { return l[0] == r[0] && l[1] == r[1]; });
    auto bySecondPoint = [](const cv::Vec4i& l, const cv::Vec4i& r) {
        return std::tie(l[3], l[2], l[1], l[0]) < std::tie(r[3], r[2], r[1], r[0]);
    };
    // This pass only removes rows, so it cannot bring back a repeated first point.
    std::sort(first, last, bySecondPoint);
    last =
        std::unique(first, last, [](const cv::Vec4i& l, const cv::Vec4i& r) { return l[2] == r[2] && l[3] == r[3]; });
    return matches.rowRange(0, static_cast<int>(last - first));
}

// The distance is summed over all levels of `a`, 25 key pairs per level, so `d` has to grow with
// the number of levels. A level that `b` lacks makes the match illegal.
void ORVFastMatch::RemoveOutlierUsingHamming(const ORVImgHashVec& a, const ORVImgHashVec& b, cv::Mat& matches, int d) {
    if (d < 0 || matches.empty())
        return;
    constexpr int R = FastMatchLimits::WINDOW_RADIUS;
    cv::Vec4i* const rows = rowsOf(matches);
    int kept = 0;
    for (int i = 0; i < matches.rows; ++i) {
        const cv::Vec4i m = rows[i];
        long distance = 0;
        bool legal = true;
        for (std::size_t level = 0; level < a.hashes.size() && legal; ++level) {
            const cv::Mat& ca = a.hashes[level].sigCopy;
            // Gives the reference below something to bind to when `b` has fewer levels; having no
            // columns, it fails the window test.
            static const cv::Mat NONE;
            const cv::Mat& cb = level < b.hashes.size() ? b.hashes[level].sigCopy : NONE;
            legal = windowInside(ca, m[0], m[1]) && windowInside(cb, m[2], m[3]);
            if (!legal)
                break;
            for (int dy = -R; dy <= R; ++dy)
                for (int dx = -R; dx <= R; ++dx)
                    distance += std::popcount(keyAt(ca, m[1] + dy, m[0] + dx) ^ keyAt(cb, m[3] + dy, m[2] + dx));
        }
        if (!legal) {
            STEREO_LOG(logERROR) << "Found an illegal match!";
            continue;
        }
        // `kept` never exceeds `i`, so the write cannot overwrite a row still to be read, and the
        // order is preserved.
        if (distance <= d)
            rows[kept++] = m;
    }
    matches = matches.rowRange(0, kept);
}

}  // namespace ORV_STEREO
