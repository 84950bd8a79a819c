/*
 * Joins face tracking and expression analysis behind the face tracker interface. For a frame,
 * TrackerImpl writes faces into the shared TrackingData and the analyzer then works on that same
 * object. Restarting and ending reach both parts, while settings and resource calls go straight to
 * TrackerImpl.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/Tracker.h"

#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionExperiments.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerImpl.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Tracking::Face {

// Members are initialized in the order the class declares them, so impl_ has to be declared before
// experiments_: otherwise the quality provider would receive a pointer already moved from.
Tracker::Tracker(std::shared_ptr<Experiment::ExperimentProvider> experiments, const TrackingParameters& parameters)
    : impl_(std::make_shared<TrackerImpl>(std::make_shared<QualityProvider>(experiments),
                                          parameters.faceParameters.detectorFactory, false)),
      experiments_(std::move(experiments)) {}

// Takes ready-made parts; impl must not be null, as the methods use it unchecked.
Tracker::Tracker(std::shared_ptr<Experiment::ExperimentProvider> experiments, std::shared_ptr<TrackerImpl> impl,
                 FaceExpressionAnalyzer analyzer)
    : analyzer_(std::move(analyzer)), impl_(std::move(impl)), experiments_(std::move(experiments)) {}

Tracker::~Tracker() = default;

const ColorSpaceSet& Tracker::getSupportedColorspaces(const TrackingParameters& parameters) const {
    if (!Experiment::NNFaceDetectionExperiment::isEnabled(experiments_.get()))
        return BaseTracker::getSupportedColorspaces(parameters);
    // Being static, the set is built once and outlives the call, so returning a reference to it is
    // valid.
    static const ColorSpaceSet neural{::BV::ColorSpace::RGBY, ::BV::ColorSpace::RGBA};
    return neural;
}

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                    const TrackingParameters& parameters) {
    impl_->updateCameraInfo(data->cameraInfo);
    const Parameters faceParameters = parameters.faceParameters;
    // Faces already in the data are kept: tracking is skipped and the analyzer runs on them. The
    // camera is updated either way, and data must not be null.
    if (data->faceTrackingData.faces.empty())
        impl_->track(image, texture, data->faceTrackingData, faceParameters, parameters.cropRect);
    const CameraSize size = data->cameraInfo.transformedSize();
    analyzer_.setInputImageSize({size.width, size.height});
    // The analyzer reads the picture only; it takes it mutable for the neural system's sake.
    analyzer_.analyzeFaceExpressions(const_cast<ImageObjC*>(image), data, faceParameters);
}

void Tracker::restartTracking(const TrackingRequestInfo& request) {
    analyzer_.restart();
    // The analyzer restarts on every request, but face sessions are replaced only when both
    // coordinates hold the whole-tracking value. A request matching in x alone leaves them
    // running.
    if (request.x == TrackerRestart::WHOLE_TRACKING_POINT && request.y == TrackerRestart::WHOLE_TRACKING_POINT)
        impl_->restartTracking(RestartFlag::REPLACE_SESSIONS);
}

void Tracker::restartFaceExpressionAnalysis() { analyzer_.restart(); }

void Tracker::endTracking() {
    analyzer_.restart();
    impl_->endTracking();
}

void Tracker::setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager) {
    impl_->setAnalyticsManager(std::move(manager));
}

void Tracker::setDeviceDependentResourceManager(const std::shared_ptr<DeviceDependentResourceManager>& manager) {
    impl_->setDeviceDependentResourceManager(manager);
}

void Tracker::setOrientationAccessor(std::shared_ptr<IDeviceOrientationAccessor> accessor) {
    impl_->setOrientationAccessor(std::move(accessor));
}

bool Tracker::setTrackingResourcesPath(const std::string& path) { return impl_->setTrackingResourcesPath(path); }

void Tracker::clearOpenGLResources() { impl_->clearOpenGLResources(); }

void Tracker::clearAllResources() { impl_->clearAllResources(); }

void Tracker::prefetchAssets(const std::shared_ptr<DeviceDependentResourceManager>& manager,
                             const std::shared_ptr<Experiment::ExperimentProvider>& experiments) {
    // Calls a static function with the experiments passed in, so neither impl_ nor experiments_ is
    // touched.
    TrackerImpl::prefetchAssets(manager, experiments);
}

std::shared_ptr<IFaceTracker> makeFaceTracker(std::shared_ptr<Experiment::ExperimentProvider> experiments,
                                              const TrackingParameters& parameters) {
    // Of these parameters the constructor reads only the detector factory; each track call brings
    // its own set.
    return std::make_shared<Tracker>(std::move(experiments), parameters);
}

}  // namespace BV::Tracking::Face
