#pragma once
// Follows a rigid textured 3D object, loaded from a patch hierarchy, from
// frame to frame as an object-to-camera pose: four nominal levels, coarse to
// fine, each choosing its hierarchy and pyramid level from the model's
// apparent size and refining the pose over the visible, still matching
// patches.

#include <Eigen/Core>
#include <array>
#include <cstdint>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Rect.h"
#include "src/OE/Common/SE3.h"
#include "src/OE/Direct/Residual3D.h"
#include "src/OE/Direct/SolverGaussNewton.h"
#include "src/OE/Multiview/FrameData.h"

namespace io_varora_multiview {
class PatchHierarchy;
}

namespace OE::Direct {

namespace Tracker3DLimits {
constexpr int MAX_HIERARCHY_LEVELS = 6;
constexpr int NOMINAL_LEVELS = 4;
constexpr int SCALE_PATCHES = 8;
constexpr int PREDICTION_POINTS = 10;
}  // namespace Tracker3DLimits

class Tracker3DModel {
public:
    struct LevelStats {
        double startCost = 0.0;
        double endCost = 0.0;
        double seconds = 0.0;
        int iterations = 0;
    };

    // False after one error line for a hierarchy without levels, with more
    // than six, with an empty first level or with a first patch without
    // points; the tracker then holds no model. Patches with fewer points than
    // the first are left out.
    bool LoadModel(const io_varora_multiview::PatchHierarchy& hierarchy);
    // Absent keys keep their values; throws the JSON library's errors.
    void SetParameters(const nlohmann::json& config);

    // The number of finest-level patches whose final loss is below
    // patchInlierThresh; 0 when the finest level was not solved or no model
    // is loaded.
    int Track(const FrameData& frame);
    // Predicts `pose` from a homography of normalised image coordinates;
    // kept when solvePnP fails or answers with non-finite values.
    void UpdatePose(const Eigen::Matrix3f& h);
    // Level-0 rectangle of the current residuals' first points.
    Rect GetRegion() const;
    void PrintDebug(double totalSeconds) const;
    void PrintDebug(double totalSeconds, std::ostream& out) const;

    bool IsVisible(int patch, const Eigen::Vector3f& cameraCentre) const;
    // trunc(2.5 − ½·log2 s) with the fast single-precision logarithm.
    static int LevelShift(float squaredDistanceSum);
    static float FastLog(float value);

    SolverParams solverParams;
    double patchInlierThresh = 0.5;
    float minNormalDot = 0.3f;
    float maxSelectPatchCost = 1.5f;
    float lossFunctionWidth = 0.5f;
    std::uint32_t maxSelectedPatches = 300;
    std::array<std::int32_t, Tracker3DLimits::MAX_HIERARCHY_LEVELS + 1> levelOffsets{};
    Eigen::MatrixXf patchGeometry;
    Eigen::MatrixXf patchData;
    std::int32_t pointsPerPatch = 0;
    std::vector<Residual3D> residuals;
    std::vector<ResidualPtr> residualPtrs;
    mutable WorkBuffer imageCoords;
    std::array<LevelStats, Tracker3DLimits::NOMINAL_LEVELS> levelStats{};
    SE3d pose;
    Camera camera;

private:
    const float* patchColumn(int patch) const { return patchData.col(patch).data(); }
    bool finestSolved_ = false;
};

}  // namespace OE::Direct
