#include "src/OE/NFT/RollingPoseFilter.h"

#include <cmath>
#include <limits>

namespace OE::NFT {

namespace Internal {

SE3d ToSE3(const Pose& pose) {
    const Eigen::Matrix4d m = pose.GetMatrix4();
    Eigen::Matrix3d r = m.topLeftCorner<3, 3>();
    r.row(0).normalize();
    r.row(1) -= r.row(1).dot(r.row(0)) * r.row(0);
    r.row(1).normalize();
    r.row(2) -= r.row(2).dot(r.row(0)) * r.row(0) + r.row(2).dot(r.row(1)) * r.row(1);
    r.row(2).normalize();
    return SE3d(Eigen::Quaterniond(r).normalized(), m.topRightCorner<3, 1>());
}

Pose ToPose(const SE3d& transform) { return Pose(transform.matrix()); }

double RotationAngle(const SE3d& transform) { return transform.so3().log().norm(); }

SE3d GetMedoidPoseByAngle(const std::deque<SE3d>& transforms, double scale) {
    double best = std::numeric_limits<double>::max();
    SE3d medoid;
    for (const SE3d& candidate : transforms) {
        const SO3d inverse = candidate.so3().inverse();
        double cost = 0.0;
        for (const SE3d& other : transforms) {
            const double angle = (other.so3() * inverse).log().norm();
            cost += 0.5 * std::log(1.0 + angle * angle / scale);
        }
        if (cost < best) {
            best = cost;
            medoid = candidate;
        }
    }
    return medoid;
}

bool PoseTooCloseToExistingPose(const std::deque<SE3d>& poses, const SE3d& pose) {
    const SE3d inverse = pose.inverse();
    for (const SE3d& q : poses) {
        const SE3d d = q * inverse;
        if (RotationAngle(d) < RollingFilterConstants::CLOSE_POSE_ANGLE &&
            d.translation().norm() < RollingFilterConstants::CLOSE_POSE_TRANSLATION)
            return true;
    }
    return false;
}

}  // namespace Internal

namespace {

// Shrinks from the back or grows at the back with copies of fill.
void resizeWith(std::deque<SE3d>& history, std::size_t size, const SE3d& fill) {
    while (history.size() > size)
        history.pop_back();
    while (history.size() < size)
        history.push_back(fill);
}

}  // namespace

void SpatialBasedTransformMedianFilter::Reset() {
    transformHistory.clear();
    poseHistory.clear();
}

void SpatialBasedTransformMedianFilter::UpdateTransformHistory(const SE3d& transform, const SE3d& devicePose) {
    if (!Internal::PoseTooCloseToExistingPose(poseHistory, devicePose)) {
        transformHistory.push_front(transform);
        if (transformHistory.size() > RollingFilterConstants::MAX_TRANSFORMS)
            transformHistory.pop_back();
    }
    poseHistory.push_front(devicePose);
    if (poseHistory.size() > RollingFilterConstants::MAX_DEVICE_POSES)
        poseHistory.pop_back();
}

SE3d SpatialBasedTransformMedianFilter::GetMedoid() const {
    return Internal::GetMedoidPoseByAngle(transformHistory, RollingFilterConstants::OUTLIER_ANGLE);
}

RollingPoseFilter::RollingPoseFilter() {
    SetFilterWeights({0.01}, {1.0, -0.99});
    Reset();
}

void RollingPoseFilter::Reset() {
    state = 0;
    inputHistory.clear();
    outputHistory.clear();
    spatialFilter.Reset();
}

void RollingPoseFilter::SetFilterWeights(const std::vector<double>& measurement, const std::vector<double>& recursive) {
    measurementWeights = measurement;
    recursiveWeights = recursive;
    if (recursiveWeights.size() < 2)
        recursiveWeights.resize(2, 0.0);
    recursiveWeights[0] = 1.0;
    recursiveWeights[1] = 0.0;
    if (state == 2) {
        const SE3d latest = outputHistory.empty() ? estimate : outputHistory.front();
        resizeWith(inputHistory, measurementWeights.size(), latest);
        resizeWith(outputHistory, recursiveWeights.size(), latest);
    }
}

void RollingPoseFilter::AddCameraToWorldPair(const Pose& first, const Pose& second) {
    const SE3d a = Internal::ToSE3(first);
    const SE3d b = Internal::ToSE3(second);
    const SE3d measured = a * b.inverse();
    spatialFilter.UpdateTransformHistory(measured, b);
    switch (state) {
        case 0:
            inputHistory.push_back(measured);
            if (inputHistory.size() >= 3) {
                estimate = Internal::GetMedoidPoseByAngle(inputHistory, RollingFilterConstants::WARM_UP_SCALE);
                state = 1;
            }
            break;
        case 1:
            inputHistory.push_back(measured);
            estimate = Internal::GetMedoidPoseByAngle(inputHistory, RollingFilterConstants::WARM_UP_SCALE);
            if (static_cast<int>(inputHistory.size()) >= windowLength) {
                state = 2;
                resizeWith(inputHistory, measurementWeights.size(), estimate);
                resizeWith(outputHistory, recursiveWeights.size(), estimate);
            }
            break;
        default: filterStep(measured);
    }
}

void RollingPoseFilter::filterStep(const SE3d& measured) {
    const SE3d medoid = spatialFilter.GetMedoid();
    if (Internal::RotationAngle(medoid * measured.inverse()) >= RollingFilterConstants::OUTLIER_ANGLE)
        return;
    if (!inputHistory.empty()) {
        inputHistory.push_front(measured);
        inputHistory.pop_back();
    }
    outputHistory.push_front(SE3d());
    outputHistory.pop_back();
    const SE3d reference = outputHistory[1];
    const SE3d referenceInverse = reference.inverse();
    SE3d::Vector6 sum = SE3d::Vector6::Zero();
    for (std::size_t i = 0; i < measurementWeights.size() && i < inputHistory.size(); ++i)
        sum += measurementWeights[i] * (inputHistory[i] * referenceInverse).log();
    for (std::size_t j = 2; j < recursiveWeights.size() && j < outputHistory.size(); ++j)
        sum -= recursiveWeights[j] * (outputHistory[j] * referenceInverse).log();
    const SE3d output = SE3d::exp(sum) * reference;
    outputHistory[0] = output;
    estimate = output;
}

Pose RollingPoseFilter::TransformPoseSecondToFirst(const Pose& second) const {
    return Internal::ToPose(estimate * Internal::ToSE3(second));
}

}  // namespace OE::NFT
