/*
 * Keeps the keyframes and landmarks of a map consistent while they are added, recounted and moved.
 * A landmark's index equals its slot in the vector, and measurement pointers are checked against
 * that slot before they are counted. Maintenance gathers evidence over the keyframes, writes it
 * into the landmarks and then ranks them, in that order. Geometry changes alter keyframe poses and
 * landmark positions together, so what a keyframe sees stays the same up to scale.
 */
#include "src/OE/Multiview/Map.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "src/OE/Common/Pose.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Multiview/CovisibilityGraph.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"

namespace OE {

namespace {

constexpr int LANDMARK_BUNDLED = 2;
constexpr int LANDMARK_LOADED = 3;
// A sum of unit directions shorter than about 0.0032 counts as cancelled out and gives no normal.
constexpr double MIN_NORMAL_SUM_SQUARED = 1e-5;

void logError(const char* function, int line, const char* text) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, "src/OE/Multiview/Map", function, static_cast<std::uint32_t>(line), text);
}

}  // namespace

Map::Map(DescriptorType type) : descriptorType(type) {}

Map::~Map() {
    // Landmarks go before keyframes, so measurements may point to destroyed landmarks while their
    // keyframe is being destroyed, and that destruction must not follow them.
    covisibilityGraph.reset();
    landmarkQualityOrder.clear();
    while (!landmarks.empty())
        landmarks.pop_back();
    while (!keyframes.empty())
        keyframes.pop_back();
}

void Map::Reset() {
    landmarks.clear();
    keyframes.clear();
    landmarkQualityOrder.clear();
}

void Map::AddKeyframe(std::unique_ptr<Keyframe> keyframe) { keyframes.push_back(std::move(keyframe)); }

int Map::AddLandmark(std::unique_ptr<Landmark> landmark) {
    // The index is taken before the push, so the third landmark gets 2 and sits in slot 2.
    // Removing from the middle would break ownIndex for the landmarks behind it.
    const int index = static_cast<int>(landmarks.size());
    landmark->index = index;
    landmarkQualityOrder.push_back(index);
    landmarks.push_back(std::move(landmark));
    return index;
}

// Reads the landmark's own index and compares the pointer in that slot, so a landmark of another
// map with a valid-looking index still gives -1. The pointer must refer to a live landmark or be
// null.
int Map::ownIndex(const Landmark* landmark) const {
    if (!landmark || landmark->index < 0 || static_cast<std::size_t>(landmark->index) >= landmarks.size())
        return -1;
    return landmarks[static_cast<std::size_t>(landmark->index)].get() == landmark ? landmark->index : -1;
}

void Map::PerformMaintenance() {
    const std::size_t count = landmarks.size();
    std::vector<std::int32_t> measured(count, 0);
    std::vector<std::int32_t> inliers(count, 0);
    std::vector<Eigen::Vector3d> directions(count, Eigen::Vector3d::Zero());

    for (const auto& keyframe : keyframes) {
        if (keyframe->kind == 0)
            continue;
        // The inverse pose maps camera to map coordinates, so its translation is the camera
        // centre.
        const Eigen::Vector3d centre = keyframe->inversePose.Translation();
        for (const Measurement& m : keyframe->measurements) {
            // A measurement of a landmark the map does not own has nothing to count.
            const int i = ownIndex(m.landmark);
            if (i < 0)
                continue;
            ++measured[static_cast<std::size_t>(i)];
            if (!m.inlier)
                continue;
            ++inliers[static_cast<std::size_t>(i)];
            const Eigen::Vector3d d = centre - m.landmark->position;
            const double squared = d.squaredNorm();
            // A camera centre exactly on the landmark adds a zero vector instead of dividing by
            // zero.
            directions[static_cast<std::size_t>(i)] += squared > 0.0 ? Eigen::Vector3d(d / std::sqrt(squared)) : d;
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        Landmark& landmark = *landmarks[i];
        // Disabled landmarks keep their former counts and normal, but they are still ranked below.
        if (landmark.status == LandmarkConstants::STATUS_DISABLED)
            continue;
        landmark.numAttempts = measured[i];
        landmark.numFound = inliers[i];
        // Never measured: no evidence, quality 0 rather than 0/0.
        landmark.quality = measured[i] > 0 ? static_cast<double>(inliers[i]) / static_cast<double>(measured[i]) : 0.0;
        // The normal is the mean viewing direction. Views from opposite sides, such as (1,0,0) and
        // (-1,0,0), sum to zero and leave the old normal in place.
        const double sum = directions[i].squaredNorm();
        if (sum > MIN_NORMAL_SUM_SQUARED)
            landmark.normal = directions[i] / std::sqrt(sum);
    }
    UpdateLandmarkQualityOrdering();
}

void Map::UpdateLandmarkQualityOrdering() {
    const std::size_t count = landmarks.size();
    std::vector<std::pair<double, std::int32_t>> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Landmark& landmark = *landmarks[i];
        // 8 inliers of 10 give 8 * 0.8 = 6.4 and outrank 5 of 5, which give 5.
        const double key = static_cast<double>(static_cast<float>(landmark.numFound)) * landmark.quality;
        // A non-finite key would break the ordering; it ranks as no evidence.
        keys[i] = {std::isfinite(key) ? key : 0.0, static_cast<std::int32_t>(i)};
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    landmarkQualityOrder.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        landmarkQualityOrder[i] = keys[i].second;
}

void Map::FixScaleUsingInitialLandmarks(double targetDepth) {
    if (keyframes.empty()) {
        logError(__func__, __LINE__, "map has no keyframes\n");
        return;
    }
    const Pose& first = keyframes.front()->pose;
    std::vector<double> depths;
    for (const auto& landmark : landmarks) {
        if ((landmark->status == LANDMARK_BUNDLED || landmark->status == LANDMARK_LOADED) && landmark->initial)
            depths.push_back((first * landmark->position).z());
    }
    if (depths.empty()) {
        logError(__func__, __LINE__, "map has no bundled init landmarks\n");
        return;
    }
    // The tenth percentile resists a few stray near points: 25 depths give k = 2, the third
    // smallest, and fewer than ten give the smallest.
    const std::size_t k = depths.size() / 10;
    std::nth_element(depths.begin(), depths.begin() + static_cast<std::ptrdiff_t>(k), depths.end());
    const double depth = depths[k];
    if (depth == 0.0)
        return;
    Scale(targetDepth / depth);
}

bool Map::Scale(double factor) {
    if (!std::isfinite(factor) || factor <= 0.0)
        return false;
    for (const auto& keyframe : keyframes) {
        // The camera centre is scaled, not the pose's translation directly; the rotation stays.
        Pose centre = keyframe->inversePose;
        centre.SetTranslation(centre.Translation() * factor);
        keyframe->SetPose(centre.Inverse());
    }
    for (const auto& landmark : landmarks)
        landmark->position *= factor;
    return true;
}

// Points become T * p and poses P * inverse(T), so P * p is unchanged in every keyframe. Normals
// are directions and take the rotation only.
void Map::moveFrame(const Pose& transform) {
    const Pose inverse = transform.Inverse();
    for (const auto& keyframe : keyframes)
        keyframe->SetPose(keyframe->pose * inverse);
    for (const auto& landmark : landmarks) {
        landmark->position = transform * landmark->position;
        landmark->normal = transform.rotationMatrix * landmark->normal;
    }
}

void Map::Translate(const Eigen::Vector3d& translation) {
    moveFrame(Pose(Eigen::Quaterniond::Identity(), translation));
}

void Map::Transform(const Pose& transform) { moveFrame(transform); }

void Map::Rotate(const Eigen::Quaterniond& rotation) { moveFrame(Pose(rotation, Eigen::Vector3d::Zero())); }

}  // namespace OE
