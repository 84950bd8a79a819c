// The geo data kind of the data component over the facade's frames: weather and venue
// readings replaced whole by each frame with geo data and kept otherwise, the first
// forecast as the current condition, and the weather-condition vocabulary.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/Data/tests/DataKindScene.h"
#include "Src/Diorel/Components/Data/GeoData.h"
#include "Src/Diorel/Components/Data/WeatherCondition.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/Tracking/TrackingData.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Type = DataComponent::DataProviderType;

namespace {

// Copies the given readings into a new BV::TrackingData for each frame, so a test can build one
// BV::GeoTrackingData, send it and compare what the component's GeoData object answers before and
// after. The same object is read throughout, both from script and through the typed pointer.
struct GeoScene : Testing::DataKindScene {
    using DataKindScene::DataKindScene;
    void frame(const BV::GeoTrackingData& geo) {
        BV::TrackingData data;
        data.geoTrackingData = geo;
        run(data);
    }
};

// Geo data is marked available in every result, while the weather flag is the caller's. Location
// and temperatures are filled in even when weather is false, so a test can see which getters heed
// that flag. Each condition becomes one forecast in order, with "SUNNY" localized as "local
// SUNNY"; an empty list gives no forecast.
BV::GeoTrackingData geoData(bool weather, std::vector<std::string> conditions) {
    BV::GeoTrackingData geo;
    geo.isGeoDataAvailable = true;
    geo.weatherTrackingData.isWeatherDataAvailable = weather;
    geo.weatherTrackingData.locationName = "Harbour";
    geo.weatherTrackingData.celsius = 21.5f;
    geo.weatherTrackingData.fahrenheit = 70.7f;
    for (const std::string& condition : conditions) {
        BV::HourlyWeatherForecast forecast;
        forecast.weatherCondition = condition;
        forecast.localizedWeatherCondition = "local " + condition;
        geo.weatherTrackingData.hourlyForecast.push_back(forecast);
    }
    return geo;
}

}  // namespace

TEST(GeoData, ReadingsComeWithFramesOfGeoDataAndStayBetweenThem) {
    GeoScene s;
    s.component->activateProviderByType(Type::GeoData);
    auto geo = std::static_pointer_cast<GeoData>(s.component->getDataByType(Type::GeoData));
    ASSERT_TRUE(geo);
    // The condition is an empty string before any frame, hence the two commas in a row.
    EXPECT_EQ(s.eval("[data().getData('GeoData').isWeatherAvailable(), data().getData('GeoData').getWeatherCondition(),"
                     " data().getData('GeoData').getTemperatureCelsius()].join()"),
              "false,,0");

    // The two forecasts differ so that the current condition shows which one was taken: the first,
    // not the last.
    BV::GeoTrackingData night = geoData(true, {"PARTIAL_CLOUDY_NIGHT", "SUNNY"});
    night.taxonomyData.isTaxonomyDataAvailable = true;
    night.taxonomyData.venueJson = R"({"venue":"pier"})";
    s.frame(night);
    EXPECT_EQ(s.eval("(function (g) { return [g.isWeatherAvailable(), g.getWeatherCondition(),"
                     " g.getTemperatureCelsius(), g.isTaxonomyAvailable(), g.getTaxonomyJson()].join('|'); })"
                     "(data().getData('GeoData'))"),
              R"(true|PARTIAL_CLOUDY_NIGHT|21.5|true|{"venue":"pier"})");
    // 70.7 has no exact float form; the nearest is about 70.699997, some 0.000003 away, so this
    // needs a tolerance. 21.5 is exact and can be compared as text above.
    EXPECT_NEAR(geo->getTemperatureFahrenheit(), 70.7, 1e-5);
    EXPECT_EQ(geo->getWeatherConditionEnum(), WeatherCondition::PartlyCloudy);
    EXPECT_EQ(geo->getLocalizedWeatherCondition(), "local PARTIAL_CLOUDY_NIGHT");
    EXPECT_EQ(geo->getLocationName(), "Harbour");

    // This one is not made by geoData, so nothing sets isGeoDataAvailable on it.
    BV::GeoTrackingData nothing;
    s.frame(nothing);
    EXPECT_EQ(geo->getWeatherCondition(), "PARTIAL_CLOUDY_NIGHT") << "a frame without geo data keeps them";

    // Weather is available here but the forecast list is empty, so there is no first entry to
    // read: both texts come back empty and the enumeration falls to Unknown. The helper sets no
    // taxonomy, so the venue of the earlier frame must be gone as well.
    s.frame(geoData(true, {}));
    EXPECT_EQ(geo->getWeatherCondition(), "");
    EXPECT_EQ(geo->getWeatherConditionEnum(), WeatherCondition::Unknown);
    EXPECT_EQ(geo->getLocalizedWeatherCondition(), "");
    EXPECT_EQ(geo->getLocationName(), "Harbour") << "a place without a forecast";
    EXPECT_FALSE(geo->isTaxonomyAvailable()) << "replaced whole";
    EXPECT_EQ(geo->getTaxonomyJson(), "");

    // The frame still holds "Harbour", a forecast and 21.5 degrees, with only the weather flag
    // off. The text getters then answer with empty strings, but the Celsius getter does not look
    // at the flag.
    s.frame(geoData(false, {"SUNNY"}));
    EXPECT_FALSE(geo->isWeatherAvailable());
    EXPECT_EQ(geo->getLocationName(), "");
    EXPECT_EQ(geo->getWeatherCondition(), "");
    EXPECT_EQ(geo->getTemperatureCelsius(), 21.5) << "copied with the frame all the same";
}

TEST(GeoData, WeatherConditionCodesAndScriptNames) {
    // Twelve codes name eleven conditions, as the day and night forms of partly cloudy share one
    // value. The last three rows fix the fallback: matching is case-sensitive, and an empty or
    // unlisted code gives Unknown instead of failing.
    const struct {
        const char* code;
        WeatherCondition condition;
    } codes[] = {{"UNKNOWN", WeatherCondition::Unknown},
                 {"LIGHTNING", WeatherCondition::Lightning},
                 {"LOW_VISIBILITY", WeatherCondition::LowVisibility},
                 {"PARTIAL_CLOUDY", WeatherCondition::PartlyCloudy},
                 {"PARTIAL_CLOUDY_NIGHT", WeatherCondition::PartlyCloudy},
                 {"CLEAR_NIGHT", WeatherCondition::ClearNight},
                 {"CLOUDY", WeatherCondition::Cloudy},
                 {"RAINY", WeatherCondition::Rainy},
                 {"HAIL", WeatherCondition::Hail},
                 {"SNOW", WeatherCondition::Snow},
                 {"WINDY", WeatherCondition::Windy},
                 {"SUNNY", WeatherCondition::Sunny},
                 {"sunny", WeatherCondition::Unknown},
                 {"", WeatherCondition::Unknown},
                 {"FOG", WeatherCondition::Unknown}};
    for (const auto& row : codes)
        EXPECT_EQ(GeoDataUtils::weatherConditionFromString(row.code), row.condition) << row.code;

    // Lenses that cannot see the class still see the enumeration.
    GeoScene restricted(50);
    // Activation still works at this level and getData still returns an object, since reading a
    // member of it gives "undefined" and not an error. Only the members are hidden.
    restricted.component->activateProviderByType(Type::GeoData);
    EXPECT_EQ(restricted.eval("typeof data().getData('GeoData').isWeatherAvailable"), "undefined");
    // These numbers are what scripts see, so reordering the enumeration would change them. Eleven
    // keys fit values running from 0 for Unknown to 10 for Sunny.
    EXPECT_EQ(
        restricted.eval("[WeatherCondition.Unknown, WeatherCondition.PartlyCloudy, WeatherCondition.Sunny].join()"),
        "0,3,10");
    EXPECT_EQ(restricted.eval("Object.keys(WeatherCondition).length"), "11");
    GeoScene internal(25);
    internal.component->activateProviderByType(Type::GeoData);
    EXPECT_EQ(internal.eval("typeof data().getData('GeoData').isWeatherAvailable"), "function");
}
