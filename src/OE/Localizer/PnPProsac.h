#pragma once
// Pose of a calibrated camera from ranked 2D-3D correspondences: PROSAC over
// three-point samples solved by P3P, local optimisation with EPnP, optional
// gravity and position priors, and per-point normals that make back-facing
// points outliers. The caller's order is the ranking. The pose maps a map
// point X to R X + t (OpenCV's convention).

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>

#include "src/OE/Localizer/Prosac.h"

namespace OE::Localizer {

// Models are 3 x 2 doubles: the rotation vector, then the translation.
class PnPRansacCallback : public ProsacCallback {
public:
    PnPRansacCallback(cv::Mat cameraMatrix, cv::Mat distCoeffs, int flags, bool useExtrinsicGuess, cv::Mat rvec,
                      cv::Mat tvec, cv::Mat normals);

    // Three points: P3P (up to four stacked models); more: cv::solvePnP with
    // `flags` on the working vectors; fewer: none.
    int estimateModels(cv::InputArray opoints, cv::InputArray ipoints, cv::OutputArray models) const override;
    // Reprojection distance in pixels; with normals, a point whose normal does
    // not face the camera gets BACK_FACING_ERROR.
    void computeErrors(cv::InputArray opoints, cv::InputArray ipoints, cv::InputArray model,
                       cv::OutputArray errors) const override;

    cv::Mat cameraMatrix;
    cv::Mat distCoeffs;
    int flags;
    bool useExtrinsicGuess;
    cv::Mat rvec;
    cv::Mat tvec;
    cv::Mat normals;
};

namespace PnPConstants {
constexpr float BACK_FACING_ERROR = 100000.0f;
constexpr int MODEL_POINTS = 3;
}  // namespace PnPConstants

// True with the pose in rvec, tvec (3 x 1 doubles) and the ascending inlier
// indices (below the verification count) in `inliers`. On failure `inliers`
// is released and the outputs hold the guess, the last EPnP result, or zeros.
// Points and ids are sequences (a row, a column, or N x 3 / N x 2 scalars);
// ids are int32 with one per point.
bool solvePnPProsac(cv::InputArray opoints, cv::InputArray ipoints, cv::InputArray opointsIDs,
                    cv::InputArray ipointsIDs, cv::InputArray cameraMatrix, cv::InputArray distCoeffs,
                    cv::OutputArray rvec, cv::OutputArray tvec, bool useExtrinsicGuess, int minIterations,
                    int maxIterations, int samplingCount, int verificationCount, int minInliers,
                    float reprojectionError, double confidence, bool checkGravity, const cv::Mat& gravityRotation,
                    std::optional<PositionNUE> position, cv::OutputArray inliers, std::uint64_t seed, int& iterations,
                    double beta, bool localOptimization, bool singleLocalOptimization,
                    cv::InputArray normals = cv::noArray());

}  // namespace OE::Localizer
