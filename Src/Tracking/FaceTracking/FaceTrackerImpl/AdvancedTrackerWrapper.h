#pragma once
// The face tracker's core run outside the tracking framework on images the caller hands
// in, one at a time, returning the whole face tracking data. Faces are followed from
// image to image until the owner restarts tracking. Several users of one wrapper can
// each state their needs: the setters only widen what is asked (more faces, smaller
// faces, more requirement bits). Detection never runs in the background and loading
// completes within the call.

#include <cstdint>
#include <memory>
#include <string>

#include "Src/Tracking/Parameters/FaceTrackingParameters.h"

namespace cv {
class Mat;
}

namespace BV {
class FaceTrackingData;
class ImageObjC;
}  // namespace BV

namespace BV::Tracking::Face {

class FaceFeatureDetectorFactory;
class IFaceFeatureDetector;
class QualityProvider;
class TrackerImpl;

namespace StillImageCamera {
// The horizontal field of view assumed for a handed-in image.
constexpr float HORIZONTAL_FIELD_OF_VIEW_DEGREES = 60.0f;
// Minimum face heights in pixels are measured against this image height.
constexpr float REFERENCE_HEIGHT_PIXELS = 1280.0f;
}  // namespace StillImageCamera

class AdvancedTrackerWrapper {
public:
    // Real-time mode is the most the wrapper tracks with: a precise mode stays precise.
    // `detector`, when given, replaces the tracker's own (the factory's) detector.
    AdvancedTrackerWrapper(TrackingMode mode, std::shared_ptr<FaceFeatureDetectorFactory> detectorFactory,
                           std::shared_ptr<IFaceFeatureDetector> detector = nullptr);
    virtual ~AdvancedTrackerWrapper();
    AdvancedTrackerWrapper(const AdvancedTrackerWrapper&) = delete;
    AdvancedTrackerWrapper& operator=(const AdvancedTrackerWrapper&) = delete;

    bool setTrackingResourcesPath(const std::string& path);
    // Raises the number of faces to `count`; a negative count is ignored.
    void setNumberOfFacesToTrack(std::int32_t count);
    // Lowers the minimum face height to `pixels` of a 1280-pixel-high image; a negative
    // height is ignored.
    void setMinFacePixelHeight(std::int32_t pixels);
    void addTrackingRequirement(Parameters::RequirementMask bits);
    // The next detection result replaces every followed face.
    void restartTracking();

    // Exceptions of the tracker pass through.
    FaceTrackingData trackImage(const ImageObjC& image);
    // The matrix's pixels are tracked in place (its channel count gives the colour space).
    FaceTrackingData trackImage(const cv::Mat& image);

    const Parameters& parameters() const { return parameters_; }
    const std::shared_ptr<QualityProvider>& qualityProvider() const { return qualityProvider_; }
    const TrackerImpl& tracker() const { return *tracker_; }

private:
    std::shared_ptr<QualityProvider> qualityProvider_;
    std::shared_ptr<FaceFeatureDetectorFactory> detectorFactory_;
    Parameters parameters_;
    std::unique_ptr<TrackerImpl> tracker_;
};

}  // namespace BV::Tracking::Face
