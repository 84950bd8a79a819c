#pragma once
// Robust refinement of one camera pose from landmark measurements. Poses map
// map points into the camera, p = R X + t. Every operation starts from the
// given pose and returns the refined one; those that take the measurements
// as mutable write each flagged measurement's squared reprojection error and
// may clear the flag of outliers. A solve that fails or leaves a non-finite
// pose keeps the starting pose.

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <cstdint>
#include <vector>

#include "src/OE/Common/Pose.h"
#include "src/OE/Multiview/Measurement.h"

namespace OE {

class Camera;
class FrameData;
class Keyframe;

class PoseEstimator {
public:
    enum LossType : std::int32_t {
        // EstimatePose: single-precision Levenberg-Marquardt with Huber
        // reweighting over every measurement, flagged or not.
        Huber = 0,
        Cauchy = 1,
        // Any other value: no robust loss.
    };

    // Threshold in pixels; 0 or less: no robust loss and no outlier marking.
    static Pose EstimatePose(const Camera& camera, Measurements& measurements, const Pose& start, double threshold,
                             LossType loss, int iterations, bool markOutliers);
    // gravity: unit direction in camera coordinates that the map's -Y axis
    // should take; Cauchy loss at a positive threshold.
    static Pose EstimatePoseWithGravityConstraint(const Camera& camera, Measurements& measurements, const Pose& start,
                                                  const Eigen::Vector3d& gravity, double threshold, int iterations,
                                                  bool markOutliers);
    // Holds the rotation near the keyframe's, carried over by the attitude
    // change the sensor measured between the keyframe and the frame. The
    // measurements are read only.
    static Pose EstimatePoseWithAttitudeConstraint(Measurements& measurements, const Pose& start,
                                                   const FrameData& frame, const Keyframe& keyframe, double threshold,
                                                   LossType loss, int iterations, bool unused);
    // Rotation held at the start's; useAll also takes unflagged measurements.
    static Pose EstimatePoseTranslationOnly(const Camera& camera, const Measurements& measurements, const Pose& start,
                                            double threshold, LossType loss, int iterations, bool useAll);
    // Two Huber passes, at 4 then 0.5 pixels, each marking outliers.
    static Pose EstimatePosePTAM(const Camera& camera, Measurements& measurements, const Pose& start);

    // Squared reprojection error (no lens distortion) of every flagged measurement.
    static void ComputeReprojectionErrors(const Camera& camera, Measurements& measurements, const Pose& pose);
};

}  // namespace OE
