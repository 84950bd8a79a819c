/*
 * Supplies the pose model for the generic prosac search and wraps that search in an OpenCV-style
 * call. solvePnPProsac brings points, ids and normals into single-row form, builds a
 * PnPRansacCallback and hands both to prosac; the callback's estimateModels produces poses from a
 * set of points and computeErrors scores a pose. The callback's rvec and tvec share their data
 * with the vectors in solvePnPProsac, and through this link an EPnP result can reach the outputs
 * even when the search fails.
 */
#include "src/OE/Localizer/PnPProsac.h"

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <vector>

#include "src/OE/Localizer/P3P.h"
#include "src/OE/Localizer/PointReading.h"

namespace OE::Localizer {
namespace {

// Points read along one row, as the estimator expects.
cv::Mat asRow(const cv::Mat& points, int channels) { return points.empty() ? points : points.reshape(channels, 1); }

// Doubles are narrowed to floats, and a matrix with gaps between rows is copied into one without,
// as the later reshape to a single row requires. A continuous matrix of another depth passes
// through unchanged and is left to the caller's assertions.
cv::Mat asFloatIfNeeded(const cv::Mat& points) {
    if (points.depth() != CV_64F && points.isContinuous())
        return points;
    cv::Mat converted;
    points.convertTo(converted, CV_32F);
    return converted;
}

}  // namespace

PnPRansacCallback::PnPRansacCallback(cv::Mat cameraMatrix_, cv::Mat distCoeffs_, int flags_, bool useExtrinsicGuess_,
                                     cv::Mat rvec_, cv::Mat tvec_, cv::Mat normals_)
    : cameraMatrix(cameraMatrix_),
      distCoeffs(distCoeffs_),
      flags(flags_),
      useExtrinsicGuess(useExtrinsicGuess_),
      rvec(rvec_),
      tvec(tvec_),
      normals(normals_) {}

int PnPRansacCallback::estimateModels(cv::InputArray _opoints, cv::InputArray _ipoints, cv::OutputArray _models) const {
    const cv::Mat opoints = _opoints.getMat();
    const cv::Mat ipoints = _ipoints.getMat();
    // The sample size is taken from rows, so a sample must hold one point per row, unlike the
    // single-row sequences that solvePnPProsac prepares.
    if (opoints.rows < PnPConstants::MODEL_POINTS)
        return 0;
    if (opoints.rows > PnPConstants::MODEL_POINTS) {
        // These copies are headers on the same data as the members, so a result that solvePnP
        // writes in place changes rvec and tvec although the method is const.
        cv::Mat r = rvec;
        cv::Mat t = tvec;
        const bool solved = cv::solvePnP(opoints, ipoints, cameraMatrix, distCoeffs, r, t, useExtrinsicGuess, flags);
        cv::Mat model;
        cv::hconcat(r, t, model);
        model.copyTo(_models);
        return solved ? 1 : 0;
    }

    cv::Mat normalised;
    // Without a new camera matrix undistortPoints returns normalised coordinates. They are mapped
    // back to pixels below because p3p expects pixels of an ideal camera without distortion.
    cv::undistortPoints(ipoints, normalised, cameraMatrix, distCoeffs);
    p3p solver(cameraMatrix);
    const int count = std::min({4, ipoints.rows, opoints.rows});
    std::vector<double> packed;
    // Five values per point, in the order u, v, X, Y, Z. Exactly three object points reach this
    // branch, so the solver call reads indices 0 to 14 and needs as many image points.
    packed.reserve(5 * count);
    for (int i = 0; i < count; ++i) {
        const cv::Point2d x = readPoint2(normalised, i);
        const cv::Point3d X = readPoint3(opoints, i);
        packed.insert(packed.end(), {x.x * solver.fx + solver.cx, x.y * solver.fy + solver.cy, X.x, X.y, X.z});
    }
    double R[4][3][3];
    double t[4][3];
    const double* p = packed.data();
    const int n = solver.solve(R, t, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12],
                               p[13], p[14]);
    if (n <= 0)
        return n;
    // Pose i occupies rows 3 * i to 3 * i + 2. Two poses make a 6 x 2 matrix with the second in
    // rows 3 to 5.
    _models.create(3 * n, 2, CV_64F);
    cv::Mat models = _models.getMat();
    for (int i = 0; i < n; ++i) {
        cv::Mat rotationVector;
        cv::Rodrigues(cv::Mat(3, 3, CV_64F, &R[i][0][0]), rotationVector);
        cv::Mat block;
        cv::hconcat(rotationVector, cv::Mat(3, 1, CV_64F, t[i]), block);
        // The row range already has the block's size and type, so copyTo writes into models. With
        // a mismatch it would allocate new data for the temporary header and leave models
        // unfilled.
        block.copyTo(models.rowRange(3 * i, 3 * i + 3));
    }
    return n;
}

void PnPRansacCallback::computeErrors(cv::InputArray _opoints, cv::InputArray _ipoints, cv::InputArray _model,
                                      cv::OutputArray _errors) const {
    const cv::Mat opoints = _opoints.getMat();
    const cv::Mat ipoints = _ipoints.getMat();
    const cv::Mat model = _model.getMat();
    const int count = std::max(opoints.checkVector(3, CV_32F), opoints.checkVector(3, CV_64F));
    // A column of a two-column matrix is not continuous in memory; the clone is.
    const cv::Mat rotationVector = model.col(0).clone();
    const cv::Mat translation = model.col(1).clone();

    _errors.create(count, 1, CV_32F);
    cv::Mat errors = _errors.getMat();
    if (count <= 0)
        return;
    cv::Mat projected;
    cv::projectPoints(opoints, rotationVector, translation, cameraMatrix, distCoeffs, projected, cv::noArray(), 0);
    projected.convertTo(projected, CV_32F);
    // One channel and one row per point, so that at<float>(i, 0) and at<float>(i, 1) below are x
    // and y.
    projected = projected.reshape(1, count);

    cv::Matx33d R;
    const bool withNormals = !normals.empty();
    if (withNormals)
        cv::Rodrigues(rotationVector, R);

    float* out = errors.ptr<float>();
    for (int i = 0; i < count; ++i) {
        const cv::Point2d observed = readPoint2(ipoints, i);
        const float dx = static_cast<float>(observed.x) - projected.at<float>(i, 0);
        const float dy = static_cast<float>(observed.y) - projected.at<float>(i, 1);
        const float distance =
            static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
        if (!withNormals) {
            out[i] = distance;
            continue;
        }
        // Normals are looked up by position, so opoints must start at the first correspondence and
        // keep the original order; a shuffled subset would be paired with the wrong normals.
        const cv::Point3d n = readPoint3(normals, i);
        // Only the z component of the rotated normal is needed. The camera looks along +z, so a
        // negative value faces it: under the identity rotation (0, 0, -1) keeps its distance,
        // while (0, 0, 1), or an edge-on normal with z = 0, gets the fixed error.
        const float z = static_cast<float>(R(2, 0) * n.x + R(2, 1) * n.y + R(2, 2) * n.z);
        out[i] = z < 0 ? distance : PnPConstants::BACK_FACING_ERROR;
    }
}

// Validates and reshapes the input, runs the search, then writes either the found pose or the
// fallback. The assertions come before the outputs are created, so malformed points or ids raise
// an exception with rvec and tvec untouched.
bool solvePnPProsac(cv::InputArray _opoints, cv::InputArray _ipoints, cv::InputArray _opointsIDs,
                    cv::InputArray _ipointsIDs, cv::InputArray _cameraMatrix, cv::InputArray _distCoeffs,
                    cv::OutputArray _rvec, cv::OutputArray _tvec, bool useExtrinsicGuess, int minIterations,
                    int maxIterations, int samplingCount, int verificationCount, int minInliers,
                    float reprojectionError, double confidence, bool checkGravity, const cv::Mat& gravityRotation,
                    std::optional<PositionNUE> position, cv::OutputArray _inliers, std::uint64_t seed, int& iterations,
                    double beta, bool localOptimization, bool singleLocalOptimization, cv::InputArray _normals) {
    cv::Mat opoints = asFloatIfNeeded(_opoints.getMat());
    cv::Mat ipoints = asFloatIfNeeded(_ipoints.getMat());
    cv::Mat opointsIDs = _opointsIDs.getMat();
    cv::Mat ipointsIDs = _ipointsIDs.getMat();
    const cv::Mat cameraMatrix = _cameraMatrix.getMat();
    const cv::Mat distCoeffs = _distCoeffs.getMat();
    const cv::Mat normals = _normals.getMat();

    const int npoints = std::max(opoints.checkVector(3, CV_32F), opoints.checkVector(3, CV_64F));
    // checkVector yields -1 for a wrong layout, so this rejects unsupported shapes as well as
    // differing numbers of object and image points.
    CV_Assert(npoints >= 0 && npoints == std::max(ipoints.checkVector(2, CV_32F), ipoints.checkVector(2, CV_64F)));
    CV_Assert(opoints.isContinuous());
    CV_Assert(opoints.depth() == CV_32F || opoints.depth() == CV_64F);
    CV_Assert((opoints.rows == 1 && opoints.channels() == 3) || opoints.cols * opoints.channels() == 3);
    CV_Assert(ipoints.isContinuous());
    CV_Assert(ipoints.depth() == CV_32F || ipoints.depth() == CV_64F);
    CV_Assert((ipoints.rows == 1 && ipoints.channels() == 2) || ipoints.cols * ipoints.channels() == 2);
    // Columns and N x 3 forms would otherwise be read as a few wide points.
    opoints = asRow(opoints, 3);
    ipoints = asRow(ipoints, 2);
    CV_Assert(opointsIDs.isContinuous());
    opointsIDs = asRow(opointsIDs, 1);
    // After the reshape cols is the number of points: five points given as 5 x 3 scalars are now 1
    // x 5 with three channels, so five ids are required.
    CV_Assert(opointsIDs.cols == opoints.cols);
    CV_Assert(ipointsIDs.isContinuous());
    ipointsIDs = asRow(ipointsIDs, 1);
    CV_Assert(ipointsIDs.cols == ipoints.cols);
    CV_Assert(normals.empty() || std::max(normals.checkVector(3, CV_32F), normals.checkVector(3, CV_64F)) == npoints);

    // create keeps existing data only if it is already 3 x 1 doubles, so an extrinsic guess must
    // arrive in exactly that form to survive.
    _rvec.create(3, 1, CV_64F);
    _tvec.create(3, 1, CV_64F);
    cv::Mat rvec;
    cv::Mat tvec;
    if (useExtrinsicGuess) {
        rvec = _rvec.getMat();
        tvec = _tvec.getMat();
    } else {
        // Zeros stand for "no pose" should no EPnP run write them.
        rvec = cv::Mat::zeros(3, 1, CV_64F);
        tvec = cv::Mat::zeros(3, 1, CV_64F);
    }

    // Normals stay in their own precision, since readPoint3 handles both, but they must be
    // continuous before they can become one row.
    const PnPRansacCallback callback(
        cameraMatrix, distCoeffs, cv::SOLVEPNP_EPNP, useExtrinsicGuess, rvec, tvec,
        normals.empty() ? normals : asRow(normals.isContinuous() ? normals : normals.clone(), 3));
    cv::Mat model(3, 2, CV_64F);
    cv::Mat mask;
    const int result =
        prosac(callback, PnPConstants::MODEL_POINTS, reprojectionError, confidence, minIterations, maxIterations, beta,
               samplingCount, verificationCount, minInliers, localOptimization, singleLocalOptimization, opoints,
               ipoints, opointsIDs, ipointsIDs, checkGravity, gravityRotation, model, mask, seed, iterations, position);
    if (result > 0 && model.rows > 0) {
        model.col(0).copyTo(_rvec);
        model.col(1).copyTo(_tvec);
        if (_inliers.needed()) {
            std::vector<int> indices;
            // Walking the mask in order makes the indices ascending.
            for (int i = 0; i < static_cast<int>(mask.total()); ++i)
                if (mask.ptr<unsigned char>()[i] != 0)
                    indices.push_back(i);
            cv::Mat(indices, true).copyTo(_inliers);
        }
        return true;
    }
    // With a guess, rvec and tvec already are the output buffers; otherwise they are local and
    // must be copied out.
    if (!useExtrinsicGuess) {
        rvec.copyTo(_rvec);
        tvec.copyTo(_tvec);
    }
    if (_inliers.needed())
        _inliers.release();
    return false;
}

}  // namespace OE::Localizer
