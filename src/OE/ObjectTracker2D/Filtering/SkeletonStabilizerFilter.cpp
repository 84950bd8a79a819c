/*
 * Judges a skeleton's landmarks by their recent history and marks the unstable ones invalid.
 * UpdateObject first feeds every landmark's window, then tests the scale and the windows, then
 * tries to restore limb ends, and last applies the minimum count to the whole skeleton. That order
 * matters, since limb estimation reads the validity flags the stability test has just set. Windows
 * and scale history persist across frames, so UpdateObject should run once per frame.
 */
#include "src/OE/ObjectTracker2D/Filtering/SkeletonStabilizerFilter.h"

#include <stdexcept>

#include "src/OE/Debug/LogDebugProfile.h"

namespace OE::ObjectTracker2D {

SkeletonStabilizerLandmarkFilter::SkeletonStabilizerLandmarkFilter(const SkeletonStabilizerFilterConfig& config)
    : windowSize(config.window_size),
      allowedFailedFrames(config.allowed_failed_frames_in_window),
      minLandmarkScore(config.min_landmark_score) {}

void SkeletonStabilizerLandmarkFilter::addLandmarkDataPoint(const Object::Landmark& landmark) {
    // The oldest sample leaves before the new one enters, so a window of 1 or more never grows
    // past its size.
    if (static_cast<std::int64_t>(history.size()) == windowSize)
        history.pop_front();
    history.push_back(landmark);
}

bool SkeletonStabilizerLandmarkFilter::isLandmarkStable() const {
    if (static_cast<std::int64_t>(history.size()) < windowSize)
        return false;
    std::int64_t failed = 0;
    for (const Object::Landmark& sample : history)
        if (sample.spread < minLandmarkScore && ++failed >= allowedFailedFrames)
            return false;
    return true;
}

SkeletonStabilizerFilter::SkeletonStabilizerFilter() { landmarkFilters.max_load_factor(1.0f); }

void SkeletonStabilizerFilter::SetFilteringComponentType(ComponentTypeStrings::EnumType component) {
    if (config_)
        config_->component = component;
}

bool SkeletonStabilizerFilter::isObjectScaleStable(const Object& object, std::uint32_t height) {
    // Each call records a sample, so calling this twice in a frame would distort the history.
    // Dividing by the image height makes scales comparable across resolutions; the height must not
    // be 0.
    scaleHistory.push_back(object.scale / static_cast<float>(height));
    const std::size_t window = static_cast<std::size_t>(config_->window_size);
    if (scaleHistory.size() < window)
        return false;
    // Trimming to one below the window lets the next push fill it again. A window of 5 thus leaves
    // 4 samples and 3 differences, which is the divisor m; at least one difference takes a window
    // of 3.
    while (scaleHistory.size() > window - 1)
        scaleHistory.pop_front();
    const std::size_t count = scaleHistory.size();
    const float m = static_cast<float>(count) - 1.0f;
    float mean = 0.0f;
    for (std::size_t i = 0; i + 1 < count; ++i)
        mean += scaleHistory[i + 1] - scaleHistory[i];
    mean /= m;
    float variance = 0.0f;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const float d = scaleHistory[i + 1] - scaleHistory[i];
        // The variance is that of the frame-to-frame changes, not of the scale: 0.50, 0.52, 0.54
        // changes by 0.02 each time and counts as stable, so a steady approach passes.
        variance += (mean - d) * (mean - d);
    }
    variance /= m;
    return variance <= config_->size_variance_threshold;
}

bool SkeletonStabilizerFilter::estimateLimb(const Object::Landmark& upper, const Object::Landmark& middle,
                                            Object::Landmark& target) const {
    const float ratio = config_->limb_upper_to_lower_ratio;
    const float x = middle.x + ratio * (middle.x - upper.x);
    const float y = middle.y + ratio * (middle.y - upper.y);
    const float d = config_->limb_estimation_edge_max_distance;
    // Assumes coordinates in the unit range. With ratio 1, upper (0.5, 0.6) and middle (0.7, 0.8)
    // extend to (0.9, 1.0), which an edge distance of 0.1 accepts because y is above 0.9. An
    // estimate further inside leaves the target untouched.
    if (x < d || y > 1.0f - d || x > 1.0f - d || y < d) {
        target.x = x;
        target.y = y;
        return true;
    }
    return false;
}

void SkeletonStabilizerFilter::UpdateObject(std::shared_ptr<Object>& object, const StateParams& params) {
    auto& landmarks = object->landmarks;
    const int count = static_cast<int>(landmarks.size());
    for (const auto& [name, landmark] : landmarks) {
        // Windows are kept by name and not dropped when a landmark is absent; it simply adds no
        // sample in that frame.
        std::shared_ptr<SkeletonStabilizerLandmarkFilter>& history = landmarkFilters[name];
        if (!history)
            history = std::make_shared<SkeletonStabilizerLandmarkFilter>(*config_);
        history->addLandmarkDataPoint(landmark);
    }
    int stable = 0;
    // While the scale is unstable the count stays 0, so any positive min_stable_keypoints
    // invalidates the whole skeleton at the end.
    if (isObjectScaleStable(*object, static_cast<std::uint32_t>(params.rows))) {
        stable = count;
        for (auto& [name, landmark] : landmarks)
            if (!landmarkFilters.at(name)->isLandmarkStable()) {
                landmark.isValid = false;
                --stable;
            }
    }
    // Entry by entry: a table naming a landmark the object lacks is a configuration error
    // that ends the update after the entries before it were estimated.
    for (const auto& [target, joints] : config_->limb_estimation) {
        if (joints.size() != 2)
            continue;
        for (const std::string* name : {&target, &joints[0], &joints[1]})
            if (landmarks.count(*name) == 0)
                throw std::runtime_error(
                    "[SkeletonStabilizerFilter/UpdateObject] Missing landmark for wrist estimation");
        Object::Landmark& end = landmarks.at(target);
        const Object::Landmark& upper = landmarks.at(joints[0]);
        const Object::Landmark& middle = landmarks.at(joints[1]);
        // Only an invalid end with two valid joints is estimated; a measured end that is still
        // valid is never overwritten. An end restored here can serve as a joint for a later entry.
        if (end.isValid || !upper.isValid || !middle.isValid)
            continue;
        end.isValid = estimateLimb(upper, middle, end);
    }
    // Restored limb ends do not raise the count, so they cannot save a skeleton that has too few
    // stable landmarks.
    if (stable < config_->min_stable_keypoints)
        for (auto& [name, landmark] : landmarks)
            landmark.isValid = false;
}

}  // namespace OE::ObjectTracker2D
