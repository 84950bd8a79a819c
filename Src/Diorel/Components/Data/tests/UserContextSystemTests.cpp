// The user context system through its script face: requests answered through the scene's event queue once each
// field's provider has the value, value and display text together, friends from the host.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Data/UserContextSystemImpl.h"
#include "Src/Diorel/Components/Data/tests/UserContextLens.h"
#include "Src/Diorel/Infrastructure/UserContextSystem.h"
#include "lenses/launchdata.pb.h"
#include "lenses/user_data.pb.h"

using namespace BV::Diorel;
using BV::Diorel::Components::UserContextSystemImpl;
using BV::Diorel::Testing::UserContextLens;

namespace {

velmo::lenses::LaunchData launchWithUser() {
    velmo::lenses::LaunchData launch;
    auto* user = launch.mutable_user_data();
    user->set_user_id("User-1");
    user->set_username("me");
    user->set_display_name("Me");
    user->set_birthdate("1990-02-03");
    return launch;
}

BV::GeoTrackingData weather(bool available) {
    BV::GeoTrackingData geo;
    geo.isGeoDataAvailable = true;
    geo.weatherTrackingData.isWeatherDataAvailable = available;
    geo.weatherTrackingData.locationName = "Harbour";
    geo.weatherTrackingData.celsius = 21.5f;
    geo.weatherTrackingData.fahrenheit = 70.7f;
    BV::HourlyWeatherForecast forecast;
    forecast.weatherCondition = "RAINY";
    forecast.localizedWeatherCondition = "Regen";
    geo.weatherTrackingData.hourlyForecast.push_back(forecast);
    return geo;
}

UserContextSystemImpl& systemOf(UserContextLens& s) {
    return dynamic_cast<UserContextSystemImpl&>(*s.lens.scene->getSystem<Infrastructure::UserContextSystem>());
}

// Values already there are answered during the request but reach the script only at the queue's next run, value
// and display text together, in the order of the requests.
TEST(UserContextSystem, AvailableValuesAnswerThroughTheQueueInOrder) {
    const auto launch = launchWithUser();
    UserContextLens s(&launch);
    s.eval(
        "userContextSystem.requestDisplayName(note('a')), userContextSystem.requestDisplayName(note('b')), "
        "userContextSystem.requestBirthdate(note('date')), userContextSystem.requestBirthdateFormatted(note('f')), "
        "userContextSystem.requestUserId(note('id')), userContextSystem.requestUsername(note('name'))");
    EXPECT_EQ(s.eval("log.length"), "0");
    BV::DateTime birthdate;
    birthdate.setYear(1990);
    birthdate.setMonth(1);
    birthdate.setDay(3);
    EXPECT_EQ(s.log(),
              "a=Me|b=Me|date=Date|f=" + s.localization->getFormattedDateShort(birthdate) + "|id=User-1|name=me");
    EXPECT_EQ(s.eval("(userContextSystem.requestBirthdate(function (d) { globalThis.day = d.getDate(); }), 0)"), "0");
    s.log();
    EXPECT_EQ(s.eval("day"), "3");
}

// Without launch data the user's fields wait for the first frame with user data; the city waits for the weather,
// not for the place; a frame step without tracking data changes nothing.
TEST(UserContextSystem, PendingRequestsWaitForTheirProvidersFrames) {
    UserContextLens s;
    s.eval(
        "userContextSystem.requestUsername(note('name')), userContextSystem.requestCity(note('city')), "
        "userContextSystem.requestAltitudeInMeters(note('alt')), "
        "userContextSystem.requestTemperatureFormatted(note('t')), "
        "userContextSystem.requestWeatherCondition(note('w')), userContextSystem.requestWeatherLocalized(note('l'))");
    EXPECT_EQ(systemOf(s).getTrackingRequirement() & 0x4000u, 0x4000u);
    systemOf(s).step(nullptr);
    EXPECT_EQ(s.log(), "");

    BV::TrackingData place;
    place.geoTrackingData = weather(false);
    place.locationTrackingData.isDataAvailable = true;
    place.locationTrackingData.altitude = 12.5;
    s.run(place);
    EXPECT_EQ(s.log(), "alt=12.5");

    BV::TrackingData user;
    user.geoTrackingData = weather(true);
    BV::UserDataMap map;
    map["username"] = BV::Any("late");
    user.userTrackingData.userDataMap = std::move(map);
    s.run(user);
    const std::string log = s.log();
    for (const std::string& expected : std::vector<std::string>{
             "name=late", "city=Harbour", "t=" + s.localization->getFormattedTemperatureFromCelsius(21.5f), "l=Regen",
             "w=" + std::to_string(static_cast<int>(Components::WeatherCondition::Rainy))})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << " in " << log;
    // Answered once: later frames call nobody.
    s.run(user);
    EXPECT_EQ(s.log(), "");
}

// Without the localization delegate the values still arrive, but the display text fails the call that tried it: the
// script's request, or the frame step. The failing field's formatted callbacks stay pending for the next step.
TEST(UserContextSystem, DisplayTextFailsItsCallerWithoutTheLocalizationDelegate) {
    const auto launch = launchWithUser();
    UserContextLens s(&launch, false);
    EXPECT_EQ(s.eval("(userContextSystem.requestBirthdate(note('d')), "
                     "userContextSystem.requestBirthdateFormatted(note('f')), 'done')"),
              "ERROR: Localization delegate not found");
    EXPECT_EQ(s.log(), "d=Date");

    // Pending before the weather arrives: the step answers the value, then fails on the display text.
    UserContextLens w(nullptr, false);
    EXPECT_EQ(w.eval("(userContextSystem.requestTemperatureFormatted(note('t')), "
                     "userContextSystem.requestTemperatureCelsius(note('c')), 'asked')"),
              "asked");
    BV::TrackingData frame;
    frame.geoTrackingData = weather(true);
    EXPECT_THROW(systemOf(w).step(&frame), BV::Exception);
    EXPECT_EQ(w.log(), "c=21.5");
    EXPECT_THROW(systemOf(w).step(&frame), BV::Exception) << "the display text is tried again on every step";
    EXPECT_EQ(w.log(), "");
}

TEST(UserContextSystem, FriendsComeFromTheHostOrNeverAnswer) {
    const auto launch = launchWithUser();
    UserContextLens s(&launch);
    s.eval("userContextSystem.getAllFriends(note('all')), userContextSystem.getBestFriends(note('best'))");
    // The users are script objects the location system takes.
    s.eval(
        "userContextSystem.getAllFriends(function (f) { log.push('handed=' + "
        "String(locationSystem.requestLocationOfUser(f[0], function () {}, function () {}))); })");
    ASSERT_EQ(s.host->count(), 2u);
    EXPECT_EQ(s.host->request(0)->uri, "app://friendsystem/requestAllFriends");

    velmo::lenses::UserDataList list;
    for (const char* name : {"ann", "me", "bob"}) {
        auto* user = list.add_user_data();
        user->set_user_id(name == std::string("me") ? "User-1" : name);
        user->set_username(name);
    }
    BV::Diorel::Testing::FakeFriendHost::answerFromAnotherThread(*s.host->request(0), 200, list.SerializeAsString());
    BV::TrackingData frame;
    s.run(frame);  // the answer is taken in at the queue's run, the field answers on the next step
    s.run(frame);
    EXPECT_EQ(s.log(), "all=[ann,bob]|handed=undefined");
    EXPECT_EQ(s.host->request(2)->uri, "app://friendsystem/requestLocationForUser");
    // Best friends are never answered: asked again each step, sent once.
    s.run(frame);
    EXPECT_EQ(s.host->count(), 3u);
    EXPECT_EQ(s.log(), "");
}

TEST(UserContextSystem, ScriptArgumentsAndLevels) {
    UserContextLens s;
    EXPECT_EQ(s.eval("userContextSystem.requestUserId(3)"), "ERROR: Argument 0: expected EventCallback");
    EXPECT_NE(s.eval("userContextSystem.requestUserId()").find("Wrong argument number count"), std::string::npos);
    EXPECT_EQ(s.eval("userContextSystem.isOfType('UserContextSystem')"), "true");

    UserContextLens restricted(nullptr, true, 50);
    EXPECT_EQ(restricted.eval("typeof userContextSystem.requestCity"), "function");
    for (const char* method :
         {"requestUserId", "requestUsername", "getAllFriends", "getBestFriends", "getFriendsInCurrentContext"})
        EXPECT_EQ(restricted.eval(std::string("typeof userContextSystem.") + method), "undefined") << method;
    UserContextLens hidden(nullptr, true, 101);
    EXPECT_EQ(hidden.eval("typeof userContextSystem"), "undefined");
}

struct UnknownField {
    static constexpr const char* KEY = "Nope";
    using ValueType = std::string;
    using DataCallback = Infrastructure::UserContextFields::FieldCallback<std::string>;
};
struct MistypedField {
    static constexpr const char* KEY = "Username";
    using ValueType = double;
    using DataCallback = Infrastructure::UserContextFields::FieldCallback<double>;
};

// Native requests: the two refusals, and display texts by key for the scene's text components.
TEST(UserContextSystem, NativeRequestsByFieldAndByKey) {
    const auto launch = launchWithUser();
    UserContextLens s(&launch);
    auto& system = systemOf(s);
    const auto refusal = [&](auto request) {
        try {
            request();
        } catch (const BV::Exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(refusal([&] {
                  system.getFieldData<UnknownField>(
                      UnknownField::DataCallback::element_type::fromNative([](const std::string&) {}));
              }),
              "Unknown user context field");
    EXPECT_EQ(refusal([&] {
                  system.getFieldData<MistypedField>(
                      MistypedField::DataCallback::element_type::fromNative([](const double&) {}));
              }),
              "Attempting to retrieve field with incorrect type");

    std::vector<std::string> texts;
    system.requestDataForKey("DisplayName", [&](const std::string& text) { texts.push_back(text); });
    system.requestDataForKey("NoSuchKey", [&](const std::string& text) { texts.push_back(text); });
    EXPECT_EQ(texts, (std::vector<std::string>{"Me", "NoSuchKey"}));
}

}  // namespace
