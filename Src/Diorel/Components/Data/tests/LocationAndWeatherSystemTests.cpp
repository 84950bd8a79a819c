// A friend's location and the weather, asked of a fake host that answers canned lens schema messages, and the
// per-person weather kept for ten minutes of the report's own time.

#include <gtest/gtest.h>

#include <string>

#include "Src/Diorel/Components/Data/UserInfoSystem.h"
#include "Src/Diorel/Components/Data/WeatherSystem.h"
#include "Src/Diorel/Components/Data/tests/UserContextLens.h"
#include "Src/Diorel/Infrastructure/HapticFeedbackSystem.h"
#include "Src/Diorel/Infrastructure/LocationSystem.h"
#include "Src/Diorel/Infrastructure/SceneIntelligenceSystem.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "lenses/user_location_info.pb.h"
#include "lenses/weather.pb.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Infrastructure::LocationSystem;
using BV::Diorel::Infrastructure::UserLocationInfo;
using BV::Diorel::Infrastructure::Weather;
using BV::Diorel::Infrastructure::WeatherSystem;
using BV::Diorel::Testing::FakeFriendHost;

namespace {

// The engine's time in seconds for these tests. Report times are written relative to it, so their
// ages are exact and do not depend on the real clock.
constexpr int64_t NOW = 1'800'000'000;

// A lens wired to a fake host, with script callbacks that each write one line to the log. A test
// starts a request from script, answers it through answerLast and compares the log, which shows at
// once which callback ran and with what values. Clock, user and host are all under the test's
// control.
struct HostLens : Testing::UserContextLens {
    explicit HostLens(int32_t level = 0) : UserContextLens(nullptr, false, level) {
        // The lambda below shares ownership of this user, so it lives as long as the bound
        // function, and each call of fay() in script returns the same one.
        auto friendOf = std::make_shared<Infrastructure::VelmoUser>("friend-7", "fay", std::nullopt, std::nullopt,
                                                                    std::nullopt, std::nullopt, std::nullopt);
        lens.scene->getScriptManager()->getBinder().addNativeFunction(
            "fay", [friendOf] { return friendOf; }, Infrastructure::VisibilityLevel::PUBLIC);
        // The callbacks are globals so that later scripts, and scriptFunction, can find them by
        // name. place also stores its argument as info, which the weather tests pass on to
        // requestWeatherForUser. A venue that is null is logged as the word "null".
        eval(
            "(globalThis.fail = function (m) { log.push('fail=' + m); }, globalThis.place = function (i) { "
            "globalThis.info = i; log.push(i.locality + '/' + i.venueName + '/' + i.time.getTime()); }, "
            "globalThis.weather = function (w) { log.push(w.temperatureInCelsius + '/' + w.temperatureInFahrenheit "
            "+ '/' + w.currentCondition + '/' + w.currentConditionLocalized); })");
        // The clock reads the member at each call, so it follows any change to now. It holds a
        // pointer to this lens, which therefore has to stay where it was built.
        weatherSystem().setClock([this] { return now; });
    }
    // The system is found through its ISceneSystem face, so the cast goes across to ScriptObject
    // and then down to the concrete class. The reference outlives the temporary pointer because
    // the scene keeps the system.
    WeatherSystem& weatherSystem() {
        return dynamic_cast<WeatherSystem&>(*std::dynamic_pointer_cast<ScriptObject>(system("WeatherSystem")));
    }
    LocationSystem& locationSystem() {
        return dynamic_cast<LocationSystem&>(*std::dynamic_pointer_cast<ScriptObject>(system("LocationSystem")));
    }
    // Matches on the name a system reports for itself and gives null when none has it.
    std::shared_ptr<ISceneSystem> system(std::string_view name) {
        for (const auto& entry : lens.scene->getSystems())
            if (entry->systemName() == name)
                return entry;
        return nullptr;
    }
    // Answers the newest request, from a second thread that is joined before this returns, so the
    // host's callback has run by then. At least one request must have been made: with none, the
    // index wraps and the lookup throws.
    void answerLast(uint32_t code, const std::string& payload) {
        FakeFriendHost::answerFromAnotherThread(*host->request(host->count() - 1), code, payload);
    }
    int64_t now = NOW;
};

// Zero seconds leaves the timestamp out of the message altogether, which is not the same as
// sending one; script then sees a time of 0.
std::string locationAnswer(const std::string& locality, const std::string& venue, int64_t seconds) {
    velmo::lenses::UserLocationInfo info;
    info.mutable_latlng()->set_lat(-41.29);
    info.mutable_latlng()->set_lng(174.78);
    info.set_locality(locality);
    info.set_venue_name(venue);
    if (seconds)
        info.mutable_timestamp()->set_seconds(seconds);
    return info.SerializeAsString();
}

// As with locations, zero seconds means no timestamp. The default code, RAINY, appears as 6 in the
// logged lines, its value in the WeatherCondition enumeration.
std::string weatherAnswer(float fahrenheit, int64_t seconds, const char* condition = "RAINY") {
    velmo::lenses::CurrentWeatherRequestResponse response;
    auto* weather = response.mutable_weather();
    weather->set_temperature_f(fahrenheit);
    weather->set_weather_condition_en(condition);
    weather->set_weather_condition_localized("Regen");
    if (seconds)
        weather->mutable_timestamp()->set_seconds(seconds);
    return response.SerializeAsString();
}

TEST(LocationSystem, AnswersBecomeLocationsOrFailureTexts) {
    struct Case {
        const char* name;
        uint32_t code;
        std::string payload;
        std::string logged;
    };
    // Codes up to 299 count as success, while 300 fails even with a readable payload. An empty
    // payload is a valid protobuf message with every field at its default, so it gives a location
    // and not a parse failure. The two 0xff bytes are an unfinished varint and cannot be parsed.
    // Seconds become milliseconds: 86400 is logged as 86400000.
    const Case cases[] = {
        {"venue", 200, locationAnswer("Wellington", "Te Papa", 86400), "Wellington/Te Papa/86400000"},
        {"no venue", 299, locationAnswer("Wellington", "", 0), "Wellington/null/0"},
        {"empty", 200, "", "/null/0"},
        {"300", 300, locationAnswer("x", "", 0), "fail=Failed to get location for user!"},
        {"404", 404, "", "fail=Failed to get location for user!"},
        {"corrupt", 200, "\xff\xff", "fail=Failed to parse data from delegate!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new lens for each case starts the request list, the log and the pending count from
        // empty.
        HostLens s;
        EXPECT_EQ(s.eval("locationSystem.requestLocationOfUser(fay(), place, fail)"), "undefined");
        ASSERT_EQ(s.host->count(), 1u);
        const auto request = s.host->request(0);
        EXPECT_EQ(request->uri, "app://friendsystem/requestLocationForUser");
        EXPECT_EQ(request->method, "GET");
        velmo::lenses::UserLocationInfoRequest body;
        ASSERT_TRUE(body.ParseFromString(s.host->body(0)));
        EXPECT_EQ(body.user_id(), "friend-7");
        // The pair of callbacks is pending from the request until its answer, and the count must
        // return to zero after failures too, or callbacks would pile up.
        EXPECT_EQ(s.locationSystem().pendingCount(), 1u);
        s.answerLast(c.code, c.payload);
        EXPECT_EQ(s.log(), c.logged);
        EXPECT_EQ(s.locationSystem().pendingCount(), 0u);
    }
}

TEST(LocationSystem, ScriptFaceAndMissingDelegate) {
    HostLens s;
    s.eval("locationSystem.requestLocationOfUser(fay(), place, fail)");
    s.answerLast(200, locationAnswer("Wellington", "Te Papa", 86400));
    s.log();
    // Each read of time makes a new Date, so two reads are different objects that hold the same
    // instant. Scripts have to compare getTime().
    EXPECT_EQ(s.eval("info.time === info.time"), "false");
    EXPECT_EQ(s.eval("info.time.getTime() === info.time.getTime()"), "true");
    EXPECT_EQ(s.eval("(function () { try { info.locality = 'x'; return 'no error'; } catch (e) { return e.message; } "
                     "})()"),
              "Property is read-only");
    // Both bad calls are refused before anything is sent, so the host still has only the one
    // request from the start of the test.
    EXPECT_NE(s.eval("locationSystem.requestLocationOfUser(fay(), place)").find("expected 3, got 2"),
              std::string::npos);
    EXPECT_EQ(s.eval("locationSystem.requestLocationOfUser(fay(), 1, fail)"),
              "ERROR: Argument 1: expected EventCallback");
    EXPECT_EQ(s.host->count(), 1u);

    // This lens is opened without a host delegate. The request is made directly from C++ with null
    // callbacks, and the log line is the only trace it is expected to leave.
    Testing::StoreLens bare;
    bare.open();
    BV::Testing::LogCapture log;
    Infrastructure::VelmoUser someone("id", "n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    for (const auto& entry : bare.scene->getSystems())
        if (auto* location = dynamic_cast<LocationSystem*>(entry.get()))
            location->requestLocationOfUser(someone, nullptr, nullptr);
    EXPECT_EQ(log.count("No UriDelegate set or delegate deallocated"), 1u);
}

TEST(WeatherSystem, AnswersConvertFahrenheitAndFailuresAreTold) {
    struct Case {
        const char* name;
        uint32_t code;
        std::string payload;
        std::string logged;
    };
    // Celsius is (F - 32) * 5 / 9, so 212 gives 100. Script numbers are doubles, so the float 98.6
    // shows its widened form, 98.5999984741211. The code "lowercase" is not in the vocabulary and
    // gives condition 0. An empty payload parses, but holds no weather, and so has a failure text
    // of its own, unlike an empty location.
    const Case cases[] = {
        {"boiling", 200, weatherAnswer(212.0f, NOW), "100/212/6/Regen"},
        {"body", 200, weatherAnswer(98.6f, NOW), "37/98.5999984741211/6/Regen"},
        {"zero", 299, weatherAnswer(0.0f, NOW, "lowercase"), "-17.77777862548828/0/0/Regen"},
        {"no weather", 200, "", "fail=Didnt receive weather condition for location!"},
        {"300", 300, weatherAnswer(50.0f, NOW), "fail=Failed to get weather at location!"},
        {"404", 404, "", "fail=Failed to get weather at location!"},
        {"corrupt", 200, "\xff\xff", "fail=Failed to parse data from delegate!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostLens s;
        s.eval("weatherSystem.requestWeatherAtLocation(-41.29, 174.78, weather, fail)");
        ASSERT_EQ(s.host->count(), 1u);
        EXPECT_EQ(s.host->request(0)->uri, "app://weathersystem/requestCurrentCondition");
        velmo::lenses::CurrentWeatherRequest body;
        ASSERT_TRUE(body.ParseFromString(s.host->body(0)));
        EXPECT_DOUBLE_EQ(body.latlng().lat(), -41.29);
        s.answerLast(c.code, c.payload);
        EXPECT_EQ(s.log(), c.logged);
        EXPECT_EQ(s.weatherSystem().pendingCount(), 0u);
    }
    // Exact comparisons fix the float rounding: -40 is where the two scales meet, and 98.6f must
    // land on 37 exactly. The last value is the same float that the "zero" case above prints in
    // its longer, widened form.
    EXPECT_EQ(Weather::celsiusFromFahrenheit(-40.0f), -40.0f);
    EXPECT_EQ(Weather::celsiusFromFahrenheit(98.6f), 37.0f);
    EXPECT_EQ(Weather::celsiusFromFahrenheit(0.0f), -17.777779f);
}

// A person's report is served while 0 <= now - its time < 600 s; reports at a place are never kept.
TEST(WeatherSystem, PeoplesReportsAreKeptWhileFresh) {
    struct Case {
        const char* name;
        int64_t reportTime;
        bool served;
    };
    // A report ends 600 s after its own time. One from NOW - 599 ends at NOW + 1 and is still
    // served, while one from NOW - 600 ends at NOW and is not. The far future case lies beyond 32
    // bits, so a narrowed time would fail it. A missing timestamp counts as 0, whose end is long
    // past.
    const Case cases[] = {
        {"300 s old", NOW - 300, true},
        {"just now", NOW, true},
        {"599 s old", NOW - 599, true},
        {"600 s old", NOW - 600, false},
        // The ten minutes run from the report's own time: a host clock ahead of the engine's still caches.
        {"from the future", NOW + 5, true},
        {"far future", NOW + 4'000'000'000LL, true},
        {"no time", 0, false},
        // Its end, taken unsigned, would wrap round to the far future.
        {"before the epoch", -1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostLens s;
        // The location has to come first, because the weather request takes the location object
        // that place stored as info. It is request 0 on the host, which makes the weather request
        // number 1, and the longitude checked there comes from this answer.
        s.eval("locationSystem.requestLocationOfUser(fay(), place, fail)");
        s.answerLast(200, locationAnswer("Wellington", "", NOW));
        // Reading the log also empties it, so the next comparison sees only the weather line.
        s.log();
        s.eval("weatherSystem.requestWeatherForUser(info, weather, fail)");
        ASSERT_EQ(s.host->count(), 2u);
        velmo::lenses::CurrentWeatherRequest body;
        ASSERT_TRUE(body.ParseFromString(s.host->body(1)));
        EXPECT_DOUBLE_EQ(body.latlng().lng(), 174.78);
        s.answerLast(200, weatherAnswer(212.0f, c.reportTime));
        EXPECT_EQ(s.log(), "100/212/6/Regen");
        // The report is stored in every case, stale or not. Freshness is judged only when the next
        // request comes in.
        EXPECT_TRUE(s.weatherSystem().hasReportFor("friend-7"));

        BV::Testing::LogCapture log;
        s.eval("weatherSystem.requestWeatherForUser(info, weather, fail)");
        // A served report calls back without reaching the host, so the count stays at 2 and the
        // line is logged again. Otherwise a third request goes out, and as nobody answers it here,
        // the log stays empty.
        EXPECT_EQ(s.host->count(), c.served ? 2u : 3u);
        EXPECT_EQ(log.count("Making request for weather information for user friend-7"), c.served ? 0u : 1u);
        EXPECT_EQ(s.log(), c.served ? "100/212/6/Regen" : "");
    }

    // A request by coordinates names no person. The check on the empty name makes sure its answer
    // was not filed under a blank id, where other requests without a person would find it.
    HostLens s;
    s.eval("weatherSystem.requestWeatherAtLocation(-41.29, 174.78, weather, fail)");
    s.answerLast(200, weatherAnswer(212.0f, NOW));
    s.log();
    EXPECT_FALSE(s.weatherSystem().hasReportFor(""));
}

// A function of the lens's script engine, by its global name, as the typed callback a system takes.
template <typename Callback>
Callback scriptFunction(HostLens& s, const char* name) {
    // The lookup leaves the function on top of the Duktape stack, and the JsRef after it is built
    // from the context alone, so the two steps must stay in this order. The scene is passed as a
    // plain pointer, so the callback must not be used once the lens is gone.
    duk_context* context = s.lens.scene->getScriptManager()->getEngine()->getContext();
    duk_get_global_string(context, name);
    auto function = std::make_shared<Scripting::ScriptCallback>();
    function->function = std::make_shared<BV::JsRef>(context);
    function->scene = s.lens.scene.get();
    return Callback::element_type::fromScript(Events::holdScriptFunction(function));
}

TEST(WeatherSystem, TheRequestsStepsAreCallableOneByOne) {
    HostLens s;
    auto& weather = s.weatherSystem();
    const auto onWeather = scriptFunction<WeatherSystem::WeatherCallback>(s, "weather");
    const auto onFailure = scriptFunction<WeatherSystem::FailureCallback>(s, "fail");
    // The person's id is given to the handler and not to the request, which carries only
    // coordinates. That is how the answer can be kept for friend-7 although the host is never told
    // whose weather it is.
    weather.requestWeatherAtLocationInternal(-41.29, 174.78,
                                             weather.getWeatherSystemUriCallback("friend-7", onWeather, onFailure));
    EXPECT_EQ(weather.pendingCount(), 1u) << "the handler keeps the pair pending";
    ASSERT_EQ(s.host->count(), 1u);
    EXPECT_EQ(s.host->request(0)->uri, "app://weathersystem/requestCurrentCondition");
    velmo::lenses::CurrentWeatherRequest body;
    ASSERT_TRUE(body.ParseFromString(s.host->body(0)));
    EXPECT_DOUBLE_EQ(body.latlng().lat(), -41.29);
    s.answerLast(200, weatherAnswer(212.0f, NOW));
    EXPECT_EQ(s.log(), "100/212/6/Regen");
    EXPECT_TRUE(weather.hasReportFor("friend-7")) << "a person's answer is kept for them";
    EXPECT_EQ(weather.pendingCount(), 0u);

    auto& location = s.locationSystem();
    // Making the handler is enough to register the pair of callbacks as pending; sending is a
    // separate step. It is held in a local so that it is still alive when the count is checked.
    auto handler = location.getFriendSystemLocationUriCallback(
        "friend-7", scriptFunction<LocationSystem::UserLocationCallback>(s, "place"), onFailure);
    EXPECT_EQ(location.pendingCount(), 1u);
    EXPECT_EQ(s.host->count(), 1u) << "making the handler sends nothing";
}

TEST(WeatherSystem, ScriptArgumentsAndLevels) {
    HostLens s;
    EXPECT_NE(s.eval("weatherSystem.requestWeatherAtLocation(1, 2, weather)").find("expected 4, got 3"),
              std::string::npos);
    EXPECT_EQ(s.eval("weatherSystem.requestWeatherAtLocation('a', 2, weather, fail)"),
              "ERROR: Argument 0: Value is not a number");
    EXPECT_EQ(s.eval("weatherSystem.requestWeatherForUser(null, weather, fail)"),
              "ERROR: Argument 0: Value was null (native function expects reference)");
    EXPECT_EQ(s.host->count(), 0u);
    // NaN and Infinity are numbers to script, so they pass the type check that stops 'a', but both
    // reach the host as 0. The earlier refusals sent nothing, which is why this request has index
    // 0.
    s.eval("weatherSystem.requestWeatherAtLocation(NaN, Infinity, weather, fail)");
    velmo::lenses::CurrentWeatherRequest body;
    ASSERT_TRUE(body.ParseFromString(s.host->body(0)));
    EXPECT_EQ(body.latlng().lat(), 0.0);
    EXPECT_EQ(body.latlng().lng(), 0.0);

    // At this level the systems are missing from script as a whole, so typeof finds no global at
    // all.
    HostLens restricted(50);
    EXPECT_EQ(restricted.eval("typeof weatherSystem"), "undefined");
    EXPECT_EQ(restricted.eval("typeof locationSystem"), "undefined");
}

}  // namespace

// The scene's getters hand out its systems, the plugged ones as well as those of the
// composition root.
TEST(SceneSystems, GettersHandOutTheScenesSystems) {
    HostLens lens;
    Scene& scene = *lens.lens.scene;
    // The getters return unrelated types, so the addresses are kept as plain void pointers that
    // one table can hold.
    const std::pair<const void*, std::string_view> cases[] = {
        {scene.getUserInfoSystem(), "UserInfoSystem"},
        {scene.getSceneIntelligenceSystem(), "SceneIntelligenceSystem"},
        {scene.getHapticFeedbackSystem(), "HapticFeedbackSystem"},
        {scene.getLocationSystem(), "LocationSystem"},
        {scene.getWeatherSystem(), "WeatherSystem"},
    };
    for (const auto& [got, name] : cases) {
        auto made = lens.system(name);
        ASSERT_TRUE(made) << name;
        EXPECT_NE(got, nullptr) << name;
        // Casting to a void pointer with dynamic_cast gives the start of the whole object. A plain
        // conversion of the ISceneSystem pointer could be offset by the class's other bases and
        // differ from the getter's address for the same system.
        EXPECT_EQ(got, dynamic_cast<const void*>(made.get())) << name;
    }
}
