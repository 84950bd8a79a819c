/*
 * Two requests run one after the other, metadata first and then the chosen chunk's file, and
 * state_ records how far they got and decides which calls are accepted. The metadata reply carries
 * server overrides as well as chunks, so parsing it resets limits and builds a fresh selector_
 * before a chunk can be requested. requestMarkerAsset takes its target from that selector and does
 * nothing while there is no selection. Answers reach the handle methods with the callback and
 * attempt number of their request, which lets a failed step start itself again.
 */
#pragma once
// Anchors content to a real place: once the device's position has settled, asks the
// marker-metadata service for the marker chunks of the location asset's place, downloads
// the chunk nearest to the device and tracks it through an internal marker-tracking
// component on the same scene object. Reports distance and proximity to scripts, fires
// their callbacks when the data has arrived or failed, and counts usage for analytics.
// Host answers come back on any thread and are handled on the scene's thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "src/OE/NFT/LocationMarkers.h"

namespace BV {
class SafeCallbackHolder;
struct UriResponse;
}  // namespace BV
namespace BV::Diorel::Events {
class JSStateCallbackBase;
}
namespace BV::Diorel::Primitives {
class Asset;
class LocationAsset;
class MarkerAsset;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Components {

class MarkerTrackingComponent;

// A clean run climbs from Idle to MarkerLoaded one value at a time. A retry steps back first: a
// failed metadata request returns to Idle and a failed chunk download to MetadataLoaded, because
// the request methods refuse to start from other places. In Failed both request methods return
// without calling back.
enum class LocationDataState : std::int32_t {
    Idle = 0,
    MetadataRequested = 1,
    MetadataLoaded = 2,
    MarkerRequested = 3,
    MarkerLoaded = 4,
    Failed = 5,
};

enum class LocationProximityStatus : std::int32_t { Unknown = 0, WithinRange = 1, OutOfRange = 2 };

namespace LocationTrackingDefaults {
// Used until a metadata response carries a non-zero wait.
inline constexpr std::int64_t GPS_STABILIZATION_WAIT_MS = 2000;
// Used until a metadata response carries a limit from 1 to 2147483647; zero or a larger number
// leaves it in force.
inline constexpr std::int32_t MAX_DISTANCE_FROM_LOCATION_METERS = 1000;
inline constexpr const char* MARKER_METADATA_PATH = "/marker-metadata/markers";
}  // namespace LocationTrackingDefaults

// Instances must be owned by a shared_ptr: the requests keep only a weak reference to the
// component, and an answer that cannot lock it is dropped.
class DeviceLocationTrackingComponent final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.DeviceLocationTrackingComponent";
    static int32_t getVisibility() { return 100; }
    using Callback = std::shared_ptr<Events::JSStateCallbackBase>;
    using Clock = std::chrono::steady_clock;
    using MarkerMetadataCallback = std::function<void()>;
    using MarkerAssetCallback = std::function<void(const std::shared_ptr<Primitives::MarkerAsset>&)>;

    DeviceLocationTrackingComponent();
    explicit DeviceLocationTrackingComponent(const BV::uid& id);
    ~DeviceLocationTrackingComponent() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    void onAwake() override;
    void onStart() override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    uint32_t getLocationTrackingRequirements() const;
    uint32_t getPoseFusionTrackingRequirements() const;

    const std::shared_ptr<Primitives::LocationAsset>& getLocation() const { return location_; }
    void setLocation(const std::shared_ptr<Primitives::LocationAsset>& location);
    LocationProximityStatus getLocationProximityStatus() const;
    // Returns -1 until a distance has been stored.
    std::int32_t getDistanceToLocation() const { return distanceToLocation_; }
    bool isTracking() const;
    bool isMarkerTracking() const;

    const Callback& getOnLocationDataDownloadedCallback() const { return onDownloaded_; }
    void setOnLocationDataDownloadedCallback(const Callback& callback) { onDownloaded_ = callback; }
    const Callback& getOnLocationDataDownloadFailedCallback() const { return onDownloadFailed_; }
    void setOnLocationDataDownloadFailedCallback(const Callback& callback) { onDownloadFailed_ = callback; }
    // Empty while the internal marker-tracking component does not exist; the setters make it.
    Callback getOnLocationFoundCallback() const;
    void setOnLocationFoundCallback(const Callback& callback);
    Callback getOnLocationLostCallback() const;
    void setOnLocationLostCallback(const Callback& callback);

    // The two network steps.
    void requestMarkerMetadataListIfRequired(MarkerMetadataCallback callback, int retryCount);
    // More than a parser: it also stores the server's overrides in this component and replaces
    // selector_. The returned chunks are not yet in the new selector; the caller hands them over.
    std::vector<OE::NFT::LocationMarkerInfo> parseMarkerMetadataResponse(const UriResponse& response);
    // Pass 0 as retryCount for a first attempt; a value above 0 means that the next failure is
    // final. Without a selected chunk, or before the metadata is loaded, it returns and the
    // callback is not called.
    void requestMarkerAsset(MarkerAssetCallback callback, int retryCount);

    LocationDataState getState() const { return state_; }
    std::int64_t getGpsStabilizationWaitMs() const { return gpsStabilizationWaitMs_; }
    std::int32_t getMaxDistanceFromLocationMeters() const { return maxDistanceFromLocation_; }
    // Null before the first metadata response is parsed. The pointer dies when the next response
    // replaces the selector, so do not keep it.
    const OE::NFT::LocationMarkerSelector* getMarkerSelector() const { return selector_.get(); }
    const std::shared_ptr<Primitives::MarkerAsset>& getLocationMarkerAsset() const { return locationMarker_; }
    // Null until something needed it.
    const std::shared_ptr<MarkerTrackingComponent>& getInternalMarkerTrackingComponent() const {
        return markerTracking_;
    }
    // The steady clock unless replaced (a replay or a test turns its own).
    void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

    // The host's address of the marker-metadata service; empty leaves the path alone.
    static void setMarkerMetadataHost(std::string host);
    // Returns its own string, so a later change of the host does not affect an endpoint already
    // fetched.
    static std::string markerMetadataEndpoint();

    static void bindScript(Scripting::Binder& binder);

private:
    // Time is read through clock_, so latencies follow a replaced clock. An empty function there
    // would throw at this call.
    Clock::time_point now() const { return clock_(); }
    void loadMarkerForLocation();
    void selectMarker();
    // Const because the getters and setters share one lazily made component, which is held in a
    // mutable member.
    void initializeMarkerTrackingComponentIfRequired() const;
    MarkerTrackingComponent& safeGetMarkerTrackingComponent() const;
    void resetMarker();
    void updateMarker(const std::shared_ptr<Primitives::MarkerAsset>& downloaded);
    void handleDownloadFailed();
    void checkDownloadComplete(const Infrastructure::ITrackingFrame* frame);
    void updateDistanceToClosestMarker();
    void updateDetectionStats();
    void showLocationCannotBeDeterminedModalOnce();
    // Runs for each metadata answer; the extra arguments are what the request captured, so a retry
    // can repeat it with the same callback.
    void handleMetadataResponse(const UriResponse& response, const MarkerMetadataCallback& callback, int retryCount,
                                const std::string& endpoint, Clock::time_point requestTime);
    // The chunk is the one selected when the download began, which may differ from the selection
    // when the file arrives.
    void handleAssetDownloaded(const std::string& id, const std::string& path,
                               const std::shared_ptr<Primitives::Asset>& asset,
                               const OE::NFT::LocationMarkerInfo& chunk, const MarkerAssetCallback& callback,
                               Clock::time_point requestTime);
    void handleAssetFailed(const std::string& id, const MarkerAssetCallback& callback, int retryCount,
                           Clock::time_point requestTime);
    void setAnalytics(const std::string& key, const std::string& value) const;
    void setAnalytics(const std::string& key, std::int32_t value) const;
    void setAnalytics(const std::string& key, double value) const;
    void setAnalyticsDuration(const std::string& key, Clock::time_point since) const;

    std::function<Clock::time_point()> clock_ = [] { return Clock::now(); };
    std::shared_ptr<Primitives::LocationAsset> location_;
    std::shared_ptr<Primitives::MarkerAsset> locationMarker_;
    mutable std::shared_ptr<MarkerTrackingComponent> markerTracking_;
    // Built anew from each metadata response, since its switch interval and threshold are
    // constructor arguments.
    std::unique_ptr<OE::NFT::LocationMarkerSelector> selector_;
    std::shared_ptr<SafeCallbackHolder> callbackHolder_;
    Callback onDownloaded_;
    Callback onDownloadFailed_;
    std::optional<OE::NFT::Geopoint> userLocation_;
    // Centre of the chunk last requested, stored when the request leaves and not when the file
    // arrives.
    std::optional<OE::NFT::Geopoint> markerLocation_;
    // Address of the last chunk that became a marker. A late download is compared with it to tell
    // whether the wanted chunk is already in place.
    std::optional<std::string> loadedChunkUrl_;
    // Starts at the largest time point, so the time elapsed since it is negative and no positive
    // wait counts as over before a real start time is stored.
    Clock::time_point startTime_ = Clock::time_point::max();
    std::int64_t gpsStabilizationWaitMs_ = LocationTrackingDefaults::GPS_STABILIZATION_WAIT_MS;
    std::int32_t maxDistanceFromLocation_ = LocationTrackingDefaults::MAX_DISTANCE_FROM_LOCATION_METERS;
    // Negative so that it cannot be mistaken for a real distance, where 0 is a valid value.
    std::int32_t distanceToLocation_ = -1;
    bool downloadAnnounced_ = false;
    std::optional<Clock::time_point> downloadCompletionTime_;
    std::int32_t downloadCount_ = 0;
    std::int32_t detectionCount_ = 0;
    bool firstDetectionLogged_ = false;
    bool markerTrackedOnPreviousFrame_ = false;
    double totalTrackingTimeMs_ = 0.0;
    double totalMarkerTrackingTimeMs_ = 0.0;
    bool modalShown_ = false;
    LocationDataState state_ = LocationDataState::Idle;
};

}  // namespace BV::Diorel::Components
