#pragma once
// Finds known landmarks again in a new frame from a predicted pose: picks the
// observation whose scale best matches the current view, warps its patch
// with the affine map of the landmark's local plane and searches for it
// around the projection, coarse to fine, with optional sub-pixel refinement;
// or finds the landmark among the frame's corners along its epipolar line.
// Built per frame and pose; one thread at a time. Every failure is a
// not-found measurement.

#include <Eigen/Core>
#include <utility>

#include "src/OE/Common/Pose.h"
#include "src/OE/Image/Keypoint.h"
#include "src/OE/Image/Patch.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Measurement.h"

namespace OE {

class FrameData;
class ImagePyramid;

namespace MeasurerConstants {
constexpr double MIN_WARP_DETERMINANT = 1e-6;
constexpr double MAX_LEVEL_RATIO = 3.0;
constexpr double MIN_LEVEL_RATIO = 0.25;
// The searched point keeps this far from a level's border.
constexpr int BORDER = 4;
constexpr int ESM_RADIUS = 2;
constexpr int ESM_ITERATIONS = 4;
constexpr double EPIPOLAR_THRESHOLD = 1e-6;
constexpr double EPIPOLAR_THRESHOLD_WITH_DEPTH = 3e-7;
constexpr std::size_t MAX_EPIPOLAR_CORNERS = 10000000;
}  // namespace MeasurerConstants

class LandmarkMeasurer {
public:
    // `frame` must outlive the measurer.
    LandmarkMeasurer(const FrameData& frame, const Pose& pose);
    virtual ~LandmarkMeasurer() = default;

    // The current-image (level 0) displacement of one pixel step of the
    // observation at its own level, through the landmark's plane.
    virtual Eigen::Matrix2d ConstructAffineWarpMatrix(const Landmark& landmark, int observationIndex);
    // The reference patch of `observation`, warped by `warp`.
    virtual bool ConstructPatch(Patch& patch, const Eigen::Matrix2d& warp, const Landmark::Observation& observation,
                                int levelOffset);

    Measurement SearchRadial(Landmark* landmark, int radius, bool refine, int levelOffset);
    // Negative levelOffset or coarserLevels find nothing.
    Measurement SearchRadialCoarseToFine(Landmark* landmark, double minScore, int radius, int coarserLevels,
                                         bool refine, int levelOffset);
    // (level, remaining area ratio); level -1 for a degenerate warp or, with
    // requireRange, a ratio outside [0.25, 3].
    std::pair<int, double> BestPyramidSearchLevel(const Eigen::Matrix2d& warp, int maxLevel, bool requireRange) const;
    Measurement SearchEpipolar(Landmark* landmark, int threshold);
    Measurement SearchEpipolar(Landmark* landmark, double depth, double depthRange, int threshold);

    // The first observation's patch, unwarped.
    bool ConstructPatch(Patch& patch, const Landmark& landmark);
    static bool ConstructPatch(Patch& patch, const Eigen::Matrix2d& warp, const ImagePyramid& pyramid,
                               const Keypoint& keypoint, int levelOffset);
    static bool ConstructPatchReference(Patch& patch, const Eigen::Matrix2d& warp, const ImagePyramid& pyramid,
                                        const Keypoint& keypoint, int levelOffset);
    // Whether the 9 x 9 square spanned by a and b around `centre` lies inside
    // the image with half a pixel to spare.
    static bool CheckSourceCornersInsideImageBounds(const Eigen::Vector2d& centre, const Eigen::Vector2d& a,
                                                    const Eigen::Vector2d& b, int width, int height);

    Pose pose;
    const FrameData* frame;
    int minSearchLevel = 0;
    int maxSearchLevel = 10000;
    double minViewingCosine = 0.75;
    double acceptScaleRatio = 4.0;
    Pose inversePose;
    Patch patch;
    bool keypointsExtracted = false;
    Keypoints keypoints;

private:
    struct ScaleChoice {
        int observation = -1;
        int level = 0;
        Eigen::Matrix2d warp = Eigen::Matrix2d::Zero();
    };
    // Visible: facing the camera within the viewing angle, projecting inside the image, observed.
    bool isVisible(const Landmark& landmark, Eigen::Vector2d& projection) const;
    bool chooseScale(const Landmark& landmark, ScaleChoice& choice);
    int reduceLevel(double& ratio, int levelLimit) const;
    Measurement searchEpipolar(Landmark* landmark, int threshold, bool withDepth);
};

}  // namespace OE
