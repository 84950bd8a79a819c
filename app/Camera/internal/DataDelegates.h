#pragma once
// The application's answers to the engine's sensor and data requests: no
// compass, a fixed location, fixed weather and venue data, a fixed user, and
// scanned codes ignored. Lenses see exactly these values.

#include <memory>

#include "Src/Common/AudioDelegate.h"
#include "Src/Common/QuorcodeDelegate.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/TrackingRecords.h"

namespace BV {
class CoreManager;
}

namespace VCam {

class CompassTrackerDelegate : public BV::CompassTrackerDelegate {
public:
    void startCompassUpdates() override {}
    void stopCompassUpdates() override {}
    // Never available: the desktop has no compass.
    BV::CompassTrackingData getCompassData() override;
};

class LocationTrackerDelegate : public BV::LocationTrackerDelegate {
public:
    LocationTrackerDelegate();
    void startLocationUpdates(const BV::LocationTrackingParameters&) override {}
    void stopLocationUpdates() override {}
    BV::LocationTrackingData getLocationData() override;

private:
    BV::LocationTrackingData location_;
};

// Both hand their fixed value to the engine's running data tracker as a task on
// the tracking thread (never waited for: the tracker asks from that thread).
class GeoDataTrackerDelegate : public BV::GeoDataTrackerDelegate {
public:
    explicit GeoDataTrackerDelegate(BV::CoreManager* engine);
    void requestGeoDataAsync() override;
    const BV::GeoTrackingData& data() const { return geoData_; }

private:
    BV::CoreManager* engine_;
    BV::GeoTrackingData geoData_;
};

class UserDataTrackerDelegate : public BV::UserDataTrackerDelegate {
public:
    explicit UserDataTrackerDelegate(BV::CoreManager* engine);
    void requestUserDataAsync() override;
    const BV::UserTrackingData& data() const { return userData_; }

private:
    BV::CoreManager* engine_;
    BV::UserTrackingData userData_;
};

// Lens sounds are not played: this platform has no audio output yet. Every
// file opens as handle 0 and every control answers success.
class DiorelAudioDelegate : public BV::DiorelAudioDelegate {
public:
    Handle open(const std::string&, Completion) override { return 0; }
    void close(Handle) override {}
    float getDuration(Handle) override { return 0.0f; }
    bool isPlaying(Handle) override { return false; }
    float getPosition(Handle) override { return 0.0f; }
    bool setPosition(Handle, float) override { return true; }
    bool play(Handle, std::int16_t) override { return true; }
    bool pause(Handle) override { return true; }
    bool resume(Handle) override { return true; }
    bool stop(Handle) override { return true; }
    void setVolume(Handle, float) override {}
    float getVolume(Handle) override { return 0.0f; }
    void setPan(Handle, float) override {}
    float getPan(Handle) override { return 0.0f; }
};

class QuorcodeDelegate : public BV::QuorcodeDelegate {
public:
    void onQuorcodeScanned(const std::string&, const std::string&) override {}
};

}  // namespace VCam
