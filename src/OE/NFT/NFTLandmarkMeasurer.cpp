/*
 * Supplies the target-specific parts of landmark measuring: how the surroundings of a keypoint are
 * distorted on their way from target image to camera image, and which pixels its reference patch
 * is cut from.
 */
#include "src/OE/NFT/NFTLandmarkMeasurer.h"

#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/ParametricModel.h"

namespace OE::NFT {

NFTLandmarkMeasurer::NFTLandmarkMeasurer(const ParametricModel& m, const FrameData& frame, const Pose& pose)
    : LandmarkMeasurer(frame, pose), model(&m) {
    minViewingCosine = dynamic_cast<const CylindricalModel*>(model) ? MeasurerFacing::CYLINDRICAL_MIN_VIEW_COSINE
                                                                    : MeasurerFacing::PLANAR_MIN_VIEW_COSINE;
}

// Takes finite differences through target pixel, surface point and camera pixel. With a scale of
// 4, the points 4 pixels right of and below p0 are projected too; if the right one lands 2 pixels
// from q0, column 0 has length 2. The differences are not divided by the step. An index outside
// the observations gives the zero matrix, which has no inverse.
Eigen::Matrix2d NFTLandmarkMeasurer::ConstructAffineWarpMatrix(const Landmark& landmark, int observationIndex) {
    if (observationIndex < 0 || static_cast<std::size_t>(observationIndex) >= landmark.observations.size())
        return Eigen::Matrix2d::Zero();
    const Keypoint& k = landmark.observations[static_cast<std::size_t>(observationIndex)].keypoint;
    const Eigen::Vector2d p0 = k.positionLevel0;
    const double step = k.scale;
    const auto project = [this](const Eigen::Vector2d& pixel) {
        Eigen::Vector3d X;
        Eigen::Vector3d normal;
        model->ImageToLandmark(pixel, X, normal);
        Eigen::Vector2d q;
        frame->camera.CameraToImage(q, pose * X);
        return q;
    };
    const Eigen::Vector2d q0 = project(p0);
    Eigen::Matrix2d warp;
    warp.col(0) = project(p0 + Eigen::Vector2d(step, 0)) - q0;
    warp.col(1) = project(p0 + Eigen::Vector2d(0, step)) - q0;
    return warp;
}

bool NFTLandmarkMeasurer::ConstructPatch(Patch& patch, const Eigen::Matrix2d& warp,
                                         const Landmark::Observation& observation, int level) {
    // The keypoint's position is in target pixels, so the patch must be read from the target's own
    // pyramid.
    return LandmarkMeasurer::ConstructPatch(patch, warp, *model->pyramid, observation.keypoint, level);
}

}  // namespace OE::NFT
