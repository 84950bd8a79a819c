#include "Src/Effects/Scene/TrackingDataFrame.h"

#include "Src/Tracking/TrackingData.h"

namespace BV::Diorel::Infrastructure {

TrackingDataFrame::TrackingDataFrame(const TrackingData& data) : data_(data) {
    const LightEstimationData& light = data.lightEstimationData;
    light_.ambientValid = light.ambientAvailable;
    light_.ambientIntensity = light.ambientIntensity;
    light_.ambientColor = light.ambientColor;
    light_.sphericalHarmonicsValid = light.sphericalHarmonicsAvailable;
    light_.sphericalHarmonics = light.sphericalHarmonics;
    light_.directionalValid = light.directionalAvailable;
    light_.directionalIntensity = light.directionalIntensity;
    light_.direction = light.direction;
    light_.directionalColor = light.directionalColor;
}

std::int32_t TrackingDataFrame::getCameraType() const { return static_cast<std::int32_t>(data_.cameraInfo.type()); }

std::size_t TrackingDataFrame::getFaceCount() const { return data_.faceTrackingData.faceLandmarks.size(); }

std::optional<ExpressionState> TrackingDataFrame::getExpression(std::size_t face, std::int32_t expressionType) const {
    const auto& expressions = data_.faceTrackingData.expressions.expressions;
    if (face != 0 || face >= getFaceCount() || expressionType < 0 ||
        static_cast<std::size_t>(expressionType) >= expressions.size())
        return std::nullopt;
    const Expression& expression = expressions[static_cast<std::size_t>(expressionType)];
    return ExpressionState{expression.framesInState, expression.isActive};
}

}  // namespace BV::Diorel::Infrastructure
