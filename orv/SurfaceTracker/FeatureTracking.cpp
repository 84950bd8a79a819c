/*
 * Follows features from a reference image bundle into the current one by repeated least-squares
 * steps, first on the coarse level and then on the fine one. KLTTrackFeatures converts positions
 * to level-0 coordinates, fills the reference windows once per bundle, runs trackOne on the usable
 * features and converts the results back. Each step samples the current window, fits gain and
 * offset against the reference window, and solves a 2×2 system for the shift. The working lists
 * and the sampler's maps are shared process-wide, so calls must not overlap.
 */
#include "orv/SurfaceTracker/FeatureTracking.h"

#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "orv/SurfaceTracker/KltPyramid.h"

namespace orv {

using namespace FeatureTrackingConstants;
using KltConstants::FEATURE_COUNT;

namespace {

struct Moments {
    float mT, mI, qT, qI;
};

// Means and mean squares of both windows, from which the solver and the residue derive the
// brightness gain and offset. All four are divided by the same 49, so that factor cancels in the
// ratios.
Moments moments(const float* T, const float* I) {
    float sT = 0, sI = 0, sTT = 0, sII = 0;
    for (int k = 0; k < WINDOW_PIXELS; ++k) {
        sT += T[k];
        sI += I[k];
        sTT += T[k] * T[k];
        sII += I[k] * I[k];
    }
    return Moments{sT * INV_WINDOW_PIXELS, sI * INV_WINDOW_PIXELS, sTT * INV_WINDOW_PIXELS, sII * INV_WINDOW_PIXELS};
}

// The upper limits hold back 4.001 pixels because bilinear sampling reads one column and one row
// past the 7×7 window. With width 160, xmax is 155.999: the window starts at column 152 and the
// last column read is 159. The finite test also stops a NaN step before it becomes an array index.
bool inBand(float x, float y, float xmax, float ymax) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    return x >= 3.0f && x <= xmax && y >= 3.0f && y <= ymax;
}

// Level 0 is the finer image and any other level reads the second one, so these accessors serve a
// pyramid of two levels.
const sKltImg& levelImage(const sKltImgBundle* b, int level) { return level == 0 ? b->img0 : b->img1; }
const sKltImg& levelGradX(const sKltImgBundle* b, int level) { return level == 0 ? b->gradX0 : b->gradX1; }
const sKltImg& levelGradY(const sKltImgBundle* b, int level) { return level == 0 ? b->gradY0 : b->gradY1; }

// Tracks one feature from r to the prediction p (level-0 coordinates); returns
// its status and leaves the position reached in p.
int trackOne(const KLT_TrackingContextRec* tc, const sKltRefPatch& patch, const sKltImgBundle* cur, float rx, float ry,
             float& px, float& py) {
    const int levels = tc->pyramidLevels;
    const float s = static_cast<float>(tc->subsampling);
    // Scaled down once per level because the loop below multiplies back at the start of each
    // level. With two levels and a factor of 4, x = 80 becomes 5, then 20 on level 1 and 80 on
    // level 0. A shift found on the coarse level is thereby enlarged fourfold on the fine one.
    for (int i = 0; i < levels; ++i) {
        rx /= s;
        ry /= s;
        px /= s;
        py /= s;
    }
    int status = KLT_MAX_ITERATIONS;
    float I[WINDOW_PIXELS], Ix[WINDOW_PIXELS], Iy[WINDOW_PIXELS];
    for (int level = levels - 1; level >= 0; --level) {
        rx *= s;
        ry *= s;
        px *= s;
        py *= s;
        const sKltImg& img = levelImage(cur, level);
        const float xmax = static_cast<float>(img.width - 3) - BAND_MARGIN;
        const float ymax = static_cast<float>(img.height - 3) - BAND_MARGIN;
        // The reference position is tested too, since its cached window was sampled under the same
        // limits.
        if (!inBand(rx, ry, xmax, ymax) || !inBand(px, py, xmax, ymax)) {
            status = KLT_OOB;
            break;
        }
        const float* T = level == 0 ? patch.img0 : patch.img1;
        const float* Tx = level == 0 ? patch.gradX0 : patch.gradX1;
        const float* Ty = level == 0 ? patch.gradY0 : patch.gradY1;
        // Starts afresh on each level, so the outcome of the coarse level doesn't carry over to
        // the fine one.
        status = KLT_MAX_ITERATIONS;
        for (int it = 0; it < tc->maxIterations; ++it) {
            feature_computeWnds(px, py, &img, &levelGradX(cur, level), &levelGradY(cur, level), I, Ix, Iy);
            float gxx, gxy, gyy, ex, ey;
            feature_prepareInputs4Solver(T, Tx, Ty, I, Ix, Iy, &gxx, &gxy, &gyy, &ex, &ey);
            const float det = gxx * gyy - gxy * gxy;
            float dx = 0.0f, dy = 0.0f;
            // Too little texture to solve for both directions. A NaN determinant passes this test,
            // but the step it yields is NaN as well and ends as KLT_OOB in the band check.
            if (det < tc->minDeterminant) {
                status = KLT_SMALL_DET;
            } else {
                const float inv = 1.0f / det;
                // Cramer's rule for the symmetric system. With gxx = 4, gxy = 1, gyy = 3, ex = 5
                // and ey = 2, the determinant is 11 and the step is (13/11, 3/11).
                dx = (gyy * ex - gxy * ey) * inv;
                dy = (gxx * ey - gxy * ex) * inv;
                status = KLT_TRACKED;
            }
            px += dx;
            py += dy;
            if (!inBand(px, py, xmax, ymax))
                status = KLT_OOB;
            if (status != KLT_TRACKED)
                break;
            if (std::fabs(dx) < tc->minDisplacement && std::fabs(dy) < tc->minDisplacement) {
                float J[WINDOW_PIXELS], Jx[WINDOW_PIXELS], Jy[WINDOW_PIXELS];
                feature_computeWnds(px, py, &img, &levelGradX(cur, level), &levelGradY(cur, level), J, Jx, Jy);
                // A sum over the window, so the per-pixel limit maxResidue is multiplied by 49: a
                // limit of 10 allows a sum of 490.
                const float residue = feature_computeDiffAndSumWnd(T, Tx, Ty, J, Jx, Jy);
                // A flat current window makes the gain 0 ÷ 0: not a match.
                status = !(residue <= 49.0f * tc->maxResidue) ? KLT_LARGE_RESIDUE : KLT_TRACKED;
                break;
            }
            // Stands if the loop runs out of iterations; a further pass overwrites it.
            status = KLT_MAX_ITERATIONS;
        }
        // A coarse level that ran out of iterations or left a large residue still hands its
        // position down as a starting point. These two results end the search at once.
        if (status == KLT_SMALL_DET || status == KLT_OOB)
            break;
    }
    if (status != KLT_OOB) {
        // This border is wider than the sampling band, so a feature can converge and still be
        // dropped. With levelWidth 160 and borderX 16, x must lie from 16 to 143.
        if (px < static_cast<float>(tc->borderX) || px > static_cast<float>(tc->levelWidth - tc->borderX - 1) ||
            py < static_cast<float>(tc->borderY) || py > static_cast<float>(tc->levelHeight - tc->borderY - 1))
            status = KLT_OOB;
    }
    return status;
}

// The sampler's coordinate maps, kept between calls.
cv::Mat wndMapX(WINDOW_SIDE, WINDOW_SIDE, CV_32FC1), wndMapY(WINDOW_SIDE, WINDOW_SIDE, CV_32FC1);

}  // namespace

// A negative val marks a reference slot to skip; KltSetPatchMemForRefFeatures writes such marks
// into the list it is given.
KLT_FeatureRec featuresListRefTmpMem[FEATURE_COUNT];
KLT_FeatureRec featuresListPrdTmpMem[FEATURE_COUNT];
KLT_FeatureRec featuresListDstTmpMem[FEATURE_COUNT];

void feature_computeWnds(float x, float y, const sKltImg* img, const sKltImg* gradX, const sKltImg* gradY, float* wImg,
                         float* wGradX, float* wGradY) {
    const float x0 = x - WINDOW_HALF, y0 = y - WINDOW_HALF;
    // Truncation equals rounding down here because the band check keeps x0 and y0 at zero or
    // above.
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    const float ax = x0 - static_cast<float>(ix), ay = y0 - static_cast<float>(iy);
    // The four weights sum to 1 and serve the whole window, as its pixels share one fraction. For
    // x = 10.25 the window starts at 7.25, so each sample takes 0.75 of the left column and 0.25
    // of the right.
    const float w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
    // One stride serves all three images, so the gradients must have the same width as the image
    // and rows without padding.
    const int stride = img->width;
    const sKltImg* images[3] = {img, gradX, gradY};
    float* windows[3] = {wImg, wGradX, wGradY};
    for (int k = 0; k < 3; ++k) {
        const float* data = images[k]->data;
        float* out = windows[k];
        for (int r = 0; r < WINDOW_SIDE; ++r) {
            const float* row = data + (iy + r) * stride + ix;
            const float* below = row + stride;
            for (int c = 0; c < WINDOW_SIDE; ++c)
                out[WINDOW_SIDE * r + c] = ((row[c] * w00 + row[c + 1] * w10) + below[c] * w01) + below[c + 1] * w11;
        }
    }
}

void feature_prepareInputs4Solver(const float* refImg, const float* refGradX, const float* refGradY,
                                  const float* curImg, const float* curGradX, const float* curGradY, float* e,
                                  float* gx, float* gy, float* sumGxx, float* sumGxy, float* sumGyy, float* sumEx,
                                  float* sumEy) {
    const Moments m = moments(refImg, curImg);
    // The gain comes from the mean squares and the gradient factor from the means. If the
    // reference is twice as bright as the current window, both are 2, the offset is about 0 and
    // the differences vanish. The epsilon keeps the division finite when the current window is all
    // zero.
    const float alpha = std::sqrt(m.qT / (m.qI + GAIN_EPSILON));
    const float beta = std::sqrt(m.mT / (m.mI + GAIN_EPSILON));
    const float gamma = m.mT - alpha * (m.mI + GAIN_EPSILON);
    float gxx = 0, gxy = 0, gyy = 0, ex = 0, ey = 0;
    for (int k = 0; k < WINDOW_PIXELS; ++k) {
        const float d = (refImg[k] - alpha * curImg[k]) - gamma;
        // The two gradients are added, not averaged, and the products are summed over 49 pixels.
        // minDeterminant is measured against sums of that size, so a change of scale here shifts
        // the threshold.
        const float u = refGradX[k] + beta * curGradX[k];
        const float v = refGradY[k] + beta * curGradY[k];
        e[k] = d;
        gx[k] = u;
        gy[k] = v;
        gxx += u * u;
        gxy += u * v;
        gyy += v * v;
        ex += d * u;
        ey += d * v;
    }
    *sumGxx = gxx;
    *sumGxy = gxy;
    *sumGyy = gyy;
    *sumEx = ex;
    *sumEy = ey;
}

// For callers that need just the sums; the per-pixel differences and gradients go into local
// scratch.
void feature_prepareInputs4Solver(const float* refImg, const float* refGradX, const float* refGradY,
                                  const float* curImg, const float* curGradX, const float* curGradY, float* sumGxx,
                                  float* sumGxy, float* sumGyy, float* sumEx, float* sumEy) {
    float e[WINDOW_PIXELS], gx[WINDOW_PIXELS], gy[WINDOW_PIXELS];
    feature_prepareInputs4Solver(refImg, refGradX, refGradY, curImg, curGradX, curGradY, e, gx, gy, sumGxx, sumGxy,
                                 sumGyy, sumEx, sumEy);
}

// Judges the match on brightness alone. The gain has no epsilon here, so an all-zero current
// window makes the sum NaN, which trackOne's negated comparison counts as a large residue.
float feature_computeDiffAndSumWnd(const float* refImg, const float*, const float*, const float* curImg, const float*,
                                   const float*) {
    const Moments m = moments(refImg, curImg);
    const float alpha = std::sqrt(m.qT / m.qI);
    const float gamma = m.mT - alpha * m.mI;
    float sum = 0.0f;
    for (int k = 0; k < WINDOW_PIXELS; ++k)
        sum += std::fabs(refImg[k] - alpha * curImg[k] - gamma);
    return sum;
}

void intrpAllWnds(float x, float y, const sKltImg* img, float* wImg, const sKltImg* gradX, float* wGradX,
                  const sKltImg* gradY, float* wGradY) {
    cv::Mat& mapX = wndMapX;
    cv::Mat& mapY = wndMapY;
    for (int r = 0; r < WINDOW_SIDE; ++r) {
        for (int c = 0; c < WINDOW_SIDE; ++c) {
            mapX.at<float>(r, c) = x + static_cast<float>(c);
            mapY.at<float>(r, c) = y + static_cast<float>(r);
        }
    }
    const sKltImg* images[3] = {img, gradX, gradY};
    float* windows[3] = {wImg, wGradX, wGradY};
    for (int k = 0; k < 3; ++k) {
        // Wraps the caller's memory without a copy. The destination already has the size and type
        // remap needs, so the samples land directly in the caller's window.
        const cv::Mat src(images[k]->height, images[k]->width, CV_32FC1, images[k]->data);
        cv::Mat dst(WINDOW_SIDE, WINDOW_SIDE, CV_32FC1, windows[k]);
        cv::remap(src, dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    }
}

// Tests the level-1 position alone, since that band is the stricter one. With images 160 and 40
// wide, x on level 1 may reach 35.999, which is 143.996 on level 0 and well inside 155.999. The
// negated test also rejects NaN. Rejected features get val −1 in the caller's list.
void KltSetPatchMemForRefFeatures(sKltImgBundle* ref, KLT_FeatureRec* refList) {
    const float xmax = static_cast<float>(ref->img1.width - 3) - BAND_MARGIN;
    const float ymax = static_cast<float>(ref->img1.height - 3) - BAND_MARGIN;
    for (int j = 0; j < FEATURE_COUNT; ++j) {
        sKltRefPatch& patch = ref->patches[j];
        // Cleared before the skip, so an unused slot holds zero windows and valid 0, not data from
        // an earlier reference.
        std::memset(&patch, 0, sizeof patch);
        if (refList[j].val < 0)
            continue;
        patch.pos0 = sPos{refList[j].x, refList[j].y, 1};
        patch.pos1 = sPos{0.25f * refList[j].x, 0.25f * refList[j].y, 1};
        const float x1 = patch.pos1.x, y1 = patch.pos1.y;
        if (!(x1 >= 3.0f && x1 <= xmax && y1 >= 3.0f && y1 <= ymax)) {
            refList[j].val = -1;
            patch.pos0.valid = patch.pos1.valid = 0;
        }
    }
    for (int j = 0; j < FEATURE_COUNT; ++j) {
        sKltRefPatch& patch = ref->patches[j];
        if (refList[j].val < 0)
            continue;
        feature_computeWnds(patch.pos0.x, patch.pos0.y, &ref->img0, &ref->gradX0, &ref->gradY0, patch.img0,
                            patch.gradX0, patch.gradY0);
        feature_computeWnds(patch.pos1.x, patch.pos1.y, &ref->img1, &ref->gradX1, &ref->gradY1, patch.img1,
                            patch.gradX1, patch.gradY1);
    }
}

int KLTTrackFeatures(const KLT_TrackingContextRec* tc, sKltImgBundle* ref, const sKltImgBundle* cur,
                     const sPos* refFeatures, const sPos* predicted, sPos* tracked, int count) {
    if (count > FEATURE_COUNT)
        count = FEATURE_COUNT;
    KLT_FeatureRec* refList = featuresListRefTmpMem;
    KLT_FeatureRec* prdList = featuresListPrdTmpMem;
    KLT_FeatureRec* dstList = featuresListDstTmpMem;
    // Slots past count keep what an earlier call left; the cache covers all of them.
    for (int j = 0; j < count; ++j) {
        TranslateImgToKltCoords(&refFeatures[j], &refList[j]);
        TranslateImgToKltCoords(&predicted[j], &prdList[j]);
    }
    // The windows belong to the positions given when the cache was filled, so new reference
    // positions need patchesReady set back to 0. Later calls don't repeat the −1 marks, but
    // trackOne applies the same level-1 limits to the reference position and reports KLT_OOB.
    if (ref->patchesReady == 0) {
        KltSetPatchMemForRefFeatures(ref, refList);
        ref->patchesReady = 1;
    }
    if (count < 1)
        return 0;
    int found = 0;
    for (int j = 0; j < count; ++j) {
        // The default for a feature that is skipped; its status stays KLT_NOT_FOUND.
        dstList[j] = KLT_FeatureRec{-1.0f, -1.0f, KLT_NOT_FOUND};
        if (refList[j].val < 0)
            continue;
        float px = prdList[j].x, py = prdList[j].y;
        const int status = trackOne(tc, ref->patches[j], cur, refList[j].x, refList[j].y, px, py);
        if (status == KLT_TRACKED) {
            dstList[j] = KLT_FeatureRec{px, py, KLT_TRACKED};
            ++found;
        } else {
            // Just the status changes, so the position stays at (−1, −1) and a half-finished
            // search result doesn't reach the caller.
            dstList[j].val = status;
        }
    }
    for (int j = 0; j < count; ++j)
        TranslateKltToImgCoords(&dstList[j], &tracked[j]);
    return found;
}

}  // namespace orv
