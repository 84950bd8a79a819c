#include "app/Camera/internal/DataDelegates.h"

#include <limits>

#include "Src/CoreManager/CoreManager.h"
#include "Src/Tracking/TrackingManagerController.h"
#include "Src/Tracking/TrackingManager.h"

namespace VCam {

BV::CompassTrackingData CompassTrackerDelegate::getCompassData() {
    BV::CompassTrackingData data;
    data.isCompassAvailable = false;
    data.accuracy = BV::CompassTrackingData::NoContact;
    data.geoHeading = std::numeric_limits<double>::min();
    return data;
}

LocationTrackerDelegate::LocationTrackerDelegate() {
    location_.isDataAvailable = true;
    location_.latitude = 46.47;
    location_.longitude = 30.74;
    location_.altitude = 40.0;
    location_.horizontalAccuracyMeters = 95.0;
    location_.verticalAccuracyMeters = 90.0;
    location_.speedMetersPerSecond = 100.0;
    location_.courseDegrees = 20.0;
    location_.timestampSeconds = 1539346569.0;
}

BV::LocationTrackingData LocationTrackerDelegate::getLocationData() { return location_; }

namespace {

// Runs `deliver` with the tracking manager where it lives, without waiting; nothing without one.
void withTrackingManager(BV::CoreManager* engine, const std::function<void(BV::TrackingManager&)>& deliver) {
    BV::Tracking::ManagerController* controller = engine ? engine->getTrackingManagerController() : nullptr;
    if (!controller || !controller->hasTrackingManager())
        return;
    controller->runWithTrackingManager([deliver](BV::TrackingManager* manager) { deliver(*manager); }, false, false);
}

}  // namespace

GeoDataTrackerDelegate::GeoDataTrackerDelegate(BV::CoreManager* core) : engine_(core) {
    geoData_.isGeoDataAvailable = true;
    BV::WeatherTrackingData& weather = geoData_.weatherTrackingData;
    weather.isWeatherDataAvailable = true;
    weather.locationName = "Santa Monica";
    weather.celsius = 21.0f;
    weather.fahrenheit = 69.8f;
    BV::HourlyWeatherForecast hour;
    hour.celsius = 21.0f;
    hour.fahrenheit = 69.8f;
    hour.displayTime = "12:00";
    hour.weatherCondition = "RAINY";
    hour.localizedWeatherCondition = "Raining";
    weather.hourlyForecast.push_back(hour);
    geoData_.taxonomyData.isTaxonomyDataAvailable = true;
    geoData_.taxonomyData.venueJson = "{\"test\" : 5}";
}

void GeoDataTrackerDelegate::requestGeoDataAsync() {
    withTrackingManager(engine_, [data = geoData_](BV::TrackingManager& manager) {
        if (BV::GeoDataManager* tracker = manager.getGeoDataManager())
            tracker->setGeoData(data);
    });
}

UserDataTrackerDelegate::UserDataTrackerDelegate(BV::CoreManager* core) : engine_(core) {
    userData_.userDataMap = {
        {"userid", BV::Any(std::string("1234567890"))},
        {"username", BV::Any(std::string("Username"))},
        {"birthdate", BV::Any(std::string("1996-7-8"))},
        {"displayname", BV::Any(std::string("Quor User"))},
        {"countrycode", BV::Any(std::string("UA"))},
        {"actionmoji", BV::Any(std::string("Mock moji"))},
        {"score", BV::Any(100)},
    };
    userData_.friendUserDataMap.clear();
}

void UserDataTrackerDelegate::requestUserDataAsync() {
    withTrackingManager(engine_, [data = userData_](BV::TrackingManager& manager) {
        if (BV::UserDataManager* tracker = manager.getUserDataManager())
            tracker->setUserData(data);
    });
}

}  // namespace VCam
