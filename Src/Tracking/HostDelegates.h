#pragma once
// The host's interfaces that tracking calls: the camera's stream
// subscription, device motion, the platform's own tracking, and the record
// of sensor and data delegates that trackers read through the tracking
// parameters. All are held weakly: a host object that is gone is skipped.

#include "Src/Common/CameraDelegate.h"
#include "Src/Common/Timestamp.h"

#include <glm/ext/quaternion_float.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV {

namespace Avatoon {
// Declared with the avatar manager; the trackers rely only on sticker type 0 (the
// current user's) and status 2, at which the avatar 3D data is asked for.
enum class StickerType : std::int32_t;
enum class AvatoonStatus : std::int32_t;
}  // namespace Avatoon

struct CompassTrackingData;
struct LocationTrackingData;
struct LocationTrackingParameters;
struct GeoTrackingData;
struct UserTrackingData;
struct Avatoon3DData;
class DebugDelegate;
struct DeviceMotionTrackingData;
class ImageObjC;
class TrackingData;
struct TrackingParameters;
struct DeviceMotionTrackingParameters;

// The device's heading: the compass tracker starts and stops updates as its
// request changes and asks for the current reading every tracked frame.
class CompassTrackerDelegate {
public:
    virtual void startCompassUpdates() = 0;
    virtual void stopCompassUpdates() = 0;
    virtual CompassTrackingData getCompassData() = 0;
    virtual ~CompassTrackerDelegate() = default;
};

// The device's position, asked for the same way as the compass; a change of the
// requested parameters stops and starts the updates again.
class LocationTrackerDelegate {
public:
    virtual void startLocationUpdates(const LocationTrackingParameters& parameters) = 0;
    virtual void stopLocationUpdates() = 0;
    virtual LocationTrackingData getLocationData() = 0;
    virtual ~LocationTrackerDelegate() = default;
};

// Geo data (weather, venue), user data and the avatar's 3D data: asked for once
// per delegate by their trackers; the host delivers through the managers below
// (the tracking manager's getGeoDataManager and the like), on the tracking thread.
class GeoDataTrackerDelegate {
public:
    virtual void requestGeoDataAsync() = 0;
    virtual ~GeoDataTrackerDelegate() = default;
};

class UserDataTrackerDelegate {
public:
    virtual void requestUserDataAsync() = 0;
    virtual ~UserDataTrackerDelegate() = default;
};

class Avatoon3DDelegate {
public:
    virtual void requestAvatoon3DDataAsync() = 0;
    virtual ~Avatoon3DDelegate() = default;
};

// The way back from the host into the pushed trackers.
class GeoDataManager {
public:
    virtual ~GeoDataManager() = default;
    virtual void setGeoData(GeoTrackingData data) = 0;
};

class UserDataManager {
public:
    virtual ~UserDataManager() = default;
    virtual void setUserData(UserTrackingData data) = 0;
};

class Avatoon3DDataManager {
public:
    virtual void setAvatoon3DData(Avatoon3DData data) = 0;
    virtual void setAvatoonStatus(Avatoon::StickerType type, Avatoon::AvatoonStatus status) = 0;
    virtual ~Avatoon3DDataManager() = default;
};

// One attitude and acceleration reading of the device at `timestamp`.
struct DeviceMotionSample {
    Timestamp timestamp;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // stored x, y, z, w; identity by default
    glm::vec3 acceleration{0.0f};
};

// The host's motion sensors. The host pushes timestamped batches through the
// callback (from any thread, as long as it likes) and answers point queries.
// Neither the callback nor a query may be called back into from inside the
// other: the tracker holds its lock while it queries.
class DeviceMotionTrackerDelegate {
public:
    // `samples` newest first; `keepAll` asks the tracker not to trim its history.
    using SamplesCallback = std::function<void(const std::vector<DeviceMotionSample>& samples, bool keepAll)>;

    virtual ~DeviceMotionTrackerDelegate() = default;
    // Describes the device's sensors; only logged.
    virtual int describeSensors() = 0;
    virtual void startDeviceMotionUpdates(const DeviceMotionTrackingParameters& parameters,
                                          SamplesCallback callback) = 0;
    virtual void stopDeviceMotionUpdates() = 0;
    // Fills `sample` with the host's newest reading; true when it did. The
    // engine's trackers never ask it; a host without that facility answers false.
    virtual bool getLatestDeviceMotionData(DeviceMotionSample* sample) = 0;
    // Fills `sample` for `time`; true when it did.
    virtual bool getDeviceMotionData(Timestamp time, DeviceMotionSample& sample) = 0;
};

// The host's receiver of trackers' debug output.
class DebugDelegate {
public:
    virtual ~DebugDelegate() = default;
    virtual bool isDebugDataRequested() = 0;
    // `bytes` bytes at `data`, valid during the call.
    virtual void onDebugData(const std::uint8_t* data, std::size_t bytes) = 0;
};

class PlatformTrackingDelegate {
public:
    struct WorldTrackingCapabilities {
        std::uint8_t planes = 0;
        std::uint8_t meshes = 0;
        std::uint8_t pointCloud = 0;
        std::uint8_t arSceneRaycast = 0;
    };
    struct RaycastParams {
        float x = 0.0f;
        float y = 0.0f;
        std::uint32_t targets = 0;
    };
    using RaycastResult = std::optional<glm::mat4>;

    PlatformTrackingDelegate() = default;
    PlatformTrackingDelegate(const PlatformTrackingDelegate&) = delete;
    PlatformTrackingDelegate& operator=(const PlatformTrackingDelegate&) = delete;
    virtual ~PlatformTrackingDelegate() = default;

    virtual bool startSession(void* session, void* configuration, void* options, std::uint8_t mode,
                              std::uint32_t requirements) = 0;
    virtual bool updateSession(std::uint32_t requirements, void* data) = 0;
    virtual bool pauseSession() = 0;
    // (isTrackingTypeSupported to the world and depth trackers' code.)
    virtual bool isTrackingSupported(std::uint32_t requirement) = 0;
    virtual bool fillTrackingData(void* data) = 0;
    virtual bool fillCameraData(void* data) = 0;
    // After every tracked frame.
    virtual void frameTracked() = 0;
    virtual bool isWorldTrackingSupported() = 0;
    virtual bool resetSession(std::uint32_t options) = 0;
    virtual std::uint32_t addAnchor(void* anchor, std::uint32_t kind) = 0;
    virtual void removeAnchor(std::uint32_t anchor) = 0;
    virtual WorldTrackingCapabilities getWorldTrackingCapabilities() = 0;
    virtual RaycastResult raycast(const RaycastParams& params) = 0;
    // A native point held at `transform` on the tracked plane `planeId`; 0 when the platform
    // could not add it.
    virtual std::uint32_t addTrackedPoint(const glm::mat4& transform, std::int32_t planeId) { return 0; }
    virtual void removeTrackedPoint(std::uint32_t pointId) {}
    // The platform path of a tracker (segmentation masks): started once, handed every frame
    // to fill its part of `data`, ended. Asked only for requirements isTrackingSupported
    // accepts; the defaults serve none.
    virtual void startTracking(std::uint32_t requirement, const TrackingParameters& parameters) {}
    virtual void track(TrackingData* data, const ImageObjC* image, const TrackingParameters& parameters,
                       bool synchronous, std::uint32_t requirement) {}
    // (stopTracking to the world and depth trackers' code.)
    virtual void endTracking(std::uint32_t requirement) {}
    // World tracking (started and ended as above) handed over from the engine's own
    // tracker. provideTrackingData fills the frame's SLAM data (its pose continuing the own tracker's when
    // `fromOwnTracker`) and answers whether it did; tryHandover answers whether the platform takes over at the own
    // tracker's `modelView`. The defaults track nothing.
    virtual bool provideTrackingData(TrackingData* data, const ImageObjC* image, const TrackingParameters& parameters,
                                     bool fromOwnTracker, std::uint32_t requirement) {
        return false;
    }
    virtual bool resetWorldTracking() { return false; }
    virtual bool restartWorldTrackingAt(float x, float y) { return false; }
    virtual bool tryHandover(const glm::mat4& modelView) { return false; }
};

namespace Tracking {
// Shared between the tracking manager and every copy of the parameters it
// hands out, so that a delegate set later reaches trackers already running.
struct TrackerDelegates {
    std::weak_ptr<UserDataTrackerDelegate> userDataTrackerDelegate;
    std::weak_ptr<GeoDataTrackerDelegate> geoDataTrackerDelegate;
    std::weak_ptr<CompassTrackerDelegate> compassTrackerDelegate;
    std::weak_ptr<LocationTrackerDelegate> locationTrackerDelegate;
    std::weak_ptr<Avatoon3DDelegate> avatoon3DDelegate;
    std::weak_ptr<DeviceMotionTrackerDelegate> deviceMotionTrackerDelegate;  // always the manager's wrapper
    std::weak_ptr<DebugDelegate> debugDelegate;
};
}  // namespace Tracking

}  // namespace BV
