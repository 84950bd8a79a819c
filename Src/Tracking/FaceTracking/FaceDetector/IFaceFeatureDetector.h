#pragma once
// The face detector interface the face tracker calls when it has to find
// faces again, and the records that cross it: the detection parameters, the
// camera frame as an image and / or a texture made on demand, and the result.
// Detectors report through a success or a failure completion, never by throwing.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/RectTransform.h"
#include "Src/OpenGL/Textures/TextureBase.h"

namespace BV {
class ImageBase;
namespace Tracking {
class DeviceDependentResourceManager;
}
}  // namespace BV

namespace BV {

// Faces normalised to the input frame (or to the detection region), origin at
// the top left, the largest first. Only the face-count classifier sets a score,
// and leaves `faces` empty. A default value is what a detector that is not
// ready delivers.
struct FaceDetectorData {
    std::vector<Rect<float>> faces;
    std::optional<float> classifierScore;
};

}  // namespace BV

namespace BV::Tracking::Face {

struct FaceFeatureDetectorDetectionParams {
    // Smallest reported face side, relative to the normalised frame: a face
    // whose normalised area is below its square is dropped.
    float minFaceSize = 0.0f;
    // Normalised; texture results are expressed relative to it.
    Rect<float> region{0.0f, 0.0f, 1.0f, 1.0f};
    // Rotation and mirroring of the input relative to an upright face.
    RectTransform orientation;
    // Quarter turns of the camera image; read only while neural detection is on.
    std::int32_t imageRotation = 0;
    // At most this many faces; 0 or less means no limit.
    std::int32_t maxFaces = 0;
    // Input size to detection size when the detector sets no upper bound (at most 1).
    float scale = 1.0f;
    // Callers pass it zeroed; the preparation fills its own copy.
    Size<int> targetSize;
    // Read only by the hybrid detector: run the face-count classifier instead.
    bool runClassifier = false;
    // Read only by the hybrid detector: a synchronous call chains neural, then accurate detection.
    bool chainedPreciseDetection = false;
};

// One camera frame as an image, a texture or both, each made on demand: a
// getter runs at most once, and its result (even a null one) is kept.
class FaceFeatureDetectorInput {
public:
    using ImageGetter = std::function<const ImageBase*()>;
    using TextureGetter = std::function<SharedTexture()>;

    FaceFeatureDetectorInput() = default;
    FaceFeatureDetectorInput(ImageGetter imageGetter, TextureGetter textureGetter)
        : imageGetter_(std::move(imageGetter)), textureGetter_(std::move(textureGetter)) {}

    FaceFeatureDetectorInput(const FaceFeatureDetectorInput&) = default;
    FaceFeatureDetectorInput& operator=(const FaceFeatureDetectorInput&) = default;
    // The moved-from input keeps neither getters, image nor texture.
    FaceFeatureDetectorInput(FaceFeatureDetectorInput&& other) noexcept;
    FaceFeatureDetectorInput& operator=(FaceFeatureDetectorInput&& other) noexcept;

    static FaceFeatureDetectorInput ofImage(const ImageBase* image);
    static FaceFeatureDetectorInput ofTexture(SharedTexture texture);

    // The image is borrowed from the caller.
    const ImageBase* getImage() const;
    const SharedTexture& getTexture() const;
    // A texture is there or will be made, without making it.
    bool hasTexture() const;

private:
    mutable ImageGetter imageGetter_;
    mutable TextureGetter textureGetter_;
    mutable const ImageBase* image_ = nullptr;
    mutable SharedTexture texture_;
};

class IFaceFeatureDetector {
public:
    // The tracker uses High (the accurate detector) and Default (the fast one).
    enum class DetectionQuality : std::int32_t { Fast = 0, Balanced = 1, High = 2, Default = 3 };
    using DetectionParams = FaceFeatureDetectorDetectionParams;
    using SuccessCompletionType = Common::Callable<void(FaceDetectorData)>;
    using FailureCompletionType = Common::Callable<void(std::exception_ptr)>;

    virtual bool isReady() const = 0;
    // True when a detector is available (the hybrid detector polls or waits for its loads).
    virtual bool getFaceRectDetector(bool wait) = 0;
    virtual void releaseOpenGLResources(bool synchronous) = 0;
    virtual void detectWithCompletion(const FaceFeatureDetectorInput& input, bool async,
                                      SuccessCompletionType onSuccess, FailureCompletionType onFailure,
                                      DetectionParams params, bool waitForDetector) = 0;
    // Height in pixels of the smallest face found in the detection picture.
    virtual int minDetectableFaceHeightPixels() const = 0;
    virtual ~IFaceFeatureDetector() = default;
    virtual void setDeviceDependentResourceManager(std::shared_ptr<DeviceDependentResourceManager> manager) {
        (void)manager;
    }
};

}  // namespace BV::Tracking::Face
