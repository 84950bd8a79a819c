/*
 * Fits four polynomials that move the rows of the left and right views onto a common row and back,
 * on top of a rotation already found. Both entry points take the same path: rotate the matches
 * through the cameras, choose a common row per pair, run the shared fit, then fill the model and,
 * if given, the header. They differ in their units and in the anchors, which only the pixel fit
 * adds. The cameras must already carry the final rotation, and the model is written only after
 * every solve has succeeded.
 */
#include "src/PellinCV/Depth/ORV_Alignment/ORVLocalAlignmentModel.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Solve.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {
namespace {

using namespace LocalAlignment;

// Turns the pixel into a ray, rotates it and projects it back with the same intrinsics. Without
// rotation, pixel (640, 360) becomes (0.64, 0.36); values near 1 keep the fourth powers in the fit
// from growing huge.
cv::Point2f mapped(const ORVTransformedCameraModel& camera, const cv::Point2f& p) {
    const cv::Vec3f ray((p.x - camera.cx) / camera.focalLength, (p.y - camera.cy) / camera.focalLength, 1.0f);
    const cv::Vec3f r = camera.worldToCameraRotation * ray;
    return {((r[0] / r[2]) * camera.focalLength + camera.cx) / FIT_UNIT,
            ((r[1] / r[2]) * camera.focalLength + camera.cy) / FIT_UNIT};
}

void fillRow(cv::Mat& a, int row, float x, float y) {
    const auto m = alignmentMonomials(x, y);
    std::copy(m.begin(), m.end(), a.ptr<float>(row));
}

// Solves the system with every row and target scaled by its weight.
bool weightedSolve(ORVBufferPool& pool, const cv::Mat& a, const cv::Mat& targets, const cv::Mat& weights, cv::Mat& x) {
    // The weight column is repeated over all 15 columns so that a row and its target shrink
    // together. In a least-squares solve a weight of 0.5 makes the squared residual count a
    // quarter.
    const cv::Mat wa = a.mul(cv::repeat(weights, 1, MONOMIALS));
    const cv::Mat wb = targets.mul(weights);
    return ORVSolve(pool, wa, wb, x);
}

// From fitting units to pixels: degree d scales by 1000^(1 - d).
void toPixels(const cv::Mat& x, float* out) {
    // The entries follow the order of alignmentMonomials and must change with it. A y^2
    // coefficient of 0.5 becomes 0.0005: at row 200 the fit gives 0.5 * 0.04 = 0.02 units, and the
    // scaled one 0.0005 * 40000 = 20 pixels, the same.
    static const float SCALE[MONOMIALS] = {1e-9f, 1e-9f, 1e-9f, 1e-9f, 1e-9f, 1e-6f, 1e-6f,  1e-6f,
                                           1e-6f, 1e-3f, 1e-3f, 1e-3f, 1.0f,  1.0f,  1000.0f};
    for (int i = 0; i < MONOMIALS; ++i)
        out[i] = x.at<float>(i) * SCALE[i];
}

// The normalised rotated ray of a pixel: (a / c, b / c) of R (x̂, ŷ, 1).
cv::Point2f normalised(const ORVTransformedCameraModel& camera, const cv::Point2f& p) {
    const cv::Vec3f ray((p.x - camera.cx) / camera.focalLength, (p.y - camera.cy) / camera.focalLength, 1.0f);
    const cv::Vec3f r = camera.worldToCameraRotation * ray;
    return {r[0] / r[2], r[1] / r[2]};
}

struct RowFits {
    cv::Mat leftForward, leftInverse, rightForward, rightInverse;
};

// The four fits: the left forward one reweighted once by its residuals, the
// other three with those weights. False for too few points or a singular system.
bool fitRowWarps(const std::vector<cv::Point2f>& l, const std::vector<cv::Point2f>& r,
                 const std::vector<float>& commonRows, ORVBufferPool& pool, RowFits& fits) {
    const int n = static_cast<int>(l.size());
    // Fifteen unknowns need at least as many rows; anchors count towards them.
    if (n < MONOMIALS) {
        STEREO_LOG(logDEBUG1) << "Local alignment polynomial: too few points (" << n << ")";
        return false;
    }
    cv::Mat aL(n, MONOMIALS, CV_32F), aLi(n, MONOMIALS, CV_32F), aR(n, MONOMIALS, CV_32F), aRi(n, MONOMIALS, CV_32F);
    cv::Mat common(n, 1, CV_32F), rowsL(n, 1, CV_32F), rowsR(n, 1, CV_32F);
    for (int i = 0; i < n; ++i) {
        const float m = commonRows[static_cast<std::size_t>(i)];
        // The forward systems take x and the view's own row to the common row; the inverse ones
        // take x and the common row back to the own row. x itself is an input only and is not
        // warped.
        fillRow(aL, i, l[i].x, l[i].y);
        fillRow(aLi, i, l[i].x, m);
        fillRow(aR, i, r[i].x, r[i].y);
        fillRow(aRi, i, r[i].x, m);
        common.at<float>(i) = m;
        rowsL.at<float>(i) = l[i].y;
        rowsR.at<float>(i) = r[i].y;
    }

    cv::Mat weights(n, 1, CV_32F, cv::Scalar(1.0f));
    bool solved = weightedSolve(pool, aL, common, weights, fits.leftForward);
    // The residuals of the unweighted left fit set each pair's weight in all four final fits, so a
    // pair that fits badly on the left is also damped on the right.
    const cv::Mat residuals = aL * fits.leftForward - common;
    for (int i = 0; i < n; ++i)
        weights.at<float>(i) = residualWeight(residuals.at<float>(i));
    // The solve stands before the && so that it runs even after an earlier failure; one failure
    // still leaves `solved` false.
    solved = weightedSolve(pool, aL, common, weights, fits.leftForward) && solved;
    solved = weightedSolve(pool, aLi, rowsL, weights, fits.leftInverse) && solved;
    solved = weightedSolve(pool, aR, common, weights, fits.rightForward) && solved;
    solved = weightedSolve(pool, aRi, rowsR, weights, fits.rightInverse) && solved;
    if (!solved) {
        // All-zero polynomials would send every row to row 0.
        STEREO_LOG(logDEBUG1) << "Local alignment polynomial: singular system, polynomials left inactive";
        return false;
    }
    return true;
}

void storePolynomials(ORVAlignmentModel& model, ORVCommonStereoData* data) {
    model.usePolynomial = true;
    if (data == nullptr)
        return;
    data->setAdjHeaderFloat(AdjHeader::POLY_STORED, 1.0f);
    for (int i = 0; i < MONOMIALS; ++i) {
        // Offsets count bytes, four per float. The values come from the model, so its coefficients
        // must be filled before this call; the inverse polynomials stay in the model alone.
        data->setAdjHeaderFloat(AdjHeader::STORED_LEFT_POLY + 4 * static_cast<std::size_t>(i),
                                model.polyCoeffs[LEFT_FORWARD][i]);
        data->setAdjHeaderFloat(AdjHeader::STORED_RIGHT_POLY + 4 * static_cast<std::size_t>(i),
                                model.polyCoeffs[RIGHT_FORWARD][i]);
    }
}

void copyCoefficients(const cv::Mat& x, float* out) {
    for (int i = 0; i < MONOMIALS; ++i)
        out[i] = x.at<float>(i);
}

}  // namespace

std::array<float, MONOMIALS> alignmentMonomials(float x, float y) {
    const float x2 = x * x, y2 = y * y;
    // Five terms of degree 4, four of degree 3, three of degree 2, then x, y and 1. For x = 2, y =
    // 1 the row is 16, 2, 4, 8, 1, 8, 2, 4, 1, 4, 2, 1, 2, 1, 1.
    return {x2 * x2, x * y2 * y, x2 * y2, x2 * x * y, y2 * y2, x2 * x, x * y2, x2 * y,
            y2 * y,  x2,         x * y,   y2,         x,       y,      1.0f};
}

// Falls from 1 at a perfect fit towards 0 and cannot divide by zero: a residual of 0.5 gives 1 /
// (1 + 1) = 0.5, a residual of 1 gives 0.2.
float residualWeight(float residual) { return 1.0f / ((2.0f * residual) * (2.0f * residual) + 1.0f); }

std::vector<cv::Point2f> alignmentAnchors(int width, int height) {
    // For a 1280 x 720 image the lines lie at -0.1, 1.38 on the right and 0.82 at the bottom, with
    // 5120 anchors in all. A width of zero or less gives none.
    const float outside = -ANCHOR_MARGIN / FIT_UNIT;
    const float right = (static_cast<float>(width) + ANCHOR_MARGIN) / FIT_UNIT;
    const float bottom = (static_cast<float>(height) + ANCHOR_MARGIN) / FIT_UNIT;
    std::vector<cv::Point2f> anchors;
    anchors.reserve(4 * static_cast<std::size_t>(std::max(0, width)));
    for (int i = 0; i < width; ++i) {
        const float t = static_cast<float>(i) / FIT_UNIT;
        anchors.emplace_back(t, outside);
        anchors.emplace_back(right, t);
        anchors.emplace_back(t, bottom);
        anchors.emplace_back(outside, t);
    }
    return anchors;
}

bool ComputeAlignmentPolynomial(ORVAlignmentModel& model, const ORVTransformedCameraModel& left,
                                const ORVTransformedCameraModel& right, const std::vector<cv::Point2f>& leftPoints,
                                const std::vector<cv::Point2f>& rightPoints, ORVBufferPool& pool,
                                ORVCommonStereoData* data) {
    std::vector<cv::Point2f> l, r;
    const std::size_t pairs = std::min(leftPoints.size(), rightPoints.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        l.push_back(mapped(left, leftPoints[i]));
        r.push_back(mapped(right, rightPoints[i]));
    }
    for (const cv::Point2f& anchor : alignmentAnchors(left.imageRect.width, left.imageRect.height)) {
        // The same unrotated point enters both views, so its common row is its own row and the fit
        // is drawn to the identity there.
        l.push_back(anchor);
        r.push_back(anchor);
    }
    std::vector<float> common(l.size());
    // The views meet halfway: rows 0.300 and 0.304 share 0.302, so each moves by 2 pixels.
    for (std::size_t i = 0; i < l.size(); ++i)
        common[i] = (l[i].y + r[i].y) / 2.0f;
    RowFits fits;
    if (!fitRowWarps(l, r, common, pool, fits))
        return false;
    toPixels(fits.leftForward, model.polyCoeffs[LEFT_FORWARD]);
    toPixels(fits.rightForward, model.polyCoeffs[RIGHT_FORWARD]);
    toPixels(fits.leftInverse, model.polyCoeffs[LEFT_INVERSE]);
    toPixels(fits.rightInverse, model.polyCoeffs[RIGHT_INVERSE]);
    storePolynomials(model, data);
    return true;
}

float commonRayRow(float leftRow, float rightRow) {
    // Averages angles, not slopes: rows 0 and 1 are rays at 0 and 45 degrees, whose mean of 22.5
    // degrees has slope 0.414 and not 0.5.
    return std::tan((std::atan(leftRow) + std::atan(rightRow)) / 2.0f);
}

bool ComputeAlignmentLocalAng(ORVAlignmentModel& model, const ORVTransformedCameraModel& left,
                              const ORVTransformedCameraModel& right, const std::vector<cv::Point2f>& leftPoints,
                              const std::vector<cv::Point2f>& rightPoints, ORVBufferPool& pool,
                              ORVCommonStereoData* data) {
    std::vector<cv::Point2f> l, r;
    const std::size_t pairs = std::min(leftPoints.size(), rightPoints.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        l.push_back(normalised(left, leftPoints[i]));
        r.push_back(normalised(right, rightPoints[i]));
    }
    std::vector<float> common(l.size());
    for (std::size_t i = 0; i < l.size(); ++i)
        common[i] = commonRayRow(l[i].y, r[i].y);
    RowFits fits;
    if (!fitRowWarps(l, r, common, pool, fits))
        return false;
    STEREO_LOG(logDEBUG1) << "\tLeft inv polynomial coeffs=";
    for (int i = 0; i < MONOMIALS; ++i)
        STEREO_LOG(logDEBUG1) << "\t" << fits.leftInverse.at<float>(i) << " ";
    // Copied without toPixels, because this fit ran in the normalised units that the model is to
    // hold.
    copyCoefficients(fits.leftForward, model.polyCoeffs[LEFT_FORWARD]);
    copyCoefficients(fits.rightForward, model.polyCoeffs[RIGHT_FORWARD]);
    copyCoefficients(fits.leftInverse, model.polyCoeffs[LEFT_INVERSE]);
    copyCoefficients(fits.rightInverse, model.polyCoeffs[RIGHT_INVERSE]);
    storePolynomials(model, data);
    return true;
}

}  // namespace ORV_STEREO
