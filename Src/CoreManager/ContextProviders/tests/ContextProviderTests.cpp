// Context providers: request names switching requirement bits, the location
// and device-motion caches across frames, and the location computations.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <regex>

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/ContextProviders/DeviceMotionProvider.h"
#include "Src/CoreManager/ContextProviders/LocationProvider.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/engine/LogCapture.h"

using namespace BV;

namespace {

// Altitude 12 and the provider name "gps" are fixed, so that tests can look for them after an
// update.
void setLocation(TrackingData& data, double latitude, double longitude) {
    data.locationTrackingData.isDataAvailable = true;
    data.locationTrackingData.latitude = latitude;
    data.locationTrackingData.longitude = longitude;
    data.locationTrackingData.altitude = 12;
    data.locationTrackingData.provider = "gps";
}

void setHeading(TrackingData& data, double heading) {
    data.compassTrackingData.isCompassAvailable = true;
    data.compassTrackingData.geoHeading = heading;
    data.compassTrackingData.accuracy = CompassTrackingData::High;
}

}  // namespace

// Each enabled name adds its bit: "location" gives 0x800 and "geoData" 0x100000, together
// 0x100800. A name is tried as written and then in lower case, so a key with a capital letter can
// be reached only by its exact spelling.
TEST(ContextProviderRequests, NamesExactlyOrInLowerCase) {
    Testing::LogCapture log;
    LocationProvider provider;
    EXPECT_EQ(provider.getTrackingRequirements(), 0u);
    provider.enableRequirement("Location");  // falls back to "location"
    EXPECT_EQ(provider.getTrackingRequirements(), 0x800u);
    provider.enableRequirement("geoData");
    EXPECT_EQ(provider.getTrackingRequirements(), 0x100800u);
    provider.enableRequirement("GEODATA");  // "geodata" is no key: only the exact name matches
    EXPECT_EQ(provider.getTrackingRequirements(), 0x100800u);
    EXPECT_EQ(log.count("Unable to resolve request: GEODATA"), 1u);
    provider.disableRequirement("compass");  // never enabled: nothing changes
    EXPECT_EQ(provider.getTrackingRequirements(), 0x100800u);
    // Disabling uses the same fallback: "LOCATION" finds "location", and clearing 0x800 from
    // 0x100800 leaves 0x100000.
    provider.disableRequirement("LOCATION");
    EXPECT_EQ(provider.getTrackingRequirements(), 0x100000u);

    DeviceMotionProvider motion;
    motion.enableRequirement("devicemotion");  // the key has a capital: no match
    EXPECT_EQ(motion.getTrackingRequirements(), 0u);
    motion.enableRequirement("deviceMotion");
    EXPECT_EQ(motion.getTrackingRequirements(), 0x20u);
}

// Three frames in a row show which values a frame replaces and which it leaves: the first brings a
// location and weather, the second nothing, the third a heading and new geo data.
TEST(LocationProviderCache, ValuesStayUntilAFrameBringsNewOnes) {
    LocationProvider provider;
    EXPECT_FALSE(provider.isLocationAvailable());
    EXPECT_FALSE(provider.isCompassAvailable());
    EXPECT_EQ(provider.getHeadingAccuracy(), CompassTrackingData::NoContact);
    // DBL_MIN is the smallest positive normal double and not a large negative number, so a heading
    // that has not arrived yet is practically zero. Callers have to ask isCompassAvailable to tell
    // it from north.
    EXPECT_EQ(provider.getHeading(), DBL_MIN);
    EXPECT_EQ(provider.getDistanceFilterMeters(), 5.0);
    EXPECT_EQ(provider.getLocationUpdateIntervalMillis(), 1000);
    EXPECT_EQ(provider.getDesiredAccuracy(), 3);

    TrackingData first;
    setLocation(first, 48.5, 2.25);
    first.geoTrackingData.isGeoDataAvailable = true;
    first.geoTrackingData.weatherTrackingData.isWeatherDataAvailable = true;
    first.geoTrackingData.weatherTrackingData.celsius = 21.5f;
    provider.updateContext(&first);
    EXPECT_TRUE(provider.isLocationAvailable());
    EXPECT_EQ(provider.getProviderName(), "gps");
    EXPECT_EQ(provider.getWeatherCondition(), "");  // weather without a forecast

    TrackingData empty;
    provider.updateContext(&empty);
    // The location flag follows the frame, but the coordinates and altitude of the earlier frame
    // can still be read.
    EXPECT_FALSE(provider.isLocationAvailable());
    EXPECT_FLOAT_EQ(provider.getLocation().x, 48.5f);
    EXPECT_EQ(provider.getAltitude(), 12);
    // Unlike the location flag, weather availability outlasts an empty frame, because the geo data
    // is kept whole until a frame brings new geo data.
    EXPECT_TRUE(provider.isWeatherAvailable());
    EXPECT_DOUBLE_EQ(provider.getTemperatureCelsius(), 21.5);

    TrackingData heading;
    setHeading(heading, 90);
    heading.geoTrackingData.isGeoDataAvailable = true;  // new geo data replaces the old
    heading.geoTrackingData.weatherTrackingData.hourlyForecast.resize(1);
    heading.geoTrackingData.weatherTrackingData.isWeatherDataAvailable = true;
    heading.geoTrackingData.weatherTrackingData.hourlyForecast[0].weatherCondition = "Rain";
    provider.updateContext(&heading);
    EXPECT_EQ(provider.getHeading(), 90);
    EXPECT_EQ(provider.getHeadingAccuracy(), CompassTrackingData::High);
    EXPECT_EQ(provider.getWeatherCondition(), "Rain");
    // The new weather record sets no temperature. The record is replaced as a whole, so the
    // earlier 21.5 does not show through.
    EXPECT_EQ(provider.getTemperatureCelsius(), 0);
}

// Checks the computations made from the cached location and heading, with places chosen so that
// the right answer is known without a formula.
TEST(LocationProviderMaths, DistanceBearingAndLocalTime) {
    LocationProvider provider;
    TrackingData here;
    setLocation(here, 10, 20);
    provider.updateContext(&here);
    EXPECT_EQ(provider.getDistanceFrom(10, 20), 0);
    EXPECT_NEAR(provider.getDistanceFrom(11, 20), 69.1, 0.1);  // one degree along a meridian, in miles

    // On the equator, due east is a bearing of 90 degrees.
    TrackingData equator;
    setLocation(equator, 0, 20);
    setHeading(equator, 0);
    provider.updateContext(&equator);
    // Facing north (0) with the target at bearing 90, the result is -90, which is heading minus
    // bearing.
    EXPECT_NEAR(provider.getRotationFrom(0, 21), -90, 1e-3);
    TrackingData east;
    // This frame carries a heading only. The position on the equator is still the cached one, so
    // the target stays at bearing 90 and the rotation becomes 90 - 90 = 0.
    setHeading(east, 90);
    provider.updateContext(&east);
    double ahead = provider.getRotationFrom(0, 21);
    EXPECT_NEAR(ahead, 0, 1e-3);
    // Together with the check above this confines the result to between -0.001 and 0: a rounding
    // error must not turn it positive.
    EXPECT_LE(ahead, 0);

    std::string time = provider.getLocalTimeISOFormat();
    // Only the shape is checked, since the time depends on the clock and the time zone. The offset
    // is written without a colon, as in +0200.
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})"))) << time;
}

// Accuracy names are matched with their case, so "high" throws. The failed call leaves the value
// at 1, and that value, together with the distance and interval, reaches the request.
TEST(LocationProviderWishes, AccuracyTableAndTrackingParameters) {
    LocationProvider provider;
    provider.setDesiredAccuracy("HighWithNavigation");
    EXPECT_EQ(provider.getDesiredAccuracy(), 1);
    EXPECT_THROW(provider.setDesiredAccuracy("high"), Exception);
    EXPECT_EQ(provider.getDesiredAccuracy(), 1);
    provider.setDistanceFilterMeters(25.5);
    provider.setLocationUpdateIntervalMillis(250);
    TrackingParameters parameters;
    provider.updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.locationParameters->distanceFilterMeters, 25.5);
    EXPECT_EQ(parameters.locationParameters->locationUpdateIntervalMillis, 250);
    EXPECT_EQ(parameters.locationParameters->desiredAccuracy, 1);
}

// The availability flag follows each frame while the readings stay, and the compass setting goes
// the other way, from the provider into the request.
TEST(DeviceMotionProviderCache, ReadingsStayAndTheCompassWishTravels) {
    DeviceMotionProvider provider;
    EXPECT_FALSE(provider.dataAvailable);
    EXPECT_EQ(provider.rotationMatrix, glm::mat3(1.0f));
    TrackingData reading;
    reading.deviceMotionTrackingData.isDataAvailable = true;
    reading.deviceMotionTrackingData.acceleration = {0, -9.8f, 0};
    // glm fills matrices column by column: the first three numbers are column 0, so the 1 in
    // second place is read back below as [0][1].
    reading.deviceMotionTrackingData.rotationMatrix = glm::mat3(0, 1, 0, -1, 0, 0, 0, 0, 1);
    provider.updateContext(&reading);
    TrackingData none;
    provider.updateContext(&none);
    EXPECT_FALSE(provider.dataAvailable);
    EXPECT_EQ(provider.acceleration, glm::vec3(0, -9.8f, 0));
    EXPECT_EQ(provider.rotationMatrix[0][1], 1.0f);

    TrackingParameters parameters;
    provider.updateTrackingParameters(parameters);
    EXPECT_FALSE(parameters.deviceMotionParameters->compassAligned);
    provider.compassAligned = true;
    // The same parameters are written a second time, so the new setting must replace the false
    // from the first call.
    provider.updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.deviceMotionParameters->compassAligned);
    // Asking for compass alignment must not switch on the separate hostFlag.
    EXPECT_FALSE(parameters.deviceMotionParameters->hostFlag);
}
