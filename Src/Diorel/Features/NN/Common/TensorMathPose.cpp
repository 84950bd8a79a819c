// Camera pose and optical flow over OpenCV, on views of the script buffers. Every
// parameter is passed explicitly so that no library default decides a result.
#include <algorithm>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"
#include "Src/Diorel/Features/NN/Common/internal/TensorShape.h"

namespace BV::Diorel::Features::NN::Common {

using namespace TensorShape;

namespace {

// Three rotation-vector components at 0 to 2, then three translation components at 3 to 5. The
// PnPViews constructor and store() index by this layout.
constexpr int POSE_SIZE = 6;
// Optical flow gives up on a point whose surrounding window has too little gradient, as in a flat
// area. A higher value drops more points.
constexpr double MIN_EIGEN_THRESHOLD = 1e-4;

// The shared checks of the three solvers, in their order.
void checkPnPBuffers(Span<const float> objectPoints, Span<const float> imagePoints, const glm::vec3& shape,
                     Span<float> pose) {
    // The shape describes the image points, so the object points need their own count of three
    // floats per point.
    TensorMathJS::validateInputBufferSize(objectPoints.size(), saturatingProduct(3, count(shape.y)));
    TensorMathJS::validateInputBufferSize(imagePoints.size(), shape);
    TensorMathJS::validateFixedShape(shape, 2, 0, 1);
    TensorMathJS::validateOutputBufferSize(pose.size(), POSE_SIZE);
}

// The number of coefficients is left open here; OpenCV decides which counts it accepts.
void checkDistortion(Span<const float> distCoeffs, const glm::vec3& distShape) {
    TensorMathJS::validateInputBufferSize(distCoeffs.size(), distShape);
    TensorMathJS::validateFixedShape(distShape, 1, 0, 1);
}

// OpenCV only reads these views; its interface takes non-const data.
template <typename T>
T* writable(const T* data) {
    // The resulting matrices share the script's memory, so passing one as an OpenCV output would
    // overwrite the script's input.
    return const_cast<T*>(data);
}

// Arguments for one solver call. Object, image and camera are headers over the caller's memory and
// must not outlive it; rotation and translation own copies, so the script's pose changes only in
// store().
struct PnPViews {
    cv::Mat object;
    cv::Mat image;
    // With this layout cameraMatrix[0] is (fx, 0, cx) and cameraMatrix[1] is (0, fy, cy). A matrix
    // with the principal point in its last glm column must be transposed first.
    cv::Mat camera;
    cv::Mat rotation;
    cv::Mat translation;

    // The buffer checks must come first: a cv::Mat over raw memory is given no buffer length, and
    // six pose values are read unconditionally.
    PnPViews(Span<const float> objectPoints, Span<const float> imagePoints, const glm::vec3& shape,
             const glm::mat3& cameraMatrix, Span<const float> pose) {
        const int n = static_cast<int>(positive(bound(shape.y)));
        object = cv::Mat(n, 1, CV_32FC3, writable(objectPoints.data()));
        image = cv::Mat(n, 1, CV_32FC2, writable(imagePoints.data()));
        // The matrix's columns (its storage order) are the camera matrix's rows.
        camera = cv::Mat(3, 3, CV_32F, writable(&cameraMatrix[0][0]));
        rotation = (cv::Mat_<double>(3, 1) << pose[0], pose[1], pose[2]);
        translation = (cv::Mat_<double>(3, 1) << pose[3], pose[4], pose[5]);
    }

    // The comparison is exact, so a tiny but nonzero vector still counts as a usable guess.
    bool isZero(const cv::Mat& v) const {
        return v.at<double>(0) == 0.0 && v.at<double>(1) == 0.0 && v.at<double>(2) == 0.0;
    }

    // Writes the pose in both cases. The zeros left by a failure make the next solvePnP on the
    // same buffer start afresh.
    bool store(bool solved, Span<float> pose) const {
        for (int i = 0; i < 3; ++i) {
            pose[static_cast<std::size_t>(i)] = solved ? static_cast<float>(rotation.at<double>(i)) : 0.0f;
            pose[static_cast<std::size_t>(i + 3)] = solved ? static_cast<float>(translation.at<double>(i)) : 0.0f;
        }
        return solved;
    }
};

cv::Mat distortionView(Span<const float> distCoeffs, const glm::vec3& distShape) {
    return cv::Mat(static_cast<int>(positive(bound(distShape.y))), 1, CV_32F, writable(distCoeffs.data()));
}

// OpenCV takes an empty coefficient matrix to mean a lens without distortion.
const cv::Mat& noDistortion() {
    static const cv::Mat EMPTY;
    return EMPTY;
}

}  // namespace

// Refines the pose left by the previous call, and finds a starting pose first if either half is
// zero. For example, (0, 0, 0, 0, 0, 5) has no rotation, so its translation is discarded too.
bool TensorMathJS::solvePnP(Span<const float> objectPoints, Span<const float> imagePoints, const glm::vec3& shape,
                            const glm::mat3& cameraMatrix, std::int32_t method, Span<float> pose) {
    checkPnPBuffers(objectPoints, imagePoints, shape, pose);
    PnPViews views(objectPoints, imagePoints, shape, cameraMatrix, pose);
    if (views.isZero(views.rotation) || views.isZero(views.translation)) {
        // EPnP needs no initial guess and overwrites both vectors, which then seed the refinement
        // below.
        const bool started = cv::solvePnP(views.object, views.image, views.camera, noDistortion(), views.rotation,
                                          views.translation, false, cv::SOLVEPNP_EPNP);
        if (!started)
            return views.store(false, pose);
    }
    // The guess flag is true on both paths, since the vectors now hold either the caller's pose or
    // the EPnP one.
    const bool solved = cv::solvePnP(views.object, views.image, views.camera, noDistortion(), views.rotation,
                                     views.translation, true, method);
    return views.store(solved, pose);
}

bool TensorMathJS::solvePnPExtended(Span<const float> objectPoints, Span<const float> imagePoints,
                                    const glm::vec3& shape, const glm::mat3& cameraMatrix, Span<const float> distCoeffs,
                                    const glm::vec3& distShape, bool useExtrinsicGuess, std::int32_t method,
                                    Span<float> pose) {
    checkPnPBuffers(objectPoints, imagePoints, shape, pose);
    checkDistortion(distCoeffs, distShape);
    PnPViews views(objectPoints, imagePoints, shape, cameraMatrix, pose);
    // There is no zero-pose restart here: with useExtrinsicGuess set, the pose goes to OpenCV as
    // it stands.
    const bool solved = cv::solvePnP(views.object, views.image, views.camera, distortionView(distCoeffs, distShape),
                                     views.rotation, views.translation, useExtrinsicGuess, method);
    return views.store(solved, pose);
}

bool TensorMathJS::solvePnPRansac(Span<const float> objectPoints, Span<const float> imagePoints, const glm::vec3& shape,
                                  const glm::mat3& cameraMatrix, Span<const float> distCoeffs,
                                  const glm::vec3& distShape, bool useExtrinsicGuess, std::int32_t iterationsCount,
                                  float reprojectionError, double confidence, std::int32_t method,
                                  Span<std::uint8_t> inliers, Span<float> pose) {
    checkPnPBuffers(objectPoints, imagePoints, shape, pose);
    const std::int64_t n = positive(bound(shape.y));
    validateInputBufferSize(inliers.size(), count(shape.y));
    checkDistortion(distCoeffs, distShape);
    PnPViews views(objectPoints, imagePoints, shape, cameraMatrix, pose);
    std::vector<int> indices;
    const bool solved = cv::solvePnPRansac(
        views.object, views.image, views.camera, distortionView(distCoeffs, distShape), views.rotation,
        views.translation, useExtrinsicGuess, iterationsCount, reprojectionError, confidence, indices, method);
    views.store(solved, pose);
    // OpenCV returns a list of inlier indices, which is turned into a mask. Clearing first removes
    // marks from an earlier call: with n = 5 and indices 0 and 3 the mask becomes 1, 0, 0, 1, 0.
    std::fill_n(inliers.begin(), n, std::uint8_t{0});
    for (const int index : indices)
        if (index >= 0 && index < n)
            inliers[static_cast<std::size_t>(index)] = 1;
    return solved;
}

void TensorMathJS::opticalFlow(Span<const std::uint8_t> prevImage, Span<const std::uint8_t> nextImage,
                               const glm::vec3& imageShape, Span<const float> prevPoints, Span<float> nextPoints,
                               const glm::vec3& pointsShape, const glm::vec2& windowSize, std::int32_t maxLevel,
                               std::int32_t maxCount, float epsilon) {
    validateInputBufferSize(prevImage.size(), imageShape);
    validateInputBufferSize(nextImage.size(), imageShape);
    validateFixedShape(imageShape, 0, 0, 1);
    const std::int64_t n = positive(bound(pointsShape.y));
    validateInputBufferSize(prevPoints.size(), static_cast<std::uint64_t>(2 * n));
    validateFixedShape(pointsShape, 2, 0, 1);
    validateOutputBufferSize(nextPoints.size(), static_cast<std::uint64_t>(2 * n));

    const int rows = static_cast<int>(positive(bound(imageShape.y)));
    const int columns = static_cast<int>(positive(bound(imageShape.x)));
    // No row stride is given, so rows must be packed without padding.
    const cv::Mat prev(rows, columns, CV_8U, writable(prevImage.data()));
    const cv::Mat next(rows, columns, CV_8U, writable(nextImage.data()));
    std::vector<cv::Point2f> from(static_cast<std::size_t>(n)), to(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < from.size(); ++i) {
        from[i] = {prevPoints[2 * i], prevPoints[2 * i + 1]};
        to[i] = {nextPoints[2 * i], nextPoints[2 * i + 1]};
    }
    std::vector<std::uint8_t> status;
    std::vector<float> errors;
    // The search for a point ends after maxCount iterations or once a step is smaller than
    // epsilon, whichever comes first.
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, maxCount,
                                    static_cast<double>(epsilon));
    // Level 0 is the full-size image, so maxLevel 3 uses up to four levels, the smallest an eighth
    // as wide and high. Flags 0 starts the search from the positions in the previous image.
    cv::calcOpticalFlowPyrLK(prev, next, from, to, status, errors, cv::Size(bound(windowSize.x), bound(windowSize.y)),
                             maxLevel, criteria, 0, MIN_EIGEN_THRESHOLD);
    // OpenCV sizes both vectors itself, so the loop is bounded by each. Points with status 0 are
    // skipped, which keeps their old values in nextPoints.
    for (std::size_t i = 0; i < status.size() && i < to.size(); ++i)
        if (status[i] != 0) {
            nextPoints[2 * i] = to[i].x;
            nextPoints[2 * i + 1] = to[i].y;
        }
}

}  // namespace BV::Diorel::Features::NN::Common
