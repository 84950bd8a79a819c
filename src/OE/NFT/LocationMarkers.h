#pragma once
// Location markers: marker assets valid within a circle on the earth. The
// selector keeps its choice while the device stays inside the chosen circle,
// switches at most once per interval, prefers the nearest marker (the first
// of equally near ones) and falls back to the list's moderation marker when
// every marker is farther than the threshold.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace OE::NFT {

struct Geopoint {
    double latitude = 0.0;
    double longitude = 0.0;
};

namespace MarkerUsage {
constexpr int NORMAL = 0;
constexpr int MODERATION = 1;
}  // namespace MarkerUsage

struct LocationMarkerInfo {
    std::string url;
    Geopoint center;
    double radius = 0.0;
    int usageType = MarkerUsage::NORMAL;
    std::string checksum;
};

namespace LocationDefaults {
constexpr std::int64_t MIN_MARKER_SWITCH_INTERVAL_MS = 3000;
constexpr double MODERATION_MARKER_DISTANCE_THRESHOLD_METERS = 5000.0;
constexpr double EARTH_RADIUS_METERS = 6371377.06;
}  // namespace LocationDefaults

class LocationDistanceCalculator {
public:
    // Great-circle (haversine) distance.
    static double CalculateDistanceBetweenLocationsInMeters(const Geopoint& from, const Geopoint& to);
};

class LocationMarkerSelector {
public:
    LocationMarkerSelector(std::int64_t minMarkerSwitchIntervalMs, double moderationMarkerDistanceThresholdMeters);

    // Keeps the current selection and its switch time.
    void SetAvailableMarkers(const std::vector<LocationMarkerInfo>& markers);
    // True when the selection changed.
    bool UpdateMarkerSelection(const Geopoint& position, std::chrono::steady_clock::time_point now);
    std::optional<LocationMarkerInfo> GetSelectedMarker() const { return selectedMarker; }

    std::int64_t minMarkerSwitchInterval;
    double moderationMarkerDistanceThresholdMeters;
    std::vector<LocationMarkerInfo> availableMarkers;
    std::optional<LocationMarkerInfo> selectedMarker;
    std::optional<LocationMarkerInfo> moderationMarker;
    std::chrono::steady_clock::time_point lastSwitchTime = std::chrono::steady_clock::time_point::min();
};

}  // namespace OE::NFT
