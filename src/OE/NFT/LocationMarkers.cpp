/*
 * Measures distances on a sphere and picks one marker for a position. SetAvailableMarkers stores
 * the list and caches its first moderation marker. UpdateMarkerSelection reads both and writes
 * selectedMarker and lastSwitchTime only when the choice changes. The selection is a copy, so it
 * stays valid when the list is replaced.
 */
#include "src/OE/NFT/LocationMarkers.h"

#include <cmath>
#include <limits>

namespace OE::NFT {

namespace {

double radians(double degrees) { return degrees / 180.0 * M_PI; }

}  // namespace

// h is the squared sine of half the central angle. From (0, 0) to (0, 90), halfLon is sin 45° =
// 0.7071 and h is 0.5, so the angle is pi/2 and the result about 10,008 km.
double LocationDistanceCalculator::CalculateDistanceBetweenLocationsInMeters(const Geopoint& from, const Geopoint& to) {
    const double lat1 = radians(from.latitude);
    const double lat2 = radians(to.latitude);
    const double halfLat = std::sin((lat2 - lat1) / 2.0);
    const double halfLon = std::sin((radians(to.longitude) - radians(from.longitude)) / 2.0);
    const double h = halfLat * halfLat + std::cos(lat1) * std::cos(lat2) * halfLon * halfLon;
    return std::abs(2.0 * std::atan2(std::sqrt(h), std::sqrt(1.0 - h))) * LocationDefaults::EARTH_RADIUS_METERS;
}

LocationMarkerSelector::LocationMarkerSelector(std::int64_t minMarkerSwitchIntervalMs,
                                               double moderationMarkerDistanceThresholdMeters)
    : minMarkerSwitchInterval(minMarkerSwitchIntervalMs),
      moderationMarkerDistanceThresholdMeters(moderationMarkerDistanceThresholdMeters) {}

void LocationMarkerSelector::SetAvailableMarkers(const std::vector<LocationMarkerInfo>& markers) {
    availableMarkers = markers;
    // Without the reset, a new list that has no moderation marker would keep the previous list's
    // one.
    moderationMarker.reset();
    for (const LocationMarkerInfo& marker : availableMarkers) {
        if (marker.usageType == MarkerUsage::MODERATION) {
            moderationMarker = marker;
            break;
        }
    }
}

bool LocationMarkerSelector::UpdateMarkerSelection(const Geopoint& position,
                                                   std::chrono::steady_clock::time_point now) {
    if (availableMarkers.empty())
        return false;
    using Distance = LocationDistanceCalculator;
    // A first selection skips both gates. Later, with an interval of 3000 and a switch at 10,000
    // ms, calls before 13,000 ms return false even outside the circle.
    if (selectedMarker) {
        // Added to the switch time, not subtracted from now: the switch time
        // starts at the clock's minimum.
        if (now < lastSwitchTime + std::chrono::milliseconds(minMarkerSwitchInterval))
            return false;
        if (Distance::CalculateDistanceBetweenLocationsInMeters(position, selectedMarker->center) <=
            selectedMarker->radius)
            return false;
    }
    const LocationMarkerInfo* candidate = nullptr;
    double nearest = std::numeric_limits<double>::infinity();
    for (const LocationMarkerInfo& marker : availableMarkers) {
        const double distance = Distance::CalculateDistanceBetweenLocationsInMeters(position, marker.center);
        // The null test takes the first marker whatever its distance, so candidate is set before
        // it is dereferenced below.
        if (candidate == nullptr || distance < nearest) {
            candidate = &marker;
            nearest = distance;
        }
    }
    // At exactly the threshold the nearest marker still wins.
    if (moderationMarker && nearest > moderationMarkerDistanceThresholdMeters)
        candidate = &*moderationMarker;
    // The url alone identifies a marker. Choosing the same one again leaves lastSwitchTime
    // untouched, so the interval does not restart.
    if (selectedMarker && selectedMarker->url == candidate->url)
        return false;
    selectedMarker = *candidate;
    lastSwitchTime = now;
    return true;
}

}  // namespace OE::NFT
