#pragma once
// Where the device is, for lens content: the last location, compass and geo
// data the trackers reported (kept on frames that carry none), the lens's
// location-tracking wishes, and distance, bearing and local-time computations.

#include <glm/vec2.hpp>

#include <cfloat>
#include <string>

#include "Src/CoreManager/ContextProviders/ContextProviderBase.h"
#include "Src/Tracking/TrackingRecords.h"

namespace BV {

class LocationProvider : public ContextProviderBase {
public:
    void updateContext(const TrackingData* data) override;
    // Writes distance filter, update interval and desired accuracy into the location entry.
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    // "location" 0x800, "compass" 0x1000, "geoData" 0x100000.
    const std::unordered_map<std::string, uint32_t>& getRequestMappings() const override;

    void setLocationUpdateIntervalMillis(int32_t milliseconds) { updateIntervalMillis_ = milliseconds; }
    void setDistanceFilterMeters(double meters) { distanceFilterMeters_ = meters; }
    // "Low" 4, "Medium" 3, "High" 2, "HighWithNavigation" 1, matched exactly; any other
    // text throws BV::Exception "N\A" and keeps the code.
    void setDesiredAccuracy(const std::string& accuracy);

    bool isLocationAvailable() const { return locationAvailable_; }
    bool isCompassAvailable() const { return compassAvailable_; }
    bool isWeatherAvailable() const { return geoData_.weatherTrackingData.isWeatherDataAvailable; }
    glm::vec2 getLocation() const { return {float(latitude_), float(longitude_)}; }
    double getLatitude() const { return latitude_; }
    double getLongitude() const { return longitude_; }
    double getAltitude() const { return altitude_; }
    double getHorizontalAccuracy() const { return horizontalAccuracy_; }
    double getVerticalAccuracy() const { return verticalAccuracy_; }
    double getSpeed() const { return speed_; }
    double getCourse() const { return course_; }
    double getTimestamp() const { return timestamp_; }
    const std::string& getProviderName() const { return providerName_; }
    double getHeading() const { return heading_; }
    CompassTrackingData::Accuracy getHeadingAccuracy() const { return headingAccuracy_; }
    double getTemperatureCelsius() const { return geoData_.weatherTrackingData.celsius; }
    double getTemperatureFahrenheit() const { return geoData_.weatherTrackingData.fahrenheit; }
    // The first hourly forecast's condition, or empty.
    std::string getWeatherCondition() const;
    const GeoTrackingData& getGeoData() const { return geoData_; }
    double getDistanceFilterMeters() const { return distanceFilterMeters_; }
    int32_t getLocationUpdateIntervalMillis() const { return updateIntervalMillis_; }
    int32_t getDesiredAccuracy() const { return desiredAccuracy_; }

    // The great-circle distance from the stored position, in miles.
    double getDistanceFrom(double latitude, double longitude) const;
    // The clockwise angle from the compass heading to the target, negated: (-360, 0].
    double getRotationFrom(double latitude, double longitude) const;
    // The current time in the machine's zone, e.g. "2026-05-01T09:30:00+0200".
    std::string getLocalTimeISOFormat() const;

private:
    static constexpr double UNSET = DBL_MIN;

    bool locationAvailable_ = false;
    bool compassAvailable_ = false;
    double latitude_ = UNSET;
    double longitude_ = UNSET;
    double altitude_ = UNSET;
    double heading_ = UNSET;
    CompassTrackingData::Accuracy headingAccuracy_ = CompassTrackingData::NoContact;
    double horizontalAccuracy_ = UNSET;
    double verticalAccuracy_ = UNSET;
    double speed_ = UNSET;
    double course_ = UNSET;
    double timestamp_ = UNSET;
    std::string providerName_;
    GeoTrackingData geoData_;
    double distanceFilterMeters_ = 5.0;
    int32_t updateIntervalMillis_ = 1000;
    int32_t desiredAccuracy_ = 3;
};

}  // namespace BV
