#pragma once
// Follows an image region into the next frame as a homography in normalised
// camera coordinates. Init cuts the region into 16-point template patches on
// three pyramid levels; Track refines a warp coarse to fine: Euclidean on
// level 5, affine on level 4, a full homography on level 3.

#include <Eigen/Core>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "src/OE/Common/Rect.h"
#include "src/OE/Direct/Model2DWarp.h"
#include "src/OE/Direct/Residual2D.h"
#include "src/OE/Direct/SolverGaussNewton.h"
#include "src/OE/Multiview/FrameData.h"

namespace OE::Direct {

namespace Tracker2DLimits {
// Returned by Track when it has nothing to align.
constexpr double NO_TRACK = 3.4028234663852886e38;
constexpr int PATCH_POINTS = 16;
}  // namespace Tracker2DLimits

class Tracker2D {
public:
    // The types are held as the numbers of their enumerations.
    struct LevelParameters {
        float kernelParameter;
        int pyramidLevel;
        int costType;         // CostType
        int compositionType;  // CompositionType
        int warpType;         // Warp2DType
        int kernelType;       // Robust::RobustKernelType
    };

    struct LevelStats {
        double startCost = 0.0;
        double endCost = 0.0;
        double seconds = 0.0;
        int iterations = 0;
        int firstResidual = 0;
        int endResidual = 0;
    };

    Tracker2D();

    // Keys "maxSelectedPatches", "maxFails", "maxIters", "minCostChange",
    // "minStepCoeff"; absent keys keep their values. Throws the JSON
    // library's type error for a non-object.
    void SetParameters(const nlohmann::json& config);

    // True when some level got a patch. A pyramid without every level the
    // tracker uses gives false and no templates.
    bool Init(const FrameData& frame, const Rect& region, const double* unused = nullptr);
    // Mean robust loss per patch of the last level; H carries the warp in and
    // out. NO_TRACK (H untouched) without templates or without a patch on the
    // last level or when the pyramid lacks a level.
    double Track(const FrameData& frame, Eigen::Matrix3f& h);
    void Clear();
    bool HasTemplates() const { return !residuals.empty(); }

    // Per-level statistics with each level's share of `totalSeconds`.
    void PrintDebug(double totalSeconds) const;
    void PrintDebug(double totalSeconds, std::ostream& out) const;

    SolverParams solverParams;
    std::vector<LevelParameters> levels;
    int maxSelectedPatches = 256;
    std::vector<Residual2D> residuals;
    std::vector<ResidualPtr> residualPtrs;
    std::vector<Model2DWarp> models;
    std::vector<LevelStats> levelStats;

private:
    bool pyramidHasLevels(const FrameData& frame) const;
};

// The 16 offsets of a template patch from its centre, one 2 × 2 quadrant per packet.
const Eigen::Matrix<float, 2, Tracker2DLimits::PATCH_POINTS>& PatchOffsets();

}  // namespace OE::Direct
