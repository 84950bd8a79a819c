#pragma once
// The landmark measurer of image targets: reference patches come from the
// target image, and the warp from the target surface seen by the current
// camera. A planar target is searched at any facing angle up to 90 degrees,
// a cylindrical one up to 60.

#include "src/OE/Multiview/LandmarkMeasurer.h"

namespace OE::NFT {

class ParametricModel;

namespace MeasurerFacing {
constexpr double PLANAR_MIN_VIEW_COSINE = 0.0;
constexpr double CYLINDRICAL_MIN_VIEW_COSINE = 0.5;
}  // namespace MeasurerFacing

class NFTLandmarkMeasurer : public LandmarkMeasurer {
public:
    // `model` and `frame` must outlive the measurer.
    NFTLandmarkMeasurer(const ParametricModel& model, const FrameData& frame, const Pose& pose);

    // Current-image displacements of one observation step right and down.
    Eigen::Matrix2d ConstructAffineWarpMatrix(const Landmark& landmark, int observationIndex) override;
    bool ConstructPatch(Patch& patch, const Eigen::Matrix2d& warp, const Landmark::Observation& observation,
                        int level) override;
    using LandmarkMeasurer::ConstructPatch;

    const ParametricModel* model;
};

}  // namespace OE::NFT
