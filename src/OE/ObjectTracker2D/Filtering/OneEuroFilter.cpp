/*
 * Smooths landmark positions with a low-pass filter whose cut-off rises with speed, so slow jitter
 * is damped while fast motion lags little. UpdateObject finds or creates the state for each
 * landmark name, and applyFilter runs filterAxis on x and y and then commits position, derivative
 * and time together. The states live across frames, so timestamps have to advance from call to
 * call.
 */
#include "src/OE/ObjectTracker2D/Filtering/OneEuroFilter.h"

#include <cmath>
#include <stdexcept>

namespace OE::ObjectTracker2D {

namespace {

constexpr double TWO_PI = 6.283185307179586;

struct AxisResult {
    float value;
    float derivative;
};

// Weight of the new sample, between 0 and 1 for positive arguments: cut-off 1 and delta 1 give r =
// 6.283 and a weight of about 0.863.
float smoothingFactor(float cutoff, float delta) {
    const float r = static_cast<float>(static_cast<double>(cutoff) * TWO_PI) * delta;
    return r / (r + 1.0f);
}

AxisResult filterAxis(float z, float position, float derivative, float derivativeCutoff, float minCutoff, float beta,
                      double delta) {
    const float deltaF = static_cast<float>(delta);
    const float ad = smoothingFactor(derivativeCutoff, deltaF);
    const float raw = static_cast<float>(static_cast<double>(z - position) / delta);
    const float e = std::fabs(ad * raw + (1.0f - ad) * derivative);
    // The speed's magnitude raises the cut-off, whichever way the landmark moves.
    const float a = smoothingFactor(minCutoff + beta * e, deltaF);
    return {a * z + (1.0f - a) * position, e};
}

}  // namespace

OneEuroFilterImpl::OneEuroFilterImpl(const OneEuroFilterConfig& config)
    : derivativeCutoff(config.d_cutoff, config.d_cutoff),
      minCutoff(config.min_cutoff, config.min_cutoff),
      beta(config.beta, config.beta) {}

cv::Point_<float> OneEuroFilterImpl::applyFilter(cv::Point_<float> z, double t) {
    const double delta = t - time;
    const AxisResult x = filterAxis(z.x, position.x, derivative.x, derivativeCutoff.x, minCutoff.x, beta.x, delta);
    const AxisResult y = filterAxis(z.y, position.y, derivative.y, derivativeCutoff.y, minCutoff.y, beta.y, delta);
    // Checked before any member is written; a zero delta shows up here as NaN.
    if (!std::isfinite(x.value) || !std::isfinite(y.value))
        throw std::runtime_error("[OneEuroFilter/applyFilter] filtered coordinates are nan");
    cv::Point_<float> result;
    // Time 0 marks a state that has taken no sample yet, so the first one passes through
    // unsmoothed.
    if (time == 0.0) {
        result = z;
        position = z;
        derivative = {0.0f, 0.0f};
    } else {
        result = {x.value, y.value};
        position = result;
        derivative = {x.derivative, y.derivative};
    }
    time = t;
    return result;
}

OneEuroFilter::OneEuroFilter() { states.max_load_factor(1.0f); }

void OneEuroFilter::SetFilteringComponentType(ComponentTypeStrings::EnumType component) {
    if (config_)
        config_->component = component;
}

void OneEuroFilter::UpdateObject(std::shared_ptr<Object>& object, const StateParams& params) {
    int filtered = 0;
    for (auto& [name, landmark] : object->landmarks) {
        std::shared_ptr<OneEuroFilterImpl>& state = states[name];
        if (!state)
            state = std::make_shared<OneEuroFilterImpl>(*config_);
        // Written as a negation so that a NaN spread is skipped too. A skipped landmark keeps its
        // old state and time, so its next delta spans the gap.
        if (!(landmark.spread > config_->min_keypoint_score))
            continue;
        const cv::Point_<float> out =
            state->applyFilter({landmark.x, landmark.y}, static_cast<double>(params.timestamp));
        landmark.x = out.x;
        landmark.y = out.y;
        ++filtered;
    }
    if (filtered == 0)
        states.clear();
}

}  // namespace OE::ObjectTracker2D
