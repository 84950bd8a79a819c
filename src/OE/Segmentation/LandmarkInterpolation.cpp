/*
 * Moves the segmentation masks with the face between predictions. SetLandmarks stores the newest
 * landmark pair, and InterpolateMaskWithFacialLandmarks turns the change since its last call into
 * a scale and shift, warps the held masks by it and appends the matrix to affineMatrices. When a
 * new set of masks arrives, the matrices in that list are first replayed on it. The mutex covers
 * the hand-over of masks and the list; the per-frame warp runs outside it.
 */
#include <chrono>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"

namespace OE::Segmentation {

namespace {

using Clock = std::chrono::steady_clock;

cv::Mat identity() { return cv::Mat::eye(2, 3, CV_32F); }

// A o T for 2x3 transforms, each taken with (0, 0, 1) as its last row.
cv::Mat compose(const cv::Mat& a, const cv::Mat& t) {
    cv::Mat a3 = cv::Mat::eye(3, 3, CV_32F), t3 = cv::Mat::eye(3, 3, CV_32F);
    a.copyTo(a3.rowRange(0, 2));
    t.copyTo(t3.rowRange(0, 2));
    cv::Mat product = a3 * t3;
    return product.rowRange(0, 2).clone();
}

}  // namespace

cv::Mat landmarkTransform(const cv::Point2f current[2], const cv::Point2f previous[2], int width, int height) {
    // No previous face, no face now (the scale would collapse every mask
    // onto a point) or coinciding previous landmarks (a division by zero):
    // the masks stay where they are.
    if (previous[0].x == 0.0f || previous[0].y == 0.0f)
        return identity();
    if (current[0] == cv::Point2f(0, 0) && current[1] == cv::Point2f(0, 0))
        return identity();
    // x is the row and y the column, so x scales with H and y with W. Distances are taken in
    // pixels because normalised ones would be skewed on a mask that is not square.
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const float halfW = static_cast<float>(width / 2), halfH = static_cast<float>(height / 2);
    const auto squared = [&](const cv::Point2f p[2]) {
        const float dc = p[0].y * W - p[1].y * W, dr = p[0].x * H - p[1].x * H;
        return dc * dc + dr * dr;
    };
    const float before = squared(previous);
    // Written as a negation so that a NaN distance also ends in the identity.
    if (!(before > 0.0f))
        return identity();
    const float K = std::sqrt(squared(current) / before);
    const float dx = (current[0].y * W + current[1].y * W) * 0.5f - (previous[0].y * W + previous[1].y * W) * 0.5f;
    const float dy = (current[0].x * H + current[1].x * H) * 0.5f - (previous[0].x * H + previous[1].x * H) * 0.5f;
    cv::Mat A = cv::Mat::zeros(2, 3, CV_32F);
    A.at<float>(0, 0) = K;
    // Scales about the mask's centre, then shifts by the movement of the landmarks' midpoint. With
    // width 256, K 2 and dx 10 the entry is 128 - 256 + 10 = -118, so column 128 goes to 2 * 128 -
    // 118 = 138.
    A.at<float>(0, 2) = halfW - K * halfW + dx;
    A.at<float>(1, 1) = K;
    A.at<float>(1, 2) = halfH - K * halfH + dy;
    return A;
}

void System::Impl::SetLandmarks(const cv::Point2f& first, const cv::Point2f& second) {
    faceLandmarks[0] = first;
    faceLandmarks[1] = second;
}

void System::Impl::InterpolateMaskWithFacialLandmarks() {
    const auto start = Clock::now();
    int W = -1, H = -1;
    {
        std::lock_guard guard(mutex);
        if (rawMasksUpdated) {
            rawMasksUpdated = false;
            // The replaced table goes back to the worker for its next masks (it is read by
            // nobody else), and rawMasks is left empty.
            returnedMasks = std::move(propagatedMasks);
            propagatedMasks = std::move(rawMasks);
            rawMasks.clear();
            masksReplaced = true;
        }
        if (!propagatedMasks.empty()) {
            W = propagatedMasks.begin()->second.cols;
            H = propagatedMasks.begin()->second.rows;
        }
        if (masksReplaced) {
            cv::Mat T = identity();
            // Each later matrix goes on the left, so the oldest acts first: a scale by 2 followed
            // by a shift of 3 takes x to 2x + 3.
            for (const cv::Mat& A : affineMatrices.matrices)
                T = compose(A, T);
            for (auto& [label, mask] : propagatedMasks) {
                cv::Mat warped;
                cv::warpAffine(mask, warped, T, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
                mask = warped;
            }
            masksReplaced = false;
        }
    }

    const cv::Mat A = W > 0 && H > 0 ? landmarkTransform(faceLandmarks, previousFaceLandmarks, W, H) : identity();
    // Updated even when there were no masks, so the next transform covers one call's movement
    // only.
    previousFaceLandmarks[0] = faceLandmarks[0];
    previousFaceLandmarks[1] = faceLandmarks[1];

    if (!propagatedMasks.empty()) {
        MaskTable moved;
        for (const auto& [label, mask] : propagatedMasks) {
            cv::Mat warped;
            cv::warpAffine(mask, warped, A, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
            // The warp fills uncovered pixels with 0, which would leave a gap in the background
            // along the frame's edge.
            if (label == "background")
                ClampBackgroundToEdge(warped);
            moved[label] = warped;
        }
        propagatedMasks = std::move(moved);
    }
    {
        std::lock_guard guard(mutex);
        affineMatrices.matrices.push_back(A);
    }
    performanceMetrics.facialLandmarksInterpolation.add(std::chrono::duration<double>(Clock::now() - start).count());
}

void System::Impl::ClampBackgroundToEdge(cv::Mat& mask) const {
    constexpr unsigned char BACKGROUND = 200;
    const int rows = mask.rows, cols = mask.cols;
    // Truncated: 64 rows at 0.0625 give 4, so rows 1 to 3 are searched. A result below 1 leaves
    // the sides unclamped too.
    const int nR = static_cast<int>(static_cast<float>(rows) * globalParams.clampBackgroundToEdgeRows);
    if (nR < 1)
        return;
    const int nC = static_cast<int>(static_cast<float>(cols) * globalParams.clampBackgroundToEdgeCols);
    if (nC < 1)
        return;
    for (int j = 0; j < cols; ++j) {
        if (mask.at<unsigned char>(0, j) >= BACKGROUND)
            continue;
        for (int r = 1; r < std::min(nR, rows); ++r)
            if (mask.at<unsigned char>(r, j) >= BACKGROUND) {
                // A column reading 0, 40, 210 becomes 255, 255, 210; one with no background within
                // the band is left alone.
                for (int k = 0; k < r; ++k)
                    mask.at<unsigned char>(k, j) = 255;
                break;
            }
    }
    for (int i = 0; i < rows; ++i) {
        unsigned char* row = mask.ptr<unsigned char>(i);
        if (row[0] < BACKGROUND)
            for (int k = 1; k < std::min(nC, cols); ++k)
                if (row[k] >= BACKGROUND) {
                    std::fill(row, row + k, 255);
                    break;
                }
        // Scans inwards from the last column and includes pixel k in the fill, so an edge pixel
        // already at 200 or more becomes 255 and ends the scan.
        for (int k = cols - 1; k >= std::max(cols - nC, 0); --k)
            if (row[k] >= BACKGROUND) {
                std::fill(row + k, row + cols, 255);
                break;
            }
    }
}

}  // namespace OE::Segmentation
