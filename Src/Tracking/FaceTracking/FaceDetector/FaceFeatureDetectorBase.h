#pragma once
// What every concrete face detector shares. A concrete detector only finds
// faces in a prepared picture; the base turns the caller's image or texture
// into a detection picture of the right size, colour space and orientation
// (on the CPU, or on the GPU with a read-back), runs the detection on the
// calling thread or on a serial pool of its own with its own GL context, maps
// the raw rectangles back into the caller's frame, sorts, filters and caps
// them, and completes through onSuccess or onFailure.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/Tracking/FaceTracking/FaceDetector/IFaceFeatureDetector.h"

namespace BV {
class ImageConvertorBase;
class RGB2NV21Convertor;
namespace Experiment {
class ExperimentProvider;
}
namespace Threading {
class ThreadPool;
}
}  // namespace BV

namespace BV::Tracking::Face {

// What a concrete detector receives: the prepared picture (its getters may
// still be pending), the caller's parameters with the detection size filled,
// and how the picture relates to the caller's frame.
struct FaceFeatureDetectorInternalData {
    FaceFeatureDetectorInput input;
    FaceFeatureDetectorDetectionParams params;
    // 0 after a CPU conversion or read-back, the caller's orientation when its
    // texture is used as it is, FLIP_Y after a texture-to-texture conversion.
    RectTransform inputOrientation;
    // The caller's texture is used as it is: no inverse rotation of the results.
    bool rectsInInputFrame = false;
    // Set by the CPU conversion: results are normalised to the whole frame, not to `region`.
    bool skipRegionMapping = false;
};

class FaceFeatureDetectorBase : public IFaceFeatureDetector,
                                public std::enable_shared_from_this<FaceFeatureDetectorBase> {
public:
    using InternalData = FaceFeatureDetectorInternalData;

    // Takes ownership of `openGLContext` (may be null), which shares objects
    // with the engine's context.
    FaceFeatureDetectorBase(DetectionQuality quality, OpenGL::Context openGLContext,
                            std::shared_ptr<Experiment::ExperimentProvider> experimentProvider);
    ~FaceFeatureDetectorBase() override;
    FaceFeatureDetectorBase(const FaceFeatureDetectorBase&) = delete;
    FaceFeatureDetectorBase& operator=(const FaceFeatureDetectorBase&) = delete;

    // IFaceFeatureDetector
    bool isReady() const override;
    bool getFaceRectDetector(bool wait) override;
    void releaseOpenGLResources(bool synchronous) override;
    void detectWithCompletion(const FaceFeatureDetectorInput& input, bool async, SuccessCompletionType onSuccess,
                              FailureCompletionType onFailure, DetectionParams params, bool waitForDetector) override;

    // The detector's own hooks.
    virtual void initializeDetector(Size<int> size, bool synchronous);
    // The largest side the detection picture may have.
    virtual std::optional<int> getDetectorUpperBoundSize();
    // The detector takes a texture in any orientation itself.
    virtual bool handlesOrientation();
    virtual bool prepareForAsyncDetection(const InternalData& data);
    virtual bool supportsDetectionOnTexture();
    // Convert the caller's image on the CPU even when a texture is there.
    virtual bool forceUsingProvidedImage() const;
    // Always convert the texture, even when it could be used as it is.
    virtual bool forceUsingProvidedTexture();
    // The reused detection image, reallocated when the size or colour space changes.
    virtual ImageBase* getImageForDetection(Size<int> size, ::BV::ColorSpace colorSpace);
    virtual SharedTexture getTextureForDetection(Size<int> size, ::BV::ColorSpace colorSpace);
    virtual bool holdsOpenGLResources();
    virtual void clearOpenGLResources();
    // Raw rectangles in pixels of the detection picture, origin at the bottom left.
    virtual FaceDetectorData detectFeaturesOnImageOrTexture(InternalData data, bool async) = 0;
    virtual ::BV::ColorSpace getPreferredColorSpace();
    // A last correction of the final (normalised) rectangles.
    virtual void adjustFaceRectangles(std::vector<Rect<float>>& faces) const;

    void updateExperiments(const std::shared_ptr<Experiment::ExperimentProvider>& provider);
    FaceDetectorData detectSync(const FaceFeatureDetectorInput& input, DetectionParams params);
    void detectSyncWithCompletion(const FaceFeatureDetectorInput& input, SuccessCompletionType onSuccess,
                                  FailureCompletionType onFailure, DetectionParams params);
    void detectAsyncWithCompletion(const FaceFeatureDetectorInput& input, SuccessCompletionType onSuccess,
                                   FailureCompletionType onFailure, DetectionParams params);
    InternalData prepareForDetection(const FaceFeatureDetectorInput& input, DetectionParams params, bool async);
    bool prepareTextureForDetection(const FaceFeatureDetectorInput& input, InternalData& data, bool async);
    bool prepareImageForDetection(const FaceFeatureDetectorInput& input, InternalData& data, bool async);
    RGB2NV21Convertor* prepareConvertor(bool async);
    // The raw detection followed by the mapping, sorting and filtering.
    FaceDetectorData detectCentralFaceRegion(InternalData data, bool async);
    // Returns once a queued detection has finished.
    void waitForAsyncDetectionToComplete();
    bool supportsColorSpace(::BV::ColorSpace colorSpace) const;

    DetectionQuality getDetectionQuality() const { return quality_; }
    const std::vector<::BV::ColorSpace>& getSupportedColorSpaces() const { return supportedColorSpaces_; }
    OpenGL::Context getOwnOpenGLContext() const { return openGLContext_; }
    bool isAsyncTextureReadEnabled() const { return asyncTextureReadEnabled_; }
    const std::shared_ptr<Experiment::ExperimentProvider>& getExperimentProvider() const { return experimentProvider_; }

protected:
    std::vector<::BV::ColorSpace> supportedColorSpaces_{::BV::ColorSpace::Grayscale};

private:
    void runRelease();

    OpenGL::Context openGLContext_;
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider_;
    std::unique_ptr<ImageBase> detectionImage_;
    std::atomic<bool> detectionInProgress_{false};
    std::atomic<bool> releasePending_{false};
    bool asyncTextureReadEnabled_ = false;
    DetectionQuality quality_;
    std::unique_ptr<RGB2NV21Convertor> syncConvertor_;
    std::unique_ptr<RGB2NV21Convertor> asyncConvertor_;
    std::shared_ptr<Threading::ThreadPool> workerPool_;
    std::shared_ptr<ImageConvertorBase> imageConvertor_;
    ::BV::ColorSpace imageConvertorSource_ = ::BV::ColorSpace::Undefined;
};

}  // namespace BV::Tracking::Face
