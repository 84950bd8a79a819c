#include "src/OE/ObjectTracker2D/Filtering/AdaptiveMovingAverageFilter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace OE::ObjectTracker2D {

namespace {

float adaptiveAlpha(float distance, const AdaptiveMovingAverageFilterConfig& config) {
    return std::max(1.0f - std::exp(-distance / config.sigma2), config.min_alpha);
}

// Moves each stored coordinate towards the measurement by the adaptive weight.
template <std::size_t N>
void adaptiveStep(float* const (&stored)[N], const float (&measured)[N],
                  const AdaptiveMovingAverageFilterConfig& config) {
    double squares = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
        const double d = static_cast<double>(measured[i]) - static_cast<double>(*stored[i]);
        squares += d * d;
    }
    const float alpha = adaptiveAlpha(static_cast<float>(std::sqrt(squares)), config);
    const double keep = 1.0f - alpha;
    for (std::size_t i = 0; i < N; ++i)
        *stored[i] = static_cast<float>(*stored[i] * keep + measured[i] * static_cast<double>(alpha));
}

}  // namespace

void AdaptiveMovingAverageFilter::SetFilteringComponentType(ComponentTypeStrings::EnumType component) {
    if (config_)
        config_->component = component;
}

cv::Scalar_<double> AdaptiveMovingAverageFilter::Run(cv::Scalar_<double> value, cv::Scalar_<double> previous) const {
    double squares = 0.0;
    for (int i = 0; i < 4; ++i)
        squares += (value[i] - previous[i]) * (value[i] - previous[i]);
    const float alpha = adaptiveAlpha(static_cast<float>(std::sqrt(squares)), *config_);
    const double keep = 1.0f - alpha;
    cv::Scalar_<double> result;
    for (int i = 0; i < 4; ++i)
        result[i] = previous[i] * keep + value[i] * static_cast<double>(alpha);
    return result;
}

void AdaptiveMovingAverageFilter::UpdateState(const std::shared_ptr<Object>& object, const StateParams&) {
    if (!state_) {
        state_ = std::make_unique<Object>(*object);
        return;
    }
    switch (config_->component) {
        case ComponentTypeStrings::Global:
            updateStateBoundingBoxXY(*object);
            updateStateBoundingBoxWH(*object);
            updateStateLandmarks(*object);
            updateStateDirections(*object);
            break;
        case ComponentTypeStrings::BoundingBoxXY: updateStateBoundingBoxXY(*object); break;
        case ComponentTypeStrings::BoundingBoxWH: updateStateBoundingBoxWH(*object); break;
        case ComponentTypeStrings::Landmark: updateStateLandmarks(*object); break;
        case ComponentTypeStrings::Direction: updateStateDirections(*object); break;
        default: throw std::runtime_error("[AdaptiveMovingAverageFilter/UpdateState] Unsupported type of component");
    }
}

void AdaptiveMovingAverageFilter::UpdateObject(std::shared_ptr<Object>& object, const StateParams&) {
    if (!state_)
        throw std::runtime_error("[Filtering/AdaptiveMovingAverageFilter] Filter is empty, run UpdateState before.");
    if (!object)
        throw std::runtime_error("[FilteringUtils/AdaptiveMovingAverageFilter] NULL object's in function\n");
    switch (config_->component) {
        case ComponentTypeStrings::Global:
            object->boundingBox = state_->boundingBox;
            updateObjectLandmarks(*object);
            updateObjectDirections(*object);
            break;
        case ComponentTypeStrings::BoundingBoxXY: updateObjectBoundingBoxXY(*object); break;
        case ComponentTypeStrings::BoundingBoxWH: updateObjectBoundingBoxWH(*object); break;
        case ComponentTypeStrings::Landmark: updateObjectLandmarks(*object); break;
        case ComponentTypeStrings::Direction: updateObjectDirections(*object); break;
        default: throw std::runtime_error("[AdaptiveMovingAverageFilter/UpdateObject] unsupported component type");
    }
}

void AdaptiveMovingAverageFilter::updateStateBoundingBoxXY(const Object& object) {
    cv::Rect_<float>& box = state_->boundingBox;
    adaptiveStep<2>({&box.x, &box.y}, {object.boundingBox.x, object.boundingBox.y}, *config_);
}

void AdaptiveMovingAverageFilter::updateStateBoundingBoxWH(const Object& object) {
    cv::Rect_<float>& box = state_->boundingBox;
    adaptiveStep<2>({&box.width, &box.height}, {object.boundingBox.width, object.boundingBox.height}, *config_);
}

void AdaptiveMovingAverageFilter::updateStateLandmarks(const Object& object) {
    for (const auto& [name, landmark] : object.landmarks) {
        const auto found = state_->landmarks.find(name);
        if (found == state_->landmarks.end()) {
            state_->landmarks.emplace(name, landmark);
            continue;
        }
        Object::Landmark& stored = found->second;
        adaptiveStep<2>({&stored.x, &stored.y}, {landmark.x, landmark.y}, *config_);
        stored.spread = landmark.spread;
    }
}

void AdaptiveMovingAverageFilter::updateStateDirections(const Object& object) {
    for (const auto& [name, direction] : object.directions) {
        const auto found = state_->directions.find(name);
        if (found == state_->directions.end()) {
            state_->directions.emplace(name, direction);
            continue;
        }
        cv::Point3_<float>& stored = found->second;
        adaptiveStep<3>({&stored.x, &stored.y, &stored.z}, {direction.x, direction.y, direction.z}, *config_);
    }
}

void AdaptiveMovingAverageFilter::updateObjectBoundingBoxXY(Object& object) const {
    object.boundingBox.x = state_->boundingBox.x;
    object.boundingBox.y = state_->boundingBox.y;
}

void AdaptiveMovingAverageFilter::updateObjectBoundingBoxWH(Object& object) const {
    object.boundingBox.width = state_->boundingBox.width;
    object.boundingBox.height = state_->boundingBox.height;
}

void AdaptiveMovingAverageFilter::updateObjectLandmarks(Object& object) const { object.landmarks = state_->landmarks; }

void AdaptiveMovingAverageFilter::updateObjectDirections(Object& object) const {
    object.directions = state_->directions;
}

}  // namespace OE::ObjectTracker2D
