#pragma once
// The current weather at a place or where a person is, asked of the host ("app://weathersystem/
// requestCurrentCondition") and answered to the script as a Weather. A person's report is kept for ten minutes
// from its own time, for the last 240 people, so repeated requests do not reach the host.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Src/Diorel/Components/Data/WeatherCondition.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Infrastructure/HostRequests.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/OpenGL/LRUCache.h"

namespace BV::Diorel::Infrastructure {

struct UserLocationInfo;

struct Weather {
    int64_t timestamp = 0;  // seconds since the epoch, the report's own time
    float temperatureCelsius = 0.0f;
    float temperatureFahrenheit = 0.0f;
    Components::WeatherCondition currentCondition = Components::WeatherCondition::Unknown;
    std::string currentConditionLocalized;

    float getTemperatureInCelsius() const { return temperatureCelsius; }
    float getTemperatureInFahrenheit() const { return temperatureFahrenheit; }
    Components::WeatherCondition getCurrentCondition() const { return currentCondition; }
    const std::string& getCurrentConditionLocalized() const { return currentConditionLocalized; }
    static float celsiusFromFahrenheit(float fahrenheit) { return (fahrenheit + -32.0f) * 5.0f / 9.0f; }
    // "Weather", its four properties read-only at level 25.
    static void bindScript(Scripting::Binder& binder);
};

namespace WeatherCache {
constexpr uint32_t CAPACITY = 240;
constexpr int64_t FRESH_SECONDS = 600;
// Ten minutes from the report's own time, also when that time is ahead of the engine's clock (the host's clock may
// run ahead). A time before the epoch is never fresh: its end would wrap round to the far future.
constexpr bool isFresh(int64_t now, int64_t reportTime) {
    return reportTime >= 0 &&
           static_cast<uint64_t>(now) < static_cast<uint64_t>(reportTime) + static_cast<uint64_t>(FRESH_SECONDS);
}
}  // namespace WeatherCache

class WeatherSystem final : public ScriptObject, public ISceneSystem {
public:
    // Seconds since the epoch.
    using Clock = std::function<int64_t()>;
    using WeatherCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, Weather>>;
    using FailureCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, std::string>>;

    explicit WeatherSystem(Scene* scene);
    ~WeatherSystem() override;
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "WeatherSystem"; }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "WeatherSystem"; }

    // Always asks the host; the answer is not kept.
    void requestWeatherAtLocation(double latitude, double longitude, const WeatherCallback& onWeather,
                                  const FailureCallback& onFailure);
    // Answered from the person's kept report while it is fresh, else asked of the host and kept.
    void requestWeatherForUser(const UserLocationInfo& info, const WeatherCallback& onWeather,
                               const FailureCallback& onFailure);
    void setClock(Clock clock) { clock_ = std::move(clock); }
    std::size_t pendingCount() const { return requests_.pendingCount(); }
    bool hasReportFor(const std::string& personId) const;

    static void bindScript(Scripting::Binder& binder);

    // The steps of a request: the answer's handler (the pair pending until it runs; a
    // person's answer is kept for them), the request sent with it, and the hand-over to
    // the host's URI delegate.
    UriCallbackFn getWeatherSystemUriCallback(const std::optional<std::string>& personId,
                                              const WeatherCallback& onWeather, const FailureCallback& onFailure);
    void requestWeatherAtLocationInternal(double latitude, double longitude, UriCallbackFn&& handler);
    void performRequest(const std::shared_ptr<UriRequest>& request) const { requests_.performRequest(request); }

private:
    void handleAnswer(const std::optional<std::string>& personId, const UriResponse& response,
                      const WeatherCallback& onWeather, const FailureCallback& onFailure);

    HostRequests requests_;
    Clock clock_;
    Cache<std::string, Weather, std::hash<std::string>> cache_;
    mutable std::mutex cacheMutex_;
};

}  // namespace BV::Diorel::Infrastructure
