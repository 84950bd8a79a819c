#pragma once
// The local alignment model: degree-4 row warps that take the rows of each
// view, after the found rotation, to the common row of the matches, and their
// inverses, fitted by reweighted least squares in units of 1000 pixels with
// anchors that hold the warp to the identity 100 pixels outside the image;
// or, without anchors, in normalised camera coordinates (rows as ray slopes).

#include <opencv2/core/types.hpp>

#include <array>
#include <vector>

namespace ORV_STEREO {

struct ORVAlignmentModel;
class ORVBufferPool;
class ORVCommonStereoData;
struct ORVTransformedCameraModel;

namespace LocalAlignment {
constexpr int MONOMIALS = 15;
constexpr float FIT_UNIT = 1000.0f;      // pixels per fitting unit
constexpr float ANCHOR_MARGIN = 100.0f;  // pixels outside the image
// Model sets of the four polynomials.
constexpr int LEFT_FORWARD = 0;
constexpr int RIGHT_FORWARD = 1;
constexpr int LEFT_INVERSE = 2;
constexpr int RIGHT_INVERSE = 3;
}  // namespace LocalAlignment

// x^4, x y^3, x^2 y^2, x^3 y, y^4, x^3, x y^2, x^2 y, y^3, x^2, x y, y^2, x, y, 1:
// the alignment model's order.
std::array<float, LocalAlignment::MONOMIALS> alignmentMonomials(float x, float y);
// The weight of a residual (fitting units) in the second pass.
float residualWeight(float residual);
// The anchors in fitting units, four per i = 0..width-1: on the top line, the
// right line, the bottom line and the left line, 100 pixels outside the image
// (the side lines too run over 0..width-1).
std::vector<cv::Point2f> alignmentAnchors(int width, int height);

// Fits the four polynomials to the matches (pixels of the unrotated views)
// as the cameras' rotations map them. On success the model holds them with
// usePolynomial set and, when `data` is given, its adjustment header marks
// them active and holds the forward ones. A singular system leaves the
// model's polynomials and flag, and the header, untouched and returns false.
bool ComputeAlignmentPolynomial(ORVAlignmentModel& model, const ORVTransformedCameraModel& left,
                                const ORVTransformedCameraModel& right, const std::vector<cv::Point2f>& leftPoints,
                                const std::vector<cv::Point2f>& rightPoints, ORVBufferPool& pool,
                                ORVCommonStereoData* data);

// The common row of two normalised rows: the slope of their mean ray angle.
float commonRayRow(float leftRow, float rightRow);
// The same four fits on the matches' normalised rotated rays (x/z, y/z), the
// common row commonRayRow of the two; no anchors, the polynomials stored in
// normalised units (the look-up-table builder expects pixels: this fit is not
// on the frame path). Fewer than 15 pairs or a singular system leave the model
// and the header untouched and return false. Logs the left inverse polynomial
// at DEBUG1.
bool ComputeAlignmentLocalAng(ORVAlignmentModel& model, const ORVTransformedCameraModel& left,
                              const ORVTransformedCameraModel& right, const std::vector<cv::Point2f>& leftPoints,
                              const std::vector<cv::Point2f>& rightPoints, ORVBufferPool& pool,
                              ORVCommonStereoData* data);

}  // namespace ORV_STEREO
