/*
 * Turns a script's weather request into a host request and the host's protobuf answer into a
 * Weather for the script's callback. Both entry points meet in requestWeatherAtLocationInternal,
 * and handleAnswer later calls either onWeather or onFailure. They differ in the person's id: it
 * travels inside the handler, and a good answer that carries one is kept in cache_, where
 * requestWeatherForUser looks before asking the host. cacheMutex_ guards that cache on each
 * access.
 */
#include "Src/Diorel/Components/Data/WeatherSystem.h"

#include <duktape.h>

#include <chrono>
#include <cmath>
#include <utility>

#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/LocationSystem.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "lenses/weather.pb.h"

namespace BV::Diorel::Infrastructure {

namespace {
const std::string& weatherUri() {
    static const std::string URI = "app://weathersystem/requestCurrentCondition";
    return URI;
}

// Whole seconds on the wall clock, the same scale as a report's timestamp, so that isFresh can
// compare the two. setClock can replace it.
int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Scripts can pass NaN or an infinity as a number; either becomes 0 before it reaches the request,
// so a NaN latitude asks for latitude 0.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

WeatherSystem::WeatherCallback weatherCallback(const std::shared_ptr<Scripting::ScriptCallback>& function) {
    return WeatherSystem::WeatherCallback::element_type::fromScript(Events::holdScriptFunction(function));
}
WeatherSystem::FailureCallback failureCallback(const std::shared_ptr<Scripting::ScriptCallback>& function) {
    return WeatherSystem::FailureCallback::element_type::fromScript(Events::holdScriptFunction(function));
}
}  // namespace

void Weather::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using Self = Weather;
    binder.beginClass<Self>("Weather", INTERNAL);
    binder.addReadOnlyProperty([](Self& w) { return w.getTemperatureInCelsius(); }, "temperatureInCelsius", INTERNAL);
    binder.addReadOnlyProperty([](Self& w) { return w.getTemperatureInFahrenheit(); }, "temperatureInFahrenheit",
                               INTERNAL);
    // Passed as a plain number that matches the script's WeatherCondition values, for example 6
    // for Rainy.
    binder.addReadOnlyProperty([](Self& w) { return static_cast<int32_t>(w.getCurrentCondition()); },
                               "currentCondition", INTERNAL);
    binder.addReadOnlyProperty([](Self& w) { return w.getCurrentConditionLocalized(); }, "currentConditionLocalized",
                               INTERNAL);
    binder.endClass();
}

WeatherSystem::WeatherSystem(Scene* scene)
    : requests_(scene), clock_(&systemSeconds), cache_(WeatherCache::CAPACITY, false) {}

WeatherSystem::~WeatherSystem() = default;

// Tells that a report is kept, not that it is fresh; a stale one still counts.
bool WeatherSystem::hasReportFor(const std::string& personId) const {
    const std::lock_guard lock(cacheMutex_);
    return cache_.contains(personId);
}

void WeatherSystem::requestWeatherAtLocation(double latitude, double longitude, const WeatherCallback& onWeather,
                                             const FailureCallback& onFailure) {
    // Without an id, handleAnswer has no key to store the answer under.
    requestWeatherAtLocationInternal(latitude, longitude,
                                     getWeatherSystemUriCallback(std::nullopt, onWeather, onFailure));
}

void WeatherSystem::requestWeatherForUser(const UserLocationInfo& info, const WeatherCallback& onWeather,
                                          const FailureCallback& onFailure) {
    {
        const std::lock_guard lock(cacheMutex_);
        if (cache_.contains(info.userId)) {
            const Weather& kept = cache_.get(info.userId);
            // With a report time of 1000 the kept report answers up to clock 1599; from 1600 on
            // the host is asked. A stale entry is not removed here.
            if (WeatherCache::isFresh(clock_(), kept.timestamp)) {
                (*onWeather)(kept);
                return;
            }
        }
    }
    BV_LOG_INFO("Making request for weather information for user %s", info.userId.c_str());
    requestWeatherAtLocationInternal(info.latitude, info.longitude,
                                     getWeatherSystemUriCallback(info.userId, onWeather, onFailure));
}

UriCallbackFn WeatherSystem::getWeatherSystemUriCallback(const std::optional<std::string>& personId,
                                                         const WeatherCallback& onWeather,
                                                         const FailureCallback& onFailure) {
    // The id is captured by copy because the answer may come after the caller's string is gone.
    return requests_.makeHandler<WeatherCallback, FailureCallback>(
        onWeather, onFailure,
        [this, personId](const UriResponse& response, const WeatherCallback& ok, const FailureCallback& ko) {
            handleAnswer(personId, response, ok, ko);
        });
}

void WeatherSystem::requestWeatherAtLocationInternal(double latitude, double longitude, UriCallbackFn&& handler) {
    velmo::lenses::CurrentWeatherRequest request;
    request.mutable_latlng()->set_lat(latitude);
    request.mutable_latlng()->set_lng(longitude);
    performRequest(requests_.makeRequest(weatherUri(), UriData::fromProtobufMessage(request), std::move(handler)));
}

// The scene's thread, while the system lives (the handler is dropped with the system's requests).
void WeatherSystem::handleAnswer(const std::optional<std::string>& personId, const UriResponse& response,
                                 const WeatherCallback& onWeather, const FailureCallback& onFailure) {
    // Any code from 200 to 299 counts as success; each early return below reports its failure once
    // and leaves a kept report as it was.
    if (response.code < 200 || response.code > 299) {
        (*onFailure)("Failed to get weather at location!");
        return;
    }
    const auto [data, size] = response.payload.getDataBuffer();
    velmo::lenses::CurrentWeatherRequestResponse message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) {
        BV_LOG_ERROR("[LocationSystem] received corrupted data for weather information from delegate\n");
        (*onFailure)("Failed to parse data from delegate!");
        return;
    }
    // An empty payload is a valid protobuf message with no fields set, so it can pass the parse
    // and end here.
    if (!message.has_weather()) {
        (*onFailure)("Didnt receive weather condition for location!");
        return;
    }
    const auto& report = message.weather();
    Weather weather;
    // A report without a timestamp gives protobuf's default 0, which isFresh treats as long
    // expired, so the next request for that person goes to the host.
    weather.timestamp = report.timestamp().seconds();
    weather.temperatureFahrenheit = report.temperature_f();
    // 50 degrees Fahrenheit gives (50 - 32) * 5 / 9 = 10 degrees Celsius.
    weather.temperatureCelsius = Weather::celsiusFromFahrenheit(report.temperature_f());
    weather.currentCondition = Components::GeoDataUtils::weatherConditionFromString(report.weather_condition_en());
    weather.currentConditionLocalized = report.weather_condition_localized();
    (*onWeather)(weather);
    // Comes last because the move gives up weather, which onWeather still needs.
    if (personId) {
        const std::lock_guard lock(cacheMutex_);
        cache_.putInternal(*personId, std::move(weather));
    }
}

void WeatherSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    // Registers the value type along with the system, so one call binds both.
    Weather::bindScript(binder);
    binder.beginClass<WeatherSystem, ScriptObject>("WeatherSystem", INTERNAL);
    binder.addExternalMethod(
        "requestWeatherAtLocation",
        [](WeatherSystem& self, double latitude, double longitude, Function onWeather, Function onFailure) {
            self.requestWeatherAtLocation(finiteOrZero(latitude), finiteOrZero(longitude), weatherCallback(onWeather),
                                          failureCallback(onFailure));
        },
        INTERNAL);
    binder.addExternalMethod(
        "requestWeatherForUser",
        [](WeatherSystem& self, UserLocationInfo& info, Function onWeather, Function onFailure) {
            self.requestWeatherForUser(info, weatherCallback(onWeather), failureCallback(onFailure));
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
