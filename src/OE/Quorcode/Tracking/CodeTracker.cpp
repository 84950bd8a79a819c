/*
 * Follows one planar code from frame to frame with an NFT tracker. It starts on the scanner's
 * parametric model and, on the first frame judged reliable, changes once to a picture of the code
 * flattened out of the camera image. The caller holds the state between frames: a successful start
 * hands it out, and each later update takes it by move and returns it with the pose. Once the code
 * is lost the state is destroyed, so tracking needs a new start.
 */
#include "src/OE/Quorcode/Tracker.h"
#include "src/OE/Quorcode/Tracking/TrackerState.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <Eigen/Core>
#include <utility>
#include <vector>

#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/ParametricModel.h"
#include "src/OE/NFT/Tracker.h"

namespace OE::Quorcode {

namespace CodeTracking {
constexpr int CAPTURE_SIDE = 320;   // pixels of a captured model picture
constexpr double CODE_SIZE = 1.75;  // model units across the code's square
constexpr double HALF_SIZE = CODE_SIZE / 2.0;
}  // namespace CodeTracking

// The tracker is built on a raw pointer, so the shared pointer beside it keeps that model alive.
// model must stay declared before tracker: members are built in declaration order, and the
// tracker's initialiser reads model.
struct InternalState {
    InternalState(std::shared_ptr<const NFT::ParametricModel> start, const NFT::Tracker::Params& params)
        : model(std::move(start)), tracker(model.get(), params) {}
    InternalState(const InternalState&) = default;

    std::shared_ptr<const NFT::ParametricModel> model;
    NFT::Tracker tracker;
    bool captureModel = true;
};

namespace {

NFT::Tracker::Params codeTrackerParams() {
    NFT::Tracker::Params p;
    p.multiLevel = true;
    p.coarseMinScore = 0.7;
    p.fineMinScore = 0.75;
    p.subpixelRefinement = true;
    p.coarseMaxMeasurements = 50;
    p.fineMaxMeasurements = 100;
    p.minMeasurements = 20;
    // Five failed frames in a row still give a pose; the sixth ends the run.
    p.maxLostFrames = 5;
    p.inlierThreshold = 2.5;
    p.minInlierRatio = 0.25;
    p.minInlierRatioInitialising = 0.5;
    return p;
}

// The code square's corners (top-left, top-right, bottom-left, bottom-right
// of the upright code) projected into the frame by the pose.
std::vector<cv::Point2f> projectedCorners(const FrameData& frame, const Pose& pose) {
    const Camera& camera = frame.camera;
    const double h = CodeTracking::HALF_SIZE;
    const Eigen::Vector3d model[4] = {{-h, h, 0.0}, {h, h, 0.0}, {-h, -h, 0.0}, {h, -h, 0.0}};
    std::vector<cv::Point2f> corners;
    for (const Eigen::Vector3d& m : model) {
        // Pinhole projection without lens distortion. With a focal length of 600 and the code
        // facing the camera at depth 3, a corner lies 600 * 0.875 / 3 = 175 pixels from the code's
        // centre on each axis.
        const Eigen::Vector3d c = pose.rotationMatrix * m + pose.Translation();
        const double x = camera.focalLength.x() * c.x() / c.z() + camera.principalPoint.x();
        const double y = camera.focalLength.y() * c.y() / c.z() + camera.principalPoint.y();
        corners.emplace_back(static_cast<float>(x), static_cast<float>(y));
    }
    return corners;
}

// Switches the tracker to the code's appearance in this frame.
void captureModel(const FrameData& frame, InternalState& state, const Pose& pose) {
    const float s = static_cast<float>(CodeTracking::CAPTURE_SIDE);
    // Same corner order as projectedCorners, because the homography pairs the points by index.
    const std::vector<cv::Point2f> square = {{0.0F, 0.0F}, {s, 0.0F}, {0.0F, s}, {s, s}};
    // Method 0 fits all the pairs, so the threshold, iteration count and confidence, which serve
    // the robust methods, have no effect.
    const cv::Mat h = cv::findHomography(projectedCorners(frame, pose), square, 0, 3.0, cv::noArray(), 2000, 0.995);
    Image<unsigned char, 1> picture(CodeTracking::CAPTURE_SIDE, CodeTracking::CAPTURE_SIDE, CodeTracking::CAPTURE_SIDE);
    cv::Mat target = OpenCVImage(picture);
    cv::warpPerspective(OpenCVImage(frame.pyramid->GetLevelImage(0)), target, h, target.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar(0));
    auto captured = std::make_shared<NFT::PlanarModel>(picture, CodeTracking::CODE_SIZE);
    captured->codeTarget = state.model->codeTarget;
    // The tracker changes over while state.model still owns the old model; only then may the
    // assignment below release it. The extra update makes the tracker follow the new model on this
    // same frame.
    state.tracker.ReInitModel(captured.get());
    state.tracker.Update(frame);
    state.model = std::move(captured);
    state.captureModel = false;
}

}  // namespace

std::optional<PrivateData<InternalState>> InitTracking(const std::shared_ptr<const Model>& model,
                                                       const FrameData& frame, const Pose& pose) {
    if (!model || !model->parametricModel)
        return std::nullopt;
    auto state = std::make_unique<InternalState>(model->parametricModel, codeTrackerParams());
    state->tracker.Initialise(frame, pose);
    state->tracker.Update(frame);
    if (state->tracker.state != NFT::Tracker::Tracking)
        return std::nullopt;
    return PrivateData<InternalState>(std::move(state));
}

std::optional<TrackOutput> Track(const FrameData& frame, PrivateData<InternalState> state) {
    InternalState* s = state.get();
    if (s == nullptr)
        return std::nullopt;
    s->tracker.Update(frame);
    // Returning here destroys the state, which this call owns.
    if (s->tracker.state == NFT::Tracker::Lost)
        return std::nullopt;
    // Copied before a capture, whose second update can move the tracker's pose; the caller gets
    // the pose of the first update.
    const Pose pose = s->tracker.pose;
    if (s->captureModel && s->tracker.isModelCaputreReliable())
        captureModel(frame, *s, pose);
    const bool notTracked = s->tracker.state != NFT::Tracker::Tracking;
    return TrackOutput{pose, notTracked, std::move(state)};
}

bool capturePending(const PrivateData<InternalState>& state) {
    return state.get() != nullptr && state.get()->captureModel;
}

const NFT::ParametricModel* trackedModel(const PrivateData<InternalState>& state) {
    return state.get() != nullptr ? state.get()->model.get() : nullptr;
}

}  // namespace OE::Quorcode
