/*
 * Gives a lens scene read access to one frame's tracking data. Markers and the light estimate are
 * converted into the scene's own types once, in fill, which both constructors call. The other
 * getters read the tracking data on each call and mostly return pointers into it, so that data
 * must outlive this object and the pointers taken from it. Missing records and indices out of
 * range come back as null or an empty optional.
 */
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"

#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Diorel::Infrastructure {

// Binds the light estimate to the object's own member. ownLight_ is declared before light_, so it
// is already constructed when fill writes through the reference.
TrackingDataFrame::TrackingDataFrame(const TrackingData& data) : data_(data), light_(ownLight_) { fill(data); }

// The caller's storage is overwritten during construction and read later through getLightEstimate,
// so it has to outlive this object.
TrackingDataFrame::TrackingDataFrame(const TrackingData& data, LightEstimate& storage) : data_(data), light_(storage) {
    fill(data);
}

namespace {
// Serves the image markers and the codes alike, so the codes' tracking data has to convert to
// NaturalFeatureTrackingData. The order of the instances is kept.
std::vector<MarkerInstance> markerInstancesOf(const NaturalFeatureTrackingData& data) {
    std::vector<MarkerInstance> instances;
    instances.reserve(data.instances.size());
    for (const auto& tracked : data.instances)
        instances.push_back({tracked.modelPath, tracked.index, tracked.markerTracked, tracked.modelViewMatrix,
                             tracked.modelHeight, tracked.modelName});
    return instances;
}
}  // namespace

// Markers and light are a snapshot: later changes to the tracking data show up in the other
// getters but not in these two.
void TrackingDataFrame::fill(const TrackingData& data) {
    markers_.naturalFeatureAvailable = data.naturalFeatureTrackingData.isDataAvailable;
    markers_.naturalFeatures = markerInstancesOf(data.naturalFeatureTrackingData);
    markers_.codesAvailable = data.quorcodeTrackingData.isDataAvailable;
    markers_.codes = markerInstancesOf(data.quorcodeTrackingData);
    const LightEstimationData& light = data.lightEstimationData;
    // Values are copied even when their flag is false, so a reader has to test the flag before
    // using the colour, direction or harmonics that go with it.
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
    // The face must also have landmarks: with none tracked, face 0 gives no expression even if the
    // expression list is filled, and with two tracked, face 1 still gives none.
    if (face != 0 || face >= getFaceCount() || expressionType < 0 ||
        static_cast<std::size_t>(expressionType) >= expressions.size())
        return std::nullopt;
    const Expression& expression = expressions[static_cast<std::size_t>(expressionType)];
    return ExpressionState{expression.framesInState, expression.isActive};
}

std::size_t TrackingDataFrame::getFaceLandmarkCount() const { return data_.faceTrackingData.faceLandmarks.size(); }

const Landmarks* TrackingDataFrame::getFaceLandmarks(std::size_t face) const {
    const auto& list = data_.faceTrackingData.faceLandmarks;
    return face < list.size() ? &list[face] : nullptr;
}

// Counts the face records, a separate list from the landmark sets behind getFaceCount, so an index
// valid for one list need not be valid for the other.
std::size_t TrackingDataFrame::getFaceDataCount() const { return data_.faceTrackingData.faces.size(); }

const FaceData* TrackingDataFrame::getFaceData(std::size_t face) const {
    const auto& list = data_.faceTrackingData.faces;
    return face < list.size() ? &list[face] : nullptr;
}

const BaseFaceMesh* TrackingDataFrame::getBaseFaceMesh() const { return data_.faceTrackingData.baseFaceMesh.get(); }

const Candide* TrackingDataFrame::getFaceCandide() const { return data_.faceTrackingData.candide.get(); }

std::int32_t TrackingDataFrame::getSlamModelId() const { return data_.slamTrackingData.model.getId(); }

std::int32_t TrackingDataFrame::getSlamTrackingMode() const {
    return static_cast<std::int32_t>(data_.slamTrackingData.trackingMode);
}

std::int32_t TrackingDataFrame::getWorldTrackingFrameId() const {
    return data_.slamTrackingData.nativeWorldTrackingData.frameId;
}

bool TrackingDataFrame::isCodeFound() const { return data_.quorcodeTrackingData.internal->found; }

const Tracking::ObjectTracking::TrackerData* TrackingDataFrame::getObjectTrackingData() const {
    return data_.objectTracker2DData.get();
}

// Finds the tracker by its model key, then returns the object that is number `index`, from 0,
// among those carrying the label. An unknown key, a negative index or too few matches give an
// empty optional.
std::optional<TrackedObjectState> TrackingDataFrame::getFilteredObject(const std::string& modelKey,
                                                                       const std::string& label,
                                                                       std::int32_t index) const {
    const auto* objects = data_.objectTracker2DData.get();
    if (!objects || index < 0)
        return std::nullopt;
    Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams key;
    key.modelKey = modelKey;
    const auto found = objects->trackers.find(key);
    if (found == objects->trackers.end())
        return std::nullopt;
    std::int32_t seen = 0;
    for (const auto& object : found->second) {
        // The order of the tests matters: `seen` goes up only for an object that exists and has
        // the label. For labels cat, dog, cat and index 1, the first cat compares 0 with 1 and is
        // passed over, the dog is not counted, and the second cat compares 1 with 1 and is
        // returned.
        if (!object || object->label != label || seen++ != index)
            continue;
        TrackedObjectState state;
        state.id = object->id;
        state.label = object->label;
        for (const auto& [name, event] : object->events)
            state.events[name] = {event.confidence, event.isActive, event.justStarted, event.justFinished};
        const auto& position = object->segmentation.position;
        state.maskLeft = position.left;
        state.maskBottom = position.bottom;
        state.maskRight = position.right;
        state.maskTop = position.top;
        state.mask = object->segmentation.image;
        return state;
    }
    return std::nullopt;
}

bool TrackingDataFrame::isSlamDataAvailable() const { return data_.slamTrackingData.isDataAvailable; }

const DeviceMotionTrackingData* TrackingDataFrame::getDeviceMotionData() const {
    return &data_.deviceMotionTrackingData;
}

// The pointer is never null, even when there is no SLAM data; isSlamDataAvailable tells whether
// the record is filled.
const SLAMTrackingData* TrackingDataFrame::getSlamData() const { return &data_.slamTrackingData; }

const NativeWorldTrackingData* TrackingDataFrame::getNativeWorldTrackingData() const {
    return &data_.slamTrackingData.nativeWorldTrackingData;
}

Timestamp TrackingDataFrame::getTimestamp() const { return data_.timestamp; }

const AudioAnalysisData* TrackingDataFrame::getAudioAnalysisData() const { return &data_.audioAnalysisData; }

}  // namespace BV::Diorel::Infrastructure
