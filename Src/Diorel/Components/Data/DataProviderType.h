#pragma once
// The data component's ten kinds of data. Scripts name a kind by its name string, and the
// scene file stores each kind's flag under the same name; names match exactly.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Components {

class IDataProvider;

enum class DataProviderType : int32_t {
    AudioAnalysis = 0,
    Avatoon3D = 1,
    Location = 2,
    DeviceMotion = 3,
    SceneRecognition = 4,
    Segmentation = 5,
    UserData = 6,
    GeoData = 7,
    OpticalFlow = 8,
    HistogramData = 9,
};

namespace DataProviderTypes {
constexpr std::size_t COUNT = 10;
}  // namespace DataProviderTypes

std::string_view dataProviderName(DataProviderType type);
// Null for a name outside the table.
std::optional<DataProviderType> dataProviderTypeByName(std::string_view name);
// Null for a value outside 0-9.
std::optional<DataProviderType> dataProviderTypeOf(int32_t value);

// A new, inactive provider of the kind.
std::unique_ptr<IDataProvider> makeDataProvider(DataProviderType type, Scene* scene);

}  // namespace BV::Diorel::Components
