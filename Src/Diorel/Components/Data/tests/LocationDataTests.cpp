// The location kind of the data component over the facade's frames: position and compass
// latched from the frames that carry them, the first-location callback, the tracker
// settings, distances and bearings from the stored position, and the script face.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/Data/tests/DataKindScene.h"
#include "Src/Diorel/Components/Data/Location.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Type = DataComponent::DataProviderType;

namespace {

// The constructors of the base are inherited unchanged, and frame only makes its run callable with
// one frame. It takes a reference and keeps nothing itself, so a temporary such as *at(10, 20)
// lives just long enough: until the end of the statement that runs it.
struct LocationScene : Testing::DataKindScene {
    using DataKindScene::DataKindScene;
    void frame(const BV::TrackingData& data) { run(data); }
};

// Makes a frame in which both the location and the compass are marked available. Only the position
// varies; altitude, provider and heading are fixed, so a test can tell later which values came
// from a frame and which from construction.
std::unique_ptr<BV::TrackingData> at(double latitude, double longitude) {
    auto made = std::make_unique<BV::TrackingData>();
    BV::TrackingData& data = *made;
    data.locationTrackingData.isDataAvailable = true;
    data.locationTrackingData.latitude = latitude;
    data.locationTrackingData.longitude = longitude;
    data.locationTrackingData.altitude = 12.5;
    data.locationTrackingData.provider = "fixed";
    data.compassTrackingData.isCompassAvailable = true;
    data.compassTrackingData.geoHeading = 0.0;
    data.compassTrackingData.accuracy = BV::CompassTrackingData::High;
    return made;
}

}  // namespace

TEST(LocationData, TheFirstLocationAnswersTheCallbackOnceAndReadingsAreLatched) {
    LocationScene s;
    // The callback writes to a script global, because each later check is a separate eval and has
    // only globals to read from. The comma expression yields the result of the activation, hence
    // "undefined".
    EXPECT_EQ(s.eval("(globalThis.calls = [], data().activateProviderWithCallback('Location',"
                     " function (l) { calls.push(l.getLatitude()); }))"),
              "undefined");
    // The latitude before any location is the smallest positive normal double, not 0, so it can't
    // be mistaken for a position on the equator. The heading accuracy starts at -1, the same
    // number as CompassAccuracy.NoContact.
    EXPECT_EQ(s.eval("[data().getData('Location').getLatitude(), data().getData('Location').getHeadingAccuracy(),"
                     " CompassAccuracy.NoContact, CompassAccuracy.High].join()"),
              "2.2250738585072014e-308,-1,-1,3")
        << "the values at construction";
    s.frame(BV::TrackingData());
    EXPECT_EQ(s.eval("calls.length"), "0") << "no location yet: still pending";
    s.frame(*at(48.5, 2.25));
    EXPECT_EQ(s.eval("calls.join()"), "48.5");
    // The second location does not reach the callback but still replaces the stored position: the
    // latitude read further down is 10, not 48.5.
    s.frame(*at(10, 20));
    EXPECT_EQ(s.eval("calls.join()"), "48.5") << "once only";

    // The cast is unchecked, so the type asked for and the type cast to must belong together. The
    // assertion after it catches only a null pointer.
    auto location = std::static_pointer_cast<Location>(s.component->getDataByType(Type::Location));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->getProvider(), "fixed");
    EXPECT_EQ(location->getHeadingAccuracy(), 3);
    // The two availability flags follow the latest frame and go back to false, while the values
    // stay those of the last frame that carried them: latitude 10 and altitude 12.5.
    s.frame(BV::TrackingData());
    EXPECT_FALSE(location->isLocationAvailable());
    EXPECT_FALSE(location->isCompassAvailable());
    EXPECT_EQ(location->getLatitude(), 10.0) << "latched";
    EXPECT_EQ(location->getAltitude(), 12.5);
    EXPECT_FALSE(location->isWeatherAvailable()) << "nobody asked for geo data";
}

TEST(LocationData, DistancesBearingsAndSettings) {
    LocationScene s;
    s.component->activateProviderByType(Type::Location);
    // Distances and rotations are taken from the stored position, so this frame puts it at the
    // origin before anything is measured.
    s.frame(*at(0, 0));
    auto location = std::static_pointer_cast<Location>(s.component->getDataByType(Type::Location));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->getDistanceFrom(0, 0), 0.0);
    // With an earth radius of about 3959 miles, one degree is 3959 * pi / 180, or about 69.1
    // miles. The tolerance leaves room for slightly different radii.
    EXPECT_NEAR(location->getDistanceFrom(1, 0), 69.1, 0.1) << "miles per degree of latitude";
    // The point lies one degree to the east, a compass bearing of 90, and the method returns it
    // with the sign turned round.
    EXPECT_NEAR(location->getRotationFrom(0, 1), -90.0, 1e-3);
    EXPECT_EQ(location->getRotationFrom(1, 0), 0.0);
    // Due north the bearing is 0 and the result is -0.0. Since -0.0 == 0.0, the comparison above
    // can't see the sign, and only signbit shows it.
    EXPECT_TRUE(std::signbit(location->getRotationFrom(1, 0))) << "negated";
    EXPECT_EQ(s.eval("data().getData('Location').getDistanceFrom(0, 0)"), "0");
    // The time depends on the clock and the zone, so only its shape is checked: whole seconds and
    // an offset written like +0200, without a colon.
    EXPECT_EQ(s.eval("/^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4}$/.test("
                     "data().getData('Location').getLocalTimeISOFormat())"),
              "true");

    EXPECT_EQ(s.eval("(function (l) { l.setLocationUpdateIntervalMillis(250); l.setDistanceFilterMeters(-2);"
                     " l.setDesiredAccuracy('High'); })(data().getData('Location'))"),
              "undefined");
    // Accuracy names are case-sensitive: 'High' was taken above and 'high' is an error. The
    // doubled backslash is C++ escaping; the message itself holds one.
    EXPECT_EQ(s.eval("data().getData('Location').setDesiredAccuracy('high')"), "ERROR: N\\A");
    EXPECT_EQ(location->getDesiredAccuracy(), 2) << "a refused name keeps the setting";
    // Switching the kind off before the parameters are collected makes the checks below cover the
    // inactive state, in which the settings must still be written.
    s.component->deactivateProviderByType(Type::Location);
    BV::TrackingParameters parameters;
    s.component->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.locationParameters->locationUpdateIntervalMillis, 250) << "also while inactive";
    EXPECT_EQ(parameters.locationParameters->distanceFilterMeters, -2.0) << "passed on as it is";
    EXPECT_EQ(parameters.locationParameters->desiredAccuracy, 2);
}
