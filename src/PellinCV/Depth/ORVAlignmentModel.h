#pragma once
// The stereo alignment: three correction angles and four degree-four row
// polynomials, stored byte for byte as a 256-byte record (little-endian
// floats). Also the homography between two cameras and the rectification
// look-up tables that apply the polynomials.

#include "src/PellinCV/Depth/ORVCameraModel.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

namespace ORV_STEREO {

namespace AlignmentModel {
constexpr int COEFFICIENTS = 15;
constexpr int SETS = 4;
constexpr std::size_t RECORD_BYTES = 256;
}  // namespace AlignmentModel

// Other stereo code names the fields: eulerAngles -> the alignment angles x, y, z,
// usePolynomial -> polynomialValid, polyCoeffs[0..3] -> leftForwardPolynomial,
// rightForwardPolynomial, leftInversePolynomial, rightInversePolynomial.
struct ORVAlignmentModel {
    float eulerAngles[3];
    bool usePolynomial;
    std::uint8_t padding[3];
    // Sets 0/1: left/right aligned table; 2/3: left/right alignment table and
    // direct rectification.
    float polyCoeffs[AlignmentModel::SETS][AlignmentModel::COEFFICIENTS];

    ORVAlignmentModel() { Initialize(); }
    // Zero angles, identity polynomials (c13 = 1), usePolynomial false.
    void Initialize();

    // c0 x^4 + c1 x y^3 + c2 x^2 y^2 + c3 x^3 y + c4 y^4 + c5 x^3 + c6 x y^2
    // + c7 x^2 y + c8 y^3 + c9 x^2 + c10 x y + c11 y^2 + c12 x + c13 y + c14.
    static float evalPoly(const float* coeffs, const cv::Point2f& pt);
    // True when every angle and every coefficient is finite: a NaN or infinite value
    // would turn the cameras and the rectification tables into NaN.
    bool isPlausible() const;

    // A file shorter than the record, or with implausible values, fails and
    // leaves the record unchanged; a failed write or close fails.
    bool WriteModel(const std::string& path) const;
    bool ReadModel(const std::string& path);
    // At the file's position; the file stays open.
    bool WriteModel(FILE* file) const;
    bool ReadModel(FILE* file);

    // The homography from aligned pixels (alignedCamera's intrinsics, world
    // axes) to source pixels: inverse((K1 R1) K2^-1); zero when singular.
    cv::Matx33f ComputeTransformationMatrix(const ORVTransformedCameraModel& alignedCamera,
                                            const ORVTransformedCameraModel& sourceCamera) const;

    // The rectification look-up tables. Maps are CV_32FC2 (u, v) per pixel;
    // images CV_8UC3. Positions outside a map or the source are clamped to
    // its edge.
    //
    // For each aligned pixel, the source position seeing the same direction,
    // after the row polynomial of set 2 (left) or 3 when usePolynomial is set.
    void ComputeAlignmentLUT(cv::Mat& map, const ORVTransformedCameraModel& alignedCamera,
                             const ORVTransformedCameraModel& sourceCamera, bool isLeft) const;
    // dstLut (allocated by the caller) = srcLut sampled bilinearly at H (x, y),
    // or at H (x, P(x, y)) with set 0 / 1 and mirrored borders.
    void ComputeDirectAlignedLUT(const cv::Mat& srcLut, cv::Mat& dstLut, bool isLeft, const cv::Matx33f& H) const;
    // dstImage (height x width, rows followed by 16 spare pixels) = srcImage
    // at lut(H (x, y)), the row corrected by set 2 / 3 when usePolynomial is
    // set; nearest or 1/64-pixel bilinear sampling.
    void ComputeDirectRectification(const cv::Mat& lut, const cv::Mat& srcImage, cv::Mat& dstImage, int width,
                                    int height, const cv::Matx33f& H, bool useNearest, bool isLeft) const;
};

static_assert(sizeof(ORVAlignmentModel) == AlignmentModel::RECORD_BYTES);

}  // namespace ORV_STEREO
