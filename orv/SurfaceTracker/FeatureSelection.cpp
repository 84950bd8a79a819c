/*
 * Fills a bundle's feature slots with the strongest corners of its level 0 image, keeping a
 * minimum spacing. Gradient products are summed around each pixel, scored and sorted, and then
 * taken greedily while a byte map blocks the surroundings of each feature. With selectAll the list
 * is rebuilt; in other modes valid features keep their slots and only empty ones are filled. The
 * work list is a global and the candidates and map live in the caller's scratch, so calls sharing
 * them must not overlap.
 */
#include "orv/SurfaceTracker/FeatureSelection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "orv/SurfaceTracker/KltPyramid.h"

namespace orv {

namespace {

// Marks a (2r + 1)² square clipped to the map: r = 2 at (0, 5) covers columns 0 to 2 and rows 3 to
// 7. A negative r marks nothing, and a square wholly off the level gives empty rows.
void markSquare(uint8_t* map, int w0, int h0, int cx, int cy, int r) {
    if (r < 0)
        return;
    const int yBegin = std::max(cy - r, 0), yEnd = std::min(cy + r, h0 - 1);
    const int xBegin = std::max(cx - r, 0), xEnd = std::min(cx + r, w0 - 1);
    for (int y = yBegin; y <= yEnd; ++y)
        std::memset(map + static_cast<size_t>(y) * w0 + xBegin, 1, static_cast<size_t>(std::max(xEnd - xBegin + 1, 0)));
}

// The smaller eigenvalue of the 2 × 2 gradient matrix, high only where the image changes in two
// directions. gxx = 10, gyy = 4, gxy = 4 gives (14 - 10) / 2 = 2.
int32_t scoreOf(float gxx, float gyy, float gxy) {
    const float lambda = (gxx + gyy - std::sqrt((gxx - gyy) * (gxx - gyy) + 4.0f * gxy * gxy)) * 0.5f;
    // A float beyond the integer range must not be cast, as the result would be undefined.
    if (lambda >= 2147483647.0f)
        return 2147483647;
    return static_cast<int32_t>(lambda);
}

}  // namespace

KLT_FeatureRec featurelistTmpMem[KltConstants::FEATURE_COUNT];

int KLTSelectGoodFeatures(OrvalisContext& ctx, KLT_TrackingContextRec* tc, sKltImgBundle* bundle, selectionMode mode,
                          const Rect1* region, sLockMem* scratch) {
    const int w0 = bundle->img0.width;
    const int h0 = bundle->img0.height;
    // Returning here leaves the bundle's features untouched.
    if (w0 <= 0 || h0 <= 0 || w0 * h0 > KltConstants::MAX_LEVEL0_PIXELS)
        return 0;
    // The region is in frame pixels and is divided down to level 0: with a frame of 640 and a
    // level of 160, s is 4 and x = 40 becomes 10.
    const int s = ctx.frameWidth / w0;
    const Rect1 area = region ? *region : Rect1{0, 0, ctx.frameWidth, ctx.frameHeight};
    // At least 3, because the products below are computed 3 pixels beyond the scored area and must
    // stay inside the image.
    const int bx = std::max(tc->borderX, 3);
    const int by = std::max(tc->borderY, 3);
    const int x0 = std::max(bx, area.x / s);
    const int x1 = std::min(w0 - bx, area.x / s + area.width / s);
    const int y0 = std::max(by, area.y / s);
    const int y1 = std::min(h0 - by, area.y / s + area.height / s);

    std::vector<float> products;
    try {
        products.assign(static_cast<size_t>(w0) * h0 * 3, 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }

    int candidateCount = 0;
    if (x0 < x1 && y0 < y1) {
        // Two 3×3 passes reach 2 pixels, so with this margin the zeros assumed outside never enter
        // a score.
        const int ex0 = x0 - 3, ex1 = x1 + 3, ey0 = y0 - 3, ey1 = y1 + 3;
        const float* gx = bundle->gradX0.data;
        const float* gy = bundle->gradY0.data;
        for (int y = ey0; y < ey1; ++y) {
            for (int x = ex0; x < ex1; ++x) {
                const float a = gx[y * w0 + x], b = gy[y * w0 + x];
                float* p = &products[(static_cast<size_t>(y) * w0 + x) * 3];
                p[0] = a * a;
                p[1] = b * b;
                p[2] = a * b;
            }
        }
        // The structure sums: a normalised then an unnormalised 3×3 box pass,
        // zero outside the extended area, give pyramid weights over 5×5.
        cv::Mat all(h0, w0, CV_32FC3, products.data());
        cv::Mat extended = all(cv::Rect(ex0, ey0, ex1 - ex0, ey1 - ey0));
        cv::Mat mean;
        const int border = cv::BORDER_CONSTANT | cv::BORDER_ISOLATED;
        cv::boxFilter(extended, mean, -1, cv::Size(3, 3), cv::Point(-1, -1), true, border);
        // The output has the size and type of the view, so the sums land back in products, where
        // the scoring loop reads them.
        cv::boxFilter(mean, extended, -1, cv::Size(3, 3), cv::Point(-1, -1), false, border);

        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const float* g = &products[(static_cast<size_t>(y) * w0 + x) * 3];
                scratch->candidates[candidateCount++] = sCandidate{x, y, scoreOf(g[0], g[1], g[2])};
            }
        }
    }
    products.clear();
    products.shrink_to_fit();

    sCandidate* candidates = scratch->candidates;
    // Descending order lets the selection stop at the first score under the threshold. Equal
    // scores come in no fixed order.
    std::sort(candidates, candidates + candidateCount,
              [](const sCandidate& a, const sCandidate& b) { return a.score > b.score; });

    if (tc->minDistance < 0)
        tc->minDistance = 0;

    KLT_FeatureRec* list = featurelistTmpMem;
    constexpr int N = KltConstants::FEATURE_COUNT;
    if (mode == selectAll) {
        for (int i = 0; i < N; ++i)
            bundle->birthFrame[i] = bundle->frameIndex;
    } else {
        // Loads the surviving features into the work list. Only empty slots get a new birth frame;
        // survivors keep theirs.
        TranslateImgToKltList(bundle->features, list, N);
        for (int i = 0; i < N; ++i)
            if (bundle->features[i].valid == 0)
                bundle->birthFrame[i] = bundle->frameIndex;
    }

    // The floor of 1 keeps flat pixels, which score 0, from being chosen even when the configured
    // threshold is 0.
    const int m = std::max(tc->minEigenvalue, 1);
    // A distance of 10 gives r = 9, so the next feature is at least 10 columns or rows away; a
    // distance of 0 gives -1 and no blocking.
    const int r = tc->minDistance - 1;
    uint8_t* map = scratch->featureMap;
    std::memset(map, 0, static_cast<size_t>(w0) * h0);
    // Survivors block their surroundings before any candidate is considered, so new features keep
    // clear of them.
    if (mode != selectAll) {
        for (int i = 0; i < N; ++i) {
            const KLT_FeatureRec& f = list[i];
            // Positions that are not numbers (or far off the level) mark nothing.
            constexpr float FAR = 1e6f;
            const bool usable = f.x > -FAR && f.x < FAR && f.y > -FAR && f.y < FAR;
            if (f.val >= 0 && usable)
                markSquare(map, w0, h0, static_cast<int>(f.x), static_cast<int>(f.y), r);
        }
    }

    int index = 0;
    for (int c = 0; c < candidateCount; ++c) {
        // Steps over slots held by survivors, so a candidate never replaces one.
        if (mode != selectAll)
            while (index <= N - 1 && list[index].val >= 0)
                ++index;
        if (index > N - 1)
            break;
        const sCandidate& cand = candidates[c];
        if (cand.score < m)
            break;
        if (map[cand.y * w0 + cand.x] != 0)
            continue;
        list[index] = KLT_FeatureRec{static_cast<float>(cand.x), static_cast<float>(cand.y), cand.score};
        ++index;
        markSquare(map, w0, h0, cand.x, cand.y, r);
    }

    // Slots left when the candidates run out are marked empty; survivors further down the list
    // stay.
    for (int i = index; i < N; ++i)
        if (mode == selectAll || list[i].val < 0)
            list[i] = KLT_FeatureRec{-1.0f, -1.0f, -1};

    return TranslateKltToImgList(list, bundle->features, N);
}

}  // namespace orv
