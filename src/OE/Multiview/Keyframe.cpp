/*
 * Builds a keyframe from a live frame or from a stored record and keeps its derived data in step
 * with it. The inverse pose is computed wherever the pose is set here. Each added measurement also
 * gets an entry in the visiting order and, if it has a landmark, in a hash set of positions.
 * Sorting and shuffling rearrange the order's indices, so the measurements themselves keep their
 * places.
 */
#include "src/OE/Multiview/Keyframe.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "src/OE/Common/Serialise.h"
#include "src/OE/Multiview/Landmark.h"

namespace OE {

std::size_t Vector3fHash::operator()(const Eigen::Vector3f& p) const {
    std::size_t seed = 0;
    for (int i = 0; i < 3; ++i) {
        // +0 and -0 compare equal, so they hash alike.
        const float value = p[i] == 0.0f ? 0.0f : p[i];
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // Shifting the running seed makes the result depend on the order of the coordinates as
        // well as their values.
        seed ^= std::hash<std::uint32_t>()(bits) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
    }
    return seed;
}

Keyframe::Keyframe(const FrameData& source, const Pose& p, double scaleFactor)
    : frame(source), pyramidScaleFactor(scaleFactor), pose(p), inversePose(p.Inverse()) {
    initPositions();
}

Keyframe::Keyframe(SerialiseReader& reader)
    : kind(KeyframeKind::STORED), frame(reader), pose(reader), inversePose(pose.Inverse()) {
    initPositions();
}

void Keyframe::initPositions() { measuredLandmarkPositions.max_load_factor(1.0f); }

void Keyframe::Serialise(SerialiseWriter& writer) const {
    frame.Serialise(writer);
    pose.Serialise(writer);
}

void Keyframe::SetPose(const Pose& p) {
    pose = p;
    // Writing the pose member directly would leave this inverse stale.
    inversePose = p.Inverse();
}

void Keyframe::AddMeasurement(const Measurement& m) {
    // Taken before the push, so the size is the index of the new measurement: 0 for the first.
    measurementOrder.push_back(static_cast<int>(measurements.size()));
    measurements.push_back(m);
    // The set holds a float snapshot of the position; a landmark that moves later is still found
    // under its old place.
    if (m.landmark)
        measuredLandmarkPositions.insert(m.landmark->position.cast<float>());
}

bool Keyframe::HasMeasurementForLandmarkPosition(const Eigen::Vector3f& position) const {
    return measuredLandmarkPositions.count(position) != 0;
}

bool Keyframe::HasMeasurementForLandmark(const Landmark* landmark) const {
    return std::any_of(measurements.begin(), measurements.end(),
                       [landmark](const Measurement& m) { return m.landmark == landmark; });
}

void Keyframe::SortMeasurementOrder() {
    const auto observationsOf = [this](int i) -> std::size_t {
        const Landmark* l = measurements[i].landmark;
        return l ? l->observations.size() : 0;
    };
    // Stable, so equal counts keep their present order; measurements without a landmark count as 0
    // and go last.
    std::stable_sort(measurementOrder.begin(), measurementOrder.end(),
                     [&](int a, int b) { return observationsOf(a) > observationsOf(b); });
}

void Keyframe::ShuffleMeasurementOrder(std::mt19937& rng) {
    if (measurementOrder.size() < 2)
        return;
    std::shuffle(measurementOrder.begin(), measurementOrder.end(), rng);
}

}  // namespace OE
