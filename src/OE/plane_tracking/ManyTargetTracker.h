#pragma once
// Any number of planar targets (stickers) followed through camera frames:
// each by its own plane tracker while its scale and position allow, all
// others, and lost ones, carried by one shared estimate of the whole frame's
// motion. Reports in-plane parameters and, from a device rotation, tilts.

#include <memory>
#include <opencv2/core.hpp>

namespace OE::PlaneTracking {

namespace TargetStatus {
constexpr int NEW = -1;
constexpr int LOST = 0;
constexpr int GLOBAL = 1;
constexpr int LOCAL = 2;
}  // namespace TargetStatus

class ManyTargetTracker {
public:
    class Impl;

    ManyTargetTracker();
    ~ManyTargetTracker();
    ManyTargetTracker(const ManyTargetTracker&) = delete;
    ManyTargetTracker& operator=(const ManyTargetTracker&) = delete;

    Impl* getImpl() { return impl_.get(); }

    void setTarget(int id, int imageWidth, int imageHeight, int centerX, int centerY, int targetWidth, int targetHeight,
                   float maxRotationRate, float maxScalingRate, float maxTranslationRate, float minTargetSize,
                   int maxResolutionLevel, int minResolutionLevel, int levelOffset, int resolution);
    void removeTarget(int id);
    // The number of targets tracked (locally or globally) after this frame.
    int track(const cv::Mat& image);
    // False (nothing written) for an unknown id.
    bool getTransform(int id, float& angle, float& scale, float& tx, float& ty, float& angleX, float& angleY,
                      int* status) const;
    bool getTransform(int id, float& angle, float& scale, float& tx, float& ty, int* status) const;
    // Empty for an unknown id.
    cv::Mat getHomography(int id) const;
    void setCamera(float focal, float cx, float cy, float k1, float k2);
    void updateUserRotationQuaternion(float w, float x, float y, float z);
    void setGlobalTrackingParameters(float inscreenMargin, float offscreenMargin, float minScale, float maxScale);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace OE::PlaneTracking
