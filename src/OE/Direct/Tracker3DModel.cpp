/*
 * Tracks a rigid object by aligning the stored intensities of its 3D patches with the camera
 * image. LoadModel packs a patch hierarchy into flat matrices, with a centroid and a normal for
 * each patch. Track picks a hierarchy level and an image level by the apparent patch size, selects
 * visible patches that match well, and refines the pose with the solver. UpdatePose and GetRegion
 * work on the patches that Track left selected, so they do nothing useful before it. These
 * residuals point into patchData, which must not change while they are in use.
 */
#include "src/OE/Direct/Tracker3DModel.h"

#include <Eigen/SVD>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>

#include "OE/Multiview/patch3d.pb.h"
#include "src/OE/Debug/Format.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Direct/Model3DPose.h"

namespace OE::Direct {

// Natural logarithm from the float's exponent plus a polynomial for the mantissa. A mantissa of
// 1.5 or more is halved and the exponent raised, which keeps x in [−0.25, 0.5). For 6 = 1.5 · 4, e
// is 3 and m is 0.75, giving 2.079 − 0.288 = 1.792. Zero gives about −88 instead of minus
// infinity.
float Tracker3DModel::FastLog(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int exponent = static_cast<int>((bits >> 23) & 0xffu);
    const int half = static_cast<int>((bits >> 22) & 1u);
    const int e = exponent + half - 127;
    const std::uint32_t mantissaBits = (bits & 0x7fffffu) | (static_cast<std::uint32_t>(half ? 126 : 127) << 23);
    float m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    const float x = m - 1.0f;
    if (value < 0.0f)
        return std::numeric_limits<float>::quiet_NaN();
    return 0.693147182f * static_cast<float>(e) + x -
           x * x * (0.5f + x * (-0.338315964f + x * (0.25809437f - 0.137873545f * x)));
}

// The factor is 1 / (2 ln 2), so this is 2.5 − log2(sqrt(sum)), cut towards zero. A sum of 1 gives
// 2, 16 gives 0 and 256 gives −1. A sum of zero gives about 66, which Track rejects as a level
// that doesn't exist.
int Tracker3DModel::LevelShift(float squaredDistanceSum) {
    const double shift = 2.5 - 0.7213475204444817 * static_cast<double>(FastLog(squaredDistanceSum));
    if (!std::isfinite(shift))
        return std::numeric_limits<int>::max() / 2;
    return static_cast<int>(shift);
}

bool Tracker3DModel::LoadModel(const io_varora_multiview::PatchHierarchy& hierarchy) {
    const int levels = hierarchy.level_size();
    // More levels than offsets would write past them.
    const char* refusal = nullptr;
    // The order matters: each test relies on the earlier ones, so level 0 and its first patch
    // exist before they are read.
    if (levels == 0)
        refusal = "Tracker3DModel: the patch hierarchy has no level";
    else if (levels > Tracker3DLimits::MAX_HIERARCHY_LEVELS)
        refusal = "Tracker3DModel: the patch hierarchy has more than six levels";
    else if (hierarchy.level(0).patches_size() == 0)
        refusal = "Tracker3DModel: the first level of the patch hierarchy has no patch";
    else if (hierarchy.level(0).patches(0).points_size() < 4)
        refusal = "Tracker3DModel: the first patch has fewer than four points";
    // The residuals point into patchData, so they are dropped before it is resized.
    residuals.clear();
    residualPtrs.clear();
    finestSolved_ = false;
    if (refusal != nullptr) {
        OE_LOG(LogLevel::ERROR, "%s", refusal);
        // A refused hierarchy leaves an empty model, not the previous one, and Track then returns
        // 0.
        pointsPerPatch = 0;
        levelOffsets.fill(0);
        patchData.resize(0, 0);
        patchGeometry.resize(0, 0);
        return false;
    }
    // The first patch sets the point count for all. Patches with fewer points are skipped, and
    // from longer ones only the first n are used.
    const int n = hierarchy.level(0).patches(0).points_size();
    pointsPerPatch = n;
    int total = 0;
    // Counts with the same condition as the filling loop below, so the columns match exactly.
    for (int k = 0; k < levels; ++k)
        for (const auto& patch : hierarchy.level(k).patches())
            total += patch.points_size() >= n ? 1 : 0;
    // One column per patch: n x values, n y, n z, then n intensities. This is the layout
    // Residual3D reads through its pointer.
    patchData.resize(4 * n, total);
    patchGeometry.resize(4, 2 * total);
    levelOffsets[0] = 0;
    int index = 0;
    Eigen::Matrix3Xf positions(3, n);
    for (int k = 0; k < levels; ++k) {
        for (const auto& patch : hierarchy.level(k).patches()) {
            if (patch.points_size() < n)
                continue;
            for (int j = 0; j < n; ++j) {
                const auto& point = patch.points(j);
                const Eigen::Vector3f p(point.position().x(), point.position().y(), point.position().z());
                patchData(j, index) = p.x();
                patchData(n + j, index) = p.y();
                patchData(2 * n + j, index) = p.z();
                patchData(3 * n + j, index) = point.intensity();
                positions.col(j) = p;
            }
            const Eigen::Vector3f centroid = positions.rowwise().mean();
            positions.colwise() -= centroid;
            // Singular values come in descending order, so the third left vector is the direction
            // in which the centred points spread least: the normal of the fitted plane, with unit
            // length.
            const Eigen::JacobiSVD<Eigen::Matrix3Xf> svd(positions, Eigen::ComputeFullU);
            Eigen::Vector3f normal = svd.matrixU().col(2);
            // The SVD leaves the sign open, so the point order decides it: the normal is turned
            // against the winding of points 0, 1 and n − 1. Edges along +x and +y have the cross
            // product +z, so the normal becomes −z.
            const Eigen::Vector3f winding =
                (positions.col(1) - positions.col(0)).cross(positions.col(n - 1) - positions.col(0));
            if (normal.dot(winding) > 0.0f)
                normal = -normal;
            for (int k = 0; k < 3; ++k) {
                patchGeometry(k, 2 * index) = centroid[k];
                patchGeometry(k, 2 * index + 1) = normal[k];
            }
            patchGeometry(3, 2 * index) = 0.0f;
            patchGeometry(3, 2 * index + 1) = 0.0f;
            ++index;
        }
        // Level k owns the columns from levelOffsets[k] up to, but not including, levelOffsets[k +
        // 1].
        levelOffsets[static_cast<std::size_t>(k) + 1] = index;
    }
    // Absent levels become empty ranges: 100, 40 and 10 patches give 0, 100, 140, 150, 150, 150,
    // 150.
    for (int k = levels + 1; k <= Tracker3DLimits::MAX_HIERARCHY_LEVELS; ++k)
        levelOffsets[static_cast<std::size_t>(k)] = index;
    solverParams.costHistory.reserve(static_cast<std::size_t>(std::max(0, solverParams.maxIters)));
    return true;
}

void Tracker3DModel::SetParameters(const nlohmann::json& config) {
    patchInlierThresh = config.value("patchInlierThresh", patchInlierThresh);
    lossFunctionWidth = config.value("lossFunctionWidth", lossFunctionWidth);
    maxSelectedPatches = config.value("maxSelectedPatches", maxSelectedPatches);
    maxSelectPatchCost = config.value("maxSelectPatchCost", maxSelectPatchCost);
    minNormalDot = config.value("minNormalDot", minNormalDot);
    solverParams.maxFails = config.value("maxFails", solverParams.maxFails);
    solverParams.maxIters = config.value("maxIters", solverParams.maxIters);
    solverParams.minCostChange = config.value("minCostChange", solverParams.minCostChange);
    solverParams.minStepCoeff = config.value("minStepCoeff", solverParams.minStepCoeff);
}

// Compares the cosine between the patch normal and the direction to the camera with minNormalDot,
// without a division. With a threshold of 0.5, d = (0, 0, 2) and normal (0, 0, 1), 1 > 2 is false
// and the patch is visible. The centre has to be in model coordinates, like the patch geometry.
bool Tracker3DModel::IsVisible(int patch, const Eigen::Vector3f& cameraCentre) const {
    const Eigen::Vector3f d = cameraCentre - patchGeometry.col(2 * patch).head<3>();
    const Eigen::Vector3f normal = patchGeometry.col(2 * patch + 1).head<3>();
    return !(minNormalDot * d.norm() > d.dot(normal));
}

int Tracker3DModel::Track(const FrameData& frame) {
    if (pointsPerPatch < 4 || patchData.cols() == 0 || frame.pyramid == nullptr || frame.pyramid->numLevels <= 0)
        return 0;
    const Robust::Robustifier<float> kernel =
        Robust::CreateRobustifier<float>(Robust::RobustKernelType::GemanMcClure, 1.0f, lossFunctionWidth);
    // Kept for GetRegion, which projects with the same camera after Track has returned.
    camera = frame.camera;
    Model3DPose model(pose, camera);
    const int packets = pointsPerPatch / 4;
    const int width = frame.pyramid->GetLevelImage(0).width;
    const int height = frame.pyramid->GetLevelImage(0).height;
    WorkBuffer scratch;
    finestSolved_ = false;
    for (int a = Tracker3DLimits::NOMINAL_LEVELS - 1; a >= 0; --a) {
        const auto start = std::chrono::steady_clock::now();
        const Eigen::Matrix3f r = model.poseMatrix.leftCols<3>();
        // Camera centre in model coordinates, −Rᵀt. It is computed again for each level because
        // the solver has moved the pose.
        const Eigen::Vector3f centre = -(r.transpose() * model.poseMatrix.col(3));
        float scale = 0.0f;
        int contributing = 0;
        // Measures the apparent size on the finest hierarchy level: the squared pixel distance
        // between the first two points, summed over the first visible patches whose first point
        // lies in the image.
        for (int i = levelOffsets[0]; i < levelOffsets[1] && contributing < Tracker3DLimits::SCALE_PATCHES; ++i) {
            if (!IsVisible(i, centre))
                continue;
            model.ComputeImageCoords(reinterpret_cast<const Packet*>(patchColumn(i)), packets, 0, imageCoords, false,
                                     1);
            const float x0 = imageCoords[0][0], y0 = imageCoords[1][0];
            const float x1 = imageCoords[0][1], y1 = imageCoords[1][1];
            // Written as a negated conjunction so that NaN coordinates are skipped too.
            if (!(x0 >= 0.0f && x0 <= static_cast<float>(width) && y0 >= 0.0f && y0 <= static_cast<float>(height)))
                continue;
            scale += (x0 - x1) * (x0 - x1) + (y0 - y1) * (y0 - y1);
            ++contributing;
        }
        const int t = LevelShift(scale);
        // Small patches (t > 0) call for a coarser hierarchy level, large ones (t < 0) for a
        // coarser image. With a = 1, t = 2 gives u = 3, p = 1, and t = −1 gives u = 1, p = 2.
        const int u = a + std::max(t, 0);
        const int p = a + std::max(-t, 0);
        // The range test on u has to come first, because the next condition indexes levelOffsets
        // with u + 1.
        if (u > Tracker3DLimits::MAX_HIERARCHY_LEVELS - 1 ||
            levelOffsets[static_cast<std::size_t>(u)] >= levelOffsets[static_cast<std::size_t>(u) + 1] ||
            p >= frame.pyramid->numLevels)
            continue;
        const Image<unsigned char, 1>& image = frame.pyramid->GetLevelImage(p);
        residualPtrs.clear();
        residuals.clear();
        // At least one slot, because the limit is tested after an append: even a limit of 0 lets
        // one patch in.
        residuals.reserve(std::max<std::size_t>(1, maxSelectedPatches));
        residualPtrs.reserve(residuals.capacity());
        for (int i = levelOffsets[static_cast<std::size_t>(u)]; i < levelOffsets[static_cast<std::size_t>(u) + 1];
             ++i) {
            if (!IsVisible(i, centre))
                continue;
            const float* column = patchColumn(i);
            const int stride = model.ComputeImageCoords(reinterpret_cast<const Packet*>(column), packets,
                                                        static_cast<std::uint64_t>(p), imageCoords, false);
            const float cost =
                SamplePatch(image, imageCoords.data(), stride, packets, CostType::NormalisedSSD,
                            SampleLimits::OUTSIDE_VALUE, column + 3 * pointsPerPatch, SampleOutput::COST);
            // A negative cost means that part of the patch falls outside the image. Such patches
            // and poor matches at the current pose are left out before the solver starts.
            if (cost < 0.0f || cost > maxSelectPatchCost)
                continue;
            Residual3D residual(column, pointsPerPatch, kernel, CostType::NormalisedSSD);
            residual.image = &image;
            residual.levelCode = static_cast<std::uint64_t>(p);
            // Reserved above: appending never moves a residual already pointed at.
            residuals.push_back(std::move(residual));
            residualPtrs.push_back(&residuals.back());
            if (residualPtrs.size() >= maxSelectedPatches)
                break;
        }
        if (residualPtrs.empty())
            continue;
        // Only the last nominal level needs the loss of each patch, for the inlier count below.
        solverParams.storeFinalCosts = a == 0;
        const double endCost =
            SolverGaussNewton(model, residualPtrs.data(), static_cast<int>(residualPtrs.size()), solverParams, scratch);
        LevelStats& stats = levelStats[static_cast<std::size_t>(a)];
        stats.startCost = solverParams.costHistory.empty() ? 0.0 : solverParams.costHistory.front();
        stats.endCost = endCost;
        // The time includes choosing the levels and patches, not just the solver.
        stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stats.iterations = static_cast<int>(solverParams.costHistory.size());
        finestSolved_ = a == 0;
    }
    // The pose is taken over even when level 0 was skipped, so progress on coarser levels isn't
    // lost. The return value is then 0.
    pose = model.pose;
    if (!finestSolved_)
        return 0;
    int tracked = 0;
    // Counts the patches whose robust loss at the final evaluation is below the threshold.
    for (double loss : solverParams.finalCosts)
        tracked += loss < patchInlierThresh ? 1 : 0;
    return tracked;
}

// Predicts the pose from a homography h between normalised image planes. The first point of each
// of the first selected patches is projected with the current pose, moved by h, and given to
// solvePnP as its image position. With too few patches the pose stays as it is.
void Tracker3DModel::UpdatePose(const Eigen::Matrix3f& h) {
    if (residuals.size() < static_cast<std::size_t>(Tracker3DLimits::PREDICTION_POINTS))
        return;
    Eigen::Matrix<float, 3, 4> rt;
    rt.leftCols<3>() = pose.rotationMatrix().cast<float>();
    rt.col(3) = pose.translation().cast<float>();
    const Eigen::Matrix<float, 3, 4> m = h * rt;
    cv::Mat objectPoints(Tracker3DLimits::PREDICTION_POINTS, 3, CV_32F);
    cv::Mat imagePoints(Tracker3DLimits::PREDICTION_POINTS, 2, CV_32F);
    for (int k = 0; k < Tracker3DLimits::PREDICTION_POINTS; ++k) {
        const Residual3D& residual = residuals[static_cast<std::size_t>(k)];
        const int n = residual.numPoints;
        // A patch's coordinates lie n floats apart, so indices 0, n and 2n are the x, y and z of
        // its first point.
        const Eigen::Vector4f x(residual.points[0], residual.points[n], residual.points[2 * n], 1.0f);
        const Eigen::Vector3f projected = m * x;
        objectPoints.at<float>(k, 0) = x.x();
        objectPoints.at<float>(k, 1) = x.y();
        objectPoints.at<float>(k, 2) = x.z();
        imagePoints.at<float>(k, 0) = projected.x() / projected.z();
        imagePoints.at<float>(k, 1) = projected.y() / projected.z();
    }
    // OpenCV takes the rotation as an axis-angle vector, which is what the SO3 logarithm gives.
    // The current pose serves as the initial guess.
    const Eigen::Vector3f rotation = pose.so3().log().cast<float>();
    const Eigen::Vector3f translation = pose.translation().cast<float>();
    cv::Mat rvec = (cv::Mat_<float>(3, 1) << rotation.x(), rotation.y(), rotation.z());
    cv::Mat tvec = (cv::Mat_<float>(3, 1) << translation.x(), translation.y(), translation.z());
    // The image points are already normalised, so the camera matrix is the identity and there is
    // no distortion.
    const cv::Mat k = cv::Mat::eye(3, 3, CV_32F);
    if (!cv::solvePnP(objectPoints, imagePoints, k, cv::Mat(), rvec, tvec, true, cv::SOLVEPNP_ITERATIVE))
        return;
    cv::Mat r, t;
    // Converted to double, because the at<double> reads below need that element type.
    rvec.convertTo(r, CV_64F);
    tvec.convertTo(t, CV_64F);
    const Eigen::Vector3d omega(r.at<double>(0), r.at<double>(1), r.at<double>(2));
    const Eigen::Vector3d shift(t.at<double>(0), t.at<double>(1), t.at<double>(2));
    // A first point sent to the camera plane has no image point: solvePnP
    // then reports success with NaNs, which would poison every later Track.
    if (!omega.allFinite() || !shift.allFinite())
        return;
    pose = SE3d(SO3d::exp(omega), shift);
}

// Bounds the projections of the first point of each selected patch, in pixels of the full image.
// Without selected patches the rectangle is empty.
Rect Tracker3DModel::GetRegion() const {
    if (residuals.empty())
        return Rect{};
    const Model3DPose model(pose, camera);
    // Starting from the opposite extremes lets the first point set all four bounds. A NaN
    // coordinate loses the comparisons in min and max and changes nothing.
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = -std::numeric_limits<float>::max(), maxY = maxX;
    for (const Residual3D& residual : residuals) {
        model.ComputeImageCoords(reinterpret_cast<const Packet*>(residual.points), residual.numPoints / 4, 0,
                                 imageCoords, false, 1);
        const float x = imageCoords[0][0], y = imageCoords[1][0];
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Clamped in float first: a point near the camera plane projects far away.
    auto truncate = [](float v) { return static_cast<int>(std::clamp(v, -1e9f, 1e9f)); };
    const int left = std::max(truncate(minX), 0);
    const int top = std::max(truncate(minY), 0);
    // right and bottom are inclusive, hence the + 1 in the size: x from 10.7 to 50.2 gives left
    // 10, right 51 and width 42.
    const int right = std::min(truncate(maxX) + 1, camera.width - 1);
    const int bottom = std::min(truncate(maxY) + 1, camera.height - 1);
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

void Tracker3DModel::PrintDebug(double totalSeconds) const { PrintDebug(totalSeconds, log_stream); }

void Tracker3DModel::PrintDebug(double totalSeconds, std::ostream& out) const {
    formatToStream(out, "Tracker3D hierarchical object alignment:\n");
    for (int line = 0; line < Tracker3DLimits::NOMINAL_LEVELS; ++line) {
        const LevelStats& s = levelStats[static_cast<std::size_t>(Tracker3DLimits::NOMINAL_LEVELS - 1 - line)];
        const double ms = s.seconds * 1000.0;
        if (totalSeconds != 0.0)
            formatToStream(out,
                           "   Level %d - start cost: %12.6g, end cost: %12.6g, iterations: %2d, time: %4.4gms "
                           "(%4.1f%%)\n",
                           line, s.startCost, s.endCost, s.iterations, ms, s.seconds * 100.0 / totalSeconds);
        else
            formatToStream(out, "   Level %d - start cost: %12.6g, end cost: %12.6g, iterations: %2d, time: %4.4gms\n",
                           line, s.startCost, s.endCost, s.iterations, ms);
    }
}

}  // namespace OE::Direct
