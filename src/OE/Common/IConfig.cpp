/*
 * Turns configuration text into the values the vision systems work with. Unknown Core ML modes and
 * crop types are logged and replaced by a default, while an unknown back end name throws, so
 * callers of MapToBackendTypes need to handle failure. Paddings convert to and from JSON under the
 * same four keys.
 */
#include "src/OE/Common/IConfig.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>

#include "src/OE/Debug/LogDebugProfile.h"

namespace OE {

namespace {

const std::unordered_map<std::string, ZavaVid::Backend::Type>& backendNames() {
    // Built on the first call and shared afterwards; the language makes this initialisation
    // thread-safe.
    static const std::unordered_map<std::string, ZavaVid::Backend::Type> names{
        {"darido", ZavaVid::Backend::DarIDO},
        {"coreml", ZavaVid::Backend::CoreML},
        {"mace", ZavaVid::Backend::MACE},
        {"hexagon", ZavaVid::Backend::HEXAGON},
    };
    return names;
}

// An absent key keeps the field's earlier value, so defaults set beforehand survive. A fractional
// number loses its fraction: 2.7 is stored as 2.
void readMember(const nlohmann::json& json, const char* key, std::int32_t& field) {
    if (json.is_object() && json.contains(key))
        field = json.at(key).get<std::int32_t>();
}

}  // namespace

void to_json(nlohmann::json& json, const Padding& padding) {
    json = nlohmann::json{
        {"top", padding.top}, {"bottom", padding.bottom}, {"left", padding.left}, {"right", padding.right}};
}

// Members are assigned one by one, so when a later one throws, the earlier ones have already
// changed.
void from_json(const nlohmann::json& json, Padding& padding) {
    readMember(json, "top", padding.top);
    readMember(json, "bottom", padding.bottom);
    readMember(json, "left", padding.left);
    readMember(json, "right", padding.right);
}

IConfig::CoreMLMode IConfig::ConvertStringToCoreMLMode(const std::string& mode) {
    if (mode == "CPU")
        return CPU;
    if (mode == "Auto")
        return Auto;
    if (mode == "Disabled")
        return Disabled;
    OE_LOG(LogLevel::ERROR, "Wrong CoreML mode.");
    return Disabled;
}

IConfig::CropType IConfig::ConvertStringToCropType(const std::string& type) {
    if (type == "Random")
        return Random;
    if (type == "Pad" || type.empty())
        return Pad;
    OE_LOG(LogLevel::ERROR, "Unsupported crop type");
    return Pad;
}

std::string IConfig::GetDeviceClassKey(TargetDeviceClass deviceClass) {
    // The unsigned cast turns -1 into 4294967295, which passes both tests below and lands in the
    // last class.
    const auto value = static_cast<unsigned int>(deviceClass);
    if (value <= 1)
        return "ios_low_end";
    if (value == 2)
        return "ios_mid_end";
    return "ios_high_end";
}

std::vector<ZavaVid::Backend::Type> IConfig::MapToBackendTypes(const std::vector<std::string>& names) {
    std::vector<ZavaVid::Backend::Type> types;
    types.reserve(names.size());
    for (const std::string& name : names) {
        // The lookup is case-sensitive: "coreml" is found, "CoreML" throws and the list built so
        // far is discarded.
        const auto found = backendNames().find(name);
        // The text callers match on; the standard library's own differs.
        if (found == backendNames().end())
            throw std::out_of_range("unordered_map::at: key not found");
        types.push_back(found->second);
    }
    return types;
}

}  // namespace OE
