/*
 * Pairs the tracked pose with the device's own pose, so that a pose can still be given on frames
 * where tracking fails. Filter picks a device pose, feeds the pair to the filter and, depending on
 * the filter's state, answers with the device pose mapped through it or with the tracked pose
 * unchanged. The state comes from Init and travels through each call.
 */
#include "src/OE/Tracking/PoseFilter.h"

#include <memory>
#include <utility>

#include "src/OE/Multiview/FrameData.h"

namespace OE::Tracking::PoseFilter {

namespace {

// The external tracker's camera axes into ours: y and x swapped with signs,
// z reversed; its translation is in metres, ours in centimetres.
Pose fromVendorSlam(const Pose& vendor) {
    Eigen::Matrix4d m = vendor.Inverse().GetMatrix4();
    Eigen::Matrix3d axes;
    // Multiplied from the right, this negates all three columns of the rotation and swaps the
    // first two. Its determinant is +1, so the result is still a rotation. The translation is only
    // scaled: 0.5 becomes 50.
    axes << 0, -1, 0, -1, 0, 0, 0, 0, -1;
    m.topLeftCorner<3, 3>() = m.topLeftCorner<3, 3>() * axes;
    m.topRightCorner<3, 1>() *= 100.0;
    return Pose(m);
}

}  // namespace

PrivateData<InternalState> Init(const Parameters& parameters) {
    auto state = std::make_unique<InternalState>();
    if (parameters.enabled) {
        state->enabled = true;
        state->filter.windowLength = parameters.minimumPairs;
        // Both lists must be filled; otherwise the filter keeps the weights it was made with.
        if (!parameters.inputWeights.empty() && !parameters.outputWeights.empty())
            state->filter.SetFilterWeights(parameters.inputWeights, parameters.outputWeights);
    }
    return PrivateData<InternalState>(std::move(state));
}

// The external tracker comes first, but not for mirrored frames. Attitude gives rotation only, so
// its translation is zero.
std::tuple<int, Pose> DevicePose(const FrameData& frame) {
    if (frame.vendorSlamData.state >= 2 && !frame.mirrored)
        return {Source::VENDOR_SLAM, fromVendorSlam(frame.vendorSlamData.pose)};
    if (frame.attitudeValid)
        return {Source::ATTITUDE, Pose(frame.attitude, Eigen::Vector3d::Zero())};
    return {Source::NONE, Pose()};
}

std::tuple<std::optional<Pose>, PrivateData<InternalState>> Filter(const FrameData& frame,
                                                                   const std::optional<Pose>& tracked,
                                                                   PrivateData<InternalState> state) {
    if (!state->enabled)
        return {tracked, std::move(state)};
    const auto [source, device] = DevicePose(frame);
    // Pairs from another source or mirroring don't fit the new ones, so the filter starts again.
    if (frame.mirrored != state->lastMirrored || source != state->lastSource) {
        state->lastMirrored = frame.mirrored;
        state->lastSource = source;
        state->filter.Reset();
    }
    if (source == Source::NONE)
        return {tracked, std::move(state)};
    if (tracked) {
        // The filter works on inverted tracked poses, hence the inversion of its results on the
        // way out.
        state->filter.AddCameraToWorldPair(tracked->Inverse(), device);
        if (state->filter.state == 2)
            return {state->filter.TransformPoseSecondToFirst(device).Inverse(), std::move(state)};
        return {tracked, std::move(state)};
    }
    // In state 0 there is nothing to predict from. Any other state will do here, as there is no
    // tracked pose to prefer.
    if (state->filter.state == 0)
        return {std::nullopt, std::move(state)};
    return {state->filter.TransformPoseSecondToFirst(device).Inverse(), std::move(state)};
}

}  // namespace OE::Tracking::PoseFilter
