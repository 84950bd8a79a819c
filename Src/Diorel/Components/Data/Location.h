#pragma once
// The device's position, compass heading and weather as scripts read them, each latched
// from the last frame that carried it, with distances, bearings and the local time
// computed from them, and the location tracker's settings.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/ScriptObjects/AbstractData.h"

namespace BV {
class LocationProvider;
class TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel::Components {

class Location final : public AbstractData {
public:
    static constexpr std::string_view typeNameString = "Location";

    Location();
    ~Location() override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AbstractData::isOfType(name);
    }

    void update(const TrackingData* data);
    void updateTrackingParameters(TrackingParameters& parameters) const;

    // None of the getters looks at the flags: each gives the last value received.
    bool isLocationAvailable() const;
    bool isCompassAvailable() const;
    double getLatitude() const;
    double getLongitude() const;
    double getAltitude() const;
    double getHorizontalAccuracy() const;
    double getVerticalAccuracy() const;
    double getSpeed() const;
    double getCourse() const;
    double getHeading() const;
    double getTimestamp() const;
    std::int32_t getHeadingAccuracy() const;
    std::string getProvider() const;
    bool isWeatherAvailable() const;
    double getTemperatureCelsius() const;
    double getTemperatureFahrenheit() const;
    std::string getWeatherCondition() const;

    // Miles along the great circle from the stored position.
    double getDistanceFrom(double latitude, double longitude) const;
    // The bearing to the point less the heading, negated: (-360, 0].
    double getRotationFrom(double latitude, double longitude) const;
    // The wall-clock time now in the local zone, "%FT%T%z".
    std::string getLocalTimeISOFormat() const;

    void setLocationUpdateIntervalMillis(std::int32_t milliseconds);
    void setDistanceFilterMeters(double meters);
    // "HighWithNavigation", "High", "Medium" or "Low"; another name throws "N\A".
    void setDesiredAccuracy(const std::string& accuracy);
    std::int32_t getDesiredAccuracy() const;

    // The class and the enumeration "CompassAccuracy", all at level 25.
    static void bindScript(Scripting::Binder& binder);

private:
    // The engine's knowledge of the device's place, owned alone.
    std::unique_ptr<::BV::LocationProvider> context_;
};

}  // namespace BV::Diorel::Components
