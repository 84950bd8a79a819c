#pragma once
// The tracking framework's face tracker: it hands each frame to its
// TrackerImpl unless another source already filled the faces, then updates
// every face's expressions.

#include "Src/Tracking/FaceTracking/ExpressionAnalyzer/FaceExpressionAnalyzer.h"
#include "Src/Tracking/IFaceTracker.h"

#include <memory>
#include <string>

namespace BV::Experiment {
class ExperimentProvider;
}

namespace BV::Tracking::Face {

class TrackerImpl;

namespace TrackerRestart {
// A restart request at this point restarts the face tracking itself.
constexpr float WHOLE_TRACKING_POINT = 3.4028235e38f;
}  // namespace TrackerRestart

class Tracker final : public IFaceTracker {
public:
    Tracker(std::shared_ptr<Experiment::ExperimentProvider> experiments, const TrackingParameters& parameters);
    // For tests: an impl and an analyzer of the caller's.
    Tracker(std::shared_ptr<Experiment::ExperimentProvider> experiments, std::shared_ptr<TrackerImpl> impl,
            FaceExpressionAnalyzer analyzer);
    ~Tracker() override;

    // RGBY and RGBA while neural detection is on; the framework's default set otherwise.
    const ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const override;
    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    void restartTracking(const TrackingRequestInfo& request) override;
    void restartFaceExpressionAnalysis();
    void endTracking() override;
    void setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager) override;
    void setDeviceDependentResourceManager(const std::shared_ptr<DeviceDependentResourceManager>& manager) override;

    // Requests the neural detector's models before any tracker exists.
    static void prefetchAssets(const std::shared_ptr<DeviceDependentResourceManager>& manager,
                               const std::shared_ptr<Experiment::ExperimentProvider>& experiments);

    void setOrientationAccessor(std::shared_ptr<IDeviceOrientationAccessor> accessor) override;
    bool setTrackingResourcesPath(const std::string& path) override;
    void clearOpenGLResources() override;
    void clearAllResources() override;

    TrackerImpl& impl() { return *impl_; }
    FaceExpressionAnalyzer& analyzer() { return analyzer_; }

private:
    FaceExpressionAnalyzer analyzer_;
    std::shared_ptr<TrackerImpl> impl_;
    std::shared_ptr<Experiment::ExperimentProvider> experiments_;
};

// The maker the tracking manager's face entry uses.
std::shared_ptr<IFaceTracker> makeFaceTracker(std::shared_ptr<Experiment::ExperimentProvider> experiments,
                                              const TrackingParameters& parameters);

}  // namespace BV::Tracking::Face
