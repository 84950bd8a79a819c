#pragma once
// Localisation of a camera against a photographed chessboard: the inner
// corners found in the picture, undistorted with the camera's coefficients,
// give real 2D-3D correspondences; a share of them is replaced by outliers,
// solvePnPProsac localises the camera, and the result is compared with
// cv::solvePnP on all clean corners.

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

namespace OE::Localizer::Chessboard {

struct Intrinsics {
    cv::Mat cameraMatrix;  // 3 x 3 doubles
    cv::Mat distortion;
    cv::Size boardSize;  // inner corners
    double squareSize = 0;
};

// Reads camera_matrix, distortion_coefficients, board_width, board_height and
// square_size; empty when the file or a key is missing or malformed.
std::optional<Intrinsics> ReadIntrinsics(const std::string& path);

// Board points (z = 0) and the undistorted corners in pixels, row by row.
struct Correspondences {
    std::vector<cv::Point3f> object;
    std::vector<cv::Point2f> image;
};

// Empty when the picture cannot be read or the board is not found.
std::optional<Correspondences> FindCorners(const std::string& imagePath, const Intrinsics& intrinsics);

enum class OutlierRank { First, Last };

// Replaces round(share x count) image points by seeded random pixels within
// `imageSize` and places them first or last in the ranking.
Correspondences Contaminate(const Correspondences& clean, double share, OutlierRank rank, const cv::Size& imageSize,
                            std::uint64_t seed);

struct PoseComparison {
    bool found = false;
    cv::Vec3d rvec;
    cv::Vec3d tvec;
    int inliers = 0;
    int iterations = 0;
    double rotationErrorDegrees = 0;
    double translationErrorPercent = 0;
};

// The reference: cv::solvePnP (iterative) on the clean corners.
void ReferencePose(const Correspondences& clean, const cv::Mat& cameraMatrix, cv::Vec3d& rvec, cv::Vec3d& tvec);

// solvePnPProsac on `ranked` (threshold 2 px, confidence 0.99, at least 10 inliers), compared
// with the reference pose.
PoseComparison Localise(const Correspondences& ranked, const cv::Mat& cameraMatrix, const cv::Vec3d& referenceRvec,
                        const cv::Vec3d& referenceTvec, std::uint64_t seed);

}  // namespace OE::Localizer::Chessboard
