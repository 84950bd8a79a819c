/*
 * Estimates the fixed transform between two pose streams from pairs of simultaneous poses. Each
 * pair yields one measurement, which feeds a spatial history used to spot outliers and then either
 * the warm-up medoid or the recursive filter, depending on state. Pairs must be added in time
 * order, since the filter works relative to its previous output. Later poses of the second stream
 * are mapped with whatever estimate stands at that moment.
 */
#include "src/OE/NFT/RollingPoseFilter.h"

#include <cmath>
#include <limits>

namespace OE::NFT {

namespace Internal {

TooN::SE3<double> ToSE3(const Pose& pose) {
    const Eigen::Matrix4d m = pose.GetMatrix4();
    TooN::Matrix<3> r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = m(i, j);
    // The rotation's constructor re-orthonormalises the rows in order.
    return TooN::SE3<double>(TooN::SO3<double>(r), TooN::makeVector(m(0, 3), m(1, 3), m(2, 3)));
}

Pose ToPose(const TooN::SE3<double>& transform) {
    const TooN::Matrix<3>& r = transform.get_rotation().get_matrix();
    const TooN::Vector<3>& t = transform.get_translation();
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m(i, j) = r(i, j);
        m(i, 3) = t[i];
    }
    return Pose(m);
}

double RotationAngle(const TooN::SE3<double>& transform) { return TooN::norm(transform.get_rotation().ln()); }

// Compares each candidate with all others, so the cost grows with the square of the count. The
// logarithm keeps far-off rotations from dominating: with a scale of 0.0873, an angle of 0.1 rad
// costs about 0.054 and 1 rad about 1.26, some 23 times as much instead of 100 times. The result
// is one of the given transforms, not a blend, and brings its own translation along.
TooN::SE3<double> GetMedoidPoseByAngle(const std::deque<TooN::SE3<double>>& transforms, double scale) {
    double best = std::numeric_limits<double>::max();
    TooN::SE3<double> medoid;
    for (const TooN::SE3<double>& candidate : transforms) {
        const TooN::SO3<double> inverse = candidate.get_rotation().inverse();
        double cost = 0.0;
        for (const TooN::SE3<double>& other : transforms) {
            const double angle = TooN::norm((other.get_rotation() * inverse).ln());
            cost += 0.5 * std::log(1.0 + angle * angle / scale);
        }
        if (cost < best) {
            best = cost;
            medoid = candidate;
        }
    }
    return medoid;
}

bool PoseTooCloseToExistingPose(const std::deque<TooN::SE3<double>>& poses, const TooN::SE3<double>& pose) {
    const TooN::SE3<double> inverse = pose.inverse();
    for (const TooN::SE3<double>& q : poses) {
        // The translation tested is that of q pose^-1, not the distance between the two positions,
        // so a turn adds to it: 4 degrees at 3 units from the origin already moves by about 0.21.
        const TooN::SE3<double> d = q * inverse;
        if (RotationAngle(d) < RollingFilterConstants::CLOSE_POSE_ANGLE &&
            TooN::norm(d.get_translation()) < RollingFilterConstants::CLOSE_POSE_TRANSLATION)
            return true;
    }
    return false;
}

}  // namespace Internal

namespace {

// Shrinks from the back or grows at the back with copies of fill.
void resizeWith(std::deque<TooN::SE3<double>>& history, std::size_t size, const TooN::SE3<double>& fill) {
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

// The device pose is recorded even when it is too close to an earlier one, but its transform is
// not. A device at rest therefore cannot fill the transform history with repeats of one viewpoint.
// The first pair is kept in any case, because the pose history is still empty.
void SpatialBasedTransformMedianFilter::UpdateTransformHistory(const TooN::SE3<double>& transform,
                                                               const TooN::SE3<double>& devicePose) {
    if (!Internal::PoseTooCloseToExistingPose(poseHistory, devicePose)) {
        transformHistory.push_front(transform);
        if (transformHistory.size() > RollingFilterConstants::MAX_TRANSFORMS)
            transformHistory.pop_back();
    }
    poseHistory.push_front(devicePose);
    if (poseHistory.size() > RollingFilterConstants::MAX_DEVICE_POSES)
        poseHistory.pop_back();
}

TooN::SE3<double> SpatialBasedTransformMedianFilter::GetMedoid() const {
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
    // The filter works relative to the previous output, whose own logarithm is zero, so a1 could
    // add nothing. The default weights thus become {1, 0}, and the smoothing comes from the 0.01
    // on the measurement.
    recursiveWeights[0] = 1.0;
    recursiveWeights[1] = 0.0;
    // Before state 2 the histories need no resizing here, as the switch to filtering sizes them to
    // the weights.
    if (state == 2) {
        const TooN::SE3<double> latest = outputHistory.empty() ? estimate : outputHistory.front();
        resizeWith(inputHistory, measurementWeights.size(), latest);
        resizeWith(outputHistory, recursiveWeights.size(), latest);
    }
}

void RollingPoseFilter::AddCameraToWorldPair(const Pose& first, const Pose& second) {
    const TooN::SE3<double> a = Internal::ToSE3(first);
    const TooN::SE3<double> b = Internal::ToSE3(second);
    // If first = T * second, then T = first * second^-1.
    const TooN::SE3<double> measured = a * b.inverse();
    spatialFilter.UpdateTransformHistory(measured, b);
    // With a windowLength of 5, pair 3 gives the first estimate, pairs 4 and 5 refine it, pair 5
    // also switches to filtering, and pair 6 is the first to reach filterStep.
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

void RollingPoseFilter::filterStep(const TooN::SE3<double>& measured) {
    const TooN::SE3<double> medoid = spatialFilter.GetMedoid();
    // Only the rotation is compared. A measurement 10 degrees or more from the medoid leaves both
    // histories and the estimate as they were.
    if (Internal::RotationAngle(medoid * measured.inverse()) >= RollingFilterConstants::OUTLIER_ANGLE)
        return;
    if (!inputHistory.empty()) {
        inputHistory.push_front(measured);
        inputHistory.pop_back();
    }
    // The identity holds the place of the output still to be computed, which moves the previous
    // output to index 1. That index exists because SetFilterWeights keeps at least two recursive
    // weights and the history has their number.
    outputHistory.push_front(TooN::SE3<double>());
    outputHistory.pop_back();
    const TooN::SE3<double> reference = outputHistory[1];
    const TooN::SE3<double> referenceInverse = reference.inverse();
    TooN::Vector<6> sum = TooN::Zeros;
    for (std::size_t i = 0; i < measurementWeights.size() && i < inputHistory.size(); ++i)
        sum += measurementWeights[i] * (inputHistory[i] * referenceInverse).ln();
    for (std::size_t j = 2; j < recursiveWeights.size() && j < outputHistory.size(); ++j)
        sum -= recursiveWeights[j] * (outputHistory[j] * referenceInverse).ln();
    // Weighted steps are summed as 6-vectors around the reference and then applied to it. With the
    // default weights, a measurement turned 5 degrees from the previous output moves the estimate
    // by 0.05 degrees.
    const TooN::SE3<double> output = TooN::SE3<double>::exp(sum) * reference;
    outputHistory[0] = output;
    estimate = output;
}

Pose RollingPoseFilter::TransformPoseSecondToFirst(const Pose& second) const {
    return Internal::ToPose(estimate * Internal::ToSE3(second));
}

}  // namespace OE::NFT
