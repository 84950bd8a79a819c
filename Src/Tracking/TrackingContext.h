#pragma once
// One set of trackers with the outside data providers registered with it:
// turns a requested mask into live trackers (with everything they depend on),
// ends those no longer needed, and runs trackers and providers on each frame.

#include "Src/Tracking/GraphTrackerRunner.h"
#include "Src/Tracking/TrackerFactory.h"

#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace BV {
struct Timestamp;
}  // namespace BV

namespace BV::Tracking {

class TrackingContext {
public:
    using ProviderSet = std::set<std::weak_ptr<DataProvider>, std::owner_less<std::weak_ptr<DataProvider>>>;

    TrackingContext();

    // Makes the tracker set match `requested`. Bits a live provider supplies
    // get no tracker; bits the factory does not know are skipped quietly.
    void setUseTrackers(TrackingRequirements requested, const TrackingParameters& parameters, const Factory& factory,
                        const Timestamp& timestamp);
    // Creates and prepares the bit's tracker; an existing entry wins over the new one.
    std::shared_ptr<BaseTracker> initializeTracker(TrackingRequirements requirement, const Factory& factory,
                                                   const TrackingParameters& parameters);
    // `current` is never null; its timestamp picks the providers.
    void track(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture, const TrackingData* previous,
               TrackingData* current, TrackingRequirements satisfied, const TrackingParameters& parameters);
    // The live provider for each bit it supplies at `timestamp`; forgets providers that are gone.
    TrackerRunMap buildProvidersMap(const TrackingParameters& parameters, const Timestamp& timestamp);

    void addTrackingDataProvider(const std::weak_ptr<DataProvider>& provider);
    void removeTrackingDataProvider(const std::weak_ptr<DataProvider>& provider);
    void restartRelativeTrackers(const TrackingRequestInfo& info);
    // Drops every tracker without ending it; the masks and providers stay.
    void clearAllResources() { trackerMap.clear(); }
    const TrackerRunMap& getTrackerMap() const { return trackerMap; }
    TrackingRequirements getTrackersMask() const { return trackersMask; }
    // Restarts the world tracker, when there is one, without a position.
    void handleStartOfReplayInPostCapture();

    std::shared_ptr<PlatformTrackingDelegate> platformTrackingDelegate;
    std::shared_ptr<DeviceDependentResourceManager> deviceDependentResourceManager;
    std::shared_ptr<AnalyticsManager> analyticsManager;
    TrackingRequirements usedTrackersMask = 0;
    ProviderSet dataProviders;
    TrackerRunMap trackerMap;
    GraphTrackerRunner graphTrackerRunner;
    TrackingRequirements trackersMask = 0;
};

}  // namespace BV::Tracking
