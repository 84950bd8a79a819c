#pragma once
// The weather vocabulary of lenses: conditions as scripts name them, and the lookup of
// the condition codes that geo data and weather answers carry.

#include <cstdint>
#include <string>

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Components {

enum class WeatherCondition : std::int32_t {
    Unknown = 0,
    Lightning = 1,
    LowVisibility = 2,
    PartlyCloudy = 3,
    ClearNight = 4,
    Cloudy = 5,
    Rainy = 6,
    Hail = 7,
    Snow = 8,
    Windy = 9,
    Sunny = 10,
};

namespace GeoDataUtils {
// Exact, case included; Unknown for any other code, the empty one included.
WeatherCondition weatherConditionFromString(const std::string& code);
// The script enumeration "WeatherCondition" in the binder's current scope.
void bindWeatherCondition(Scripting::Binder& binder);
}  // namespace GeoDataUtils

}  // namespace BV::Diorel::Components
