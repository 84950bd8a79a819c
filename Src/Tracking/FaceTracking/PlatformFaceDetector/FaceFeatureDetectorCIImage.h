#pragma once
// The face detector over the platform's Core Image face detector: the
// detection picture handed over without a copy, its rotation as an image
// orientation, a margin of repeated edge pixels so that faces cut by the
// frame border are found, and the accurate mode's rectangles enlarged to the
// size the other detectors report. All Core Image work runs through the
// foreground task scheduler.

#include <memory>
#include <mutex>
#include <string>

#include "Src/Common/Threading/TaskScheduler.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceFeatureDetectorBase.h"
#include "platform/coreimage/FaceDetector.h"

namespace BV {

// Runs every task at once on the calling thread, counted while it runs.
class ForegroundTaskScheduler : public TaskScheduler {
public:
    static ForegroundTaskScheduler& sharedInstance(bool unused = false);

protected:
    bool checkCanRunTasks() override { return true; }
};

namespace Tracking::Face {

class FaceFeatureDetectorCIImage : public FaceFeatureDetectorBase {
public:
    static constexpr int MIN_FACE_PIXELS = 20;

    FaceFeatureDetectorCIImage(DetectionQuality quality, OpenGL::Context openGLContext,
                               std::shared_ptr<Experiment::ExperimentProvider> experimentProvider);
    ~FaceFeatureDetectorCIImage() override;

    static void initScheduler();

    int minDetectableFaceHeightPixels() const override { return MIN_FACE_PIXELS; }
    bool handlesOrientation() override { return true; }
    bool supportsDetectionOnTexture() override { return false; }
    bool forceUsingProvidedImage() const override { return false; }
    bool forceUsingProvidedTexture() override { return false; }
    SharedTexture getTextureForDetection(Size<int>, ::BV::ColorSpace) override { return nullptr; }
    bool prepareForAsyncDetection(const InternalData& data) override;
    bool tryInitDetectorIfNeeded();
    // The platform detector's search (see IFaceDetector::searchName); empty before it is made.
    std::string searchName() const;
    bool holdsOpenGLResources() override { return true; }
    void clearOpenGLResources() override;
    // Colour for a registered face search (the neural face detector, which misses dark faces in
    // grey pictures the cascade finds), grey for the cascades.
    ::BV::ColorSpace getPreferredColorSpace() override;
    // The bitmap Core Image reads: the picture's own pixels.
    std::optional<Platform::CoreImage::ImageView> createImageForDetection(InternalData& data);
    FaceDetectorData detectFeaturesOnImageOrTexture(InternalData data, bool async) override;
    // The accurate mode of current systems (quality 2) needs no margin and larger rectangles.
    bool shouldAdjustHighAccuracyIOS12() const;
    void adjustFaceRectangles(std::vector<Rect<float>>& faces) const override;

    // Core Image image orientation of a rotation code.
    static int imageOrientation(std::uint32_t rotation);

private:
    struct DetectorHolder {
        std::shared_ptr<Platform::CoreImage::IFaceDetector> detector;
        std::once_flag once;
    };
    void createDetector();

    std::unique_ptr<DetectorHolder> holder_;
};

}  // namespace Tracking::Face
}  // namespace BV
