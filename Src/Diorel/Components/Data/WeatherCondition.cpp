/*
 * Holds two separate tables around one enumeration: host codes to conditions for reading answers,
 * and script names to numbers for the binder. weatherConditionFromString turns a code into a
 * value, and bindWeatherCondition registers the names under which scripts know that value's
 * number. A new condition therefore needs an entry in both tables as well as in the enumeration.
 */
#include "Src/Diorel/Components/Data/WeatherCondition.h"

#include <array>
#include <map>
#include <string_view>
#include <utility>

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Components::GeoDataUtils {

namespace {
// A function-local static, so a lookup during another file's static initialisation still finds the
// map built. Two codes may share a value: "PARTIAL_CLOUDY" and "PARTIAL_CLOUDY_NIGHT" both give
// PartlyCloudy, 3.
const std::map<std::string, WeatherCondition, std::less<>>& conditionCodes() {
    static const std::map<std::string, WeatherCondition, std::less<>> CODES{
        {"UNKNOWN", WeatherCondition::Unknown},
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
    };
    return CODES;
}
// Made before any scene, read only afterwards.
[[maybe_unused]] const auto& CODES_AT_START = conditionCodes();

// The size is written out: an extra entry fails to compile, but a missing one leaves an empty name
// with value 0, which bindWeatherCondition would register too.
constexpr std::array<std::pair<std::string_view, WeatherCondition>, 11> SCRIPT_NAMES{{
    {"Unknown", WeatherCondition::Unknown},
    {"Lightning", WeatherCondition::Lightning},
    {"LowVisibility", WeatherCondition::LowVisibility},
    {"PartlyCloudy", WeatherCondition::PartlyCloudy},
    {"ClearNight", WeatherCondition::ClearNight},
    {"Cloudy", WeatherCondition::Cloudy},
    {"Rainy", WeatherCondition::Rainy},
    {"Hail", WeatherCondition::Hail},
    {"Snow", WeatherCondition::Snow},
    {"Windy", WeatherCondition::Windy},
    {"Sunny", WeatherCondition::Sunny},
}};
}  // namespace

WeatherCondition weatherConditionFromString(const std::string& code) {
    const auto& codes = conditionCodes();
    const auto found = codes.find(code);
    return found == codes.end() ? WeatherCondition::Unknown : found->second;
}

void bindWeatherCondition(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginScope("WeatherCondition", PUBLIC);
    for (const auto& [name, value] : SCRIPT_NAMES)
        binder.addEnumValue(std::string(name), static_cast<std::int32_t>(value), PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Components::GeoDataUtils
