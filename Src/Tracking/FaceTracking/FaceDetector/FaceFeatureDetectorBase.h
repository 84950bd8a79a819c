#pragma once
// The face detectors' common base, in the form the platform detector needs:
// the detection quality, the colour spaces a detection picture may have, the
// detection data a concrete detector receives, and its hooks. `detect` runs
// one detection on the calling thread: prepare, detect, adjust.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Src/Common/Geometry/Size.h"
#include "Src/Image/Formats/ColorSpace.h"
#include "Src/OpenGL/Textures/TextureBase.h"

namespace BV {
class ImageObjC;
namespace Experiment {
class ExperimentProvider;
}
}  // namespace BV

namespace BV::Tracking::Face {

class IFaceFeatureDetector {
public:
    // 2 asks for the most accurate detection the detector has.
    enum class DetectionQuality : std::int32_t { Fast = 0, Balanced = 1, Accurate = 2, Hybrid = 3 };

    virtual ~IFaceFeatureDetector() = default;
    // The smallest face, in pixels, that the detector finds.
    virtual int minDetectableFaceHeightPixels() const = 0;
};

// What a concrete detector receives for one detection.
struct FaceFeatureDetectorInternalData {
    std::shared_ptr<ImageObjC> image;
    // Makes the picture on demand when `image` is empty.
    std::function<std::shared_ptr<ImageObjC>()> imageProducer;
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    std::uint32_t rotation = 0;  // low two bits: quarter turns
    float minFaceSize = 0.0f;    // fraction of the picture
    // The picture, made by the producer the first time it is needed.
    const std::shared_ptr<ImageObjC>& detectionImage();
};

struct FaceDetectorResult {
    // Pixels of the detection picture, origin at the bottom left.
    std::vector<Rect<float>> faces;
};

class FaceFeatureDetectorBase : public IFaceFeatureDetector,
                                public std::enable_shared_from_this<FaceFeatureDetectorBase> {
public:
    FaceFeatureDetectorBase(DetectionQuality quality, void* openGLContext,
                            std::shared_ptr<Experiment::ExperimentProvider> experimentProvider);
    ~FaceFeatureDetectorBase() override;

    DetectionQuality getDetectionQuality() const { return quality_; }
    const std::vector<::BV::ColorSpace>& getSupportedColorSpaces() const { return supportedColorSpaces_; }
    void* getOpenGLContext() const { return openGLContext_; }

    virtual bool supportsDetectionOnTexture() const = 0;
    virtual bool forceUsingProvidedTexture() const = 0;
    virtual SharedTexture getTextureForDetection(const Size<int>& size, ::BV::ColorSpace colorSpace) = 0;
    virtual bool prepareForAsyncDetection(FaceFeatureDetectorInternalData& data) = 0;
    virtual void clearOpenGLResources() = 0;
    virtual FaceDetectorResult detectFeaturesOnImageOrTexture(FaceFeatureDetectorInternalData& data,
                                                              bool onTexture) = 0;
    virtual bool shouldAdjustHighAccuracyIOS12() const { return false; }
    virtual void adjustFaceRectangles(std::vector<Rect<float>>& faces) const { (void)faces; }

    // None when the detector is not ready (prepareForAsyncDetection refused).
    std::optional<FaceDetectorResult> detect(FaceFeatureDetectorInternalData& data);

protected:
    std::vector<::BV::ColorSpace> supportedColorSpaces_{::BV::ColorSpace::Grayscale};

private:
    DetectionQuality quality_;
    void* openGLContext_;
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider_;
};

}  // namespace BV::Tracking::Face
