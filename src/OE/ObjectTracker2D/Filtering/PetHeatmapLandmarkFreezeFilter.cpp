/*
 * Replaces unreliable landmark positions with ones derived from an earlier good pose. UpdateState
 * decides what to hold and UpdateObject writes it back, so they must run in that order on each
 * frame. heldLandmarks_ is refilled on every UpdateState, while referenceLandmarks_ is replaced
 * only by a frame whose landmarks all pass and so carries the pose across bad frames. A smaller
 * spread means a more reliable landmark here.
 */
#include "src/OE/ObjectTracker2D/Filtering/PetHeatmapLandmarkFreezeFilter.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"

namespace OE::ObjectTracker2D {

namespace {

constexpr float EPSILON = 0.0001f;
// Log readers know this line by its source and number.
constexpr std::uint32_t WRONG_LINE_SETUP_LOG_LINE = 51;

using LandmarkMap = std::unordered_map<std::string, Object::Landmark>;

float length(cv::Point_<float> v) {
    return static_cast<float>(std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y));
}

cv::Point_<float> position(const Object::Landmark& landmark) { return {landmark.x, landmark.y}; }

}  // namespace

PetHeatmapLandmarkFreezeFilter::PetHeatmapLandmarkFreezeFilter() {
    heldLandmarks_.max_load_factor(1.0f);
    referenceLandmarks_.max_load_factor(1.0f);
}

bool PetHeatmapLandmarkFreezeFilter::CheckLandmarkQuality(float spread, const std::string& name) const {
    const auto found = config_->landmark_max_sigma.find(name);
    return found == config_->landmark_max_sigma.end() || spread < found->second;
}

bool PetHeatmapLandmarkFreezeFilter::hasFailingLimit(const std::string& name, float spread) const {
    return !CheckLandmarkQuality(spread, name);
}

void PetHeatmapLandmarkFreezeFilter::UpdateState(const std::shared_ptr<Object>& object, const StateParams&) {
    const LandmarkMap& landmarks = object->landmarks;
    // An object without landmarks also counts as passing: both maps become empty, and UpdateObject
    // then sets the confidence to 0.
    bool allPass = true;
    for (const auto& [name, landmark] : landmarks)
        allPass = allPass && CheckLandmarkQuality(landmark.spread, name);
    // Set before any early exit, so that a return or a throw below leaves the measured positions
    // held rather than those of the previous frame.
    heldLandmarks_ = landmarks;
    if (allPass) {
        referenceLandmarks_ = landmarks;
        return;
    }
    // Without a reference pose there is nothing to predict from, so the measurements go through
    // unchanged.
    if (referenceLandmarks_.empty())
        return;

    const LandmarkMap::value_type* best = nullptr;
    const LandmarkMap::value_type* second = nullptr;
    // One pass finds the two lowest spreads. For 0.3, 0.1, 0.2 the best goes from 0.3 to 0.1,
    // which pushes 0.3 down to second, and 0.2 then replaces it there.
    for (const auto& entry : landmarks) {
        if (!best) {
            best = &entry;
        } else if (entry.second.spread < best->second.spread) {
            second = best;
            best = &entry;
        } else if (!second || entry.second.spread < second->second.spread) {
            second = &entry;
        }
    }
    // A name that came after the reference pose was taken ends the update;
    // the held landmarks are then the object's own.
    const auto referenceOf = [this](const std::string& name) -> const Object::Landmark& {
        const auto found = referenceLandmarks_.find(name);
        if (found == referenceLandmarks_.end())
            throw std::out_of_range("unordered_map::at: key not found");
        return found->second;
    };

    if (second && hasFailingLimit(second->first, second->second.spread)) {
        const Object::Landmark& rB = referenceOf(best->first);
        const Object::Landmark& rS = referenceOf(second->first);
        for (const auto& [name, landmark] : landmarks) {
            // The two anchors and the landmarks within their limits keep their measured positions.
            if (name == best->first || name == second->first || !hasFailingLimit(name, landmark.spread))
                continue;
            const Object::Landmark rL = referenceLandmarks_[name];
            const cv::Point_<float> predicted =
                GeometryBasedPointPrediction(position(rB), position(rS), position(rL), position(best->second),
                                             position(second->second), position(landmark));
            heldLandmarks_[name].x = predicted.x;
            heldLandmarks_[name].y = predicted.y;
        }
        return;
    }
    // Limits are per name, so the lowest spread can fail while the second passes: 0.1 against a
    // limit of 0.05, beside 0.2 against 0.3. The positions then stay as measured and only the
    // confidence drops.
    if (hasFailingLimit(best->first, best->second.spread)) {
        object->confidence = 0.0f;
        return;
    }
    const Object::Landmark& rB = referenceOf(best->first);
    // Built in a copy, so that a name missing from the reference throws without leaving
    // heldLandmarks_ half moved.
    LandmarkMap moved = landmarks;
    for (auto& [name, landmark] : moved) {
        const Object::Landmark& reference = referenceOf(name);
        // Each landmark takes the best one's shift since the reference: if that went from 0.50 to
        // 0.55, a reference x of 0.30 becomes 0.35. The best landmark itself lands on its measured
        // position.
        landmark.x = reference.x + (best->second.x - rB.x);
        landmark.y = reference.y + (best->second.y - rB.y);
    }
    heldLandmarks_ = std::move(moved);
}

void PetHeatmapLandmarkFreezeFilter::UpdateObject(std::shared_ptr<Object>& object, const StateParams&) {
    for (const auto& [name, held] : heldLandmarks_) {
        const auto found = object->landmarks.find(name);
        if (found == object->landmarks.end()) {
            object->landmarks.emplace(name, held);
        } else {
            // Only the position is replaced; spread and validity stay those of the current
            // measurement.
            found->second.x = held.x;
            found->second.y = held.y;
        }
    }
    if (heldLandmarks_.empty())
        object->confidence = 0.0f;
}

cv::Point_<float> PetHeatmapLandmarkFreezeFilter::GeometryBasedPointPrediction(
    cv::Point_<float> prevA, cv::Point_<float> prevB, cv::Point_<float> prevC, cv::Point_<float> curA,
    cv::Point_<float> curB, cv::Point_<float> fallback) {
    // Two coinciding points give no direction to measure against, and the divisions by their
    // distance below would fail.
    if (std::fabs(prevA.x - prevB.x) < EPSILON && std::fabs(prevA.y - prevB.y) < EPSILON) {
        OT2D_LOG_AT(WRONG_LINE_SETUP_LOG_LINE, LogLevel::ERROR,
                    "[PetHeatmapLandmarkFreezeFilter/geometryBasedPointPrediction] wrong line setup, prevA = prevB");
        return fallback;
    }
    const cv::Point_<float> u = prevB - prevA;
    // Signed distance of prevC from the line through prevA and prevB; the sign keeps the side. For
    // A (0, 0), B (2, 0) and C (1, 1) it is -1.
    const float d =
        ((u.y * prevC.x + (prevA.x - prevB.x) * prevC.y) + (-(prevA.x * u.y) - prevA.y * (prevA.x - prevB.x))) /
        std::sqrt(u.x * u.x + u.y * u.y);
    const float l0 = length(u);
    // Position of prevC's foot along the line, 0 at prevA and 1 at prevB, so 0.5 in that example.
    // The division uses u.y for a nearly vertical line; when |u.x| is below EPSILON, the check
    // above has ensured that |u.y| is not.
    const float t = std::fabs(u.x) > EPSILON ? (prevC.x - (u.y / (l0 + EPSILON)) * d - prevA.x) / u.x
                                             : ((u.x / (l0 + EPSILON)) * d + prevC.y - prevA.y) / u.y;
    const cv::Point_<float> v = curB - curA;
    const cv::Point_<float> p{t * v.x + curA.x, t * v.y + curA.y};
    const float l1 = length(v);
    const float d1 = d * l1 / l0;
    // With curA (0, 0) and curB (4, 0) the foot is (2, 0) and d1 is -2, which gives (2, 2).
    // EPSILON keeps coinciding current anchors finite, and the result is then curA.
    return {p.x + (v.y / (l1 + EPSILON)) * d1, p.y - (v.x / (l1 + EPSILON)) * d1};
}

}  // namespace OE::ObjectTracker2D
