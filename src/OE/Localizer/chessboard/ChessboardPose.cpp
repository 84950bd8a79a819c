/*
 * Builds 2D-3D correspondences from a chessboard photograph, spoils a chosen share of them and
 * measures how far the PROSAC pose ends up from a reference pose. FindCorners maps the corners
 * back into pixels of the same camera matrix, so later steps work on undistorted pixels and pass
 * no distortion. The order of the vectors matters: Contaminate's output order is the ranking
 * Localise hands to the solver. ReferencePose has to run on the clean set first, because Localise
 * needs its result. Bad input gives an empty optional, and a failed search gives found == false.
 */
#include "src/OE/Localizer/chessboard/ChessboardPose.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "src/OE/Localizer/PnPProsac.h"

namespace OE::Localizer::Chessboard {
namespace {

constexpr double RADIANS_TO_DEGREES = 57.29577951308232;
constexpr float THRESHOLD_PX = 2.0f;
constexpr int MAX_ITERATIONS = 10000;
// Chance alignments of a few grid corners stay below this.
constexpr int MIN_INLIERS = 10;

}  // namespace

std::optional<Intrinsics> ReadIntrinsics(const std::string& path) {
    try {
        cv::FileStorage file(path, cv::FileStorage::READ);
        if (!file.isOpened())
            return std::nullopt;
        Intrinsics intrinsics;
        file["camera_matrix"] >> intrinsics.cameraMatrix;
        file["distortion_coefficients"] >> intrinsics.distortion;
        int width = 0;
        int height = 0;
        file["board_width"] >> width;
        file["board_height"] >> height;
        file["square_size"] >> intrinsics.squareSize;
        // A missing number reads as 0 and a missing matrix as empty, so this one check catches
        // both. Writing !(x > 0) also refuses a NaN square size.
        if (intrinsics.cameraMatrix.size() != cv::Size(3, 3) || width < 2 || height < 2 || !(intrinsics.squareSize > 0))
            return std::nullopt;
        // Later code reads the entries with at<double>, which needs this type whatever the file
        // stored.
        intrinsics.cameraMatrix.convertTo(intrinsics.cameraMatrix, CV_64F);
        intrinsics.boardSize = cv::Size(width, height);
        return intrinsics;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

std::optional<Correspondences> FindCorners(const std::string& imagePath, const Intrinsics& intrinsics) {
    const cv::Mat grey = cv::imread(imagePath, cv::IMREAD_GRAYSCALE);
    if (grey.empty())
        return std::nullopt;
    std::vector<cv::Point2f> corners;
    if (!cv::findChessboardCorners(grey, intrinsics.boardSize, corners))
        return std::nullopt;
    cv::cornerSubPix(grey, corners, cv::Size(11, 11), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 0.01));
    Correspondences result;
    // Passing the camera matrix again as the new projection gives pixels. Without it the points
    // would be normalised coordinates, and a threshold in pixels would mean nothing.
    cv::undistortPoints(corners, result.image, intrinsics.cameraMatrix, intrinsics.distortion, cv::noArray(),
                        intrinsics.cameraMatrix);
    // Must follow the detector's order, row by row: on a 9 wide board corner 10 is row 1, column
    // 1.
    for (int row = 0; row < intrinsics.boardSize.height; ++row)
        for (int column = 0; column < intrinsics.boardSize.width; ++column)
            result.object.emplace_back(static_cast<float>(column * intrinsics.squareSize),
                                       static_cast<float>(row * intrinsics.squareSize), 0.0f);
    return result;
}

Correspondences Contaminate(const Correspondences& clean, double share, OutlierRank rank, const cv::Size& imageSize,
                            std::uint64_t seed) {
    const int count = static_cast<int>(clean.image.size());
    // For 54 corners and a share of 0.3, 16.2 rounds to 16 outliers and 38 corners stay.
    const int outliers = static_cast<int>(std::lround(share * count));
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    std::uniform_real_distribution<float> x(0.0f, static_cast<float>(imageSize.width));
    std::uniform_real_distribution<float> y(0.0f, static_cast<float>(imageSize.height));

    Correspondences bad;
    Correspondences good;
    for (int k = 0; k < count; ++k) {
        const int i = order[k];
        if (k < outliers) {
            // The board point stays and only its pixel is replaced, so the pair is wrong but well
            // formed.
            bad.object.push_back(clean.object[i]);
            bad.image.emplace_back(x(rng), y(rng));
        } else {
            good.object.push_back(clean.object[i]);
            good.image.push_back(clean.image[i]);
        }
    }
    Correspondences& head = rank == OutlierRank::First ? bad : good;
    const Correspondences& tail = rank == OutlierRank::First ? good : bad;
    head.object.insert(head.object.end(), tail.object.begin(), tail.object.end());
    head.image.insert(head.image.end(), tail.image.begin(), tail.image.end());
    return head;
}

void ReferencePose(const Correspondences& clean, const cv::Mat& cameraMatrix, cv::Vec3d& rvec, cv::Vec3d& tvec) {
    cv::solvePnP(clean.object, clean.image, cameraMatrix, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_ITERATIVE);
}

PoseComparison Localise(const Correspondences& ranked, const cv::Mat& cameraMatrix, const cv::Vec3d& referenceRvec,
                        const cv::Vec3d& referenceTvec, std::uint64_t seed) {
    const int count = static_cast<int>(ranked.object.size());
    std::vector<int> ids(count);
    // Distinct ids on both sides, so no two corners compete for one inlier place.
    std::iota(ids.begin(), ids.end(), 0);
    PoseComparison result;
    cv::Mat rvec;
    cv::Mat tvec;
    cv::Mat inliers;
    result.found = solvePnPProsac(ranked.object, ranked.image, ids, ids, cameraMatrix, cv::noArray(), rvec, tvec, false,
                                  0, MAX_ITERATIONS, count, count, MIN_INLIERS, THRESHOLD_PX, 0.99, false, cv::Mat(),
                                  std::nullopt, inliers, seed, result.iterations, 0.01, true, true);
    // The errors keep their default 0 here, so callers must test found before reading them.
    if (!result.found)
        return result;
    result.rvec = cv::Vec3d(rvec);
    result.tvec = cv::Vec3d(tvec);
    result.inliers = static_cast<int>(inliers.total());

    cv::Matx33d R;
    cv::Matx33d Rref;
    cv::Rodrigues(result.rvec, R);
    cv::Rodrigues(referenceRvec, Rref);
    const cv::Matx33d relative = R * Rref.t();
    // A rotation by angle a has trace 1 + 2 cos a: trace 3 is 0 degrees, trace 1 is 90. Rounding
    // can push the cosine just past 1, where acos gives NaN.
    const double cosine = std::clamp((cv::trace(relative) - 1) / 2, -1.0, 1.0);
    result.rotationErrorDegrees = std::acos(cosine) * RADIANS_TO_DEGREES;
    result.translationErrorPercent = 100 * cv::norm(result.tvec - referenceTvec) / cv::norm(referenceTvec);
    return result;
}

}  // namespace OE::Localizer::Chessboard
