#include "app/Lenses/CatalogueJson.h"

#include <cmath>
#include <limits>

namespace VCam::CatalogueJson {

QString readString(const nlohmann::json& object, const char* key, const QString& fallback) {
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

int readInt(const nlohmann::json& object, const char* key, int fallback) {
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        if (std::isnan(value))
            return 0;
        constexpr double lowest = std::numeric_limits<int>::min();
        constexpr double highest = std::numeric_limits<int>::max();
        return static_cast<int>(value < lowest ? lowest : value > highest ? highest : value);
    }
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_number_unsigned())
        return static_cast<int>(it->get<uint64_t>());
    return static_cast<int>(it->get<int64_t>());  // anything but an integer throws
}

}  // namespace VCam::CatalogueJson
