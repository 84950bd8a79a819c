/*
 * Translates between a data kind, its number and its name, with one name array as the source for
 * both directions.
 */
#include "Src/Diorel/Components/Data/DataProviderType.h"

#include <array>
#include <unordered_map>

namespace BV::Diorel::Components {

namespace {
// Position is the enum value, so the order must match DataProviderType: NAMES[1] is "Avatoon3D". A
// surplus name fails to compile; a missing one leaves an empty string at the end.
constexpr std::array<std::string_view, DataProviderTypes::COUNT> NAMES{
    "AudioAnalysis", "Avatoon3D", "Location", "DeviceMotion", "SceneRecognition",
    "Segmentation",  "UserData",  "GeoData",  "OpticalFlow",  "HistogramData",
};
}  // namespace

std::string_view dataProviderName(DataProviderType type) { return NAMES.at(static_cast<std::size_t>(type)); }

std::optional<DataProviderType> dataProviderTypeByName(std::string_view name) {
    // Built on the first call and never freed, so lookups still work during program exit.
    static const auto* const TABLE = [] {
        auto* table = new std::unordered_map<std::string_view, DataProviderType>;
        for (std::size_t i = 0; i < NAMES.size(); ++i)
            table->emplace(NAMES[i], static_cast<DataProviderType>(i));
        return table;
    }();
    auto found = TABLE->find(name);
    if (found == TABLE->end())
        return std::nullopt;
    return found->second;
}

std::optional<DataProviderType> dataProviderTypeOf(int32_t value) {
    if (value < 0 || value >= static_cast<int32_t>(DataProviderTypes::COUNT))
        return std::nullopt;
    return static_cast<DataProviderType>(value);
}

}  // namespace BV::Diorel::Components
