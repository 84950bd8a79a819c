/*
 * Stores the latest location, compass and geo readings and computes distance, rotation and local
 * time for lens content. updateContext refreshes the three groups separately, so a frame with only
 * a compass reading leaves the position alone. The distance and rotation calls use the stored
 * values whatever their age, so the caller has to check availability first.
 */
#include "Src/CoreManager/ContextProviders/LocationProvider.h"

#include <cmath>
#include <ctime>

#include "Src/Common/ExceptionBase.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV {
namespace {

// Degrees to radians through single precision, as the location tracker does.
double radians(double degrees) { return double(float(degrees) * 0.017453292f); }

// Multiplying an angle in radians by this gives miles, which fixes the unit of getDistanceFrom.
constexpr double EARTH_RADIUS_MILES = 3959.0;

}  // namespace

void LocationProvider::updateContext(const TrackingData* data) {
    if (!data)
        return;
    const LocationTrackingData& location = data->locationTrackingData;
    locationAvailable_ = location.isDataAvailable;
    if (locationAvailable_) {
        latitude_ = location.latitude;
        longitude_ = location.longitude;
        altitude_ = location.altitude;
        horizontalAccuracy_ = location.horizontalAccuracyMeters;
        verticalAccuracy_ = location.verticalAccuracyMeters;
        speed_ = location.speedMetersPerSecond;
        course_ = location.courseDegrees;
        timestamp_ = location.timestampSeconds;
        providerName_ = location.provider;
    }
    const CompassTrackingData& compass = data->compassTrackingData;
    compassAvailable_ = compass.isCompassAvailable;
    if (compassAvailable_) {
        heading_ = compass.geoHeading;
        headingAccuracy_ = compass.accuracy;
    }
    // Geo data stays until a later frame brings new geo data.
    if (data->geoTrackingData.isGeoDataAvailable)
        geoData_ = data->geoTrackingData;
}

void LocationProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    parameters.locationParameters->distanceFilterMeters = distanceFilterMeters_;
    parameters.locationParameters->locationUpdateIntervalMillis = updateIntervalMillis_;
    parameters.locationParameters->desiredAccuracy = desiredAccuracy_;
}

const std::unordered_map<std::string, uint32_t>& LocationProvider::getRequestMappings() const {
    static const std::unordered_map<std::string, uint32_t> MAPPINGS{
        {"location", 0x800}, {"compass", 0x1000}, {"geoData", 0x100000}};
    return MAPPINGS;
}

void LocationProvider::setDesiredAccuracy(const std::string& accuracy) {
    static const std::map<std::string, int32_t> CODES{
        {"Low", 4}, {"Medium", 3}, {"High", 2}, {"HighWithNavigation", 1}};
    auto code = CODES.find(accuracy);
    if (code == CODES.end())
        throw Exception("N\\A");
    desiredAccuracy_ = code->second;
}

std::string LocationProvider::getWeatherCondition() const {
    const auto& weather = geoData_.weatherTrackingData;
    // The emptiness test has to come before front(), which is undefined on an empty container.
    if (!weather.isWeatherDataAvailable || weather.hourlyForecast.empty())
        return {};
    return weather.hourlyForecast.front().weatherCondition;
}

double LocationProvider::getDistanceFrom(double latitude, double longitude) const {
    double latArgument = radians(latitude);
    double lonArgument = radians(longitude);
    double latStored = radians(latitude_);
    double lonStored = radians(longitude_);
    double dLat = latArgument - latStored;
    double dLon = lonArgument - lonStored;
    // Haversine formula: `c` is the angle between the two points seen from the Earth's centre. One
    // degree of longitude along the equator gives about 0.01745 radians, or 69.1 miles.
    double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(latArgument) * std::cos(latStored) * std::sin(dLon / 2) * std::sin(dLon / 2);
    double c = 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
    return std::fabs(c * EARTH_RADIUS_MILES);
}

double LocationProvider::getRotationFrom(double latitude, double longitude) const {
    double latStored = radians(latitude_);
    double latArgument = radians(latitude);
    // The degrees are subtracted in double and only the difference goes through float, which keeps
    // small longitude gaps precise.
    double dLon = radians(longitude - longitude_);
    double y = std::sin(dLon) * std::cos(latArgument);
    double x =
        std::cos(latStored) * std::sin(latArgument) - std::sin(latStored) * std::cos(latArgument) * std::cos(dLon);
    double bearing = double(float(std::atan2(y, x)) * 57.29578f);
    // atan2 yields -180 to 180 degrees; a target due west moves from -90 to 270.
    if (bearing < 0)
        bearing += 360;
    // fmod keeps the sign of its argument, so 360 is added first. With bearing 10 and heading 350
    // the sum is 20 and the result -20.
    return -std::fmod(bearing - heading_ + 360, 360);
}

std::string LocationProvider::getLocalTimeISOFormat() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the local struct, not the static one that localtime shares between
    // threads.
    localtime_r(&now, &local);
    char text[50];
    // strftime returns the length without the terminator; a four-digit year needs 24 characters,
    // well within the buffer.
    std::size_t length = std::strftime(text, sizeof text, "%FT%T%z", &local);
    return std::string(text, length);
}

}  // namespace BV
