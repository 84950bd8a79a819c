/*
 * Finds a patch of one image in another by normalised cross-correlation over whole-pixel shifts,
 * and offers the cropping and contrast measures that go with it. Patches are copied into float
 * buffers, reduced by their mean and then multiplied. The search and the contrast measure work in
 * the context's scratch arrays, so each call overwrites the previous patch and one context cannot
 * serve two calls at once. Float images are bounded by their real size, with the stride as width,
 * while 8-bit images go through a fixed guard.
 */
#include "orv/SurfaceTracker/CorrelationSearch.h"

#include <algorithm>
#include <cmath>

namespace orv {

using namespace CorrelationConstants;

namespace {

// The top left corner of a square patch; the side length travels separately.
struct Window {
    int top;
    int left;
};

// Truncation toward zero that stays defined for NaN and huge values: those
// land far outside any image (NaN on the negative side).
int truncated(float v) {
    // Converting a float beyond the int range is undefined in C++. One billion fits and leaves
    // room for the later additions of the patch side. NaN fails both comparisons and ends at the
    // negative limit.
    constexpr float LIMIT = 1e9f;
    if (v > -LIMIT && v < LIMIT)
        return static_cast<int>(v);
    return v >= LIMIT ? static_cast<int>(LIMIT) : -static_cast<int>(LIMIT);
}

// Rounds half up for positive values, 2.5 to 3. Truncation goes toward zero, so -1.4 becomes 0.
int roundedIndex(float v) { return truncated(v + 0.5f); }

bool fits(Window w, int side, int width, int height) {
    return w.top >= 0 && w.left >= 0 && w.top + side <= height && w.left + side <= width;
}

// The 8-bit siblings' guard, made for a 1280×720 picture with a margin.
Window guardFixed(Window w, int side) {
    if (w.top >= 0 && w.left >= 0 && w.top + side <= 718 && w.left + side <= 1278)
        return w;
    return Window{240, 320};
}

// The inner max keeps the upper bound from falling below 0, because std::clamp is undefined when
// its bounds cross.
Window moveInside(Window w, int side, int width, int height) {
    return Window{std::clamp(w.top, 0, std::max(height - side, 0)), std::clamp(w.left, 0, std::max(width - side, 0))};
}

// An image smaller than the patch has no window inside it.
bool holdsPatch(int side, int width, int height) { return side <= width && side <= height; }

// Copies the window row by row into a tightly packed patch and returns its mean cut to a whole
// number: a mean of 10.75 returns 10. The reduced patch can therefore keep an offset of less than
// one grey level.
template <class T>
int copyPatch(const T* img, Window w, int side, int stride, float* patch) {
    float sum = 0.0f;
    for (int r = 0; r < side; ++r) {
        const T* row = img + static_cast<long>(w.top + r) * stride + w.left;
        for (int c = 0; c < side; ++c) {
            const float v = static_cast<float>(row[c]);
            patch[r * side + c] = v;
            sum += v;
        }
    }
    // A NaN pixel makes the mean NaN; the patch then scores NaN, which never wins.
    return truncated(sum / static_cast<float>(side * side));
}

void subtractMean(const float* patch, int n, int mean, float* zeroMean) {
    const float m = static_cast<float>(mean);
    for (int i = 0; i < n; ++i)
        zeroMean[i] = patch[i] - m;
}

// Expects patches already reduced by their means. If either holds only zeros, as a patch of one
// whole grey value does, the result is 0 / 0 = NaN.
float correlate(const float* t, const float* c, int n) {
    float tc = 0.0f, tt = 0.0f, cc = 0.0f;
    for (int i = 0; i < n; ++i) {
        tc += t[i] * c[i];
        tt += t[i] * t[i];
        cc += c[i] * c[i];
    }
    return tc / std::sqrt(tt * cc);
}

// Centres a patch of side 2a + 1 on the rounded point: x = 10.4, y = 20.6 and a = 3 give left 7
// and top 18.
Window windowAround(float x, float y, int a) { return Window{roundedIndex(y) - a, roundedIndex(x) - a}; }

template <class T>
float search(OrvalisContext& ctx, const T* img1, Window t, const T* img2, int stride, sPos* p2, sPos* out, int a,
             bool skipOutside, int height) {
    const int side = 2 * a + 1;
    const int n = side * side;
    // The scratch arrays hold 23 * 23 values, so a may be at most 11. The template is prepared
    // once and stays fixed while the candidates change.
    const int tMean = copyPatch(img1, t, side, stride, ctx.corrTemplate);
    subtractMean(ctx.corrTemplate, n, tMean, ctx.corrTemplateZeroMean);
    float best = -1.0f;
    int bdx = 0, bdy = 0;
    for (int dy = -SEARCH_RADIUS; dy <= SEARCH_RADIUS; ++dy) {
        for (int dx = -SEARCH_RADIUS; dx <= SEARCH_RADIUS; ++dx) {
            Window c = windowAround(p2->x + static_cast<float>(dx), p2->y + static_cast<float>(dy), a);
            if (skipOutside) {
                // Skipping keeps windows that cross the border from competing at all.
                if (!fits(c, side, stride, height))
                    continue;
            } else {
                c = guardFixed(c, side);
            }
            const int cMean = copyPatch(img2, c, side, stride, ctx.corrCandidate);
            subtractMean(ctx.corrCandidate, n, cMean, ctx.corrCandidateZeroMean);
            const float score = correlate(ctx.corrTemplateZeroMean, ctx.corrCandidateZeroMean, n);
            // The strict comparison keeps the first of equal scores and rejects NaN. If no
            // candidate wins, the shift stays 0 and the score -1.
            if (score > best) {
                best = score;
                bdx = dx;
                bdy = dy;
            }
        }
    }
    *out = sPos{p2->x + static_cast<float>(bdx), p2->y + static_cast<float>(bdy), 1};
    // The point written above is p2 plus a whole shift, so p2 keeps its fraction: 10.4 shifted by
    // 2 becomes 12.4.
    return best;
}

}  // namespace

float CalcVarOfPatch(OrvalisContext& ctx, float* img, sPos* p, int stride, int height, int a) {
    const int side = 2 * a + 1;
    const int n = side * side;
    // An image too small for the patch reports 0, the same as a patch without contrast.
    if (!holdsPatch(side, stride, height))
        return 0.0f;
    const Window w = moveInside(windowAround(p->x, p->y, a), side, stride, height);
    const int mean = copyPatch(img, w, side, stride, ctx.corrTemplate);
    subtractMean(ctx.corrTemplate, n, mean, ctx.corrTemplateZeroMean);
    float m = 0.0f, sd = 0.0f;
    naive_variance(ctx.corrTemplateZeroMean, n, &m, &sd);
    return sd;
}

float SearchCorr2(OrvalisContext& ctx, float* img1, sPos* p1, float* img2, int stride, int height, sPos* p2, sPos* out,
                  int a) {
    const int side = 2 * a + 1;
    if (!holdsPatch(side, stride, height)) {
        *out = sPos{p2->x, p2->y, 1};
        // Same outcome as a search without a winner: p2 unchanged and a score of -1.
        return -1.0f;
    }
    // Near the border the template is shifted inward rather than refused, so p1 need not be at its
    // centre.
    const Window t = moveInside(windowAround(p1->x, p1->y, a), side, stride, height);
    return search(ctx, img1, t, img2, stride, p2, out, a, true, height);
}

float SearchCorr2(OrvalisContext& ctx, uint8_t* img1, sPos* p1, uint8_t* img2, int stride, int /*height*/, sPos* p2,
                  sPos* out, int a) {
    const Window t = guardFixed(windowAround(p1->x, p1->y, a), 2 * a + 1);
    return search(ctx, img1, t, img2, stride, p2, out, a, false, 0);
}

// Gives the caller both the raw patch and the mean-reduced one; each buffer needs (2a + 1)²
// floats.
void cropImg(float* img, sPos* p, float* patch, int stride, int height, int a, float* zeroMean, int* mean) {
    const int side = 2 * a + 1;
    const Window w = moveInside(windowAround(p->x, p->y, a), side, stride, height);
    *mean = copyPatch(img, w, side, stride, patch);
    subtractMean(patch, side * side, *mean, zeroMean);
}

void cropImg(uint8_t* img, sPos* p, float* patch, int stride, int /*height*/, int a, float* zeroMean, int* mean) {
    const int side = 2 * a + 1;
    const Window w = guardFixed(windowAround(p->x, p->y, a), side);
    *mean = copyPatch(img, w, side, stride, patch);
    subtractMean(patch, side * side, *mean, zeroMean);
}

// Stops at the first pixel above the level; a pixel equal to it does not count.
int CheckPatchForSaturation(float* patch, int side) {
    for (int i = 0; i < side * side; ++i)
        if (patch[i] > SATURATION_LEVEL)
            return 1;
    return 0;
}

// n is the number of values, not the patch side, and both windows must already have their means
// removed.
float CalcCorrValFromNormWnds(float* a, float* b, int n) { return correlate(a, b, n); }

}  // namespace orv
