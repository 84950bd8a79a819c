/*
 * Wraps four trackers behind the same pair of operations. InitTracking checks that the model and
 * the part its tracker needs are present, builds the state and starts the tracker. Track takes
 * that state by value, updates the tracker and hands the state back inside the output, so the
 * caller must pass it on from frame to frame. The descriptor and image-map modes refuse a start
 * whose first Update does not end in Tracking; the direct and image modes return a state without
 * checking.
 */
#include "src/OE/NFT/Modes/TrackingModes.h"

#include <utility>

#include "src/OE/Multiview/FrameData.h"

namespace OE::NFT {

namespace TrackingModeParams {

// The list fills Params by position, so the values must stay in the order of its fields.
// Reordering either side can change the settings without a compile error.
DescriptorTracker::Params descriptorTracker() {
    return {5, 0, 3, 2.0, 1, 10, 5.0, 4.0, 3.5, 0.25, 1000, 3000, 3, 5, 1500, 20, 70, 30};
}

// Both stage lists are positional too. The fine stage's 150 and 0.75 and the minimum of 18
// measurements also appear in imageTracker, as do the 2 lost frames allowed.
MapTracker::Params imageMapTracker() {
    MapTracker::Params p;
    p.useAttitudeRotation = false;
    p.globalTrackingLevel = 5;
    p.minMeasurements = 18;
    p.disableUnreliableLandmarks = false;
    p.maxLostFrames = 2;
    p.coarseStageEnabled = true;
    p.coarseStage = {75, 3, 0, 0, 3, 0.65, false, 2.5, 0.25, 0.5};
    p.fineStage = {150, 0, 0, 0, 3, 0.75, true, 2.5, 0.25, 0.5};
    return p;
}

Tracker::Params imageTracker() {
    Tracker::Params p;
    p.multiLevel = true;
    p.coarseMinScore = 0.7;
    p.fineMinScore = 0.75;
    p.subpixelRefinement = true;
    p.coarseMaxMeasurements = 50;
    p.fineMaxMeasurements = 150;
    p.minMeasurements = 18;
    p.maxLostFrames = 2;
    p.inlierThreshold = 2.5;
    p.minInlierRatio = 0.25;
    p.minInlierRatioInitialising = 0.5;
    return p;
}

}  // namespace TrackingModeParams

namespace {

// The tracker's pose and status, or nothing once it is lost.
template <class State>
std::optional<TrackOutput<State>> result(PrivateData<State> state, int trackerState, const Pose& pose) {
    // Lost means that the state is not handed back either, so the caller has to go through
    // InitTracking again.
    if (trackerState == 0)
        return std::nullopt;
    // Any state other than 0 and 2 is reported as 1. This relies on each tracker passed here using
    // 0 for lost and 2 for Tracking.
    const int status = trackerState == 2 ? 0 : 1;
    return TrackOutput<State>{pose, status, std::move(state)};
}

}  // namespace

// The model member is declared before the tracker and therefore initialised first. The tracker
// argument must read model, since tracked has been moved from by then. The share held in model
// keeps the map behind the raw pointer alive as long as the state.
DescriptorBasedTracking::InternalState::InternalState(std::shared_ptr<const MapDescriptorModel> tracked)
    : model(std::move(tracked)), tracker(model->map.get(), TrackingModeParams::descriptorTracker()) {}

ImageMapBasedTracking::InternalState::InternalState(std::shared_ptr<const MapDescriptorModel> tracked)
    : model(std::move(tracked)), tracker(model->map.get(), TrackingModeParams::imageMapTracker()) {}

// Dereferences fileFactory, so the caller must have checked it. The tracker's constructor reads
// the folder here, and its JSON errors pass through InitTracking.
Direct::InternalState::InternalState(std::shared_ptr<const IntensityMapModel> tracked)
    : model(std::move(tracked)), tracker(*model->fileFactory) {}

// The outcome of Initialise is not examined. After a failed start the new tracker is back in state
// 0, so InitTracking still returns a state and the first Track returns nothing.
std::optional<PrivateData<Direct::InternalState>> Direct::InitTracking(
    const std::shared_ptr<const IntensityMapModel>& model, const FrameData& frame, const Pose& pose) {
    if (!model || !model->fileFactory)
        return std::nullopt;
    auto state = std::make_unique<InternalState>(model);
    state->tracker.Initialise(frame, pose);
    return PrivateData<InternalState>(std::move(state));
}

std::optional<TrackOutput<Direct::InternalState>> Direct::Track(const FrameData& frame,
                                                                PrivateData<InternalState> state) {
    state->tracker.Update(frame);
    // State and pose are copied out before the move, because state must not be read once it has
    // been handed to result. GetPose is used rather than the pose member so that the model's own
    // transform and scale are included.
    const int trackerState = state->tracker.state;
    const Pose pose = state->tracker.GetPose();
    return result(std::move(state), trackerState, pose);
}

// Shares only the parametric model, so the state does not keep the ImageModel with its landmarks
// and measurements alive.
ImageBasedTracking::InternalState::InternalState(std::shared_ptr<ParametricModel> target)
    : parametricModel(std::move(target)), tracker(parametricModel.get(), TrackingModeParams::imageTracker()) {}

std::optional<PrivateData<DescriptorBasedTracking::InternalState>> DescriptorBasedTracking::InitTracking(
    const std::shared_ptr<const MapDescriptorModel>& model, const FrameData& frame, const Pose& pose,
    const DetectedLandmarks& landmarks) {
    if (!model || !model->map)
        return std::nullopt;
    auto state = std::make_unique<InternalState>(model);
    // The detection's vector uses Eigen's aligned allocator and is thus a different type from the
    // plain vector built here, so the points are copied element by element.
    const std::vector<Eigen::Vector3f> points(landmarks.points.begin(), landmarks.points.end());
    state->tracker.Initialise(pose, points, frame, DescriptorTracker::Tracking);
    state->tracker.Update(frame);
    // Coasting straight after the start counts as a failure, and the new state is dropped.
    if (state->tracker.state != DescriptorTracker::Tracking)
        return std::nullopt;
    return PrivateData<InternalState>(std::move(state));
}

std::optional<TrackOutput<DescriptorBasedTracking::InternalState>> DescriptorBasedTracking::Track(
    const FrameData& frame, PrivateData<InternalState> state) {
    state->tracker.Update(frame);
    state->tracker.DebugDraw(frame.camera);
    const int trackerState = state->tracker.state;
    const Pose pose = state->tracker.pose;
    return result(std::move(state), trackerState, pose);
}

// Follows the descriptor mode's sequence, but starts from the pose alone, without matched
// landmarks.
std::optional<PrivateData<ImageMapBasedTracking::InternalState>> ImageMapBasedTracking::InitTracking(
    const std::shared_ptr<const MapDescriptorModel>& model, const FrameData& frame, const Pose& pose) {
    if (!model || !model->map)
        return std::nullopt;
    auto state = std::make_unique<InternalState>(model);
    state->tracker.Initialise(pose, frame, MapTracker::Tracking);
    state->tracker.Update(frame);
    if (state->tracker.state != MapTracker::Tracking)
        return std::nullopt;
    return PrivateData<InternalState>(std::move(state));
}

std::optional<TrackOutput<ImageMapBasedTracking::InternalState>> ImageMapBasedTracking::Track(
    const FrameData& frame, PrivateData<InternalState> state) {
    state->tracker.Update(frame);
    state->tracker.DebugDraw(frame.camera);
    const int trackerState = state->tracker.state;
    const Pose pose = state->tracker.pose;
    return result(std::move(state), trackerState, pose);
}

// As in the direct mode, the result of Initialise is not checked, so a returned state does not
// prove that tracking began.
std::optional<PrivateData<ImageBasedTracking::InternalState>> ImageBasedTracking::InitTracking(
    const std::shared_ptr<const ImageModel>& model, const FrameData& frame, const Pose& pose) {
    if (!model || !model->parametricModel)
        return std::nullopt;
    auto state = std::make_unique<InternalState>(model->parametricModel);
    state->tracker.Initialise(frame, pose);
    return PrivateData<InternalState>(std::move(state));
}

std::optional<TrackOutput<ImageBasedTracking::InternalState>> ImageBasedTracking::Track(
    const FrameData& frame, PrivateData<InternalState> state) {
    state->tracker.Update(frame);
    const int trackerState = state->tracker.state;
    const Pose pose = state->tracker.pose;
    return result(std::move(state), trackerState, pose);
}

}  // namespace OE::NFT
