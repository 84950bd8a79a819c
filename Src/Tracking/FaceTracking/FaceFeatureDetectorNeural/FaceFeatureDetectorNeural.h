#pragma once
// A face detector over the vision core's neural 2D detectors: either the face detector
// (face rectangles) or the face-count classifier (no rectangles, the score of two or
// more faces). Its model arrives through the device-dependent resource manager; one
// network is set up per detection size (and its rotated size when asked), and each
// detection runs the network whose aspect ratio is closest to the picture's.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "Src/Common/Geometry/Size.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceFeatureDetectorBase.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"

namespace OE::ObjectTracker2D {
class IDetector;
struct IDetectionParameters;
}  // namespace OE::ObjectTracker2D

namespace BV::Tracking::Face {

namespace NeuralFaceDetectorKeys {
constexpr const char* DETECTOR_MODEL = "VISTREL_NN_FACE_DETECTOR_MODEL";
constexpr const char* CLASSIFIER_MODEL = "VISTREL_NN_FACE_DETECTOR_CLASSIFIER_MODEL";
}  // namespace NeuralFaceDetectorKeys

struct SizeHash {
    std::size_t operator()(const Size<int>& size) const {
        return std::hash<long long>()((static_cast<long long>(size.width) << 32) ^ size.height);
    }
};

class FaceFeatureDetectorNeural final : public FaceFeatureDetectorBase {
public:
    // Width and height factors of every detected box.
    struct RectCoefficients {
        float width = 1.07f;
        float height = 0.74f;
    };

    FaceFeatureDetectorNeural(DetectionQuality quality, OpenGL::Context openGLContext,
                              std::shared_ptr<Experiment::ExperimentProvider> experiments, bool isClassifier);
    ~FaceFeatureDetectorNeural() override;

    bool isReady() const override { return initialized_; }
    int minDetectableFaceHeightPixels() const override { return 20; }
    void setDeviceDependentResourceManager(std::shared_ptr<DeviceDependentResourceManager> manager) override;
    void initializeDetector(Size<int> size, bool synchronous) override;
    std::optional<int> getDetectorUpperBoundSize() override;
    bool forceUsingProvidedImage() const override { return !readInputFromTexture_; }
    FaceDetectorData detectFeaturesOnImageOrTexture(InternalData data, bool async) override;
    ::BV::ColorSpace getPreferredColorSpace() override { return ::BV::ColorSpace::RGBA; }

    void setModelResources(Resource resource);
    // The face detector's model of the core resources (a configuration over a network of
    // the models folder); an empty path when the resources have none.
    static Resource defaultModelResource();
    static void prefetchAssets(const std::shared_ptr<DeviceDependentResourceManager>& manager,
                               const std::shared_ptr<Experiment::ExperimentProvider>& experiments);

    // Three floats; the second and third are the factors. Every value from the first one
    // that does not parse keeps its default.
    static RectCoefficients parseRectCoefficients(const std::string& text);
    // The pixel rectangle (origin bottom left) of a normalised box, scaled about its centre.
    static Rect<float> faceRectangle(const Rect<float>& box, Size<int> image, RectCoefficients coefficients);
    const RectCoefficients& getFaceRectCoefficients() const { return faceRectCoefficients_; }
    std::size_t networkCount() const;
    // The network size whose aspect ratio is closest to the image's; none without networks.
    std::optional<Size<int>> networkSizeFor(Size<int> image) const;

private:
    void initializeDetectorImpl(Size<int> size);
    // Under the lock, with at least one network.
    Size<int> closestNetworkSize(Size<int> image) const;
    const char* resourceKey() const;

    RectCoefficients faceRectCoefficients_;
    std::atomic<bool> initialized_{false};
    std::atomic<bool> modelResourcesReady_{false};
    std::once_flag asyncInitOnce_;
    // Guards the networks and the model resource: initialisations on the worker and on
    // the tracking thread, and the lookup of detections, never overlap.
    mutable std::mutex mutex_;
    std::unordered_map<Size<int>, std::shared_ptr<OE::ObjectTracker2D::IDetector>, SizeHash> detectors_;
    std::shared_ptr<OE::ObjectTracker2D::IDetectionParameters> detectionParameters_;
    Resource modelResource_;
    bool upperBoundEnabled_ = true;
    bool rotatedEnabled_ = false;
    int cachedUpperBound_ = 0;
    bool readInputFromTexture_ = false;
    bool isClassifier_ = false;
    std::shared_ptr<DeviceDependentResourceManager> resourceManager_;
};

}  // namespace BV::Tracking::Face
