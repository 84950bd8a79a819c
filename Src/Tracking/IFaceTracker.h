#pragma once
// What the tracking manager asks of its one face tracker beyond the tracker
// interface. The face tracker lives above the framework; the manager makes it
// through a maker registered for the process (or given to the manager).

#include "Src/Tracking/BaseTracker.h"

#include <functional>
#include <memory>
#include <string>

namespace BV {
class IDeviceOrientationAccessor;
namespace Experiment {
class ExperimentProvider;
}
}  // namespace BV

namespace BV::Tracking {

class IFaceTracker : public BaseTracker {
public:
    virtual void setOrientationAccessor(std::shared_ptr<IDeviceOrientationAccessor> accessor) = 0;
    // True when the folder holds a face-tracking pipeline.
    virtual bool setTrackingResourcesPath(const std::string& path) = 0;
    virtual void clearOpenGLResources() = 0;
    virtual void clearAllResources() = 0;
};

using FaceTrackerMaker = std::function<std::shared_ptr<IFaceTracker>(
    std::shared_ptr<Experiment::ExperimentProvider> experiments, const TrackingParameters& parameters)>;

// The maker managers use when none is given; empty until the face tracker's
// owner registers one (the engine's core does).
void registerFaceTrackerMaker(FaceTrackerMaker maker);
FaceTrackerMaker registeredFaceTrackerMaker();

// Asks a resource manager for the face tracker's remote resources under the
// given experiments, before any face tracker exists (the asset prefetch).
using FaceAssetsPrefetcher = std::function<void(const std::shared_ptr<DeviceDependentResourceManager>& manager,
                                                const std::shared_ptr<Experiment::ExperimentProvider>& experiments)>;
// Empty until the face tracker's owner registers one, like the maker.
void registerFaceAssetsPrefetcher(FaceAssetsPrefetcher prefetcher);
FaceAssetsPrefetcher registeredFaceAssetsPrefetcher();

}  // namespace BV::Tracking
