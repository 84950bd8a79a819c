/*
 * Keeps one live tracker per requirement bit in step with what is asked for, and merges those
 * trackers with the registered data providers on each frame. setUseTrackers changes the set: it
 * creates trackers through initializeTracker, follows their dependencies and ends the ones no
 * longer used. track then builds a new run map per call, providers first and trackers in the bits
 * left over, and hands it to graphTrackerRunner. Providers are held weakly, so they are locked
 * before use and may turn out to be gone.
 */
#include "Src/Tracking/TrackingContext.h"

#include "Src/Common/Log.h"
#include "Src/Common/Timestamp.h"
#include "Src/Tracking/TrackingData.h"

#include <exception>
#include <vector>

namespace BV::Tracking {

TrackingContext::TrackingContext() { trackerMap.max_load_factor(1.0f); }

void TrackingContext::setUseTrackers(TrackingRequirements requested, const TrackingParameters& parameters,
                                     const Factory& factory, const Timestamp& timestamp) {
    const TrackingRequirements previousUsed = usedTrackersMask;
    usedTrackersMask = requested;
    // trackersMask stays the plain request, while usedTrackersMask grows below by the dependencies
    // found.
    trackersMask = requested;

    TrackingRequirements provided = 0;
    // These strong references keep the providers alive until the last loop, which starts or ends
    // the same ones that `provided` was built from.
    std::vector<std::shared_ptr<DataProvider>> providers;
    for (const auto& weakProvider : dataProviders) {
        if (auto provider = weakProvider.lock()) {
            provided |= provider->getSupportedTrackingTypes(timestamp, &parameters);
            providers.push_back(std::move(provider));
        }
    }

    TrackingRequirements todo = requested;
    TrackingRequirements done = 0;
    while (todo != 0) {
        const TrackingRequirements bit = todo & (~todo + 1);
        todo &= ~bit;
        done |= bit;
        if ((provided & bit) != 0 || !factory.knowsTrackerForRequirement(bit))
            continue;
        // A tracker that already has an entry is reused as it is; `parameters` reach only newly
        // created ones here.
        auto found = trackerMap.find(bit);
        std::shared_ptr<BaseTracker> tracker =
            found != trackerMap.end() ? found->second : initializeTracker(bit, factory, parameters);
        if (!tracker)
            continue;
        if (const TrackingRequirements dependencies = tracker->getDependencies(); dependencies != 0) {
            usedTrackersMask |= dependencies;
            // Leaving out `done` bits lets the loop end when trackers depend on each other: if 1
            // needs 2 and 2 needs 1, bit 1 is not queued again.
            todo |= dependencies & ~done;
        }
    }

    for (auto entry = trackerMap.begin(); entry != trackerMap.end();) {
        // Needs the finished usedTrackersMask, or a tracker wanted only as a dependency would be
        // ended.
        if ((entry->first & provided) != 0 || (entry->first & usedTrackersMask) == 0) {
            if (entry->second)
                entry->second->endTracking();
            entry = trackerMap.erase(entry);
        } else {
            ++entry;
        }
    }

    for (const auto& provider : providers) {
        if ((provider->getSupportedTrackingTypes(timestamp, &parameters) & usedTrackersMask) != 0)
            provider->startTracking();
        else if ((previousUsed & provided) != 0)
            provider->endTracking();
    }
}

std::shared_ptr<BaseTracker> TrackingContext::initializeTracker(TrackingRequirements requirement,
                                                                const Factory& factory,
                                                                const TrackingParameters& parameters) {
    std::shared_ptr<BaseTracker> tracker = factory.createTracker(requirement, parameters);
    if (tracker) {
        // The collaborators are set before startTracking, so the tracker has them from its start.
        tracker->setAnalyticsManager(analyticsManager);
        tracker->setPlatformTrackingDelegate(platformTrackingDelegate);
        tracker->setDeviceDependentResourceManager(deviceDependentResourceManager);
        tracker->startTracking();
    }
    // A creator that hands out nothing leaves no entry behind.
    if (!tracker)
        return nullptr;
    return trackerMap.try_emplace(requirement, std::move(tracker)).first->second;
}

void TrackingContext::track(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
                            const TrackingData* previous, TrackingData* current, TrackingRequirements satisfied,
                            const TrackingParameters& parameters) {
    // A live provider wins over its bit's tracker.
    TrackerRunMap runMap = buildProvidersMap(parameters, current->timestamp);
    for (const auto& [bit, tracker] : trackerMap)
        runMap.try_emplace(bit, tracker);
    graphTrackerRunner.run(runMap, satisfied, image, texture, previous, current, parameters);
}

TrackerRunMap TrackingContext::buildProvidersMap(const TrackingParameters& parameters, const Timestamp& timestamp) {
    TrackerRunMap providers;
    providers.max_load_factor(1.0f);
    for (auto entry = dataProviders.begin(); entry != dataProviders.end();) {
        auto provider = entry->lock();
        if (!provider) {
            entry = dataProviders.erase(entry);
            continue;
        }
        const TrackingRequirements supplied = provider->getSupportedTrackingTypes(timestamp, &parameters);
        // When two providers supply the same bit, the later one in the set wins; the set is
        // ordered by ownership, not by registration.
        TrackingRequirementsUtils::forEachRequirement(supplied,
                                                      [&](TrackingRequirements bit) { providers[bit] = provider; });
        ++entry;
    }
    return providers;
}

void TrackingContext::addTrackingDataProvider(const std::weak_ptr<DataProvider>& provider) {
    dataProviders.insert(provider);
}

void TrackingContext::removeTrackingDataProvider(const std::weak_ptr<DataProvider>& provider) {
    // owner_less compares ownership rather than the pointed-to object, so even an expired provider
    // can still be found and removed.
    dataProviders.erase(provider);
}

void TrackingContext::restartRelativeTrackers(const TrackingRequestInfo& info) {
    for (const auto& [bit, tracker] : trackerMap)
        if (tracker)
            tracker->restartTracking(info);
}

void TrackingContext::handleStartOfReplayInPostCapture() {
    // operator[] would leave a null entry here, which setUseTrackers would take for an existing
    // tracker and never fill.
    auto found = trackerMap.find(TrackingRequirement::SLAM);
    if (found != trackerMap.end() && found->second)
        found->second->restartTracking(TrackingRequestInfo{});
}

}  // namespace BV::Tracking
