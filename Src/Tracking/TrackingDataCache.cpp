/*
 * Stores tracking results by frame time and gives them back for the same time or, where the kind
 * of result allows it, interpolated between the two samples around it. A hash map answers exact
 * times and a sorted list of the same times finds the neighbours, so fillTrackingData and reset
 * must change both together. Times after the last sample are not extrapolated.
 */
#include "Src/Tracking/internal/TrackingDataCache.h"

#include "Src/Tracking/internal/TrackingDataContainers.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <vector>

namespace BV::Tracking {

namespace {

struct TimestampHash {
    std::size_t operator()(const Timestamp& t) const {
        // 0.0 and -0.0 compare equal but differ in their bits, so both must hash to 0. Leaving out
        // `valid` only makes such keys collide; TimestampEqual still tells them apart.
        return t.seconds == 0.0 ? 0 : std::hash<std::uint64_t>()(std::bit_cast<std::uint64_t>(t.seconds));
    }
};

struct TimestampEqual {
    bool operator()(const Timestamp& a, const Timestamp& b) const {
        return a.seconds == b.seconds && a.valid == b.valid;
    }
};

using Containers = std::unordered_map<TrackingRequirements, std::shared_ptr<ITrackingDataContainer>>;

}  // namespace

struct TrackingDataCache::State {
    State() { entries.max_load_factor(1.0f); }

    // Null means either an unknown time or a known time without this requirement;
    // provideTrackingData checks `entries` first to tell the two apart.
    std::shared_ptr<ITrackingDataContainer> find(const Timestamp& time, TrackingRequirements requirement) const {
        auto entry = entries.find(time);
        if (entry == entries.end())
            return nullptr;
        auto container = entry->second.find(requirement);
        return container == entry->second.end() ? nullptr : container->second;
    }

    std::unordered_map<Timestamp, Containers, TimestampHash, TimestampEqual> entries;
    // One per entry, ordered by time so that the samples around a time are found by binary search.
    std::vector<Timestamp> timestamps;
};

TrackingDataCache::TrackingDataCache() : state_(std::make_unique<State>()) {}
// Must come after State is defined, since unique_ptr deletes it here.
TrackingDataCache::~TrackingDataCache() = default;

void TrackingDataCache::fillTrackingData(TrackingRequirements requirement, const TrackingData& data,
                                         const TrackingParameters&) {
    // The first sample for a time stays; a second would also put its time in the list twice.
    if (state_->entries.contains(data.timestamp))
        return;
    Containers containers;
    containers.max_load_factor(1.0f);
    // Without a container the time is still recorded, with an empty map.
    if (auto container = TrackingDataContainerFactory::createTrackingDataContainer(requirement, data))
        containers.emplace(requirement, std::move(container));
    state_->entries.emplace(data.timestamp, std::move(containers));
    auto& timestamps = state_->timestamps;
    // Samples may arrive out of order: with 1.0 and 3.0 stored, 2.0 goes in before 3.0.
    auto position = std::upper_bound(timestamps.begin(), timestamps.end(), data.timestamp,
                                     [](const Timestamp& a, const Timestamp& b) { return a.seconds < b.seconds; });
    timestamps.insert(position, data.timestamp);
}

bool TrackingDataCache::canProvideTrackingData(TrackingRequirements requirement, Timestamp time,
                                               const TrackingParameters&) const {
    if (TrackingDataContainerFactory::isCacheWriteOnly(requirement))
        return false;
    if (state_->find(time, requirement))
        return true;
    // With samples at 1.0 and 2.0, the times 0.5 and 1.5 depend on interpolation support, while
    // 2.5 is refused.
    if (!state_->timestamps.empty() && time.seconds < state_->timestamps.back().seconds)
        return TrackingDataContainerFactory::supportsInterpolation(requirement);
    return false;
}

void TrackingDataCache::provideTrackingData(TrackingData& data, TrackingRequirements requirement, Timestamp time) {
    if (state_->entries.contains(time)) {
        // A stored time is never interpolated: without a container for the requirement, `data`
        // stays untouched.
        if (auto container = state_->find(time, requirement))
            container->provideTrackingData(data);
        return;
    }
    if (!TrackingDataContainerFactory::supportsInterpolation(requirement))
        return;
    const auto& timestamps = state_->timestamps;
    // Finds the first sample not before `time`: for 1.5 among 1.0 and 2.0 that is 2.0, and the one
    // before it, 1.0, becomes the earlier side.
    auto later = std::lower_bound(timestamps.begin(), timestamps.end(), time,
                                  [](const Timestamp& a, const Timestamp& b) { return a.seconds < b.seconds; });
    if (later == timestamps.end())
        return;
    auto laterContainer = state_->find(*later, requirement);
    if (!laterContainer)
        return;
    if (later == timestamps.begin()) {  // before the first sample: the first sample as it is
        laterContainer->provideTrackingData(data);
        return;
    }
    // std::prev is valid because the first position has already returned above.
    auto earlierContainer = state_->find(*std::prev(later), requirement);
    if (earlierContainer)
        laterContainer->interpolateAndProvide(earlierContainer, data, time);
}

void TrackingDataCache::reset() {
    state_->entries.clear();
    state_->timestamps.clear();
}

}  // namespace BV::Tracking
